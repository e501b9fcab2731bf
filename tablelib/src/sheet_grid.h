// One worksheet's cells as they are read, then its used range as rows: the
// rectangle from the first to the last row and column that hold a text.
// Only cells with text are kept, so a sheet costs what it holds, not what
// its declared dimensions claim. Texts go to the sink's buffer as they are
// read (shared strings stay where they are); the grid keeps where they lie.
#pragma once

#include "large_array.h"
#include "row_sink.h"
#include "string_table.h"

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tablelib {

// A sheet's merged ranges, each kept once however often the sheet repeats
// it: repeats are dropped as they come, and the ranges are sorted and made
// unique whenever they have grown by half, so that they hold at most half
// again what is distinct. Past kMaxTableCells distinct ranges none are kept
// and the sheet is over the limit.
class MergeRanges {
public:
    struct Merge {
        uint32_t row, col, lastRow;
        auto operator<=>(const Merge &) const = default;
    };
    void add(uint32_t row, uint32_t col, uint32_t lastRow);
    // Each distinct range once, by first row, then column.
    std::vector<Merge> take();
    bool overLimit() const { return over_; }

private:
    void compact();

    std::vector<Merge> ranges_;
    size_t sorted_ = 0; // the first ones, sorted and distinct
    bool over_ = false;
};

class SheetGrid {
public:
    explicit SheetGrid(RowSink &sink);

    // Keeps the cell when its trimmed text is not empty.
    void add(uint32_t row, uint32_t col, std::string_view text);
    // The same for the shared string at index.
    void addShared(uint32_t row, uint32_t col, const StringTable &strings, size_t index);
    // The same for a shared string that strings.ref() gave.
    void addShared(uint32_t row, uint32_t col, TextRef text, bool hasNul);
    // Room for at most this many cells, as far as a table may hold: a large
    // room is mapped at once, so growing leaves no copies behind and only
    // the cells placed cost memory. Up to a few million cells it takes small
    // pages, which the table gives back as fast as it grows. A grid without
    // a bound keeps huge pages.
    void reserve(uint64_t cells);
    // A merged range from (row, col) down to lastRow: the rows below take
    // no text from it, but the table tells them covered.
    void addMerge(uint32_t row, uint32_t col, uint32_t lastRow);
    // All of a sheet's merged ranges at once, gathered elsewhere. Distinct
    // ranges count against the table's cells as its cells do.
    void setMerges(MergeRanges &&ranges);

    // What was added so far, to go back to.
    struct Mark {
        size_t cells = 0;
        size_t bytes = 0;
    };
    Mark mark() const { return {cells_.size(), sink_.storedBytes()}; }
    void rollback(Mark mark);
    // The sheet is not read after all: its texts are dropped.
    void discard();
    // Hands the used range to the sink, top to bottom; every row of it has
    // the range's width and rows without text are left out.
    void emit();

private:
    void place(uint32_t row, uint32_t col, TextRef text);
    // Nothing more is kept; the table is refused, over a limit or not.
    void refuse(bool overLimit);
    void sortCells();
    // Lets the merged ranges go once the spans are made.
    std::vector<RowSpan> spansOf(std::vector<MergeRanges::Merge> merges, uint32_t firstCol,
                                 uint32_t lastCol) const;

    // A cell; its row is that of the run of cells it belongs to.
    using Cell = GridCell;
    using Run = GridRun;
    RowSink &sink_;
    size_t start_; // the sink's stored bytes before the sheet
    // Growing never copies a large array, so a large sheet never holds its
    // cells twice; the table gives them back as it is filled.
    LargeArray<Cell> cells_;
    LargeArray<Run> runs_; // rows in the order they came, a run per change
    MergeRanges merges_;
    bool inOrder_ = true;
    bool refused_ = false;
    bool overLimit_ = false; // refused for a limit, not for what a cell held
};

} // namespace tablelib
