#include "tablelib.h"

#include "large_memory.h"
#include "parse_rows.h"
#include "row_sink.h"

#include <algorithm>
#include <climits>

static_assert(sizeof(char *) == 8, "the table layout assumes 64-bit pointers");

// A table is at most three allocations: one block of pointers, whose two
// slots before `cells` hold the others, the block of the texts and the block
// of the shared strings the cells show. The row arrays follow the
// row-pointer array inside the first block.
namespace {

constexpr ParsedTable kEmpty{0, 0, nullptr};
constexpr size_t kTextBlocks = 2;

// Cells read before they are given back: 256 KiB of them.
constexpr size_t kForgetStep = size_t(1) << 16;

ParsedTable buildTable(tablelib::RowSink &sink) {
    const uint64_t rows = sink.rowCount();
    const uint64_t cols = sink.longestRow();
    if (rows == 0 || cols == 0 || rows > INT32_MAX || cols > INT32_MAX)
        return kEmpty;
    // The sink already bounds rows x cols far below what size_t can hold.
    const size_t slots = kTextBlocks + rows + rows * cols;
    auto **block = static_cast<void **>(tablelib::large_alloc(slots * sizeof(void *)));
    if (!block)
        return kEmpty;
    char *texts = sink.texts().release();
    char *shared = sink.sharedTexts().release();
    block[0] = texts;
    block[1] = shared;
    auto ***cells = reinterpret_cast<char ***>(block + kTextBlocks);
    auto **rowArrays = reinterpret_cast<char **>(block + kTextBlocks + rows);
    auto &rowCells = sink.rowCells();
    auto &refs = sink.cells();
    size_t read = 0, forgotten = 0;
    for (uint64_t r = 0; r < rows; ++r) {
        char **row = rowArrays + r * cols;
        cells[r] = row;
        const uint32_t n = rowCells[r];
        for (uint32_t c = 0; c < n; ++c) {
            const tablelib::TextRef ref = refs[read + c];
            row[c] =
                ref & tablelib::kSharedText ? shared + (ref & ~tablelib::kSharedText) : texts + ref;
        }
        std::fill(row + n, row + cols, nullptr);
        read += n;
        // The table grows as the sink's cells are read: give those back.
        if (read - forgotten >= kForgetStep) {
            forgotten = read;
            refs.forget(read);
            rowCells.forget(r);
        }
    }
    return ParsedTable{int32_t(rows), int32_t(cols), cells};
}

} // namespace

extern "C" ParsedTable parse_table(const uint8_t *data, uint64_t len) {
    if (!data || len == 0 || len > SIZE_MAX)
        return kEmpty;
    try {
        tablelib::RowSink sink;
        tablelib::parse_rows(std::string_view(reinterpret_cast<const char *>(data), len), sink);
        if (sink.failed())
            return kEmpty;
        return buildTable(sink);
    } catch (...) {
        return kEmpty;
    }
}

extern "C" void free_table(ParsedTable table) {
    if (!table.cells || table.rows <= 0)
        return;
    void **block = reinterpret_cast<void **>(table.cells) - kTextBlocks;
    tablelib::large_free(block[0]);
    tablelib::large_free(block[1]);
    tablelib::large_free(block);
}
