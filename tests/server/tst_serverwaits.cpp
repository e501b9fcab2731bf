// The program in server mode while some requests wait for a slow or absent
// peer (the exchange, an integrator): answers on a connection stay in order
// and each its own, and a client's answer never waits for another's peer.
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include <csignal>

namespace {

QByteArray dayBefore(int days) {
    return QDate::currentDate().addDays(-days).toString(Qt::ISODate).toLatin1();
}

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
    void pipelinedTripleAnswersInOrder_data();
    void pipelinedTripleAnswersInOrder();
    void rateLookupWaitsForNoOther();
    void newAccountCheckWaitsForNoOther();
    void newAccountLogsInOnce_data();
    void newAccountLogsInOnce();
};

void TestServerWaits::pipelinedTripleAnswersInOrder_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("future");    // days after today, from 2099-01-05 on
    QTest::addColumn<int>("chunkBytes"); // 0: the whole batch in one write
    QTest::addColumn<bool>("stopped");   // the batch waits before the server reads any
    QTest::newRow("exchange unreachable") << false << false << 0 << false;
    QTest::newRow("exchange slow") << true << false << 0 << false;
    QTest::newRow("future days") << false << true << 0 << false;
    QTest::newRow("future days, all waiting") << false << true << 0 << true;
    QTest::newRow("exchange unreachable, all waiting") << false << false << 0 << true;
    QTest::newRow("exchange slow, in small writes") << true << false << 61 << false;
}

void TestServerWaits::pipelinedTripleAnswersInOrder() {
    // A draft's document, a day without a stored rate and two users'
    // settings in turn, all written at once (or trickled) on one connection:
    // every answer is its own request's, in order, and none is lost.
    QFETCH(bool, reachable);
    QFETCH(bool, future);
    QFETCH(int, chunkBytes);
    QFETCH(bool, stopped);
    ExchangeStandIn exchange;
    QVERIFY(exchange.start());
    exchange.answerSlowlyWithoutFigures(150);
    // Nothing listens on a free port.
    const QString exchangeUrl =
        reachable ? exchange.baseUrl() : QStringLiteral("http://127.0.0.1:%1").arg(freePortPair());
    SoapStandIn soap;
    QVERIFY(soap.start());
    ServerProcess server;
    QVERIFY(server.pointIntegratorsAt(soap.baseUrl()));
    // Every look-up of a missing day goes to the exchange.
    QVERIFY(server.setParam(QStringLiteral("rate"), QStringLiteral("retry"), QStringLiteral("0")));
    qputenv("ORVANTIS_EXCHANGE_URL", exchangeUrl.toLatin1());
    const bool started = server.start();
    qunsetenv("ORVANTIS_EXCHANGE_URL");
    QVERIFY2(started, server.log().constData());
    const auto signedIn = server.request("POST", "/api/login", integratorLoginBody("demo", "edm"));
    QCOMPARE(signedIn.status, 200);
    const QByteArray alice =
        signedIn.json().array().first().toObject().value("token").toString().toLatin1();
    QVERIFY(server.addUser(QStringLiteral("bob"), QStringLiteral("parola")) > 0);
    const QByteArray bob = server.login(QStringLiteral("bob"), QStringLiteral("parola")).toLatin1();
    QVERIFY(!alice.isEmpty() && !bob.isEmpty());

    // 100 requests in turn: a draft for the i-th buyer, the i-th day, and
    // the settings of alice or bob.
    QByteArray requests;
    QList<std::function<bool(const Answer &)>> rights;
    for (int n = 0; n < 100; ++n) {
        const int i = n / 3;
        if (n % 3 == 0) {
            QJsonObject row = invoiceRow(QStringLiteral("P%1").arg(i));
            row.insert("tn", identityNumber(i));
            requests += request("POST", "/api/prepare", alice,
                                QJsonDocument(QJsonObject{{"rows", QJsonArray{row}}})
                                    .toJson(QJsonDocument::Compact));
            const QByteArray buyer = ">" + QByteArray::number(identityNumber(i)) + "<";
            rights.append([buyer](const Answer &answer) {
                const qsizetype from = answer.body.indexOf("<CONTENT>") + 9;
                const QByteArray invoice = QByteArray::fromBase64(
                    answer.body.mid(from, answer.body.indexOf("</CONTENT>") - from));
                return answer.status == 200 && answer.head.contains("application/xml") &&
                       invoice.contains(buyer);
            });
        } else if (n % 3 == 1) {
            const QByteArray day =
                future ? QDate(2099, 1, 5).addDays(i).toString(Qt::ISODate).toLatin1()
                       : dayBefore(1 + i % 4);
            requests += request("GET", "/api/currency?date=" + day);
            rights.append([future, day](const Answer &answer) {
                if (future)
                    return answer.status == 200 &&
                           firstObject(answer).value("date").toString().toLatin1() == day;
                return answer.status == 404 &&
                       firstObject(answer).value("error") == QLatin1String("NoCurrencyRate");
            });
        } else {
            const bool theirs = i % 2;
            requests += request("GET", "/api/settings", theirs ? bob : alice);
            const QString name = theirs ? QStringLiteral("bob") : QStringLiteral("demo");
            rights.append([name](const Answer &answer) {
                return answer.status == 200 &&
                       firstObject(answer).value("user").toObject().value("name").toString() ==
                           name;
            });
        }
    }
    // A stopped server takes the connection and its bytes in the kernel
    // only; it goes on once they are all there.
    if (stopped) {
        QVERIFY(::kill(pid_t(server.pid()), SIGSTOP) == 0);
        QTimer::singleShot(1000, [&server] { ::kill(pid_t(server.pid()), SIGCONT); });
    }
    const QList<Answer> answers =
        pipelined(server.port(), requests, int(rights.size()), chunkBytes);
    QCOMPARE(answers.size(), rights.size());
    for (int i = 0; i < answers.size(); ++i)
        QVERIFY2(rights[i](answers[i]),
                 QByteArray::number(i) + ": " + answers[i].head + answers[i].body.left(200));
    if (reachable && !future)
        QVERIFY(exchange.requestCount(ExchangeStandIn::bulletinPath) >= 33);
}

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
