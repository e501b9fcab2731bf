#include "sheet_grid.h"

#include "bounds.h"
#include "trim.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace tablelib {
namespace {

// Huge pages cost up to a page more per array, and one more while the
// table is filled from it; small ones fault 512 times as often. Below this
// many cells' room the memory counts more, above it the time.
constexpr uint64_t kSmallPagesBelow = uint64_t(8) << 20;

// Ranges kept before the first time they are sorted.
constexpr size_t kFirstCompaction = 4096;

} // namespace

void MergeRanges::add(uint32_t row, uint32_t col, uint32_t lastRow) {
    // A range of one row spans none.
    if (over_ || lastRow <= row)
        return;
    const Merge merge{row, col, lastRow};
    if (!ranges_.empty() && ranges_.back() == merge)
        return;
    if (ranges_.size() >= std::max(kFirstCompaction, sorted_ + sorted_ / 2)) {
        compact();
        if (over_)
            return;
        ranges_.reserve(std::max(kFirstCompaction, sorted_ + sorted_ / 2));
    }
    ranges_.push_back(merge);
}

void MergeRanges::compact() {
    std::sort(ranges_.begin() + ptrdiff_t(sorted_), ranges_.end());
    std::inplace_merge(ranges_.begin(), ranges_.begin() + ptrdiff_t(sorted_), ranges_.end());
    ranges_.erase(std::unique(ranges_.begin(), ranges_.end()), ranges_.end());
    sorted_ = ranges_.size();
    if (sorted_ > kMaxTableCells) {
        over_ = true;
        std::vector<Merge>().swap(ranges_);
        sorted_ = 0;
    }
}

std::vector<MergeRanges::Merge> MergeRanges::take() {
    compact();
    sorted_ = 0;
    return std::exchange(ranges_, {});
}

SheetGrid::SheetGrid(RowSink &sink)
    : sink_(sink)
    , start_(sink.storedBytes()) {
    sink_.settleGrids(); // only the last sheet stays a grid
}

void SheetGrid::place(uint32_t row, uint32_t col, TextRef text) {
    if (runs_.empty() || runs_.back().row != row) {
        if (!runs_.empty() && row < runs_.back().row)
            inOrder_ = false;
        runs_.push_back({row, uint32_t(cells_.size())});
    } else if (col <= cells_[cells_.size() - 1].col) {
        inOrder_ = false;
    }
    cells_.push_back({col, text});
}

// A cell with a NUL, and cells or text beyond what a table may hold, refuse
// the table; nothing more is kept.
void SheetGrid::add(uint32_t row, uint32_t col, std::string_view text) {
    text = trim_field(text);
    if (text.empty() || refused_)
        return;
    if (text.find('\0') != std::string_view::npos)
        return refuse(false);
    if (cells_.size() >= kMaxTableCells ||
        sink_.storedBytes() - start_ + text.size() + 1 > kMaxTableTextBytes)
        return refuse(true);
    const TextRef stored = sink_.store(text);
    if (!stored)
        throw std::bad_alloc();
    place(row, col, stored);
}

void SheetGrid::addShared(uint32_t row, uint32_t col, const StringTable &strings, size_t index) {
    bool hasNul;
    const TextRef text = strings.ref(index, hasNul);
    addShared(row, col, text, hasNul);
}

void SheetGrid::addShared(uint32_t row, uint32_t col, TextRef text, bool hasNul) {
    if (!text || refused_)
        return;
    if (hasNul || cells_.size() >= kMaxTableCells)
        return refuse(!hasNul);
    place(row, col, text);
}

void SheetGrid::reserve(uint64_t cells) {
    cells_.setPages(cells < kSmallPagesBelow ? LargePages::Small : LargePages::Huge);
    cells_.reserve(size_t(std::min(cells, kMaxTableCells)));
}

