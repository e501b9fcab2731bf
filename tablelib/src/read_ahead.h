// Reads a stream ahead on a second thread into a few chunks of a fixed
// size, so that making the bytes (inflating a part) and using them overlap:
// the time is about that of the slower side instead of the sum of both.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tablelib {

class ReadAhead {
public:
    // Writes up to size bytes to data and returns how many: 0 at the end of
    // the stream, less than 0 when it cannot be read.
    using Fill = std::function<int64_t(char *data, size_t size)>;

    // Without threaded, or when no thread can be started, fill runs in the
    // caller's thread as each chunk is asked for.
    ReadAhead(Fill fill, size_t chunkBytes, size_t chunks, bool threaded);
    // Stops the filling early when the stream was not read to its end, and
    // always waits for the thread, also while an exception unwinds.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next chunk, in order: its size, with data pointing at it until the
    // next call; then what fill returned at the end or on an error, again
    // on every later call.
    int64_t next(const char *&data);

private:
    void produce();

    struct Chunk {
        std::unique_ptr<char[]> data;
        int64_t size = 0;
    };
    Fill fill_;
    const size_t chunkBytes_;
    std::vector<Chunk> chunks_;
    std::mutex mutex_;
    std::condition_variable filledOne_, freedOne_;
    // Chunks filled and chunks given back since the start; the reader holds
    // chunk number released_ while holding_ is set.
    uint64_t filled_ = 0, released_ = 0;
    bool holding_ = false;
    bool stop_ = false;
    bool ended_ = false;
    int64_t end_ = 0; // what fill returned last, once ended_
    std::thread thread_;
};

} // namespace tablelib
