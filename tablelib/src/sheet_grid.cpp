#include "sheet_grid.h"

#include "bounds.h"
#include "trim.h"

#include <algorithm>
#include <new>

namespace tablelib {

SheetGrid::SheetGrid(RowSink &sink)
    : sink_(sink)
    , start_(sink.storedBytes()) {}

void SheetGrid::Cells::push_back(const Cell &cell) {
    if (size_ == blocks_.size() * kBlock)
        blocks_.emplace_back(new Cell[kBlock]);
    (*this)[size_++] = cell;
}

void SheetGrid::Cells::clear() {
    blocks_.clear();
    size_ = 0;
}

void SheetGrid::place(uint32_t row, uint32_t col, TextRef text) {
    if (!cells_.empty()) {
        const Cell &last = cells_.back();
        if (row < last.row || (row == last.row && col <= last.col))
            inOrder_ = false;
    }
    cells_.push_back({row, col, text});
}

// A cell with a NUL, and cells or text beyond what a table may hold, refuse
// the table; nothing more is kept.
void SheetGrid::add(uint32_t row, uint32_t col, std::string_view text) {
    text = trim_field(text);
    if (text.empty() || refused_)
        return;
    if (text.find('\0') != std::string_view::npos || cells_.size() >= kMaxTableCells ||
        sink_.storedBytes() - start_ + text.size() + 1 > kMaxTableTextBytes) {
        refused_ = true;
        return;
    }
    const TextRef stored = sink_.store(text);
    if (!stored)
        throw std::bad_alloc();
    place(row, col, stored);
}

void SheetGrid::addShared(uint32_t row, uint32_t col, const StringTable &strings, size_t index) {
    bool hasNul;
    const TextRef text = strings.ref(index, hasNul);
    if (!text || refused_)
        return;
    if (hasNul || cells_.size() >= kMaxTableCells) {
        refused_ = true;
        return;
    }
    place(row, col, text);
}

void SheetGrid::rollback(Mark mark) {
    cells_.resize(std::min(cells_.size(), mark.cells));
    sink_.dropStored(mark.bytes);
}

void SheetGrid::discard() {
    cells_.clear();
    sink_.dropStored(start_);
}

void SheetGrid::sortCells() {
    std::vector<Cell> sorted(cells_.size());
    for (size_t i = 0; i < cells_.size(); ++i)
        sorted[i] = cells_[i];
    std::stable_sort(sorted.begin(), sorted.end(), [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    // A cell given twice keeps its last text.
    cells_.clear();
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i + 1 < sorted.size() && sorted[i].row == sorted[i + 1].row &&
            sorted[i].col == sorted[i + 1].col)
            continue;
        cells_.push_back(sorted[i]);
    }
    inOrder_ = true;
}

void SheetGrid::emit() {
    if (refused_)
        sink_.fail();
    if (cells_.empty() || sink_.failed())
        return;
    if (!inOrder_)
        sortCells();
    uint32_t firstCol = UINT32_MAX, lastCol = 0;
    uint64_t rows = 0;
    for (size_t i = 0; i < cells_.size(); ++i) {
        firstCol = std::min(firstCol, cells_[i].col);
        lastCol = std::max(lastCol, cells_[i].col);
        rows += i == 0 || cells_[i - 1].row != cells_[i].row;
    }
    const uint64_t width = uint64_t(lastCol) - firstCol + 1;
    if (rows * width > kMaxTableCells) {
        sink_.fail();
        return;
    }
    sink_.reserveCells(size_t(rows * width));
    size_t i = 0;
    while (i < cells_.size() && !sink_.failed()) {
        const uint32_t row = cells_[i].row;
        uint64_t col = firstCol;
        for (; i < cells_.size() && cells_[i].row == row; ++i) {
            for (; col < cells_[i].col; ++col)
                sink_.addStored(0);
            sink_.addStored(cells_[i].text);
            ++col;
        }
        for (; col <= lastCol; ++col)
            sink_.addStored(0);
        sink_.endRow();
    }
    cells_.clear();
}

} // namespace tablelib
