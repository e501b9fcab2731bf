/*
 * Gathers rows into one text buffer and an array of cell offsets, with a cell count for each row.
 * endRow() keeps the current row or rolls it back by truncating to rowStart_ and rowFirstCell_.
 * Rows can also come as pieces of other sinks or as worksheet grids. These are only checked
 * against the table bounds here, and tableRows(), tableCols() and tableTextBytes() count them. Any
 * limit or allocation failure sets failed_, after which cells are ignored.
 */
#include "row_sink.h"

#include "bounds.h"
#include "trim.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace tablelib {

ByteBuffer::~ByteBuffer() {
    large_free(data_);
}

bool ByteBuffer::reserve(size_t n) {
    if (n <= capacity_)
        return true;
    // A capacity below 2048 counts as 2048 when the growth is worked out.
    const size_t grown = large_growth(capacity_ < 2048 ? 2048 : capacity_, n);
    void *p = large_realloc(data_, grown);
    if (!p)
        return false;
    data_ = static_cast<char *>(p);
    capacity_ = grown;
    return true;
}

bool ByteBuffer::appendText(std::string_view text) {
    if (!reserve(size_ + text.size() + 1))
        return false;
    if (!text.empty())
        std::memcpy(data_ + size_, text.data(), text.size());
    size_ += text.size();
    // Each text ends in a NUL, so an offset alone finds a C string in the final buffer.
    data_[size_++] = '\0';
    return true;
}

