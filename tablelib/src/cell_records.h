// A sheet's cells on their way from the threads that scan the sheet to the
// one that places them in its grid, as records in the relay's buffers.
#pragma once

#include "number_cells.h"
#include "relay.h"
#include "sheet_grid.h"
#include "string_loader.h"
#include "string_table.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace tablelib {

// Writes the records: a cell's text or shared string, and where a
// cut-short sheet goes back to.
class CellRecords {
public:
    // A number's value is read where it is placed, off the scanning thread.
    enum class Kind : uint32_t { Text, Number, Shared, Commit, Rollback };
    // Sixteen bytes: most records are a head alone, or with a few digits.
    // Sizes fit, as the parts inflate to 512 MB at most; an index or a cell
    // format past any that can exist stands for all of them.
    struct Head {
        uint32_t value; // the text's size, or the shared string's index
        uint32_t row, col;
        uint32_t style : 29; // of a number
        uint32_t kind : 3;
    };
    static constexpr uint32_t kLastStyle = (uint32_t(1) << 29) - 1;

    explicit CellRecords(Relay::Buffer &out)
        : out_(out) {}
    void text(uint32_t row, uint32_t col, std::string_view text) {
        put(head(Kind::Text, uint32_t(text.size()), row, col), text);
    }
    // A number cell's stored value, and its cell format.
    void number(uint32_t row, uint32_t col, uint32_t style, std::string_view value) {
        put(head(Kind::Number, uint32_t(value.size()), row, col, style), value);
    }
    void shared(uint32_t row, uint32_t col, size_t index) {
        put(head(Kind::Shared, uint32_t(std::min<size_t>(index, UINT32_MAX)), row, col), {});
    }
    void commit() { put(head(Kind::Commit), {}); }
    void rollback() { put(head(Kind::Rollback), {}); }

private:
    static Head head(Kind kind, uint32_t value = 0, uint32_t row = 0, uint32_t col = 0,
                     uint32_t style = 0) {
        Head h;
        h.value = value;
        h.row = row;
        h.col = col;
        h.style = std::min(style, kLastStyle);
        h.kind = uint32_t(kind);
        return h;
    }
    // The head and the bytes after it, written at once.
    void put(const Head &head, std::string_view bytes) {
        char *at = out_.room(sizeof head + bytes.size());
        std::memcpy(at, &head, sizeof head);
        if (!bytes.empty())
            std::memcpy(at + sizeof head, bytes.data(), bytes.size());
        out_.added(sizeof head + bytes.size());
    }
    Relay::Buffer &out_;
};

// Places a batch of cell records in the grid. With a loader, the shared
// strings are read while the cells are placed.
class CellPlacer {
public:
    CellPlacer(const StringTable &strings, NumberCells numbers, SheetGrid &grid,
               StringLoader *loader)
        : strings_(strings)
        , numbers_(std::move(numbers))
        , grid_(grid)
        , mark_(grid.mark())
        , loader_(loader) {}
    // False once the shared strings turn out unreadable.
    bool place(std::string_view batch);

private:
    bool placeLoading(uint32_t row, uint32_t col, size_t index);

    const StringTable &strings_;
    NumberCells numbers_;
    SheetGrid &grid_;
    SheetGrid::Mark mark_;
    StringLoader *loader_; // null once every string is read
};

} // namespace tablelib
