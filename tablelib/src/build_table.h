#pragma once

#include "row_sink.h"
#include "tablelib.h"
#include "workers.h"

namespace tablelib {

// The table of the rows in the sink and its pieces, which give up their
// texts to it; the empty table when the sink failed or holds no cell.
ParsedTable build_table(RowSink &sink, Workers &workers);

} // namespace tablelib
