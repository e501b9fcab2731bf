// The read slots' bookkeeping: the slots and a user's share, who goes next
// when a slot frees, and a waiting reading dropped from the queue.
#include "server/readslots.h"

#include <QTest>

class TestReadSlots : public QObject {
    Q_OBJECT
private slots:
    void shareAndOrder();
    void droppedWhileWaiting();
    void releasedTwice();
    void shareWithinTheSlots();
    void ticketKnownWhenStarted();
};

namespace {

// Enters readings for the users in turn; started lists the users whose
// readings have started, in order.
struct Entered {
    QList<quint64> tickets;
    QList<int> started;
    void enter(ReadSlots &reads, const QList<int> &users) {
        for (int uid : users) {
            quint64 ticket = 0;
            reads.enter(uid, ticket, [this, uid] { started.append(uid); });
            tickets.append(ticket);
        }
    }
};

} // namespace

void TestReadSlots::shareAndOrder() {
    ReadSlots reads({3, 2});
    Entered entered;
    entered.enter(reads, {1, 1, 1, 2, 2, 3});
    // The first user's third reading waits for its share, not for a slot.
    QCOMPARE(entered.started, (QList<int>{1, 1, 2}));
    QCOMPARE(reads.running(), 3);
    QCOMPARE(reads.waiting(), 3);
    // Oldest first among those below their share.
    reads.release(entered.tickets.at(3));
    QCOMPARE(entered.started, (QList<int>{1, 1, 2, 2}));
    reads.release(entered.tickets.at(0));
    QCOMPARE(entered.started, (QList<int>{1, 1, 2, 2, 1}));
    reads.release(entered.tickets.at(1));
    QCOMPARE(entered.started, (QList<int>{1, 1, 2, 2, 1, 3}));
    QCOMPARE(reads.waiting(), 0);
}

void TestReadSlots::droppedWhileWaiting() {
    ReadSlots reads({1, 1});
    Entered entered;
    entered.enter(reads, {1, 2, 3});
    reads.release(entered.tickets.at(1));
    QCOMPARE(reads.waiting(), 1);
    reads.release(entered.tickets.at(0));
    QCOMPARE(entered.started, (QList<int>{1, 3}));
}

void TestReadSlots::releasedTwice() {
    ReadSlots reads({2, 1});
    Entered entered;
    entered.enter(reads, {1, 1, 2});
    QCOMPARE(entered.started, (QList<int>{1, 2}));
    reads.release(entered.tickets.at(0));
    reads.release(entered.tickets.at(0));
    QCOMPARE(entered.started, (QList<int>{1, 2, 1}));
    QCOMPARE(reads.running(), 2);
}

// A share above the reads, or none, is cut to fit.
void TestReadSlots::shareWithinTheSlots() {
    ReadSlots reads({2, 0});
    Entered entered;
    entered.enter(reads, {1, 1, 2});
    QCOMPARE(entered.started, (QList<int>{1, 2}));
    ReadSlots wide({2, 9});
    Entered all;
    all.enter(wide, {1, 1, 1});
    QCOMPARE(all.started, (QList<int>{1, 1}));
}

// A reading that starts at once may already need its ticket to release.
void TestReadSlots::ticketKnownWhenStarted() {
    ReadSlots reads({1, 1});
    quint64 ticket = 0;
    quint64 seen = 0;
    reads.enter(1, ticket, [&ticket, &seen] { seen = ticket; });
    QVERIFY(seen != 0);
    QCOMPARE(seen, ticket);
}

QTEST_GUILESS_MAIN(TestReadSlots)
#include "tst_readslots.moc"
