// libFuzzer entry: any bytes must give a sound table or the empty one, and
// read as delimited text in stretches, the table one reading gives.
#include "build_table.h"
#include "check_table.h"
#include "delimited_reader.h"

#include <cstring>
#include <string_view>

namespace {

// In stretches on one thread: the joins are the same, and each input
// stays cheap.
ParsedTable readInStretches(std::string_view bytes, size_t stretches) {
    tablelib::Workers workers(1);
    tablelib::RowSink sink;
    tablelib::read_delimited_rows(bytes, sink, workers, stretches);
    return tablelib::build_table(sink, workers);
}

bool same(const ParsedTable &a, const ParsedTable &b) {
    if (a.rows != b.rows || a.cols != b.cols)
        return false;
    for (int32_t r = 0; r < a.rows; ++r) {
        for (int32_t c = 0; c < a.cols; ++c) {
            const char *x = a.cells[r][c], *y = b.cells[r][c];
            if (!x != !y || (x && std::strcmp(x, y) != 0))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ParsedTable t = parse_table(data, size);
    check_table(t);
    free_table(t);

    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    ParsedTable whole = readInStretches(bytes, 1);
    for (size_t stretches : {2, 5, 13}) {
        ParsedTable cut = readInStretches(bytes, stretches);
        if (!same(whole, cut)) {
            std::fprintf(stderr, "%zu stretches read another table\n", stretches);
            std::abort();
        }
        free_table(cut);
    }
    free_table(whole);
    return 0;
}
