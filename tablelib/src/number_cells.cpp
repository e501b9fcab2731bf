#include "number_cells.h"

#include <charconv>

namespace tablelib {
namespace {

// Digits alone, few enough to be exact as a double: most stored numbers,
// read without the general parser.
bool wholeNumber(std::string_view text, double &value) {
    if (text.empty() || text.size() > 15)
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (unsigned(c - '0') >= 10u)
            return false;
        n = n * 10 + uint64_t(c - '0');
    }
    value = double(n);
    return true;
}

bool isDigit(char c) {
    return unsigned(c - '0') < 10u;
}

// The double nearest to a decimal below 10^12 lies within 2^-14 of it. A
// decimal whose third place is not 4 or 5 lies at least 0.001 from where
// rounding to two places turns, so it rounds as its digits say.
constexpr size_t kMaxWholeDigits = 12;

} // namespace

bool NumberCells::fromDigits(std::string_view value, NumberStyle style) {
    const bool negative = !value.empty() && value.front() == '-';
    size_t i = negative ? 1 : 0;
    const size_t wholeFrom = i;
    uint64_t whole = 0;
    for (; i < value.size() && isDigit(value[i]); ++i)
        whole = whole * 10 + uint64_t(value[i] - '0');
    if (i == wholeFrom || i - wholeFrom > kMaxWholeDigits)
        return false;
    std::string_view fraction;
    if (i < value.size()) {
        if (value[i] != '.' || i + 1 == value.size())
            return false;
        fraction = value.substr(i + 1);
        for (char c : fraction) {
            if (!isDigit(c))
                return false;
        }
    }
    const auto place = [&](size_t n) {
        return n < fraction.size() ? unsigned(fraction[n] - '0') : 0u;
    };
    const unsigned third = place(2);
    if (third == 4 || third == 5)
        return false;
    const bool restZero =
        fraction.size() <= 2 || fraction.find_first_not_of('0', 2) == std::string_view::npos;
    const unsigned cents = place(0) * 10 + place(1);
    // Zero keeps no sign; a plain number close to a whole one may be one.
    if ((whole == 0 && cents == 0 && restZero) ||
        (style == NumberStyle::Plain && cents == 0 && !restZero))
        return false;
    text_.clear();
    if (negative)
        text_.push_back('-');
    char buf[24];
    if (style == NumberStyle::Plain && cents == 0) {
        text_.append(buf, std::to_chars(buf, buf + sizeof buf, whole).ptr);
        return true;
    }
    const uint64_t rounded = whole * 100 + cents + (third >= 6 ? 1 : 0);
    text_.append(buf, std::to_chars(buf, buf + sizeof buf, rounded / 100).ptr);
    text_.push_back('.');
    text_.push_back(char('0' + rounded % 100 / 10));
    text_.push_back(char('0' + rounded % 10));
    return true;
}

std::string_view NumberCells::throughDouble(std::string_view value, NumberStyle style,
                                            std::string &out) {
    double v;
    if (!wholeNumber(value, v)) {
        auto res = std::from_chars(value.data(), value.data() + value.size(), v);
        if (res.ec != std::errc() || res.ptr != value.data() + value.size())
            return value; // not a number after all: shown as stored
    }
    out.clear();
    number_text(v, style, dates_, out);
    return out;
}

std::string_view NumberCells::text(std::string_view value, uint32_t style) {
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    const NumberStyle ns = style < styles_.size() ? styles_[style] : NumberStyle::Plain;
    if (ns == NumberStyle::Date) {
        // Dates repeat from cell to cell and row to row: the last is kept.
        if (value != dateValue_) {
            dateValue_.assign(value);
            dateText_.assign(throughDouble(value, ns, text_));
        }
        return dateText_;
    }
    return fromDigits(value, ns) ? text_ : throughDouble(value, ns, text_);
}

} // namespace tablelib
