#include "tablelib.h"

#include "build_table.h"
#include "parse_rows.h"

#include <cstdint>

extern "C" ParsedTable parse_table(const uint8_t *data, uint64_t len) {
    constexpr ParsedTable kEmpty{0, 0, nullptr};
    if (!data || len == 0 || len > SIZE_MAX)
        return kEmpty;
    try {
        tablelib::Workers workers; // no thread starts unless a reader asks
        tablelib::RowSink sink;
        tablelib::parse_rows(std::string_view(reinterpret_cast<const char *>(data), len), sink,
                             workers);
        return tablelib::build_table(sink, workers);
    } catch (...) {
        return kEmpty;
    }
}
