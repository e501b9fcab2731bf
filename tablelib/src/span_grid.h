// Places the cells of a table's rows in its grid as browsers lay a table
// out: a cell spanning n columns takes n slots and the cells after it move
// right; one spanning rows takes its slots in the rows below, up to the end
// of its row group (thead, tbody, tfoot). A cell's text goes in its first
// slot and its other slots are empty, as a workbook's merged cells are, so
// both give a statement the same columns.
#pragma once

#include "row_sink.h"

#include <cstdint>
#include <map>
#include <queue>
#include <string_view>

namespace tablelib {

// Browsers take at most this many columns and rows for one cell.
inline constexpr uint16_t kMaxColSpan = 1000;
inline constexpr uint16_t kMaxRowSpan = 65534;

// What a part brings to the grid: a cell its span (rows 0: to the end of
// its row group), a row whether it is the first of its row group.
struct PartSpan {
    uint16_t cols = 1;
    uint16_t rows = 1;
    bool newGroup = false;
};

// A cell's span from its start tag's attributes, read as browsers read
// colspan and rowspan.
PartSpan html_cell_span(std::string_view attributes);

class SpanGrid {
public:
    explicit SpanGrid(RowSink &sink)
        : sink_(sink) {}

    void startTable();
    void startRow(bool newGroup);
    void addCell(std::string_view text, PartSpan span);
    // A row without cells of its own gives none, but the spans above count
    // it.
    void endRow();
    // The table's rows are all read: its spans end.
    void endTable();

private:
    // Columns [from, to) taken by a cell above, in the rows before `until`.
    struct Taken {
        uint64_t to, until;
    };
    void skipTaken();
    // Tells the sink how many of its rows each span ending before the grid
    // row `row` took.
    void closeSpans(uint64_t row);

    RowSink &sink_;
    // By first column; what the rows walk past is dropped when it has ended,
    // so a row costs what it gives and the spans it makes.
    std::multimap<uint64_t, Taken> taken_;
    std::multimap<uint64_t, Taken>::iterator next_ = taken_.end(); // not yet passed
    uint64_t row_ = 0;
    uint64_t col_ = 0;
    // Spans whose rows are still read: the grid row each ends before, and
    // its index among the sink's spans; the first to end on top.
    struct Open {
        uint64_t until;
        size_t span;
        bool operator<(const Open &other) const { return until > other.until; }
    };
    std::priority_queue<Open> open_;
};

} // namespace tablelib
