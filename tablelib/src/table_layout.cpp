#include "table_layout.h"

#include <algorithm>

namespace tablelib {

void TableLayout::add(std::vector<Entry> &list, Entry entry) {
    tooLarge_ = tooLarge_ || list.size() + 1 >= kMark;
    list.push_back(entry);
}

// Gives an open part its entries.
void TableLayout::listOpen(Open &o) {
    o.row = rows_.size();
    o.cell = cells_.size();
    o.text = texts_.size();
    switch (o.part) {
    case TablePart::Table:
        add(rows_, {});
        add(cells_, {});
        add(texts_, {});
        break;
    case TablePart::Row:
        if (o.span.newGroup)
            groupRows_.push_back(uint32_t(rows_.size()));
        add(rows_, {uint32_t(cells_.size())});
        break;
    case TablePart::Cell:
        if (o.span.cols != 1 || o.span.rows != 1)
            cellSpans_.emplace_back(uint32_t(cells_.size()), o.span);
        add(cells_, {uint32_t(texts_.size())});
        break;
    }
}

// A table outside any part, its rows and their cells go straight to the sink.
bool TableLayout::streams(TablePart part) const {
    if (part == TablePart::Table)
        return open_.empty();
    const TablePart parent = part == TablePart::Row ? TablePart::Table : TablePart::Row;
    return !open_.empty() && open_.back().part == parent;
}

// From here on every part is listed, starting with the open ones: the rows
// and cells that went to the sink before are the same however it is read.
void TableLayout::startListing() {
    listing_ = true;
    for (Open &o : open_) {
        listOpen(o);
        if (o.part == TablePart::Table)
            carriedTable_ = uint32_t(o.row);
        if (o.part == TablePart::Row)
            carriedRow_ = uint32_t(o.row);
        if (o.part != TablePart::Cell)
            continue;
        uint32_t from = 0;
        for (uint32_t end : cellTextEnds_) {
            add(texts_, {uint32_t(chars_.size()), uint32_t(chars_.size() + end - from)});
            chars_.append(cellText_, from, end - from);
            from = end + 1; // past the joining space
        }
    }
}

void TableLayout::open(TablePart part, PartSpan span) {
    Weights &w = weights_;
    if (!listing_ && !streams(part))
        startListing();
    Open o{part, span, 0, 0, 0, 0, 0};
    if (listing_)
        listOpen(o);
    else if (part == TablePart::Table)
        grid_.startTable();
    else if (part == TablePart::Row)
        grid_.startRow(span.newGroup);
    switch (part) {
    case TablePart::Table:
        ++w.rows;
        ++w.cells;
        ++w.texts;
        ++tables_;
        o.weight = w.rows;
        o.count = w.rowsWithCells;
        break;
    case TablePart::Row:
        o.weight = w.cells;
        o.count = w.cellCount;
        break;
    case TablePart::Cell:
        o.weight = w.texts;
        cellText_.clear();
        cellTextEnds_.clear();
        break;
    }
    open_.push_back(o);
}

void TableLayout::close() {
    const Open o = open_.back();
    open_.pop_back();
    Weights &w = weights_;
    if (!listing_) {
        if (o.part == TablePart::Cell)
            grid_.addCell(cellText_, o.span);
        else if (o.part == TablePart::Row)
            grid_.endRow();
    }
    switch (o.part) {
    case TablePart::Table:
        if (listing_) {
            rows_[o.row].to = uint32_t(rows_.size());
            cells_[o.cell].to = uint32_t(cells_.size());
            texts_[o.text].to = uint32_t(texts_.size());
        }
        w.work = std::min(kHeavy, w.work + std::min(kHeavy, w.rows - o.weight));
        w.rowsRead = std::min(kHeavy, w.rowsRead + (w.rowsWithCells - o.count));
        --tables_;
        break;
    case TablePart::Row: {
        if (listing_)
            rows_[o.row].to = uint32_t(cells_.size());
        const uint64_t cells = w.cellCount - o.count;
        w.rows += std::min(kHeavy, 1 + w.cells - o.weight);
        w.rowsWithCells += cells > 0;
        if (tables_)
            w.longest = std::max(w.longest, cells);
        break;
    }
    case TablePart::Cell:
        if (listing_)
            cells_[o.cell].to = uint32_t(texts_.size());
        w.cells += std::min(kHeavy, 1 + w.texts - o.weight);
        ++w.cellCount;
        break;
    }
}

void TableLayout::text(std::string_view text) {
    weights_.texts += 1 + text.size();
    if (!listing_) {
        // Outside a cell it is never read.
        if (open_.empty() || open_.back().part != TablePart::Cell)
            return;
        if (!cellTextEnds_.empty())
            cellText_.push_back(' ');
        cellText_ += text;
        cellTextEnds_.push_back(uint32_t(cellText_.size()));
        return;
    }
    if (chars_.size() + text.size() >= kMark) {
        tooLarge_ = true;
        return;
    }
    add(texts_, {uint32_t(chars_.size()), uint32_t(chars_.size() + text.size())});
    chars_ += text;
}

// Puts the rows of every table into the sink, stepping into nested tables
// or, when not nested, over them.
class TableLayout::Reader {
public:
    Reader(const TableLayout &layout, bool nested, RowSink &sink, SpanGrid &grid)
        : layout_(layout)
        , nested_(nested)
        , sink_(sink)
        , grid_(grid) {}