void SheetGrid::addMerge(uint32_t row, uint32_t col, uint32_t lastRow) {
    if (!refused_)
        merges_.add(row, col, lastRow);
}

void SheetGrid::setMerges(MergeRanges &&ranges) {
    merges_ = std::move(ranges);
}

void SheetGrid::refuse(bool overLimit) {
    refused_ = true;
    overLimit_ = overLimit;
}

void SheetGrid::rollback(Mark mark) {
    cells_.truncate(mark.cells);
    while (!runs_.empty() && runs_.back().first >= cells_.size())
        runs_.pop_back();
    sink_.dropStored(mark.bytes);
}

void SheetGrid::discard() {
    cells_.clear();
    runs_.clear();
    merges_ = {};
    sink_.dropStored(start_);
}

void SheetGrid::sortCells() {
    struct Placed {
        uint32_t row;
        Cell cell;
    };
    std::vector<Placed> sorted;
    sorted.reserve(cells_.size());
    for (size_t r = 0; r < runs_.size(); ++r) {
        const size_t end = r + 1 < runs_.size() ? runs_[r + 1].first : cells_.size();
        for (size_t i = runs_[r].first; i < end; ++i)
            sorted.push_back({runs_[r].row, cells_[i]});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Placed &a, const Placed &b) {
        return a.row != b.row ? a.row < b.row : a.cell.col < b.cell.col;
    });
    // A cell given twice keeps its last text.
    cells_.clear();
    runs_.clear();
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i + 1 < sorted.size() && sorted[i].row == sorted[i + 1].row &&
            sorted[i].cell.col == sorted[i + 1].cell.col)
            continue;
        place(sorted[i].row, sorted[i].cell.col, sorted[i].cell.text);
    }
    inOrder_ = true;
}

void SheetGrid::emit() {
    if (merges_.overLimit())
        refuse(true);
    if (refused_)
        overLimit_ ? sink_.failOverLimit() : sink_.fail();
    if (cells_.empty() || sink_.failed())
        return;
    if (!inOrder_)
        sortCells();
    uint32_t firstCol = UINT32_MAX, lastCol = 0;
    for (size_t i = 0; i < cells_.size(); ++i) {
        firstCol = std::min(firstCol, cells_[i].col);
        lastCol = std::max(lastCol, cells_[i].col);
    }
    const uint64_t width = uint64_t(lastCol) - firstCol + 1;
    std::vector<MergeRanges::Merge> merges = merges_.take();
    if (runs_.size() * width > kMaxTableCells || cells_.size() + merges.size() > kMaxTableCells) {
        sink_.failOverLimit();
        return;
    }
    std::vector<RowSpan> spans = spansOf(std::move(merges), firstCol, lastCol);
    sink_.addGrid(
        {std::move(cells_), std::move(runs_), firstCol, uint32_t(width), std::move(spans)});
}

// The merged ranges whose first cell holds a text, by the runs of the rows
// they cover; the rows without text are no rows of the table. The ranges
// come sorted, so the spans do too.
std::vector<RowSpan> SheetGrid::spansOf(std::vector<MergeRanges::Merge> merges, uint32_t firstCol,
                                        uint32_t lastCol) const {
    std::vector<RowSpan> spans;
    const auto rowAt = [this](uint32_t row) {
        size_t low = 0, high = runs_.size();
        while (low < high) {
            const size_t mid = low + (high - low) / 2;
            if (runs_[mid].row < row)
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    for (const MergeRanges::Merge &m : merges) {
        if (m.col < firstCol || m.col > lastCol)
            continue;
        const size_t first = rowAt(m.row);
        if (first == runs_.size() || runs_[first].row != m.row)
            continue;
        const size_t end = m.lastRow == UINT32_MAX ? runs_.size() : rowAt(m.lastRow + 1);
        if (end - first >= 2)
            spans.push_back({first, m.col - firstCol, uint32_t(end - first)});
    }
    return spans;
}

} // namespace tablelib
