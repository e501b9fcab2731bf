// libFuzzer entry: any bytes must give a sound table or the empty one;
// read as delimited text in stretches, the table one reading gives; and
// read as a workbook with its sheets scanned ahead in small blocks, the
// table one pass gives.
#include "build_table.h"
#include "check_table.h"
#include "delimited_reader.h"
#include "xlsx_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

// Blocks of blockBytes (0: the usual size, which such inputs never
// reach), scanned ahead on threads when there are enough of them.
ParsedTable readInBlocks(std::string_view bytes, size_t blockBytes) {
    tablelib::Workers workers(blockBytes ? 8 : 1);
    tablelib::RowSink sink;
    tablelib::read_xlsx_rows(bytes, sink, workers, blockBytes);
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

// Aborts unless reading in each of the other ways gives the table that
// reading in the first way gives.
template <typename Read>
void expectSameTables(size_t first, std::initializer_list<size_t> others, const char *ways,
                      Read read) {
    ParsedTable one = read(first);
    for (size_t way : others) {
        ParsedTable other = read(way);
        if (!same(one, other)) {
            std::fprintf(stderr, "%zu %s read another table\n", way, ways);
            std::abort();
        }
        free_table(other);
    }
    free_table(one);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ParsedTable t = parse_table(data, size);
    check_table(t);
    free_table(t);

    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    expectSameTables(1, {2, 5, 13}, "stretches",
                     [&](size_t stretches) { return readInStretches(bytes, stretches); });
    if (bytes.substr(0, 2) == "PK")
        expectSameTables(0, {64, 1024}, "byte blocks",
                         [&](size_t blockBytes) { return readInBlocks(bytes, blockBytes); });
    return 0;
}
