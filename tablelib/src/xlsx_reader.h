#pragma once

#include "row_sink.h"

#include <string_view>

namespace tablelib {

// An Office Open XML workbook: every worksheet in workbook order.
void read_xlsx_rows(std::string_view bytes, RowSink &sink);

} // namespace tablelib
