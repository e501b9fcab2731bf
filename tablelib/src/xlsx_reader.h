#pragma once

#include "row_sink.h"
#include "workers.h"

#include <string_view>

namespace tablelib {

// An Office Open XML workbook: every worksheet in workbook order. A large
// sheet is scanned in blocks of about `blockBytes` (0: the usual size) on
// the workers.
void read_xlsx_rows(std::string_view bytes, RowSink &sink, Workers &workers, size_t blockBytes = 0);

} // namespace tablelib
