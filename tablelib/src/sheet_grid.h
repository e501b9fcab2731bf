// One worksheet's cells as they are read, then its used range as rows: the
// rectangle from the first to the last row and column that hold a text.
// Only cells with text are stored, so a sheet costs what it holds, not what
// its declared dimensions claim.
#pragma once

#include "row_sink.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

class SheetGrid {
public:
    // Keeps the cell when its trimmed text is not empty.
    void add(uint32_t row, uint32_t col, std::string_view text);
    // What was added so far, to go back to.
    struct Mark {
        size_t cells = 0;
        size_t bytes = 0;
    };
    Mark mark() const { return {cells_.size(), texts_.size()}; }
    void rollback(Mark mark);
    // Sends the used range to the sink, top to bottom; every row of it has
    // the range's width and rows without text are left out.
    void emit(RowSink &sink);

private:
    void sortCells();

    struct Cell {
        uint32_t row;
        uint32_t col;
    };
    std::vector<Cell> cells_;
    ByteBuffer texts_; // the cells' texts in arrival order, NUL after each
    bool inOrder_ = true;
    bool refused_ = false;
};

} // namespace tablelib
