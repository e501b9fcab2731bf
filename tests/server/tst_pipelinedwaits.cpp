// The program in server mode while some requests on a connection wait for a
// slow or absent exchange: the answers stay in order and each its own.
#include "exchangestandin.h"
#include "invoicerow.h"
#include "parallelposts.h"
#include "pipelining.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include <functional>

#include <csignal>

class TestPipelinedWaits : public QObject {
    Q_OBJECT
private slots:
    void pipelinedTripleAnswersInOrder_data();
    void pipelinedTripleAnswersInOrder();
};

void TestPipelinedWaits::pipelinedTripleAnswersInOrder_data() {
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

void TestPipelinedWaits::pipelinedTripleAnswersInOrder() {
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

QTEST_MAIN(TestPipelinedWaits)
#include "tst_pipelinedwaits.moc"
