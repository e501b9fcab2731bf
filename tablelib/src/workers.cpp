/*
 * Runs the tasks of each round on threads that are kept from one run to the next. Each thread
 * serves one fixed task index and wakes on wake_ when round_ changes. pending_ counts the threaded
 * tasks down, and the last one to end signals done_. run bumps round_ under the mutex, so each
 * thread runs its task once per round, while task 0 and any index without a thread run on the
 * caller.
 */
#include "workers.h"

#include <algorithm>

namespace tablelib {

Workers::Workers(size_t most)
    : most_(std::max<size_t>(1, most)) {}

Workers::~Workers() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void Workers::run(size_t n, const std::function<void(size_t)> &task) {
    const size_t wanted = std::min(n, most_);
    try {
        while (threads_.size() + 1 < wanted)
            threads_.emplace_back(&Workers::serve, this, threads_.size() + 1, round_);
    } catch (...) {
        // no more threads: their tasks run here
    }
    // Threads left from an earlier, wider run may outnumber wanted - 1; those whose index is at or
    // past tasks_ skip the round.
    const size_t threaded = std::min(wanted ? wanted - 1 : 0, threads_.size());
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        tasks_ = threaded + 1;
        pending_ = threaded;
        ++round_;
    }
    if (threaded)
        wake_.notify_all();
    for (size_t i = 0; i < n; ++i) {
        // Example: most 4, n 10: threaded is 3, so the caller runs tasks 0 and 4 to 9.
        if (i == 0 || i > threaded)
            task(i);
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
}

void Workers::serve(size_t index, size_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_)
            return;
        seen = round_;
        if (index >= tasks_)
            continue;
        const std::function<void(size_t)> &task = *task_;
        lock.unlock();
        task(index);
        lock.lock();
        if (--pending_ == 0)
            done_.notify_one();
    }
}

} // namespace tablelib
