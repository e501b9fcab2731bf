#pragma once

#include "row_sink.h"

#include <string_view>

namespace tablelib {

// Every table of an HTML page, nested ones too, row by row.
void read_html_rows(std::string_view bytes, RowSink &sink);

} // namespace tablelib
