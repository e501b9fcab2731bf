// Collects the rows a reader finds, compactly: every text that is not empty
// is stored once, NUL-terminated, in one buffer, a cell is the offset of its
// text (0, a NUL, for every empty cell), and each row keeps its cell count.
// A workbook's shared strings can join the table as a second buffer, so that
// the cells that show them need no copy.
#pragma once

#include "large_array.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace tablelib {

// A byte buffer in large_memory whose storage can be handed over to the table.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ~ByteBuffer();

    // Appends the text and a NUL after it.
    bool appendText(std::string_view text);
    size_t size() const { return size_; }
    const char *data() const { return data_; }
    void truncate(size_t n) { size_ = n < size_ ? n : size_; }
    void swap(ByteBuffer &other) noexcept;
    // Room for n bytes in all, so that growing to them copies nothing.
    bool reserve(size_t n);
    // Gives up the storage, shrunk to its size; the caller frees it with
    // large_free().
    char *release();

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Where a stored text lies: an offset in the sink's own texts or, with
// kSharedText set, in the shared buffer.
using TextRef = uint32_t;
inline constexpr TextRef kSharedText = TextRef(1) << 31;

// A worksheet's used range as its reader leaves it: a run of cells for each
// row that holds a text, top to bottom, each run's cells by column; every
// row is `width` cells wide from column `firstCol`, empty where no cell is.
struct GridCell {
    uint32_t col;
    TextRef text;
};
struct GridRun {
    uint32_t row;
    uint32_t first; // index of its first cell
};
// A cell that spans rows of the rows it was read with: its first row and
// column there, and how many rows it takes.
struct RowSpan {
    size_t row;
    uint32_t col;
    uint32_t rows;
};

struct GridRows {
    LargeArray<GridCell> cells;
    LargeArray<GridRun> runs;
    uint32_t firstCol = 0, width = 0;
    std::vector<RowSpan> spans; // by run, the column from firstCol
};

class RowSink;

// Rows read into a sink of their own, from its row `firstRow` (its cell
// `firstCell`, its stored byte `firstText`) on; those before it were read
// from a wrong start.
struct RowPiece {
    std::unique_ptr<RowSink> sink;
    size_t firstRow = 0, firstCell = 0;
    size_t firstText = 1; // past the sink's empty text
    uint32_t longest = 0; // cells of the widest row from firstRow on
};

class RowSink {
public:
    RowSink();

    // Appends one cell, trimmed, to the current row.
    void addCell(std::string_view text);
    // Ends the current row. It is kept when it has a non-empty cell, or,
    // with keepBlank, when it has any cell.
    void endRow(bool keepBlank = false);
    // Set once a limit is passed, a cell holds a NUL or memory runs out;
    // the table is then refused and further cells are ignored.
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    // The same for a bound of size or memory, as told by overLimit().
    void failOverLimit() { failed_ = overLimit_ = true; }
    bool overLimit() const { return overLimit_; }
    // The texts to come hold no NUL: addCell need not look for one.
    void expectNoNul() { lookForNul_ = false; }

    // For readers that place cells later than they read them: stores a
    // text that is trimmed, not empty and free of NUL; 0 when it cannot.
    TextRef store(std::string_view text);
    size_t storedBytes() const { return texts_.size(); }
    // Drops what was stored from the given size on.
    void dropStored(size_t bytes) { texts_.truncate(bytes); }
    // Room for at most this many bytes of text, as far as a table may hold.
    void reserveTexts(uint64_t bytes);
    // Room for this many more cells; when they are the first, in the pages
    // asked for.
    void reserveCells(size_t more, LargePages pages = LargePages::Huge);
    // The shared buffer; taken over when a cell refers to it.
    void setShared(ByteBuffer &shared) { shared_ = &shared; }

    size_t rowCount() const { return rowCells_.size(); }
    uint32_t longestRow() const { return longest_; }
    // Not const: a reader of them may forget() what it has read.
    LargeArray<uint32_t> &rowCells() { return rowCells_; }
    LargeArray<TextRef> &cells() { return cells_; }
    ByteBuffer &texts() { return texts_; }
    // The shared buffer the cells refer to, taken from its owner.
    ByteBuffer &sharedTexts() { return sharedTexts_; }
    void takeShared();

    // Rows another sink read, to follow this sink's rows and earlier pieces
    // in the table. Fails this sink when all of them together pass a
    // table's bounds.
    void addPiece(RowPiece piece);
    std::vector<RowPiece> &pieces() { return pieces_; }
    // A worksheet's rows, whose texts this sink stores or shares, to follow
    // all other rows: the table takes them as they are instead of cell by
    // cell. Fails this sink as addPiece() does.
    void addGrid(GridRows grid);
    std::vector<GridRows> &grids() { return grids_; }
    // A cell of this sink's rows that spans rows (RowSpan::rows may be
    // set once they are read); its index among spans().
    size_t addSpan(RowSpan span);
    std::vector<RowSpan> &spans() { return spans_; }
    // Turns the grids into rows of this sink, which take half the memory of
    // a full grid's cells: for a sheet that is followed by another.
    void settleGrids();
    // This sink's rows, its pieces' and grids', the widest of them, and the
    // bytes they store.
    uint64_t tableRows() const;
    uint32_t tableCols() const;
    uint64_t tableTextBytes() const;

private:
    void addRef(TextRef text, bool empty);
    void addRows(GridRows &grid);

    ByteBuffer texts_;
    ByteBuffer sharedTexts_;
    ByteBuffer *shared_ = nullptr;
    bool sharedUsed_ = false;
    LargeArray<TextRef> cells_;
    LargeArray<uint32_t> rowCells_;
    size_t rowStart_ = 1;     // where the current row's texts start
    size_t rowFirstCell_ = 0; // index of the current row's first cell
    uint32_t cellsInRow_ = 0;
    bool rowHasText_ = false;
    uint32_t longest_ = 0;
    bool failed_ = false;
    bool overLimit_ = false;
    bool lookForNul_ = true;
    std::vector<RowPiece> pieces_;
    std::vector<GridRows> grids_;
    std::vector<RowSpan> spans_;
};

} // namespace tablelib
