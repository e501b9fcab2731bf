#pragma once

#include "row_sink.h"
#include "workers.h"

#include <string_view>

namespace tablelib {

// Delimited text: the delimiter is ';', TAB or '|', whichever the text
// holds most of (at least six times). A large text is read in stretches,
// one for each worker; `stretches` sets how many (0: by its size), as many
// as the workers run at once.
void read_delimited_rows(std::string_view bytes, RowSink &sink, Workers &workers,
                         size_t stretches = 0);

} // namespace tablelib
