/*
 * Exposes the C entry points: parse_rows picks a reader by the bytes and fills a RowSink, then
 * build_table turns the sink into the table. Every failure comes back as an empty table, and
 * over_limit is set when memory, a thread or a bound ran out.
 */
#include "tablelib.h"

#include "build_table.h"
#include "parse_rows.h"

#include <cstdint>
#include <new>
#include <system_error>

extern "C" ParsedTable parse_table_bounded(const uint8_t *data, uint64_t len, int32_t *over_limit) {
    constexpr ParsedTable kEmpty{0, 0, nullptr};
    int32_t unused = 0;
    // A null over_limit writes into a local instead, so nothing below needs to check it.
    int32_t &overLimit = over_limit ? *over_limit : unused;
    overLimit = 0;
    if (!data || len == 0 || len > SIZE_MAX)
        return kEmpty;
    try {
        tablelib::Workers workers; // no thread starts unless a reader asks
        tablelib::RowSink sink;
        tablelib::parse_rows(std::string_view(reinterpret_cast<const char *>(data), len), sink,
                             workers);
        const ParsedTable table = tablelib::build_table(sink, workers);
        // Reported only when no cells came back and the sink passed a bound.
        overLimit = !table.cells && sink.overLimit();
        return table;
    } catch (const std::bad_alloc &) {
        overLimit = 1;
        return kEmpty;
    } catch (const std::system_error &) {
        overLimit = 1; // a worker thread the memory limit left no room for
        return kEmpty;
    } catch (...) {
        return kEmpty;
    }
}

extern "C" ParsedTable parse_table(const uint8_t *data, uint64_t len) {
    return parse_table_bounded(data, len, nullptr);
}
