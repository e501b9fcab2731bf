// SIGTERM and SIGINT stop the server cleanly, as process 1 of a PID
// namespace too: it takes no new connection, the send in progress finishes
// or is given up at the integrator's time-out with its outcome unknown, its
// client is answered, the process exits with 0, and the payment keeps one
// invoice after a start again.
#include "conditionwait.h"
#include "serverrun.h"

#include <QElapsedTimer>

#include <csignal>

namespace {

// The integrator time-out of these servers: the bound of a stop.
constexpr int kTimeoutMs = 3000;
// An integrator that never answers within any test.
constexpr int kSilentMs = 600000;

} // namespace

class TestServerStop : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(folder.prepare(kTimeoutMs)); }
    void cleanup() { folder = {}; }

    void stopSignalEndsTheServerCleanly_data();
    void stopSignalEndsTheServerCleanly();
    void sendWaitingForItsTurnIsNotStarted();

private:
    StandInFolder folder;
};

void TestServerStop::stopSignalEndsTheServerCleanly_data() {
    QTest::addColumn<int>("signal");
    // The load's answer comes this long after it left; -1: never.
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<bool>("processOne");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("SIGTERM, answered") << int(SIGTERM) << 1500 << false << "sent";
    QTest::newRow("SIGINT, answered") << int(SIGINT) << 1500 << false << "sent";
    QTest::newRow("SIGTERM, silent integrator") << int(SIGTERM) << -1 << false << "unknown";
    QTest::newRow("SIGTERM, process 1, answered") << int(SIGTERM) << 1500 << true << "sent";
    QTest::newRow("SIGTERM, process 1, silent integrator")
        << int(SIGTERM) << -1 << true << "unknown";
}

void TestServerStop::stopSignalEndsTheServerCleanly() {
    QFETCH(int, signal);
    QFETCH(int, answerMs);
    QFETCH(bool, processOne);
    QFETCH(QString, outcome);
    const QStringList launcher =
        processOne ? QStringList{"unshare", "--pid", "--fork", "--mount-proc"} : QStringList{};
    Running server;
    QVERIFY(folder.launch(server, launcher));
    folder.soap->queue(QStringLiteral("SendInvoice"), [&](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = folder.soap->standard(request);
        reply.delayMs = answerMs < 0 ? kSilentMs : answerMs;
        return reply;
    });
    const QJsonObject row = invoiceRow(QStringLiteral("c"));
    QNetworkReply *reply = server.post(QStringLiteral("/api/action"), sendBody(row));
    QVERIFY(waitUntil([this] { return folder.soap->held.size() == 1; }));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(::kill(pid_t(server.serverPid()), signal), 0);

    // No new connection is taken meanwhile: the listener closes first.
    QVERIFY(waitUntil([&server] { return !listensOnLoopback(server.serverPid(), server.port); }));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, server.port);
    QVERIFY(!late.waitForConnected(2000));

    QByteArray body;
    QCOMPARE(Running::await(reply, &body), 200);
    QCOMPARE(first(body).value("outcome").toString(), outcome);
    QVERIFY(server.ended());
    QCOMPARE(server.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process.exitCode(), 0);
    // Bounded by the integrator's time-out, not by the integrator: the
    // calls given up then answer, and the process ends long before a
    // silent integrator would have answered.
    qInfo("stopped after %lld ms", clock.elapsed());
    QVERIFY2(clock.elapsed() < kSilentMs, QByteArray::number(clock.elapsed()).constData());
    const QString ettn = folder.soap->held.keys().first();
    QCOMPARE(folder.journalOutcome(ettn),
             answerMs < 0 ? QStringLiteral("1/0") : QStringLiteral("1/1"));

    Running again;
    QVERIFY(folder.launch(again));
    QCOMPARE(again.send(row, &body), 200);
    QVERIFY2(first(body).value("success").toBool(), body.constData());
    QCOMPARE(folder.soap->held.size(), 1);
    QCOMPARE(folder.soap->requestsOf(QStringLiteral("SendInvoice")).size(), 1);
    QCOMPARE(folder.soap->duplicateRefusals, 0);
    QCOMPARE(folder.journalOutcome(ettn), QStringLiteral("1/1"));
}

// Two sends of one user at once (server.integratorperuser above 1): the
// second waits for the first's send lock. A stop ends that wait: it is
// answered 503 "ServerStopping" and never reaches the integrator, while the
// first finishes.
void TestServerStop::sendWaitingForItsTurnIsNotStarted() {
    // The first send's answer comes well after the stop, however slowly the
    // second one reaches its wait; the wait itself ends only by the stop.
    QVERIFY(folder.data->setParam("url", "timeout", QStringLiteral("60000")));
    Running server;
    QVERIFY(folder.launch(server));
    folder.soap->answerDelayMs.insert(QStringLiteral("SendInvoice"), 15000);
    QNetworkReply *earlier =
        server.post(QStringLiteral("/api/action"), sendBody(invoiceRow(QStringLiteral("c"))));
    QVERIFY(QTest::qWaitFor([this] { return folder.soap->held.size() == 1; }, 60000));
    QNetworkReply *waiting =
        server.post(QStringLiteral("/api/action"), sendBody(invoiceRow(QStringLiteral("d"))));
    QVERIFY(QTest::qWaitFor(
        [&server] { return server.output().contains("waits for the one in progress"); }, 60000));
    QCOMPARE(::kill(pid_t(server.serverPid()), SIGTERM), 0);

    QByteArray body;
    QCOMPARE(Running::await(waiting, &body), 503);
    QVERIFY2(body.contains("\"ServerStopping\""), body.constData());
    // At the stop, not once the send before it ended.
    QVERIFY(!earlier->isFinished());
    QCOMPARE(Running::await(earlier, &body), 200);
    QCOMPARE(first(body).value("outcome").toString(), QStringLiteral("sent"));
    QVERIFY(server.ended());
    QCOMPARE(folder.soap->requestsOf(QStringLiteral("SendInvoice")).size(), 1);
}

QTEST_GUILESS_MAIN(TestServerStop)
#include "tst_serverstop.moc"
