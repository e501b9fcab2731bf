// The tables of an HTML page as flat lists in document order, and the rows
// read from them. A table, row or cell holds a contiguous run of the rows,
// cells or texts after it, so listing one is a walk along a list instead of
// a walk of the tree below it; a table also leaves a mark in every list, so
// that the walk can jump over what a nested table holds. Until a table is
// nested in another (or a part stands where it is not read as a plain
// table's row or cell) nothing is listed: each row goes to the sink as it
// ends, since every way of reading gives it the same.
#pragma once

#include "row_sink.h"
#include "span_grid.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tablelib {

enum class TablePart { Table, Row, Cell };

class TableLayout {
public:
    explicit TableLayout(RowSink &sink)
        : sink_(sink)
        , grid_(sink) {}

    // The page's parts in document order; close() ends the part opened last.
    void open(TablePart part, PartSpan span = {});
    void close();
    void text(std::string_view text);

    // Every table in document order gives the rows below it, every row the
    // cells below it, every cell the text below it, joined by single spaces:
    // nested tables included, as long as the entries visited with the bytes
    // of text copied, and the bytes of the table's pointers, each stay within
    // `budget`. Past it nested tables are not followed: each table gives only
    // its own rows, each row its own cells, each cell its own text. A page
    // of 4 GiB of entries or text fails the sink. Each table's cells take
    // their slots in its grid (SpanGrid).
    // After the page's last part: the rows not yet in the sink.
    void readRows(uint64_t budget);

private:
    class Reader;

    static constexpr uint32_t kMark = UINT32_MAX;
    // A row: its run of cells; a cell: its run of texts; a text: its bytes
    // in chars_. A table's mark has `from` kMark and `to` past its entries.
    struct Entry {
        uint32_t from = kMark;
        uint32_t to = 0;
        bool table() const { return from == kMark; }
    };

    // What reading with nested tables followed takes, counted as the parts
    // close: a text weighs a step and its bytes, a cell a step and its run
    // of texts, a row a step and its run of cells, a table its run of rows, a
    // mark a step. Each weight is capped at kHeavy, past any budget, so that
    // no sum overflows and a capped part still makes its table too heavy.
    static constexpr uint64_t kHeavy = uint64_t(1) << 32;
    struct Weights {
        uint64_t texts = 0, cells = 0, rows = 0; // of each list so far
        uint64_t cellCount = 0, rowsWithCells = 0;
        uint64_t work = 0;     // of the tables closed so far
        uint64_t rowsRead = 0; // rows with a cell, over the tables closed so far
        uint64_t longest = 0;  // cells of the widest row inside a table
    };
    struct Open {
        TablePart part;
        PartSpan span;
        size_t row, cell, text; // where its entries went
        uint64_t weight, count; // of its list, and rows or cells, after them
    };

    void add(std::vector<Entry> &list, Entry entry);
    void listOpen(Open &open);
    bool streams(TablePart part) const;
    void startListing();
    bool nestedFits(uint64_t budget) const;

    RowSink &sink_;
    SpanGrid grid_;
    bool listing_ = false;
    // While not listing: the open cell's texts joined, and where each ends.
    std::string cellText_;
    std::vector<uint32_t> cellTextEnds_;

    std::vector<Entry> rows_, cells_, texts_;
    std::string chars_;
    // Of the listed parts, by index: the rows that begin a row group, the
    // cells that span more or less than one slot.
    std::vector<uint32_t> groupRows_;
    std::vector<std::pair<uint32_t, PartSpan>> cellSpans_;
    // The table and the row that were open when listing started, as
    // indexes into rows_: they go on in the grid where the sink left them.
    uint32_t carriedTable_ = kMark, carriedRow_ = kMark;
    std::vector<Open> open_;
    size_t tables_ = 0; // open now
    Weights weights_;
    bool tooLarge_ = false;
};

} // namespace tablelib
