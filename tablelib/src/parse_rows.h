#pragma once

#include "row_sink.h"
#include "workers.h"

#include <string_view>

namespace tablelib {

// Picks the format by the bytes and runs its reader.
void parse_rows(std::string_view bytes, RowSink &sink, Workers &workers);

} // namespace tablelib
