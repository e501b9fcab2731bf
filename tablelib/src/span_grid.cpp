#include "span_grid.h"

#include "html_tokenizer.h"

#include <algorithm>
#include <optional>

namespace tablelib {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A non-negative integer as HTML reads one: white space, an optional '+',
// digits up to the first other character; none when there is no digit or
// it is negative. Capped at `cap`, so that many digits cannot overflow.
std::optional<uint32_t> spanValue(std::optional<std::string_view> value, uint32_t cap) {
    if (!value)
        return std::nullopt;
    std::string_view v = *value;
    while (!v.empty() && isSpace(v.front()))
        v.remove_prefix(1);
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty() || v.front() < '0' || v.front() > '9')
        return std::nullopt;
    uint32_t n = 0;
    for (; !v.empty() && v.front() >= '0' && v.front() <= '9'; v.remove_prefix(1))
        n = std::min(cap, n * 10 + uint32_t(v.front() - '0'));
    if (negative && n != 0)
        return std::nullopt;
    return n;
}

} // namespace

PartSpan html_cell_span(std::string_view attributes) {
    PartSpan span;
    const auto cols = spanValue(html_attribute(attributes, "colspan"), kMaxColSpan);
    span.cols = uint16_t(cols && *cols > 0 ? *cols : 1);
    span.rows = uint16_t(spanValue(html_attribute(attributes, "rowspan"), kMaxRowSpan).value_or(1));
    return span;
}

void SpanGrid::closeSpans(uint64_t row) {
    for (; !open_.empty() && open_.top().until <= row; open_.pop()) {
        RowSpan &span = sink_.spans()[open_.top().span];
        span.rows = uint32_t(std::min<size_t>(sink_.rowCount() - span.row, UINT32_MAX));
    }
}

void SpanGrid::endTable() {
    closeSpans(UINT64_MAX);
}

void SpanGrid::startTable() {
    endTable();
    taken_.clear();
    next_ = taken_.end();
    row_ = 0;
    col_ = 0;
}

void SpanGrid::startRow(bool newGroup) {
    if (newGroup) {
        endTable(); // a span ends with its row group
        taken_.clear();
    }
    next_ = taken_.begin();
    col_ = 0;
}

// Past the slots that cells above take at the column reached, each an empty
// cell.
void SpanGrid::skipTaken() {
    while (next_ != taken_.end() && next_->first <= col_ && !sink_.failed()) {
        const Taken taken = next_->second;
        if (taken.until <= row_) {
            next_ = taken_.erase(next_);
            continue;
        }
        for (; col_ < taken.to && !sink_.failed(); ++col_)
            sink_.addCell({});
        ++next_;
    }
}

void SpanGrid::addCell(std::string_view text, PartSpan span) {
    skipTaken();
    sink_.addCell(text);
    for (uint16_t k = 1; k < span.cols; ++k)
        sink_.addCell({});
    if (span.rows != 1) {
        const uint64_t until = span.rows ? row_ + span.rows : UINT64_MAX;
        // Before the slots still to pass: the rows below meet it, this one not.
        taken_.emplace_hint(next_, col_, Taken{col_ + span.cols, until});
        open_.push({until, sink_.addSpan({sink_.rowCount(), uint32_t(col_), 1})});
    }
    col_ += span.cols;
}

void SpanGrid::endRow() {
    sink_.endRow(true);
    ++row_;
    closeSpans(row_);
}

} // namespace tablelib
