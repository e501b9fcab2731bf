// The program in server mode while some requests wait for a slow peer (the
// exchange, an integrator): a client's answer never waits for another's
// peer, and a new account costs the integrator one login.
#include "conditionwait.h"
#include "exchangestandin.h"
#include "invoicerow.h"
#include "parallelposts.h"
#include "pipelining.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace {

// One request on a connection of its own from a loopback address, timed
// from its sending to its whole answer.
class TimedRequest {
public:
    TimedRequest(quint16 port, const QHostAddress &from, const QByteArray &text) {
        QObject::connect(&socket, &QTcpSocket::connected, [this, text] {
            clock.start();
            socket.write(text);
        });
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            bytes += socket.readAll();
            if (tookMs < 0 && !answersIn(bytes).isEmpty())
                tookMs = clock.elapsed();
        });
        socket.bind(from);
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    bool answered() const { return tookMs >= 0; }
    Answer answer() const { return answersIn(bytes).value(0); }
    qint64 tookMs = -1;

private:
    QTcpSocket socket;
    QElapsedTimer clock;
    QByteArray bytes;
};

using Requests = std::vector<std::unique_ptr<TimedRequest>>;

// Sends one of the crowd's requests every everyMs, count of them in all, and
// the victim's once the first of them is under way; answers the victim's,
// answered or given up after a minute.
TimedRequest *victimAmid(int count, int everyMs,
                         const std::function<TimedRequest *(int)> &crowdRequest,
                         const std::function<TimedRequest *()> &victimRequest, Requests *crowd) {
    int sent = 0;
    QTimer pace;
    const auto sendOne = [&] {
        crowd->emplace_back(crowdRequest(sent));
        if (++sent >= count)
            pace.stop();
    };
    QObject::connect(&pace, &QTimer::timeout, sendOne);
    pace.start(everyMs);
    sendOne();
    QTest::qWait(everyMs / 3);
    TimedRequest *victim = victimRequest();
    (void)waitUntil([victim] { return victim->answered(); });
    qInfo() << "victim answered after" << victim->tookMs << "ms";
    return victim;
}

} // namespace

class TestServerWaits : public QObject {
    Q_OBJECT
private slots:
    void rateLookupWaitsForNoOther();
    void newAccountCheckWaitsForNoOther();
    void newAccountLogsInOnce_data();
    void newAccountLogsInOnce();
};

void TestServerWaits::rateLookupWaitsForNoOther() {
    // Days the store lacks, one every 3 s, each taking the exchange 6 s: a
    // victim's day is answered within its own 6 s, whatever the others wait
    // for.
    constexpr int exchangeMs = 6000;
    ExchangeStandIn exchange;
    QVERIFY(exchange.start());
    exchange.answerSlowlyWithoutFigures(exchangeMs);
    ServerProcess server;
    qputenv("ORVANTIS_EXCHANGE_URL", exchange.baseUrl().toLatin1());
    const bool started = server.start();
    qunsetenv("ORVANTIS_EXCHANGE_URL");
    QVERIFY2(started, server.log().constData());

    const quint16 port = server.port();
    Requests crowd;
    const std::unique_ptr<TimedRequest> victim(victimAmid(
        5, 3000,
        [port](int n) {
            // Days far back: each is looked up, then the list is answered.
            return new TimedRequest(port, QHostAddress::LocalHost,
                                    request("GET", "/api/currency?date=" + dayBefore(40 + n)));
        },
        [port] {
            return new TimedRequest(port, QHostAddress::LocalHost,
                                    request("GET", "/api/currency?date=" + dayBefore(2)));
        },
        &crowd));
    QVERIFY(victim->answered());
    QCOMPARE(victim->answer().status, 404);
    QVERIFY2(victim->tookMs < exchangeMs + 2500, QByteArray::number(victim->tookMs));
}

