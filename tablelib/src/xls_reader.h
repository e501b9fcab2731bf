#pragma once

#include "row_sink.h"

#include <string_view>

namespace tablelib {

// A BIFF8 workbook in an OLE compound file: every worksheet in workbook order.
void read_xls_rows(std::string_view bytes, RowSink &sink);

} // namespace tablelib
