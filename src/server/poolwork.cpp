/*
 * Wraps work so that handOver on the calling thread pairs with takeOver on the pool thread, both
 * on handedToPool's address.
 */
#include "server/poolwork.h"

#include "config/threadhandover.h"

#include <QThreadPool>

namespace {

// Where work enters a pool.
char handedToPool;

} // namespace

void startOn(QThreadPool *pool, std::function<void()> work) {
    std::function<void()> task = [work = std::move(work)] {
        takeOver(&handedToPool);
        work();
    };
    handOver(&handedToPool);
    pool->start(std::move(task));
}
