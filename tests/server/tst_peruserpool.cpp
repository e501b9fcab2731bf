// One user's share of a pool: their further work waits while the other
// threads stay free for other users, and the share comes back when it ends.
#include "server/peruserpool.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

class TestPerUserPool : public QObject {
    Q_OBJECT
private slots:
    void shareLeavesThreadsToOthers();
    void shareComesBack();
};

namespace {

constexpr int kWaitMs = 30000; // for work that should start at once

// Work of one user that waits at a gate, counting how many run at once.
struct HeldWork {
    QSemaphore started;
    QSemaphore gate;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};

    void start(PerUserPool &pool, int uid, int count) {
        for (int i = 0; i < count; ++i)
            pool.start(uid, [this] {
                const int now = ++running;
                int seen = most;
                while (seen < now && !most.compare_exchange_weak(seen, now)) {
                }
                started.release();
                gate.acquire();
                --running;
                ++done;
            });
    }
};

} // namespace

void TestPerUserPool::shareLeavesThreadsToOthers() {
    HeldWork first;
    QSemaphore otherRan;
    QThreadPool threads;
    threads.setMaxThreadCount(4);
    PerUserPool pool(&threads, 2);
    // A failed check leaves no work waiting at the gate, nor running past
    // the pool.
    const auto unblock = qScopeGuard([&] {
        first.gate.release(5);
        threads.waitForDone();
    });
    first.start(pool, 1, 5);
    QVERIFY(first.started.tryAcquire(2, kWaitMs));

    // Two threads are still free: another user's work runs while the first
    // user's waits.
    pool.start(2, [&otherRan] { otherRan.release(); });
    QVERIFY(otherRan.tryAcquire(1, kWaitMs));
    QCOMPARE(first.done.load(), 0);

    first.gate.release(5);
    threads.waitForDone();
    QCOMPARE(first.done.load(), 5);
    QCOMPARE(first.most.load(), 2);
}

void TestPerUserPool::shareComesBack() {
    HeldWork earlier;
    HeldWork later;
    QThreadPool threads;
    threads.setMaxThreadCount(4);
    PerUserPool pool(&threads, 2);
    earlier.gate.release(3);
    earlier.start(pool, 1, 3);
    threads.waitForDone();
    QCOMPARE(earlier.done.load(), 3);

    // Ended work holds no part of the share.
    const auto unblock = qScopeGuard([&] {
        later.gate.release(2);
        threads.waitForDone();
    });
    later.start(pool, 1, 2);
    QVERIFY(later.started.tryAcquire(2, kWaitMs));
    later.gate.release(2);
    threads.waitForDone();
    QCOMPARE(later.done.load(), 2);
}

QTEST_GUILESS_MAIN(TestPerUserPool)
#include "tst_peruserpool.moc"
