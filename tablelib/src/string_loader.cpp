#include "string_loader.h"

#include "bounds.h"

#include <system_error>
#include <utility>

namespace tablelib {

StringLoader::StringLoader(StringTable &strings, Read read)
    : strings_(strings)
    , read_(std::move(read))
    , blockCount_(size_t(kMaxTableCells >> kBlockBits) + 1) {
    blocks_.reset(new std::unique_ptr<uint32_t[]>[blockCount_]);
    try {
        thread_ = std::thread(&StringLoader::run, this);
    } catch (const std::system_error &) {
        run(); // no thread to be had: read now
    }
}

StringLoader::~StringLoader() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable())
        thread_.join();
}

void StringLoader::run() {
    bool ok = false;
    try {
        ok = read_(*this);
    } catch (...) {
        error_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        readOk_ = ok;
    }
    allRead_.store(ok, std::memory_order_release);
    more_.notify_one();
}

void StringLoader::added() {
    // Past what a table may show the reading fails anyway; a cell that
    // wants such a string waits for the end.
    if (copied_ >= blockCount_ * kBlock)
        return;
    std::unique_ptr<uint32_t[]> &block = blocks_[copied_ >> kBlockBits];
    if (!block)
        block.reset(new uint32_t[kBlock]);
    bool hasNul;
    const TextRef text = strings_.ref(copied_, hasNul);
    block[copied_ & (kBlock - 1)] = hasNul ? kHasNul : text;
    // Sequentially consistent with wanted_: either the waiting side sees
    // the string, or this side sees that it waits.
    published_.store(++copied_);
    if (copied_ > wanted_.load()) {
        { std::lock_guard lock(mutex_); }
        more_.notify_one();
    }
}

StringLoader::Lookup StringLoader::find(size_t index, TextRef &text, bool &hasNul) {
    if (index >= published_.load(std::memory_order_acquire)) {
        std::unique_lock lock(mutex_);
        wanted_.store(index);
        more_.wait(lock, [&] { return done_ || index < published_.load(); });
        wanted_.store(SIZE_MAX, std::memory_order_relaxed);
        if (done_)
            return readOk_ ? Lookup::Done : Lookup::Failed;
    }
    const uint32_t entry = blocks_[index >> kBlockBits][index & (kBlock - 1)];
    hasNul = entry == kHasNul;
    text = entry;
    return Lookup::Known;
}

bool StringLoader::finish() {
    if (thread_.joinable())
        thread_.join();
    if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    return readOk_;
}

} // namespace tablelib
