/*
 * Runs fill on a producer thread into a ring of chunks while next() hands them out in order. The
 * counters filled_ and released_ are kept under mutex_, and they let the producer run at most
 * chunks_.size() ahead of the chunk the reader last gave back. With a single chunk there is no
 * thread, and fill runs inside next() itself.
 */
#include "read_ahead.h"

#include <system_error>

namespace tablelib {

ReadAhead::ReadAhead(Fill fill, size_t chunkBytes, size_t chunks, bool threaded)
    : fill_(std::move(fill))
    , chunkBytes_(chunkBytes)
    , chunks_(threaded && chunks > 1 ? chunks : 1) {
    for (Chunk &c : chunks_)
        c.data.reset(new char[chunkBytes_]);
    if (chunks_.size() == 1)
        return;
    try {
        thread_ = std::thread(&ReadAhead::produce, this);
    } catch (const std::system_error &) {
        chunks_.resize(1); // no thread to be had: read in turn
    }
}

ReadAhead::~ReadAhead() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    freedOne_.notify_one();
    thread_.join();
}

void ReadAhead::produce() {
    const size_t count = chunks_.size();
    for (;;) {
        std::unique_lock lock(mutex_);
        // With 3 chunks, filled_ 5 and released_ 2, this waits: chunk 2 is held by the reader and
        // chunks 3 and 4 are filled but unread.
        freedOne_.wait(lock, [&] { return stop_ || filled_ < released_ + count; });
        if (stop_)
            return;
        Chunk &chunk = chunks_[filled_ % count];
        // Unlocked while filling, so that next() can hand out earlier chunks meanwhile.
        lock.unlock();
        const int64_t size = fill_(chunk.data.get(), chunkBytes_);
        lock.lock();
        chunk.size = size;
        ++filled_;
        lock.unlock();
        filledOne_.notify_one();
        // A chunk of size 0 or less ends the stream; the thread stops once it has passed that
        // chunk on.
        if (size <= 0)
            return;
    }
}

int64_t ReadAhead::next(const char *&data) {
    data = nullptr;
    if (ended_)
        return end_;
    int64_t size;
    if (!thread_.joinable()) {
        data = chunks_[0].data.get();
        size = fill_(chunks_[0].data.get(), chunkBytes_);
    } else {
        std::unique_lock lock(mutex_);
        // The chunk handed out by the last call is given back only now, because data pointed into
        // it until this call.
        if (holding_) {
            ++released_;
            holding_ = false;
            freedOne_.notify_one();
        }
        filledOne_.wait(lock, [&] { return filled_ > released_; });
        const Chunk &chunk = chunks_[released_ % chunks_.size()];
        holding_ = true;
        data = chunk.data.get();
        size = chunk.size;
    }
    if (size <= 0) {
        ended_ = true;
        end_ = size;
        data = nullptr;
    }
    return size;
}

} // namespace tablelib
