// Read-only view of a ZIP container in memory (libzip), with one budget of
// inflated bytes for all the parts read from it.
#pragma once

#include "bounds.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct zip;

namespace tablelib {

class ZipArchive {
public:
    // A part that inflates to this many bytes or more is worth a thread.
    static constexpr uint64_t kLargePart = uint64_t(1) << 20;

    // budget: the inflated bytes that all parts read may come to.
    explicit ZipArchive(std::string_view bytes, uint64_t budget = kMaxInflatedBytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool isOpen() const { return zip_ != nullptr; }
    // Set once the parts read have inflated to more than the budget.
    bool overBudget() const { return overBudget_; }
    uint64_t budgetLeft() const { return budget_; }
    // What this archive's parts have inflated to so far; read by another
    // thread that shares the budget.
    uint64_t inflated() const { return inflated_.load(std::memory_order_relaxed); }
    // While `other`, an archive of the same bytes, reads a part on another
    // thread out of what is left here: what it has inflated so far counts
    // against this budget too, until settle() charges all it inflated.
    void shareBudget(const ZipArchive &other) { sharer_ = &other; }
    void settle();
    bool contains(const std::string &name) const;
    // The bytes the part says it inflates to, but no more than the
    // archive's bytes can inflate to, so that a false header cannot size
    // reservations; 0 when it is missing. Reading checks the true size.
    uint64_t inflatedSize(const std::string &name) const;
    // The whole part; false when it is missing, damaged, over budget or
    // longer than maxBytes.
    bool read(const std::string &name, std::string &out, size_t maxBytes);
    // The part in pieces; stops early when chunk returns false. A large part
    // is inflated on a second thread; chunk runs on the caller's.
    bool stream(const std::string &name, const std::function<bool(std::string_view)> &chunk);

private:
    int64_t locate(const std::string &name) const;

    ::zip *zip_ = nullptr;
    uint64_t archiveBytes_;
    uint64_t budget_;
    std::atomic<uint64_t> inflated_ = 0;
    const ZipArchive *sharer_ = nullptr;
    bool overBudget_ = false;
};

} // namespace tablelib
