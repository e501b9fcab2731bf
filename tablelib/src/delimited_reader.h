#pragma once

#include "row_sink.h"

#include <string_view>

namespace tablelib {

// Delimited text: the delimiter is ';', TAB or '|', whichever the text
// holds most of (at least six times).
void read_delimited_rows(std::string_view bytes, RowSink &sink);

} // namespace tablelib
