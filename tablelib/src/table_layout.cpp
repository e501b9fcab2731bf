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

// Walks the rows of every table, the cells of each row and the texts of each
// cell, stepping into nested tables or, when not nested, over them. Stops
// when a call on the target returns false.
template <typename Target> class TableLayout::Walk {
public:
    Walk(const TableLayout &layout, bool nested, Target &target)
        : layout_(layout)
        , nested_(nested)
        , target_(target) {}

    bool tables() {
        const std::vector<Entry> &rows = layout_.rows_;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].table &&
                !each(rows, i + 1, rows[i].to, [this](const Entry &row) { return this->row(row); }))
                return false;
        }
        return true;
    }

private:
    bool row(const Entry &row) {
        return each(layout_.cells_, row.from, row.to,
                    [this](const Entry &cell) { return this->cell(cell); }) &&
               target_.endRow();
    }

    bool cell(const Entry &cell) {
        const std::string_view chars = layout_.chars_;
        return each(layout_.texts_, cell.from, cell.to,
                    [&](const Entry &text) {
                        return target_.text(chars.substr(text.from, text.to - text.from));
                    }) &&
               target_.endCell();
    }

    template <typename Visit>
    bool each(const std::vector<Entry> &list, size_t from, size_t to, Visit visit) {
        for (size_t i = from; i < to;) {
            if (!target_.step())
                return false;
            const Entry &e = list[i];
            if (e.table) {
                i = nested_ ? i + 1 : e.to;
                continue;
            }
            if (!visit(e))
                return false;
            ++i;
        }
        return true;
    }

    const TableLayout &layout_;
    const bool nested_;
    Target &target_;
};

namespace {

// What reading the rows would take: steps, the bytes of the cell texts and
// the table's pointers (the longest row's width for every row). Stops once
// any of them passes the budget.
class Cost {
public:
    explicit Cost(uint64_t budget)
        : budget_(budget)
        , steps_(budget) {}

    bool step() { return spend(1); }
    bool text(std::string_view text) {
        textBytes_ += text.size() + 1; // with a space or the terminating NUL
        return spend(text.size());
    }
    bool endCell() {
        ++cells_;
        return true;
    }
    bool endRow() {
        if (cells_) {
            ++rows_;
            longest_ = std::max(longest_, cells_);
        }
        cells_ = 0;
        return textBytes_ <= budget_ &&
               (!longest_ || rows_ <= (budget_ - textBytes_) / (longest_ * sizeof(char *)));
    }

private:
    bool spend(uint64_t n) {
        if (n > steps_)
            return false;
        steps_ -= n;
        return true;
    }

    const uint64_t budget_;
    uint64_t steps_;
    uint64_t textBytes_ = 0;
    uint64_t cells_ = 0; // in the current row
    uint64_t rows_ = 0;
    uint64_t longest_ = 0;
};

// Puts the rows into the sink.
class Copy {
public:
    explicit Copy(RowSink &sink)
        : sink_(sink) {}

    bool step() { return true; }
    bool text(std::string_view text) {
        if (!first_)
            text_.push_back(' ');
        first_ = false;
        text_ += text;
        return true;
    }
    bool endCell() {
        sink_.addCell(text_);
        text_.clear();
        first_ = true;
        return !sink_.failed();
    }
    bool endRow() {
        sink_.endRow(true);
        return !sink_.failed();
    }

private:
    RowSink &sink_;
    std::string text_;
    bool first_ = true;
};

} // namespace

void TableLayout::readRows(RowSink &sink, uint64_t budget) const {
    Cost cost(budget);
    const bool nested = Walk<Cost>(*this, true, cost).tables();
    Copy copy(sink);
    Walk<Copy>(*this, nested, copy).tables();
}

} // namespace tablelib
