// What the relay lets its sockets hold: a reader's queue, a user's share and
// the total.
#include "server/relaymemory.h"

#include <QTest>

Q_DECLARE_METATYPE(RelayRoom)

namespace {

constexpr qint64 kMb = 1024 * 1024;

RelayMemoryLimits limits() {
    RelayMemoryLimits limits;
    limits.queueBytes = 10 * kMb;
    limits.userBytes = 40 * kMb;
    limits.totalBytes = 60 * kMb;
    return limits;
}

} // namespace

class TestRelayMemory : public QObject {
    Q_OBJECT
private slots:
    void room_data();
    void room();
    void drop_data();
    void drop();
};

void TestRelayMemory::room_data() {
    QTest::addColumn<QList<RelayHolding>>("holdings");
    QTest::addColumn<QList<int>>("receivers");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<RelayRoom>("room");
    const QList<RelayHolding> idle{{1, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    QTest::newRow("idle") << idle << QList<int>{0, 1} << 8 * kMb << RelayRoom::Fits;
    QTest::newRow("no receiver") << idle << QList<int>{} << 8 * kMb << RelayRoom::Fits;
    QTest::newRow("empty queue takes more than its bound")
        << idle << QList<int>{0} << 15 * kMb << RelayRoom::Fits;
    QTest::newRow("queue fills to its bound") << QList<RelayHolding>{{1, 0, 2 * kMb}, {1, 0, 0}}
                                              << QList<int>{0, 1} << 8 * kMb << RelayRoom::Fits;
    QTest::newRow("one receiver's queue full")
        << QList<RelayHolding>{{1, 0, 3 * kMb}, {1, 0, 0}} << QList<int>{0, 1} << 8 * kMb
        << RelayRoom::ReceiverBusy;
    QTest::newRow("a full queue of another kind does not count")
        << QList<RelayHolding>{{1, 0, 9 * kMb}, {1, 0, 0}} << QList<int>{1} << 8 * kMb
        << RelayRoom::Fits;
    QTest::newRow("copies pass the user's share")
        << QList<RelayHolding>{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}
        << QList<int>{0, 1, 2, 3, 4} << 9 * kMb << RelayRoom::ServerBusy;
    QTest::newRow("another user's arriving message passes the total")
        << QList<RelayHolding>{{1, 0, 0}, {2, 35 * kMb, 0}} << QList<int>{0} << 30 * kMb
        << RelayRoom::ServerBusy;
}

void TestRelayMemory::room() {
    QFETCH(QList<RelayHolding>, holdings);
    QFETCH(QList<int>, receivers);
    QFETCH(qint64, bytes);
    QFETCH(RelayRoom, room);
    QCOMPARE(roomForRelay(holdings, receivers, 1, bytes, limits()), room);
}

void TestRelayMemory::drop_data() {
    QTest::addColumn<QList<RelayHolding>>("holdings");
    QTest::addColumn<int>("drop");
    QTest::newRow("within") << QList<RelayHolding>{{1, 30 * kMb, 10 * kMb}, {2, 20 * kMb, 0}} << -1;
    QTest::newRow("user over: its largest message")
        << QList<RelayHolding>{{1, 20 * kMb, 0}, {2, 1 * kMb, 0}, {1, 21 * kMb, 0}} << 2;
    QTest::newRow("total over: anyone's largest message")
        << QList<RelayHolding>{{1, 10 * kMb, 0}, {2, 30 * kMb, 0}, {3, 25 * kMb, 0}} << 1;
    QTest::newRow("only queues: nothing to drop")
        << QList<RelayHolding>{{1, 0, 45 * kMb}, {2, 0, 0}} << -1;
}

void TestRelayMemory::drop() {
    QFETCH(QList<RelayHolding>, holdings);
    QFETCH(int, drop);
    QCOMPARE(arrivingToDrop(holdings, 1, limits()), drop);
}

QTEST_APPLESS_MAIN(TestRelayMemory)
#include "tst_relaymemory.moc"
