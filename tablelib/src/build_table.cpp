#include "build_table.h"

#include "large_memory.h"
#include "workers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

static_assert(sizeof(char *) == 8, "the table layout assumes 64-bit pointers");

// A table is one block of pointers and the blocks of texts its cells point
// into: for each sink that read its rows, the sink's texts and the shared
// strings they show. The slots before `cells` hold those blocks and, just
// before `cells`, how many there are. The row arrays follow the row-pointer
// array inside the first block.
namespace {

constexpr ParsedTable kEmpty{0, 0, nullptr};
constexpr size_t kBlocksPerSink = 2;

// Cells read before they are given back: 256 KiB of them.
constexpr size_t kForgetStep = size_t(1) << 16;

// The rows one sink read, from its row firstRow on, and where they go.
struct Segment {
    tablelib::RowSink *sink;
    size_t firstRow, firstCell;
    size_t tableRow;
    char *texts = nullptr, *shared = nullptr;
};

void fillRows(const Segment &s, char ***cells, char **rowArrays, size_t cols) {
    auto &rowCells = s.sink->rowCells();
    auto &refs = s.sink->cells();
    size_t read = s.firstCell, forgotten = read;
    for (size_t r = s.firstRow; r < rowCells.size(); ++r) {
        const size_t at = s.tableRow + (r - s.firstRow);
        char **row = rowArrays + at * cols;
        cells[at] = row;
        const uint32_t n = rowCells[r];
        for (uint32_t c = 0; c < n; ++c) {
            const tablelib::TextRef ref = refs[read + c];
            row[c] = ref & tablelib::kSharedText ? s.shared + (ref & ~tablelib::kSharedText)
                                                 : s.texts + ref;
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
}

// The sinks that hold rows; those that hold none keep their texts.
std::vector<Segment> segmentsOf(tablelib::RowSink &sink) {
    std::vector<Segment> segments;
    size_t rows = 0;
    auto add = [&](tablelib::RowSink &s, size_t firstRow, size_t firstCell) {
        if (s.rowCount() == firstRow)
            return;
        segments.push_back({&s, firstRow, firstCell, rows});
        rows += s.rowCount() - firstRow;
    };
    add(sink, 0, 0);
    for (tablelib::RowPiece &p : sink.pieces())
        add(*p.sink, p.firstRow, p.firstCell);
    return segments;
}

ParsedTable buildTable(tablelib::RowSink &sink, tablelib::Workers &workers) {
    const uint64_t rows = sink.tableRows();
    const uint64_t cols = sink.tableCols();
    if (rows == 0 || cols == 0 || rows > INT32_MAX || cols > INT32_MAX)
        return kEmpty;
    std::vector<Segment> segments = segmentsOf(sink);
    const size_t blocks = kBlocksPerSink * segments.size();
    // The sink already bounds rows x cols far below what size_t can hold.
    const size_t slots = blocks + 1 + rows + rows * cols;
    auto **block = static_cast<void **>(tablelib::large_alloc(slots * sizeof(void *)));
    if (!block)
        return kEmpty;
    for (size_t i = 0; i < segments.size(); ++i) {
        Segment &s = segments[i];
        block[kBlocksPerSink * i] = s.texts = s.sink->texts().release();
        block[kBlocksPerSink * i + 1] = s.shared = s.sink->sharedTexts().release();
    }
    block[blocks] = reinterpret_cast<void *>(uintptr_t(blocks));
    auto ***cells = reinterpret_cast<char ***>(block + blocks + 1);
    auto **rowArrays = reinterpret_cast<char **>(block + blocks + 1 + rows);
    // Pieces were read by workers; each fills its own rows.
    workers.run(segments.size(), [&](size_t i) { fillRows(segments[i], cells, rowArrays, cols); });
    return ParsedTable{int32_t(rows), int32_t(cols), cells};
}

} // namespace

ParsedTable tablelib::build_table(RowSink &sink, Workers &workers) {
    return sink.failed() ? kEmpty : buildTable(sink, workers);
}

extern "C" void free_table(ParsedTable table) {
    if (!table.cells || table.rows <= 0)
        return;
    void **slots = reinterpret_cast<void **>(table.cells);
    const auto blocks = size_t(reinterpret_cast<uintptr_t>(slots[-1]));
    void **block = slots - 1 - blocks;
    for (size_t i = 0; i < blocks; ++i)
        tablelib::large_free(block[i]);
    tablelib::large_free(block);
}