void ByteBuffer::swap(ByteBuffer &other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

char *ByteBuffer::release() {
    char *p = data_;
    if (p && size_ < capacity_) {
        // Shrinking is best effort: when the realloc fails, the larger block is handed over as it
        // is. An empty buffer still asks for one byte.
        if (void *shrunk = large_realloc(p, size_ ? size_ : 1))
            p = static_cast<char *>(shrunk);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
}

RowSink::RowSink() {
    // The empty text goes first, at offset 0, so that TextRef 0 serves every empty cell and stored
    // texts start at 1.
    if (!texts_.appendText({}))
        failOverLimit();
}

TextRef RowSink::store(std::string_view text) {
    const size_t at = texts_.size();
    if (failed_)
        return 0;
    if (at + text.size() + 1 > kMaxTableTextBytes || !texts_.appendText(text)) {
        failOverLimit();
        return 0;
    }
    return TextRef(at);
}

void RowSink::addRef(TextRef text, bool empty) {
    // A single row longer than kMaxTableCells fails the sink before anything is appended.
    if (++cellsInRow_ > kMaxTableCells) {
        failOverLimit();
        return;
    }
    try {
        cells_.push_back(text);
    } catch (const std::bad_alloc &) {
        failOverLimit();
        return;
    }
    rowHasText_ = rowHasText_ || !empty;
}

void RowSink::reserveTexts(uint64_t bytes) {
    texts_.reserve(size_t(std::min<uint64_t>(bytes, kMaxTableTextBytes)));
}

void RowSink::reserveCells(size_t more, LargePages pages) {
    if (cells_.empty())
        cells_.setPages(pages);
    try {
        cells_.reserve(cells_.size() + more);
    } catch (const std::bad_alloc &) {
        failOverLimit();
    }
}

void RowSink::addCell(std::string_view text) {
    if (failed_)
        return;
    text = trim_field(text);
    if (text.empty())
        return addRef(0, true);
    // A NUL inside a cell would cut its stored text short, so such a cell fails the sink, but not
    // as over limit.
    if (lookForNul_ && std::memchr(text.data(), 0, text.size())) {
        failed_ = true;
        return;
    }
    const TextRef at = store(text);
    if (!failed_)
        addRef(at, false);
}

void RowSink::endRow(bool keepBlank) {
    if (failed_)
        return;
    if (cellsInRow_ && (rowHasText_ || keepBlank)) {
        uint32_t longest = cellsInRow_ > longest_ ? cellsInRow_ : longest_;
        // The table is a full grid, so the check is kept rows times the widest row: with 999 rows
        // kept and a new row of 40 cells, (999 + 1) * 40 must stay within kMaxTableCells.
        if (uint64_t(rowCells_.size() + 1) * longest > kMaxTableCells) {
            failOverLimit();
            return;
        }
        try {
            rowCells_.push_back(cellsInRow_);
        } catch (const std::bad_alloc &) {
            failOverLimit();
            return;
        }
        longest_ = longest;
        rowStart_ = texts_.size();
        rowFirstCell_ = cells_.size();
    } else {
        // A dropped row rolls back its texts and cells, so a blank row leaves nothing behind.
        texts_.truncate(rowStart_);
        cells_.truncate(rowFirstCell_);
    }
    cellsInRow_ = 0;
    rowHasText_ = false;
}

void RowSink::takeShared() {
    // The swap happens only when some grid cell referred to the shared strings; otherwise the
    // buffer stays with its owner.
    if (shared_ && sharedUsed_)
        sharedTexts_.swap(*shared_);
}

void RowSink::addPiece(RowPiece piece) {
    if (failed_)
        return;
    const uint64_t rows = tableRows() + (piece.sink->rowCount() - piece.firstRow);
    const uint32_t cols = std::max(tableCols(), piece.longest);
    const uint64_t texts = tableTextBytes() + (piece.sink->storedBytes() - piece.firstText);
    if (rows * cols > kMaxTableCells || texts > kMaxTableTextBytes) {
        failOverLimit();
        return;
    }
    pieces_.push_back(std::move(piece));
}

void RowSink::addGrid(GridRows grid) {
    if (failed_)
        return;
    const uint64_t rows = tableRows() + grid.runs.size();
    if (rows * std::max(tableCols(), grid.width) > kMaxTableCells) {
        failOverLimit();
        return;
    }
    // Scans the grid's cells until one carries kSharedText; takeShared() then moves the shared
    // buffer in.
    for (size_t i = 0; i < grid.cells.size() && !sharedUsed_; ++i)
        sharedUsed_ = grid.cells[i].text & kSharedText;
    grids_.push_back(std::move(grid));
}

size_t RowSink::addSpan(RowSpan span) {
    spans_.push_back(span);
    return spans_.size() - 1;
}

void RowSink::settleGrids() {
    for (GridRows &grid : grids_)
        addRows(grid);
    grids_.clear();
}

// Every row the range's width; its cells are given back as the rows grow.
void RowSink::addRows(GridRows &grid) {
    for (const RowSpan &span : grid.spans)
        spans_.push_back({rowCells_.size() + span.row, span.col, span.rows});
    grid.spans.clear();
    reserveCells(grid.runs.size() * grid.width, grid.cells.pages());
    rowStart_ = texts_.size(); // the grid's texts are stored
    size_t forgotten = 0;
    for (size_t r = 0; r < grid.runs.size() && !failed_; ++r) {
        const size_t end = r + 1 < grid.runs.size() ? grid.runs[r + 1].first : grid.cells.size();
        // Every kForgetStep cells, the cells and runs already placed are forgotten, so their
        // memory is given back while the sink grows.
        if (grid.runs[r].first - forgotten >= grid.cells.kForgetStep) {
            forgotten = grid.runs[r].first;
            grid.cells.forget(forgotten);
            grid.runs.forget(r);
        }
        uint64_t col = grid.firstCol;
        for (size_t i = grid.runs[r].first; i < end; ++i) {
            // Columns a run skips become empty cells: with firstCol 2 and cells in columns 2 and
            // 5, the row gets text, 0, 0, text, then empties up to firstCol + width.
            for (; col < grid.cells[i].col; ++col)
                addRef(0, true);
            addRef(grid.cells[i].text, false);
            ++col;
        }
        for (; col < uint64_t(grid.firstCol) + grid.width; ++col)
            addRef(0, true);
        endRow();
    }
    grid.cells.clear();
    grid.runs.clear();
}

uint64_t RowSink::tableRows() const {
    uint64_t rows = rowCells_.size();
    for (const RowPiece &p : pieces_)
        rows += p.sink->rowCount() - p.firstRow;
    for (const GridRows &g : grids_)
        rows += g.runs.size();
    return rows;
}

uint64_t RowSink::tableTextBytes() const {
    uint64_t bytes = texts_.size();
    for (const RowPiece &p : pieces_)
        bytes += p.sink->storedBytes() - p.firstText;
    return bytes;
}

uint32_t RowSink::tableCols() const {
    uint32_t cols = longest_;
    for (const RowPiece &p : pieces_)
        cols = std::max(cols, p.longest);
    for (const GridRows &g : grids_)
        cols = std::max(cols, g.width);
    return cols;
}

} // namespace tablelib
