#pragma once

#include <cstddef>
#include <string_view>

namespace tablelib {

// Estimates from the tags how deep an HTML page's elements nest, the way a
// parser's stack of open elements grows: void elements do not nest, an end
// tag closes its element and what is open inside it, and cells, rows and
// list items close their open siblings. The tree rules look through the
// open elements for most tags, and the tables around a nested one read its
// rows again, so a page nested deeper than limit is refused.
bool html_nesting_within(std::string_view text, size_t limit);

} // namespace tablelib