void TestServerWaits::newAccountCheckWaitsForNoOther() {
    // New names with wrong passwords from four addresses, the integrator
    // taking 3 s over each: a new account from a fifth address is answered
    // as soon as it is alone.
    SoapStandIn soap;
    QVERIFY(soap.start());
    soap.answerDelayMs.insert(QStringLiteral("LoginRequest"), 3000);
    ServerProcess server;
    QVERIFY(server.pointIntegratorsAt(soap.baseUrl()));
    QVERIFY2(server.start(), server.log().constData());
    const quint16 port = server.port();
    // The integrator takes the stand-in's one name and password.
    const auto newAccount = [&soap, port](const QString &name) {
        soap.userName = name;
        return new TimedRequest(port, QHostAddress(QStringLiteral("127.0.0.6")),
                                request("POST", "/api/login", {},
                                        loginBodyOf(name, soap.password, QStringLiteral("edm"))));
    };
    const std::unique_ptr<TimedRequest> alone(newAccount(QStringLiteral("kasa1")));
    QVERIFY(waitUntil([&alone] { return alone->answered(); }));
    QVERIFY(firstObject(alone->answer()).value("token").isString());
    qInfo() << "alone answered after" << alone->tookMs << "ms";

    Requests crowd;
    const std::unique_ptr<TimedRequest> victim(victimAmid(
        27, 300,
        [port](int n) {
            const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + n % 4));
            const QByteArray body = loginBodyOf(QStringLiteral("yabanci%1").arg(n),
                                                QStringLiteral("yanlis"), QStringLiteral("edm"));
            return new TimedRequest(port, from, request("POST", "/api/login", {}, body));
        },
        [&newAccount] { return newAccount(QStringLiteral("kasa2")); }, &crowd));
    QVERIFY(victim->answered());
    QVERIFY(firstObject(victim->answer()).value("token").isString());
    QVERIFY2(victim->tookMs < alone->tookMs + 2500, QByteArray::number(victim->tookMs));
    // The crowd's were checked and refused.
    QVERIFY(waitUntil([&crowd] {
        return std::all_of(crowd.begin(), crowd.end(),
                           [](const auto &sent) { return sent->answered(); });
    }));
    for (const auto &sent : crowd)
        QCOMPARE(sent->answer().status, 401);
}

void TestServerWaits::newAccountLogsInOnce_data() {
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

void TestServerWaits::newAccountLogsInOnce() {
    // A new EDM account costs the integrator one login, accepted or not;
    // the accepted one sends on the session that login opened.
    QFETCH(bool, accepted);
    SoapStandIn soap;
    QVERIFY(soap.start());
    soap.userName = QStringLiteral("kasa1");
    ServerProcess server;
    QVERIFY(server.pointIntegratorsAt(soap.baseUrl()));
    QVERIFY2(server.start(), server.log().constData());
    const auto signedIn = server.request(
        "POST", "/api/login",
        loginBodyOf(soap.userName, accepted ? soap.password : QStringLiteral("yanlis"),
                    QStringLiteral("edm")));
    QCOMPARE(signedIn.status, accepted ? 200 : 401);
    QCOMPARE(soap.requestsOf(QStringLiteral("LoginRequest")).size(), 1);
    if (!accepted)
        return;
    const QByteArray token =
        signedIn.json().array().first().toObject().value("token").toString().toLatin1();
    const QJsonObject send{{"destination", "FINAL"}, {"rows", QJsonArray{invoiceRow("a")}}};
    const auto sent = server.request("POST", "/api/action", QJsonDocument(send).toJson(),
                                     {{"Authorization", "Bearer " + token}});
    QCOMPARE(sent.status, 200);
    QVERIFY2(sent.json().array().first().toObject().value("success").toBool(),
             sent.body.constData());
    QCOMPARE(soap.requestsOf(QStringLiteral("LoginRequest")).size(), 1);
}

QTEST_MAIN(TestServerWaits)
#include "tst_serverwaits.moc"
