#include "sheet_grid.h"

#include "bounds.h"
#include "trim.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

namespace tablelib {

void SheetGrid::add(uint32_t row, uint32_t col, std::string_view text) {
    text = trim_field(text);
    if (text.empty())
        return;
    // A cell with a NUL, and cells or text beyond what a table may hold,
    // refuse the table; nothing more is kept.
    if (refused_ || text.find('\0') != std::string_view::npos || cells_.size() >= kMaxTableCells ||
        texts_.size() + text.size() + 1 > kMaxTableTextBytes) {
        refused_ = true;
        return;
    }
    if (!cells_.empty()) {
        const Cell &last = cells_.back();
        if (row < last.row || (row == last.row && col <= last.col))
            inOrder_ = false;
    }
    if (!texts_.append(text.data(), text.size()) || !texts_.append("", 1))
        throw std::bad_alloc();
    cells_.push_back({row, col});
}

void SheetGrid::rollback(Mark mark) {
    cells_.resize(std::min(cells_.size(), mark.cells));
    texts_.truncate(mark.bytes);
}

void SheetGrid::sortCells() {
    std::vector<size_t> offsets(cells_.size());
    for (size_t i = 0, at = 0; i < cells_.size(); ++i) {
        offsets[i] = at;
        at += std::strlen(texts_.data() + at) + 1;
    }
    std::vector<uint32_t> order(cells_.size());
    std::iota(order.begin(), order.end(), 0u);
    auto before = [&](uint32_t a, uint32_t b) {
        return cells_[a].row != cells_[b].row ? cells_[a].row < cells_[b].row
                                              : cells_[a].col < cells_[b].col;
    };
    std::stable_sort(order.begin(), order.end(), before);
    std::vector<Cell> cells;
    ByteBuffer texts;
    for (size_t i = 0; i < order.size(); ++i) {
        // A cell given twice keeps its last text.
        if (i + 1 < order.size() && !before(order[i], order[i + 1]))
            continue;
        cells.push_back(cells_[order[i]]);
        const char *text = texts_.data() + offsets[order[i]];
        if (!texts.append(text, std::strlen(text) + 1))
            throw std::bad_alloc();
    }
    cells_.swap(cells);
    texts_.swap(texts);
    inOrder_ = true;
}

void SheetGrid::emit(RowSink &sink) {
    if (refused_)
        sink.fail();
    if (cells_.empty() || sink.failed())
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
        sink.fail();
        return;
    }
    const char *text = texts_.data();
    size_t i = 0;
    while (i < cells_.size() && !sink.failed()) {
        const uint32_t row = cells_[i].row;
        uint64_t col = firstCol;
        for (; i < cells_.size() && cells_[i].row == row; ++i) {
            for (; col < cells_[i].col; ++col)
                sink.addCell({});
            std::string_view cell(text);
            sink.addCell(cell);
            text += cell.size() + 1;
            ++col;
        }
        for (; col <= lastCol; ++col)
            sink.addCell({});
        sink.endRow();
    }
}

} // namespace tablelib
