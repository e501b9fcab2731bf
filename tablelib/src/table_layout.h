// The tables of an HTML page as flat lists in document order, and the rows
// read from them. A table, row or cell holds a contiguous run of the rows,
// cells or texts after it, so listing one is a walk along a list instead of
// a walk of the tree below it; a table also leaves a mark in every list, so
// that the walk can jump over what a nested table holds.
#pragma once

#include "row_sink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

enum class TablePart { Table, Row, Cell };

class TableLayout {
public:
    // The page's parts in document order; close() ends the part opened last.
    void open(TablePart part);
    void close();
    void text(std::string_view text);

    // Every table in document order gives the rows below it, every row the
    // cells below it, every cell the text below it, joined by single spaces:
    // nested tables included, as long as the entries visited with the bytes
    // of text copied, and the bytes of the table's pointers, each stay within
    // `budget`. Past it nested tables are not followed: each table gives only
    // its own rows, each row its own cells, each cell its own text.
    void readRows(RowSink &sink, uint64_t budget) const;

private:
    class Reader;

    struct Entry {
        // A table's mark: `to` is the index past its entries in this list.
        // A row: its cells; a cell: its texts; a text: its bytes in chars_.
        bool table = false;
        size_t from = 0;
        size_t to = 0;
    };
    struct Open {
        TablePart part;
        size_t row, cell, text; // where its entries went
    };

    // Whether reading with nested tables followed stays within the budget.
    bool nestedFits(uint64_t budget) const;

    std::vector<Entry> rows_, cells_, texts_;
    std::string chars_;
    std::vector<Open> open_;
};

} // namespace tablelib
