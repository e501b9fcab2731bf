// The tables, rows, cells and texts of a page in document order, handed on
// to the layout. Text that the tree rules move out of a table ("fostered")
// goes before that table; when the table sits in a cell the text is part
// of that cell, so what a table nested in a cell holds is kept back until
// it ends and the fostered texts can be put in their place.
#pragma once

#include "table_layout.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

class HtmlTableEvents {
public:
    explicit HtmlTableEvents(TableLayout &layout)
        : layout_(layout) {}

    void open(TablePart part, PartSpan span = {});
    void close();
    void text(std::string_view text);
    // Text placed just before the innermost open table.
    void fosterText(std::string_view text);

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    enum class Kind : uint8_t { Open, Close, Text };
    struct Event {
        Kind kind;
        TablePart part;
        uint32_t next;     // in document order
        uint32_t from, to; // of a text in chars_; of an opening, its span
    };
    static Event opening(TablePart part, PartSpan span) {
        return {Kind::Open, part, kNone, uint32_t(span.cols) | uint32_t(span.rows) << 16,
                uint32_t(span.newGroup)};
    }
    struct Frame {
        TablePart part;
        uint32_t event; // its opening event when kept back, else kNone
    };

    void add(Event event);
    void replay();

    TableLayout &layout_;
    std::vector<Frame> open_;
    size_t cells_ = 0; // open now
    // Kept back: a list linked in document order, and its texts.
    std::vector<Event> held_;
    std::string chars_;
    uint32_t last_ = kNone;
    size_t heldFrom_ = 0; // the frame whose end gives the list to the layout
};

} // namespace tablelib