    void tables() {
        const std::vector<Entry> &rows = layout_.rows_;
        for (size_t i = 0; i < rows.size() && !sink_.failed(); ++i) {
            if (!rows[i].table())
                continue;
            if (i != layout_.carriedTable_)
                grid_.startTable();
            each(rows, i + 1, rows[i].to,
                 [this](const Entry &row, bool inner) { this->row(row, inner); });
        }
    }

private:
    // The parts of a nested table, read among those of a table around it,
    // leave that table's grid as it is: a row of them is not one of its
    // rows, a cell of them takes one slot.
    void row(const Entry &row, bool inner) {
        const auto index = uint32_t(&row - layout_.rows_.data());
        if (inner) {
            each(layout_.cells_, row.from, row.to,
                 [this](const Entry &cell, bool) { sink_.addCell(textOf(cell)); });
            sink_.endRow(true);
            return;
        }
        if (index != layout_.carriedRow_)
            grid_.startRow(
                std::binary_search(layout_.groupRows_.begin(), layout_.groupRows_.end(), index));
        each(layout_.cells_, row.from, row.to, [this](const Entry &cell, bool innerCell) {
            grid_.addCell(textOf(cell), innerCell ? PartSpan{} : spanOf(cell));
        });
        grid_.endRow();
    }

    PartSpan spanOf(const Entry &cell) const {
        const auto index = uint32_t(&cell - layout_.cells_.data());
        const auto &spans = layout_.cellSpans_;
        const auto at = std::lower_bound(spans.begin(), spans.end(), index,
                                         [](const auto &s, uint32_t i) { return s.first < i; });
        return at != spans.end() && at->first == index ? at->second : PartSpan{};
    }

    const std::string &textOf(const Entry &cell) {
        text_.clear();
        bool first = true;
        each(layout_.texts_, cell.from, cell.to, [&](const Entry &text, bool) {
            if (!first)
                text_.push_back(' ');
            first = false;
            text_.append(layout_.chars_, text.from, text.to - text.from);
        });
        return text_;
    }

    // Visits the entries in [from, to), saying of each whether it is inside
    // a nested table.
    template <typename Visit>
    void each(const std::vector<Entry> &list, size_t from, size_t to, Visit visit) {
        size_t innerTo = 0; // past the outermost nested table stepped into
        for (size_t i = from; i < to && !sink_.failed();) {
            const Entry &e = list[i];
            if (e.table()) {
                if (nested_ && i >= innerTo)
                    innerTo = e.to;
                i = nested_ ? i + 1 : e.to;
            } else {
                visit(e, i < innerTo);
                ++i;
            }
        }
    }

    const TableLayout &layout_;
    const bool nested_;
    RowSink &sink_;
    SpanGrid &grid_;
    std::string text_;
};

bool TableLayout::nestedFits(uint64_t budget) const {
    budget = std::min(budget, kHeavy - 1);
    const Weights &w = weights_;
    return w.work <= budget && (!w.longest || w.rowsRead <= budget / sizeof(char *) / w.longest);
}

void TableLayout::readRows(uint64_t budget) {
    if (listing_ && tooLarge_)
        sink_.fail();
    else if (listing_)
        Reader(*this, nestedFits(budget), sink_, grid_).tables();
    // The spans that reach the last row, streamed or listed, end there.
    grid_.endTable();
}

} // namespace tablelib
