#include "config/ratebatch.h"

#include "config/threadhandover.h"
#include "config/threadstore.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace {

// Lookups of one batch in flight at once: each mostly waits for the network.
constexpr int kConcurrentLookups = 16;
// How often a waiting caller looks at its stop.
constexpr int kStopCheckMs = 50;

// The threads of every batch's lookups: apart from the pools that compute,
// since these wait.
QThreadPool &lookupPool() {
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(4 * kConcurrentLookups);
        return made;
    }();
    return *pool;
}

struct Batch {
    QList<QByteArray> days;
    std::atomic<qsizetype> next = 0;
    // Set when the caller has stopped waiting: the lookups not begun are
    // left.
    std::atomic<bool> dropped = false;
    QSemaphore done;
};

} // namespace

void fetchRatesTogether(Config *config, const QList<QByteArray> &days,
                        const std::atomic<bool> *stop) {
    if (days.isEmpty())
        return;
    auto batch = std::make_shared<Batch>();
    batch->days = days;
    const int lookups = int(std::min<qsizetype>(kConcurrentLookups, days.size()));
    for (int i = 0; i < lookups; ++i) {
        handOver(batch.get());
        lookupPool().start([config, batch] {
            takeOver(batch.get());
            {
                ThreadStore store(config);
                for (qsizetype at = batch->next++; at < batch->days.size() && !batch->dropped;
                     at = batch->next++)
                    store.rate(batch->days.at(at));
            }
            handOver(batch.get());
            batch->done.release();
        });
    }
    // A stopped caller returns at once; a lookup begun ends at its own
    // timeout, its rate still kept.
    while (!batch->done.tryAcquire(lookups, kStopCheckMs)) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            batch->dropped = true;
            return;
        }
    }
    takeOver(batch.get());
}
