/*
 * Runs a maker that fills buffers and passes them on, and a user that takes them in order. When
 * threaded, the maker runs on its own thread, and filled_ and used_ under mutex_ let it get at
 * most buffers_.size() ahead. Otherwise pass() calls the user at once on the single buffer. The
 * exchange ends when the user stops or the maker is done, and run() rethrows what the maker threw.
 */
#include "relay.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace tablelib {

char *Relay::Buffer::room(size_t n) {
    if (capacity_ - size_ < n) {
        // Grows at least twofold: with capacity 100, size 90 and n 20, the new capacity is
        // max(110, 200) = 200.
        const size_t capacity = std::max(size_ + n, capacity_ * 2);
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_)
            std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    return data_.get() + size_;
}

void Relay::Buffer::append(const void *data, size_t n) {
    if (n)
        std::memcpy(room(n), data, n);
    size_ += n;
}

Relay::Relay(const Use &use, size_t buffers)
    : use_(use)
    , buffers_(buffers) {}

void Relay::run(const Make &make, const Use &use, size_t buffers, bool threaded) {
    Relay relay(use, threaded && buffers > 1 ? buffers : 1);
    if (relay.buffers_.size() > 1) {
        relay.threaded_ = true;
        try {
            relay.thread_ = std::thread(&Relay::make, &relay, std::cref(make));
        } catch (const std::system_error &) {
            relay.threaded_ = false; // no thread to be had: in turn
            relay.buffers_.resize(1);
        }
    }
    if (!relay.threaded_)
        return make(relay);
    // Join stops and joins the thread even when use() throws, so the maker never outlives relay.
    struct Join {
        Relay &relay;
        ~Join() {
            relay.stop();
            relay.thread_.join();
        }
    };
    {
        Join join{relay};
        relay.use();
    }
    // error_ is read only after the join, so the maker's write to it is seen here.
    if (relay.error_)
        std::rethrow_exception(relay.error_);
}

void Relay::make(const Make &make) {
    try {
        make(*this);
    } catch (...) {
        error_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        made_ = true;
    }
    passedOne_.notify_one();
}

bool Relay::pass() {
    if (!threaded_) {
        if (stopped_)
            return false;
        stopped_ = !use_(buffers_[0].bytes());
        buffers_[0].clear();
        return !stopped_;
    }
    std::unique_lock lock(mutex_);
    ++filled_;
    passedOne_.notify_one();
    // The maker blocks until the user frees a buffer: with 2 buffers, filled_ 3 and used_ 1, it
    // waits, since buffers 1 and 2 are both still out.
    freedOne_.wait(lock, [&] { return stopped_ || filled_ < used_ + buffers_.size(); });
    if (stopped_)
        return false;
    buffer().clear();
    return true;
}

void Relay::use() {
    for (;;) {
        std::unique_lock lock(mutex_);
        passedOne_.wait(lock, [&] { return filled_ > used_ || made_; });
        if (filled_ == used_)
            return; // made and all used
        const Buffer &passed = buffers_[used_ % buffers_.size()];
        lock.unlock();
        const bool more = use_(passed.bytes());
        lock.lock();
        ++used_;
        stopped_ = !more;
        lock.unlock();
        freedOne_.notify_one();
        if (!more)
            return;
    }
}

void Relay::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    freedOne_.notify_one();
}

} // namespace tablelib
