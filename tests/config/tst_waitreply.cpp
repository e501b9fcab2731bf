/*
 * Tests Config::waitReply, which blocks on a QNetworkReply until it finishes, times out, is
 * cancelled from the busy indicator, or is given up because the answer is too large or takes too
 * long. LocalPeer serves a fixed answer after a chosen delay, or never, and StandInServer supplies
 * floods, endless bodies and trickling bodies. CancellingHooks is installed through setUiHooks to
 * record each busy indicator request and, optionally, fire its cancel callback. Each test builds a
 * Config over the fresh DataDir made in init, and cleanup uninstalls the hooks before the test's
 * hooks go away.
 */
#include "conditionwait.h"
#include "config/config.h"
#include "config/uihooks.h"
#include "fixture.h"
#include "standinserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A local HTTP peer on 127.0.0.1 that answers every request after a delay,
// or never when the delay is negative.
class LocalPeer : public QObject {
public:
    // A negative delay accepts the connection but never writes, so the client waits until its own
    // time-out or cancellation. The socket stays open as a child of the server.
    explicit LocalPeer(int delayMs) {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this, delayMs] {
            QTcpSocket *socket = server.nextPendingConnection();
            if (delayMs < 0)
                return;
            // The socket is the timer's context, so the answer is dropped if the socket is
            // destroyed first. Connection: close and disconnectFromHost end the exchange after the
            // two-byte body.
            QTimer::singleShot(delayMs, socket, [socket] {
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
    }
    QTcpServer server;
};

class CancellingHooks : public UiHooks {
public:
    class Indicator : public BusyIndicator {
    public:
        // Reports cancellation only once the scheduled timer has fired.
        bool wasCanceled() const override { return canceled; }
        bool canceled = false;
    };
    // Records each label and minimum duration so tests can check what waitReply asked for. When
    // cancelAfterMs is non-negative, it schedules a cancellation that sets the flag before calling
    // cancel, so wasCanceled is already true when waitReply reacts.
    std::unique_ptr<BusyIndicator> startBusy(QWidget *, const QString &label, int minimumDurationMs,
                                             std::function<void()> cancel) override {
        labels.append(label);
        durations.append(minimumDurationMs);
        auto indicator = std::make_unique<Indicator>();
        if (cancelAfterMs >= 0) {
            Indicator *raw = indicator.get();
            QTimer::singleShot(cancelAfterMs, [raw, cancel] {
                raw->canceled = true;
                cancel();
            });
        }
        return indicator;
    }
    // Any negative value means the indicator is never cancelled.
    int cancelAfterMs = -1;
    QStringList labels;
    QList<int> durations;
};

} // namespace

class TestWaitReply : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir = std::make_unique<DataDir>();
        QVERIFY(dir->writeShipped());
    }
    // Uninstalling first keeps the global hooks from pointing at a test's destroyed local
    // CancellingHooks.
    void cleanup() {
        setUiHooks(nullptr);
        dir.reset();
    }

    void answeredReply() {
        Config config(false);
        QVERIFY(config.initialized);
        LocalPeer peer(10);
        CancellingHooks hooks;
        setUiHooks(&hooks);
        QNetworkReply *reply = config.networkManager()->get(QNetworkRequest(peer.url()));
        // 1000 is the minimum duration handed to the busy indicator and 10000 the idle time-out.
        // The peer answers after 10 ms, well inside that time-out.
        QNetworkReply *done = config.waitReply(reply, QStringLiteral("Bekleniyor"), 1000, 10000);
        QCOMPARE(done, reply);
        QCOMPARE(done->error(), QNetworkReply::NoError);
        QCOMPARE(done->readAll(), QByteArray("ok"));
        QCOMPARE(hooks.labels, QStringList{"Bekleniyor"});
        QCOMPARE(hooks.durations, QList<int>{1000});
    }

    void timeoutGivesFailedReply() {
        Config config(true); // server mode: no busy indicator
        QVERIFY(config.initialized);
        LocalPeer silent(-1);
        CancellingHooks hooks;
        setUiHooks(&hooks);
        QNetworkReply *reply = config.networkManager()->get(QNetworkRequest(silent.url()));
        // With a 200 ms time-out against a silent peer, the same reply comes back marked failed
        // rather than null.
        QNetworkReply *done = config.waitReply(reply, QStringLiteral("x"), 1000, 200);
        QCOMPARE(done, reply);
        QVERIFY(done->error() != QNetworkReply::NoError);
        QVERIFY(hooks.labels.isEmpty());
    }

    void cancelledWaitGivesNull() {
        Config config(false);
        QVERIFY(config.initialized);
        LocalPeer silent(-1);
        CancellingHooks hooks;
        hooks.cancelAfterMs = 50;
        setUiHooks(&hooks);
        QNetworkReply *reply = config.networkManager()->get(QNetworkRequest(silent.url()));
        // Cancelling after 50 ms, long before the 10 s time-out, makes waitReply return null
        // instead of the reply.
        QVERIFY(!config.waitReply(reply, QStringLiteral("x"), 1000, 10000));
    }

    // Answers that would hold the program for ever or fill its memory are
    // given up as they arrive.
    void badAnswersGivenUp_data() {
        // A 256 MB flood and an endless body both pass the 1 MB cap set in the test and count as
        // too large. A 100-byte trickle stays under the cap and is stopped by the 1000 ms
        // deadline, so it counts as timed out.
        QTest::addColumn<StandInServer::Reply>("answer");
        QTest::addColumn<bool>("tooLarge");
        StandInServer::Reply flood;
        flood.floodBytes = qint64(256) * 1024 * 1024;
        StandInServer::Reply endless;
        endless.endless = true;
        StandInServer::Reply trickle = StandInServer::text(QByteArray(100, 'x'));
        trickle.trickleMs = 50;
        QTest::newRow("256 MB") << flood << true;
        QTest::newRow("never ending") << endless << true;
        QTest::newRow("trickling") << trickle << false;
    }
    void badAnswersGivenUp() {
        QFETCH(StandInServer::Reply, answer);
        QFETCH(bool, tooLarge);
        Config config(true);
        QVERIFY(config.initialized);
        config.answerCapBytes = 1024 * 1024;
        config.answerDeadlineMs = 1000;
        StandInServer peer;
        QVERIFY(peer.start());
        peer.setReply(QStringLiteral("/"), answer);
        QNetworkReply *reply =
            config.networkManager()->get(QNetworkRequest(QUrl(peer.baseUrl() + "/")));
        // The idle time-out alone would let a trickle run on for ever.
        QNetworkReply *done = config.waitReply(reply, QStringLiteral("x"), 1000, 10000);
        QCOMPARE(done, reply);
        QVERIFY(done->error() != QNetworkReply::NoError);
        QCOMPARE(replyTooLarge(done), tooLarge);
        QCOMPARE(replyTimedOut(done), !tooLarge);
        // Data that arrived past the cap before the reply was given up is allowed, up to twice the
        // cap.
        QVERIFY(done->bytesAvailable() <= 2 * config.answerCapBytes);
    }

    void finishedReplyReturnsAtOnce() {
        Config config(false);
        QVERIFY(config.initialized);
        LocalPeer peer(0);
        QNetworkReply *reply = config.networkManager()->get(QNetworkRequest(peer.url()));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kConditionWaitMs);
        // A reply that has already finished comes back even with a zero time-out.
        QCOMPARE(config.waitReply(reply, QStringLiteral("x"), 1000, 0), reply);
    }

private:
    // Recreated in init for each test and removed in cleanup.
    std::unique_ptr<DataDir> dir;
};

QTEST_GUILESS_MAIN(TestWaitReply)
#include "tst_waitreply.moc"
