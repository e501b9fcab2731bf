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

} // namespace

std::string_view NumberCells::text(std::string_view value, uint32_t style) {
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    double v;
    if (!wholeNumber(value, v)) {
        auto res = std::from_chars(value.data(), value.data() + value.size(), v);
        if (res.ec != std::errc() || res.ptr != value.data() + value.size())
            return value; // not a number after all: shown as stored
    }
    const NumberStyle ns = style < styles_.size() ? styles_[style] : NumberStyle::Plain;
    text_.clear();
    number_text(v, ns, dates_, text_);
    return text_;
}

} // namespace tablelib
