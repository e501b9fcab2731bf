// A large part's text scanned in blocks on several threads at once, its
// records passed on in order through a relay.
//
// The text is cut just after an item's end tag, such as "</row>". The first
// block is scanned from the part's start; a block taken by another thread is
// scanned as if an item had just ended where it starts. That scan is kept
// when the scan before it did end there, in the same state; otherwise the
// scan before goes on through the block, as it does through a block that
// nobody has taken yet when its turn comes. Either way the records are the
// ones a single pass over the part gives, fed the same pieces.
//
// Scan provides:
//   bool feed(std::string_view piece, bool goesOn); // as XmlContainer::feed
//   bool follows(Scan &before, size_t offset);      // started at the cut at
//       offset, it stands for before going on; takes what it needs of before
//   bool finish();                                  // after the last piece
//   Relay::Buffer &records();                       // not yet passed on
#pragma once

#include "relay.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tablelib {

// Where a block starts: just after an item's end tag, whose name has this
// prefix ("" or "x:").
struct BlockCut {
    size_t offset;
    std::string_view prefix;
};

// Where the last item end tag in text, as "</row>" or "</x:row>", ends,
// with its name's prefix; npos when there is none.
size_t last_item_end(std::string_view text, std::string_view item, std::string_view &prefix);

template <typename Scan> class BlockScan {
public:
    // Small blocks keep little of the part in memory at a time.
    static constexpr size_t kBlockBytes = 64 * 1024;
    // A block with no item end is passed on whole at this many times the
    // size, so that a faulty part is not held in memory.
    static constexpr size_t kLongestBlocks = 16;
    // An end tag cut in two by the last look for one is looked at again.
    static constexpr size_t kLookBack = 64;
    // make(nullptr) scans from the part's start, make(&cut) from a cut.
    using Make = std::function<std::unique_ptr<Scan>(const BlockCut *)>;

    // Up to `ahead` blocks are cut and not yet passed on.
    BlockScan(std::string_view item, Make make, Relay &relay, size_t ahead,
              size_t blockBytes = kBlockBytes)
        : item_(item)
        , make_(std::move(make))
        , relay_(relay)
        , ahead_(std::max<size_t>(1, ahead))
        , blockBytes_(blockBytes ? blockBytes : kBlockBytes) {
        open_ = newBlock(0, false);
    }

    // A scanning thread: scans blocks until close().
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            cut_.wait(lock, [&] { return closed_ || untaken() != nullptr; });
            Block *b = untaken();
            if (closed_ || !b)
                return;
            b->taken = b->ahead = true;
            lock.unlock();
            scanAhead(*b);
            lock.lock();
            b->done = true;
            scanned_.notify_all();
        }
    }

    // The part's pieces in order; false once the scan failed or the records
    // are no longer wanted.
    bool feed(std::string_view piece) {
        // Taken a little past the block size at a time, so that a block
        // holds little more than its size.
        while (!piece.empty() && !failed_) {
            const size_t size = open_->text.size();
            const size_t n =
                std::min(piece.size(), std::max(size, blockBytes_) + blockBytes_ / 8 + 1 - size);
            open_->text.append(piece.substr(0, n));
            piece.remove_prefix(n);
            if (piece.empty())
                open_->ends.push_back(open_->text.size());
            while (open_->text.size() >= blockBytes_ && cutOpen()) {
                settle(false);
                while (!failed_ && queued() > ahead_)
                    settle(true);
            }
        }
        return !failed_;
    }

    // After the last piece, or with whole false after the part could not
    // be read: true when it was read. It waits for every block under way.
    bool finish(bool whole) {
        if (!whole) {
            close();
            return false;
        }
        push(std::move(open_));
        while (!failed_ && queued())
            settle(true);
        bool read = !failed_;
        if (read) {
            if (!truth_)
                truth_ = make_(nullptr); // an empty part
            read = truth_->finish();
            pass(*truth_);
        }
        close();
        return read;
    }

    // Stops the scanning threads, once the blocks they hold are scanned.
    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        cut_.notify_all();
        scanned_.wait(lock, [&] {
            for (const auto &b : queue_) {
                if (b->taken && !b->done)
                    return false;
            }
            return true;
        });
    }

