// Passes buffers of bytes from a maker on a second thread to a user on the
// caller's, through a ring of a few buffers: making the bytes (inflating a
// part, scanning it) and using them overlap, so the time is about that of
// the slowest side instead of the sum.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace tablelib {

class Relay {
public:
    // A growing byte buffer; its bytes are not set before they are written.
    class Buffer {
    public:
        // Room for n more bytes, at the end; added(n) keeps what was written.
        char *room(size_t n);
        void added(size_t n) { size_ += n; }
        void append(const void *data, size_t n);
        size_t size() const { return size_; }
        std::string_view bytes() const { return {data_.get(), size_}; }
        void clear() { size_ = 0; }

    private:
        std::unique_ptr<char[]> data_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    using Make = std::function<void(Relay &)>;
    using Use = std::function<bool(std::string_view)>;

    // Runs make, which fills buffer() and passes it on, while use takes
    // every buffer passed, in order; use returning false stops the maker.
    // With threaded, and when a thread can be had, make runs on a thread of
    // its own and at most `buffers` of them are under way; otherwise pass()
    // calls use at once. The thread is always joined before this returns,
    // also when use throws; what make throws is thrown here.
    static void run(const Make &make, const Use &use, size_t buffers, bool threaded);

    // The maker's side: the buffer to fill, and handing it to the user.
    // False once the user has stopped; the maker then ends.
    Buffer &buffer() { return buffers_[filled_ % buffers_.size()]; }
    bool pass();

private:
    Relay(const Use &use, size_t buffers);
    void make(const Make &make);
    void use();
    void stop();

    const Use &use_;
    std::vector<Buffer> buffers_;
    std::mutex mutex_;
    std::condition_variable passedOne_, freedOne_;
    // Buffers passed and buffers used since the start; the user holds
    // number used_ while it reads it.
    size_t filled_ = 0, used_ = 0;
    bool made_ = false;    // the maker is done
    bool stopped_ = false; // the user wants no more
    bool threaded_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace tablelib
