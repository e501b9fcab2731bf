// When the relay pings a quiet client and when it gives one up.
#include "server/relayliveness.h"

#include <QTest>

Q_DECLARE_METATYPE(RelayLiveness::Step)

class TestRelayLiveness : public QObject {
    Q_OBJECT
private slots:
    void step_data();
    void step();
    void answeringClientNeverClosed_data();
    void answeringClientNeverClosed();
};

void TestRelayLiveness::step_data() {
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("heard");
    QTest::addColumn<qint64>("pinged");
    QTest::addColumn<RelayLiveness::Step>("step");
    using Step = RelayLiveness::Step;
    // The limit is 1000 ms.
    QTest::newRow("just heard") << qint64(5000) << qint64(5000) << qint64(-1) << Step::Wait;
    QTest::newRow("quiet a quarter") << qint64(5250) << qint64(5000) << qint64(-1) << Step::Ping;
    QTest::newRow("quiet past the limit, never pinged")
        << qint64(7000) << qint64(5000) << qint64(-1) << Step::Ping;
    QTest::newRow("ping owed, not yet the limit")
        << qint64(5900) << qint64(5000) << qint64(5250) << Step::Wait;
    QTest::newRow("limit reached, ping young")
        << qint64(6000) << qint64(5000) << qint64(5600) << Step::Wait;
    QTest::newRow("limit reached, ping half the limit old")
        << qint64(6000) << qint64(5000) << qint64(5500) << Step::Close;
}

void TestRelayLiveness::step() {
    QFETCH(qint64, now);
    QFETCH(qint64, heard);
    QFETCH(qint64, pinged);
    QFETCH(RelayLiveness::Step, step);
    QCOMPARE(RelayLiveness(1000).step(now, heard, pinged), step);
}

void TestRelayLiveness::answeringClientNeverClosed_data() {
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<int>("answerMs");
    QTest::newRow("on time, quick answer") << 0 << 1;
    QTest::newRow("checks late") << 240 << 1;
    QTest::newRow("slow answer") << 0 << 499;
    QTest::newRow("checks late, slow answer") << 240 << 499;
}

void TestRelayLiveness::answeringClientNeverClosed() {
    // A client that answers each ping within half the limit, whatever the
    // checks' lateness, over a hundred limits; a silent one is closed.
    QFETCH(int, lateMs);
    QFETCH(int, answerMs);
    const RelayLiveness liveness(1000);
    qint64 heard = 0;
    qint64 pinged = -1;
    qint64 now = 0;
    int pings = 0;
    while (now < 100000) {
        now += liveness.checkEveryMs() + (now / 1000 % 2 ? lateMs : 0);
        if (pinged >= 0 && now >= pinged + answerMs) {
            heard = pinged + answerMs;
            pinged = -1;
        }
        const RelayLiveness::Step step = liveness.step(now, heard, pinged);
        QVERIFY2(step != RelayLiveness::Step::Close, QByteArray::number(now).constData());
        if (step == RelayLiveness::Step::Ping) {
            pinged = now;
            ++pings;
        }
    }
    QVERIFY(pings >= 100);

    qint64 silentPing = -1;
    for (now = 0; now < 1500; now += liveness.checkEveryMs() + lateMs) {
        const RelayLiveness::Step step = liveness.step(now, 0, silentPing);
        if (step == RelayLiveness::Step::Close)
            break;
        if (step == RelayLiveness::Step::Ping)
            silentPing = now;
    }
    QVERIFY(now >= 1000 && now < 1500);
}

QTEST_GUILESS_MAIN(TestRelayLiveness)
#include "tst_relayliveness.moc"
