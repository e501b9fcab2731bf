// A workbook's shared strings read on a thread of their own while its first
// sheet is read and placed. The thread owns the string table until it is
// done; the placing side reads what each string will be in the table from
// a copy that only grows and never moves, and waits for a string that is
// not read yet.
#pragma once

#include "row_sink.h"
#include "string_table.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tablelib {

class StringLoader {
public:
    // Reads the strings into the table, calling added() after each; false
    // when they cannot be read. It ends early once stopped() is set.
    using Read = std::function<bool(StringLoader &)>;

    // Starts reading; in place when no thread can be had.
    StringLoader(StringTable &strings, Read read);
    // Stops the reading and waits for it.
    ~StringLoader();
    StringLoader(const StringLoader &) = delete;
    StringLoader &operator=(const StringLoader &) = delete;

    // The reading side.
    void added();
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

    // The placing side: the string at index, once it is read. Known sets
    // text and hasNul; Done: every string is read, the table may be used;
    // Failed: the strings cannot be read.
    enum class Lookup { Known, Done, Failed };
    Lookup find(size_t index, TextRef &text, bool &hasNul);
    // Every string is read: the table may be used.
    bool allRead() const { return allRead_.load(std::memory_order_acquire); }
    // Waits for the end: false when the strings cannot be read; what the
    // reading threw is thrown here.
    bool finish();

private:
    void run();

    // A string's place in the table, or kHasNul for one that holds a NUL:
    // such a string is refused, wherever it lies.
    static constexpr uint32_t kHasNul = 1;
    static constexpr size_t kBlockBits = 16;
    static constexpr size_t kBlock = size_t(1) << kBlockBits;

    StringTable &strings_;
    Read read_;
    // Blocks of entries, allocated as the strings come; the directory is
    // sized for as many strings as a table may show and never moves.
    std::unique_ptr<std::unique_ptr<uint32_t[]>[]> blocks_;
    size_t blockCount_;
    size_t copied_ = 0; // by the reading side
    std::atomic<size_t> published_ = 0;
    // The placing side waits for the string at wanted_ (SIZE_MAX: none).
    std::atomic<size_t> wanted_ = SIZE_MAX;
    std::mutex mutex_;
    std::condition_variable more_;
    bool done_ = false, readOk_ = false; // under mutex_
    std::atomic<bool> allRead_ = false;
    std::atomic<bool> stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace tablelib
