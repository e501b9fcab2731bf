// The login throttle's counts: how many failures pass, whom a name's
// failures hold, and which names count together.
#include "server/loginthrottle.h"

#include <QTest>

namespace {

const QHostAddress guesser(QStringLiteral("192.0.2.7"));
const QHostAddress owner(QStringLiteral("198.51.100.3"));

} // namespace

class TestLoginThrottle : public QObject {
    Q_OBJECT
private slots:
    void freeFailuresAreAllThatPass_data() {
        QTest::addColumn<int>("nameFailures");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
        QTest::newRow("5") << 5;
    }
    void freeFailuresAreAllThatPass() {
        QFETCH(int, nameFailures);
        LoginThrottle throttle({nameFailures, 100, 300000, 10});
        int checked = 0;
        for (int i = 0; i < 50; ++i) {
            if (throttle.loginWait(QStringLiteral("alice"), guesser, 0) > 0)
                continue;
            ++checked;
            throttle.failed(QStringLiteral("alice"), guesser, 0);
        }
        QCOMPARE(checked, nameFailures);
        QCOMPARE(throttle.loginWait(QStringLiteral("alice"), guesser, 0), 1000);
    }

    void addressFailuresAreAllThatPass() {
        LoginThrottle throttle({100, 20, 300000, 10});
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(throttle.loginWait(QStringLiteral("n%1").arg(i), guesser, 0), 0);
            throttle.failed(QStringLiteral("n%1").arg(i), guesser, 0);
        }
        QCOMPARE(throttle.loginWait(QStringLiteral("another"), guesser, 0), 1000);
    }

    void ownerNotHeldByAGuesserElsewhere() {
        // A guess every four minutes keeps the name's count alive for as
        // long as it goes on; the owner's own address is not held by it.
        LoginThrottle throttle({5, 20, 300000, 10});
        qint64 now = 0;
        for (int i = 0; i < 12; ++i) {
            now += 240000;
            throttle.failed(QStringLiteral("alice"), guesser, now);
            QCOMPARE(throttle.loginWait(QStringLiteral("alice"), guesser, now + 1) > 0, i >= 4);
            QCOMPARE(throttle.loginWait(QStringLiteral("alice"), owner, now + 1), 0);
        }
        // An address with failures of its own is held by the name's count.
        throttle.failed(QStringLiteral("bob"), owner, now + 1);
        QVERIFY(throttle.loginWait(QStringLiteral("alice"), owner, now + 1) > 0);
    }

    void namesCountAsGiven() {
        // Another letter case is another name: its failures are its own.
        LoginThrottle throttle({5, 20, 300000, 10});
        for (int i = 0; i < 5; ++i)
            throttle.failed(QStringLiteral("Alice"), guesser, 0);
        QVERIFY(throttle.loginWait(QStringLiteral("Alice"), guesser, 0) > 0);
        QCOMPARE(throttle.loginWait(QStringLiteral("alice"), guesser, 0), 0);
    }
};

QTEST_APPLESS_MAIN(TestLoginThrottle)
#include "tst_loginthrottle.moc"
