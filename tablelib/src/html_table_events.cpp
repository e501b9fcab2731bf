/*
 * Hands table events straight to the layout until a table opens while a cell is open. From then
 * until that table closes, every open, close and text goes into held_, a list linked by index,
 * with texts copied into chars_. This lets fosterText splice text in ahead of the table's opening,
 * and the whole list is then replayed to the layout in document order. open_ mirrors the parts
 * open in the layout and, for held tables, records which event is their opening.
 */
#include "html_table_events.h"

namespace tablelib {

void HtmlTableEvents::add(Event event) {
    event.next = kNone;
    held_.push_back(event);
    const auto index = uint32_t(held_.size() - 1);
    if (last_ != kNone)
        held_[last_].next = index;
    last_ = index;
}

void HtmlTableEvents::open(TablePart part, PartSpan span) {
    const bool holding = !held_.empty();
    // heldFrom_ is the depth before this table's frame is pushed, so close replays the held list
    // exactly when that frame is popped again.
    if (!holding && part == TablePart::Table && cells_ > 0)
        heldFrom_ = open_.size();
    if (holding || (part == TablePart::Table && cells_ > 0)) {
        add(opening(part, span));
        open_.push_back({part, last_});
    } else {
        layout_.open(part, span);
        open_.push_back({part, kNone});
    }
    cells_ += part == TablePart::Cell;
}

void HtmlTableEvents::close() {
    const Frame frame = open_.back();
    open_.pop_back();
    cells_ -= frame.part == TablePart::Cell;
    if (held_.empty()) {
        layout_.close();
        return;
    }
    add({Kind::Close, frame.part, kNone, 0, 0});
    if (open_.size() == heldFrom_)
        replay();
}

void HtmlTableEvents::text(std::string_view text) {
    if (held_.empty()) {
        layout_.text(text);
        return;
    }
    add({Kind::Text, TablePart::Cell, kNone, uint32_t(chars_.size()),
         uint32_t(chars_.size() + text.size())});
    chars_ += text;
}

void HtmlTableEvents::fosterText(std::string_view text) {
    for (auto frame = open_.rbegin(); frame != open_.rend(); ++frame) {
        if (frame->part != TablePart::Table)
            continue;
        // Outside every cell unless the table was kept back.
        if (frame->event == kNone)
            return;
        // The table's opening moves to a new event after the text.
        Event &opening = held_[frame->event];
        // Example: a held list A -> T -> B with T the opening becomes A -> text -> T -> B, because
        // T's slot turns into the text pointing at a new slot holding T, whose next is still B.
        Event moved = opening;
        opening = {Kind::Text, TablePart::Cell, uint32_t(held_.size()), uint32_t(chars_.size()),
                   uint32_t(chars_.size() + text.size())};
        chars_ += text;
        held_.push_back(moved);
        if (last_ == frame->event)
            last_ = uint32_t(held_.size() - 1);
        frame->event = uint32_t(held_.size() - 1);
        return;
    }
}

void HtmlTableEvents::replay() {
    // The list always starts at index 0: holding begins on an empty held_, and fosterText rewrites
    // an opening in place, so the head never moves.
    for (uint32_t i = 0; i != kNone; i = held_[i].next) {
        const Event &e = held_[i];
        switch (e.kind) {
        case Kind::Open:
            // from packs cols in the low 16 bits and rows in the high 16, as opening() stores
            // them, and to carries newGroup.
            layout_.open(e.part, {uint16_t(e.from), uint16_t(e.from >> 16), e.to != 0});
            break;
        case Kind::Close:
            layout_.close();
            break;
        case Kind::Text:
            layout_.text(std::string_view(chars_).substr(e.from, e.to - e.from));
            break;
        }
    }
    held_.clear();
    held_.shrink_to_fit();
    chars_.clear();
    chars_.shrink_to_fit();
    last_ = kNone;
}

} // namespace tablelib
