#include "table_layout.h"

#include <algorithm>

namespace tablelib {

void TableLayout::open(TablePart part) {
    open_.push_back({part, rows_.size(), cells_.size(), texts_.size()});
    switch (part) {
    case TablePart::Table:
        rows_.push_back({true});
        cells_.push_back({true});
        texts_.push_back({true});
        break;
    case TablePart::Row:
        rows_.push_back({false, cells_.size()});
        break;
    case TablePart::Cell:
        cells_.push_back({false, texts_.size()});
        break;
    }
}

void TableLayout::close() {
    const Open o = open_.back();
    open_.pop_back();
    switch (o.part) {
    case TablePart::Table:
        rows_[o.row].to = rows_.size();
        cells_[o.cell].to = cells_.size();
        texts_[o.text].to = texts_.size();
        break;
    case TablePart::Row:
        rows_[o.row].to = cells_.size();
        break;
    case TablePart::Cell:
        cells_[o.cell].to = texts_.size();
        break;
    }
}

void TableLayout::text(std::string_view text) {
    texts_.push_back({false, chars_.size(), chars_.size() + text.size()});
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
            if (rows[i].table)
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
            if (e.table) {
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

namespace {

// sums[i] is the sum of weight over list[0, i), so that a run's weight is
// the difference of two sums.
template <typename List, typename Weight>
std::vector<uint64_t> prefixSums(const List &list, Weight weight) {
    std::vector<uint64_t> sums(list.size() + 1);
    for (size_t i = 0; i < list.size(); ++i)
        sums[i + 1] = sums[i] + weight(list[i]);
    return sums;
}

} // namespace

// The Reader's work, counted from the lists without walking them: a text
// weighs its bytes and a step, a cell a step and its run of texts, a row a
// step and its run of cells, a table its run of rows; a mark weighs a step.
// Weights are capped just past the budget, so that a capped weight still
// makes its table too heavy, and the budget at 2^32, so that no sum of
// capped weights overflows.
bool TableLayout::nestedFits(uint64_t budget) const {
    budget = std::min<uint64_t>(budget, UINT32_MAX);
    const uint64_t over = budget + 1;
    const auto capped = [over](uint64_t weight) { return std::min(weight, over); };
    const std::vector<uint64_t> texts =
        prefixSums(texts_, [](const Entry &e) { return 1 + (e.table ? 0 : e.to - e.from); });
    const std::vector<uint64_t> cells = prefixSums(cells_, [&](const Entry &e) {
        return e.table ? 1 : capped(1 + texts[e.to] - texts[e.from]);
    });
    const std::vector<uint64_t> rows = prefixSums(rows_, [&](const Entry &e) {
        return e.table ? 1 : capped(1 + cells[e.to] - cells[e.from]);
    });
    // For the table's pointers: the cells of each row and the rows that have any.
    const std::vector<uint64_t> cellCount =
        prefixSums(cells_, [](const Entry &e) { return !e.table; });
    const std::vector<uint64_t> rowsKept = prefixSums(
        rows_, [&](const Entry &e) { return !e.table && cellCount[e.to] > cellCount[e.from]; });

    uint64_t work = 0, rowsRead = 0, longest = 0;
    size_t tableEnd = 0; // rows before it are inside a table
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Entry &e = rows_[i];
        if (e.table) {
            work = capped(work + capped(rows[e.to] - rows[i + 1]));
            rowsRead = capped(rowsRead + rowsKept[e.to] - rowsKept[i + 1]);
            tableEnd = std::max(tableEnd, e.to);
        } else if (i < tableEnd) {
            longest = std::max(longest, cellCount[e.to] - cellCount[e.from]);
        }
    }
    return work <= budget && (!longest || rowsRead <= budget / sizeof(char *) / longest);
}

void TableLayout::readRows(RowSink &sink, uint64_t budget) const {
    Reader(*this, nestedFits(budget), sink).tables();
}

} // namespace tablelib
