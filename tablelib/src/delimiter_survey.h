// What the delimited-text reader learns of a text before it reads it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tablelib {

// The candidate delimiters, line ends and NUL bytes of a text.
struct DelimiterCounts {
    size_t semicolons = 0, tabs = 0, bars = 0, lineEnds = 0, nuls = 0;

    DelimiterCounts &operator+=(const DelimiterCounts &other);
};

DelimiterCounts count_delimiters(std::string_view text);

// ';', TAB or '|', whichever the text holds most of, at least six times;
// 0 when none does.
char choose_delimiter(const DelimiterCounts &counts);

// At least the number of fields the text holds: one more than its
// delimiters and line ends.
size_t fields_for(const DelimiterCounts &counts, char delimiter);

} // namespace tablelib