private:
    struct Block {
        std::string text;
        std::vector<size_t> ends; // where the part's pieces end in text
        size_t offset = 0;        // of text in the part
        std::string prefix;
        bool afterItem = false;  // starts just after an item's end tag
        bool cutInPiece = false; // its last piece goes on in the next block
        bool taken = false, done = false;
        bool ahead = false;         // taken by a scanning thread
        size_t looked = 0;          // bytes looked through for an item end
        std::unique_ptr<Scan> scan; // for a block that can be taken ahead
        Relay::Buffer records;      // kept for the next scan to write in
        bool read = true;           // what feeding it gave
        std::exception_ptr error;
    };

    std::unique_ptr<Block> newBlock(size_t offset, bool afterItem) {
        std::unique_ptr<Block> b;
        if (spare_.empty()) {
            b = std::make_unique<Block>();
        } else {
            b = std::move(spare_.back());
            spare_.pop_back();
            b->text.clear();
            b->ends.clear();
            if (b->scan)
                std::swap(b->scan->records(), b->records);
            b->scan.reset();
            b->error = nullptr;
        }
        b->offset = offset;
        b->afterItem = afterItem;
        b->cutInPiece = b->taken = b->done = b->ahead = false;
        b->looked = 0;
        b->read = true;
        return b;
    }

    // A scan for the block to take ahead, made here so that its buffer
    // comes from the blocks before.
    void makeScan(Block &b) {
        const BlockCut cut{b.offset, b.prefix};
        b.scan = make_(b.afterItem ? &cut : nullptr);
        Relay::Buffer &records = b.scan->records();
        std::swap(records, b.records);
        records.clear();
        records.room(blockBytes_);
    }

    // Cuts the open block after its last item end within the block size;
    // what follows starts the next one. False when there is none: the block
    // grows on, up to a bound, where it is passed on whole.
    bool cutOpen() {
        std::string_view prefix;
        const std::string_view text(open_->text);
        size_t end = std::string_view::npos;
        if (open_->looked < blockBytes_) {
            end = last_item_end(text.substr(0, blockBytes_), item_, prefix);
        } else {
            // A long item: the first end past the block size will do.
            const size_t from = open_->looked - std::min(open_->looked, kLookBack);
            end = last_item_end(text.substr(from), item_, prefix);
            end = end == std::string_view::npos ? end : from + end;
        }
        open_->looked = text.size();
        const bool afterItem = end != std::string_view::npos;
        if (!afterItem) {
            if (text.size() < blockBytes_ * kLongestBlocks)
                return false;
            end = text.size();
        }
        std::unique_ptr<Block> next = newBlock(open_->offset + end, afterItem);
        next->prefix = prefix;
        const std::string_view rest = std::string_view(open_->text).substr(end);
        next->text.assign(rest);
        while (!open_->ends.empty() && open_->ends.back() > end) {
            next->ends.insert(next->ends.begin(), open_->ends.back() - end);
            open_->ends.pop_back();
        }
        if (open_->ends.empty() || open_->ends.back() != end) {
            open_->ends.push_back(end);
            open_->cutInPiece = true;
        }
        open_->text.resize(end);
        push(std::move(open_));
        open_ = std::move(next);
        return true;
    }

    void push(std::unique_ptr<Block> b) {
        if (b->ends.empty())
            return spare_.push_back(std::move(b));
        if (aheadable(*b))
            makeScan(*b);
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(b));
        }
        cut_.notify_one();
    }

    size_t queued() {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

    // The part's first block, and those that start after an item, can be
    // scanned ahead.
    static bool aheadable(const Block &b) { return b.afterItem || b.offset == 0; }

    // The first block nobody has taken that can be scanned ahead.
    Block *untaken() {
        for (const auto &b : queue_) {
            if (!b->taken && aheadable(*b))
                return b.get();
        }
        return nullptr;
    }

    static bool feedBlock(Scan &scan, const Block &b) {
        size_t from = 0;
        for (size_t i = 0; i < b.ends.size(); ++i) {
            const bool goesOn = b.cutInPiece && i + 1 == b.ends.size();
            if (!scan.feed(std::string_view(b.text).substr(from, b.ends[i] - from), goesOn))
                return false;
            from = b.ends[i];
        }
        return true;
    }

    // On a scanning thread: the part's first block, or one as if an item
    // had just ended where it starts.
    void scanAhead(Block &b) {
        try {
            b.read = feedBlock(*b.scan, b);
        } catch (...) {
            b.error = std::current_exception();
        }
    }

    // Passes the oldest block on when its scan is done, or, with wait, when
    // it has been scanned or the scan before has gone on through it. One
    // that cannot be scanned ahead is gone through at once.
    void settle(bool wait) {
        std::unique_lock lock(mutex_);
        while (!queue_.empty() && !failed_) {
            Block &b = *queue_.front();
            if (!b.taken) {
                if (!wait && aheadable(b))
                    return;
                b.taken = b.done = true; // its turn: scanned here, in order
            } else if (!b.done) {
                if (!wait)
                    return;
                scanned_.wait(lock, [&] { return b.done; });
            }
            lock.unlock();
            take(b);
            lock.lock();
            spare_.push_back(std::move(queue_.front()));
            queue_.pop_front();
            wait = false;
        }
    }

    void take(Block &b) {
        if (b.error)
            std::rethrow_exception(b.error);
        bool read;
        if (!truth_) {
            // The part's first block, scanned from its start.
            read = b.ahead ? b.read : feedBlock(*b.scan, b);
            truth_ = std::move(b.scan);
        } else if (b.ahead && b.scan->follows(*truth_, b.offset)) {
            std::swap(truth_->records(), b.records); // passed on: empty
            truth_ = std::move(b.scan);
            read = b.read;
        } else {
            read = feedBlock(*truth_, b);
        }
        pass(*truth_);
        failed_ = failed_ || !read;
    }

    void pass(Scan &scan) {
        if (!scan.records().size() || failed_)
            return;
        std::swap(scan.records(), relay_.buffer());
        failed_ = !relay_.pass();
        scan.records().clear();
    }

    const std::string item_;
    const Make make_;
    Relay &relay_;
    const size_t ahead_, blockBytes_;
    std::unique_ptr<Block> open_; // being filled
    std::vector<std::unique_ptr<Block>> spare_;
    std::unique_ptr<Scan> truth_; // the scan of every block passed on
    bool failed_ = false;

    std::mutex mutex_;
    std::condition_variable cut_, scanned_;
    std::deque<std::unique_ptr<Block>> queue_; // cut, not yet passed on
    bool closed_ = false;
};

} // namespace tablelib
