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
        add(rows_, {uint32_t(cells_.size())});
        break;
    case TablePart::Cell:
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

void TableLayout::open(TablePart part) {
    Weights &w = weights_;
    if (!listing_ && !streams(part))
        startListing();
    Open o{part, 0, 0, 0, 0, 0};
    if (listing_)
        listOpen(o);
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
            sink_.addCell(cellText_);
        else if (o.part == TablePart::Row)
            sink_.endRow(true);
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
    Reader(const TableLayout &layout, bool nested, RowSink &sink)
        : layout_(layout)
        , nested_(nested)
        , sink_(sink) {}

    void tables() {
        const std::vector<Entry> &rows = layout_.rows_;
        for (size_t i = 0; i < rows.size() && !sink_.failed(); ++i) {
            if (rows[i].table())
                each(rows, i + 1, rows[i].to, [this](const Entry &row) { this->row(row); });
        }
    }

private:
    void row(const Entry &row) {
        each(layout_.cells_, row.from, row.to, [this](const Entry &cell) { this->cell(cell); });
        sink_.endRow(true);
    }

    void cell(const Entry &cell) {
        text_.clear();
        bool first = true;
        each(layout_.texts_, cell.from, cell.to, [&](const Entry &text) {
            if (!first)
                text_.push_back(' ');
            first = false;
            text_.append(layout_.chars_, text.from, text.to - text.from);
        });
        sink_.addCell(text_);
    }

    template <typename Visit>
    void each(const std::vector<Entry> &list, size_t from, size_t to, Visit visit) {
        for (size_t i = from; i < to && !sink_.failed();) {
            const Entry &e = list[i];
            if (e.table()) {
                i = nested_ ? i + 1 : e.to;
            } else {
                visit(e);
                ++i;
            }
        }
    }

    const TableLayout &layout_;
    const bool nested_;
    RowSink &sink_;
    std::string text_;
};

bool TableLayout::nestedFits(uint64_t budget) const {
    budget = std::min(budget, kHeavy - 1);
    const Weights &w = weights_;
    return w.work <= budget && (!w.longest || w.rowsRead <= budget / sizeof(char *) / w.longest);
}

void TableLayout::readRows(uint64_t budget) const {
    if (!listing_)
        return;
    if (tooLarge_) {
        sink_.fail();
        return;
    }
    Reader(*this, nestedFits(budget), sink_).tables();
}

} // namespace tablelib
