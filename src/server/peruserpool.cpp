/*
 * Keeps per-user counts of running work under one mutex. start either takes a slot or queues the
 * work, and each finished piece hands its slot straight to that user's oldest queued work. A
 * user's count therefore drops only when their queue is empty, and their entry is removed when it
 * reaches zero.
 */
#include "server/peruserpool.h"

#include "server/poolwork.h"

PerUserPool::PerUserPool(QThreadPool *workers, int most)
    : pool(workers)
    , perUser(most) {}

void PerUserPool::start(int uid, std::function<void()> work) {
    {
        const std::lock_guard lock(mutex);
        // QHash::value returns 0 for a uid not yet in the hash, so a user's first work is not
        // queued by this test.
        if (running.value(uid) >= perUser) {
            waiting[uid].append(std::move(work));
            return;
        }
        ++running[uid];
    }
    run(uid, std::move(work));
}

void PerUserPool::run(int uid, std::function<void()> work) {
    startOn(pool, [this, uid, work = std::move(work)] {
        work();
        std::function<void()> next;
        {
            const std::lock_guard lock(mutex);
            const auto queue = waiting.find(uid);
            if (queue != waiting.end()) {
                next = queue->takeFirst();
                if (queue->isEmpty())
                    waiting.erase(queue);
            } else if (--running[uid] == 0) {
                running.remove(uid);
            }
        }
        // The slot passes to the user's next work.
        if (next)
            run(uid, std::move(next));
    });
}
