#include "build_table.h"

#include "large_memory.h"
#include "workers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

static_assert(sizeof(char *) == 8, "the table layout assumes 64-bit pointers");

// A table is one block of pointers and the blocks of texts its cells point
// into: for each sink that read its rows, the sink's texts and the shared
// strings they show. The slots before `cells` hold those blocks and, just
// before `cells`, how many there are; the first of them is the block of the
// table's spans (a count, then the spans), null when it has none. The row
// arrays follow the row-pointer array inside the first block.
namespace {

using tablelib::GridRows;
using tablelib::RowSink;
using tablelib::TextRef;

constexpr ParsedTable kEmpty{0, 0, nullptr};
constexpr size_t kBlocksPerSink = 2;

// The blocks a sink's texts went to.
struct Texts {
    char *own = nullptr, *shared = nullptr;

    char *at(TextRef ref) const {
        return ref & tablelib::kSharedText ? shared + (ref & ~tablelib::kSharedText) : own + ref;
    }
};

// The rows one sink read, from its row firstRow on, or a worksheet's grid
// whose texts the sink holds; and where they go.
struct Segment {
    RowSink *sink;
    size_t firstRow, firstCell;
    GridRows *grid;
    size_t tableRow = 0;
    Texts texts;
};

struct Table {
    char ***cells;
    char **rowArrays;
    size_t cols;

    char **row(size_t at) const { return cells[at] = rowArrays + at * cols; }
};

void fillRows(const Segment &s, const Table &table) {
    auto &rowCells = s.sink->rowCells();
    auto &refs = s.sink->cells();
    size_t read = s.firstCell, forgotten = read;
    for (size_t r = s.firstRow; r < rowCells.size(); ++r) {
        char **row = table.row(s.tableRow + (r - s.firstRow));
        const uint32_t n = rowCells[r];
        for (uint32_t c = 0; c < n; ++c)
            row[c] = s.texts.at(refs[read + c]);
        std::fill(row + n, row + table.cols, nullptr);
        read += n;
        // The table grows as the sink's cells are read: give those back.
        if (read - forgotten >= refs.kForgetStep) {
            forgotten = read;
            refs.forget(read);
            rowCells.forget(r);
        }
    }
}

void fillGrid(const Segment &s, const Table &table) {
    auto &runs = s.grid->runs;
    auto &cells = s.grid->cells;
    char *const empty = s.texts.at(0);
    size_t forgotten = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        char **row = table.row(s.tableRow + r);
        std::fill(row, row + s.grid->width, empty);
        std::fill(row + s.grid->width, row + table.cols, nullptr);
        const size_t end = r + 1 < runs.size() ? runs[r + 1].first : cells.size();
        for (size_t i = runs[r].first; i < end; ++i)
            row[cells[i].col - s.grid->firstCol] = s.texts.at(cells[i].text);
        // The table grows as the grid's cells are read: give those back.
        if (end - forgotten >= cells.kForgetStep) {
            forgotten = end;
            cells.forget(end);
            runs.forget(r);
        }
    }
}

// What holds rows, in the table's order; what holds none keeps its texts.
std::vector<Segment> segmentsOf(RowSink &sink) {
    std::vector<Segment> segments;
    size_t rows = 0;
    auto add = [&](Segment s, size_t count) {
        if (!count)
            return;
        s.tableRow = rows;
        rows += count;
        segments.push_back(s);
    };
    add({&sink, 0, 0, nullptr, 0, {}}, sink.rowCount());
    for (tablelib::RowPiece &p : sink.pieces())
        add({p.sink.get(), p.firstRow, p.firstCell, nullptr, 0, {}},
            p.sink->rowCount() - p.firstRow);
    for (GridRows &g : sink.grids())
        add({&sink, 0, 0, &g, 0, {}}, g.runs.size());
    return segments;
}

// The spans of the table's rows, as the sink and its grids read them, in
// a block of their own: a count, then the spans; null for none. They are
// written straight into the block, and sorted there only when the sink's
// own came out of order (a grid's are in order).
void *spansBlock(RowSink &sink, const std::vector<Segment> &segments, uint64_t rows,
                 uint64_t cols) {
    const auto eachSpan = [&](auto use) {
        const auto add = [&](uint64_t row, uint64_t col, uint64_t count) {
            count = std::min(count, rows - std::min(rows, row));
            if (count >= 2 && col < cols)
                use(TableSpan{int32_t(row), int32_t(col), int32_t(count)});
        };
        for (const Segment &s : segments) {
            if (s.grid) {
                for (const tablelib::RowSpan &span : s.grid->spans)
                    add(s.tableRow + span.row, span.col, span.rows);
            } else if (s.sink == &sink) { // the sink's own rows come first
                for (const tablelib::RowSpan &span : sink.spans())
                    add(span.row, span.col, span.rows);
            }
        }
    };
    size_t count = 0;
    eachSpan([&](const TableSpan &) { ++count; });
    if (count == 0)
        return nullptr;
    auto *block =
        static_cast<int64_t *>(tablelib::large_alloc(sizeof(int64_t) + count * sizeof(TableSpan)));
    if (!block)
        throw std::bad_alloc();
    block[0] = int64_t(count);
    TableSpan *const first = reinterpret_cast<TableSpan *>(block + 1);
    TableSpan *next = first;
    eachSpan([&](const TableSpan &span) { *next++ = span; });
    const auto before = [](const TableSpan &a, const TableSpan &b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    };
    if (!std::is_sorted(first, next, before))
        std::stable_sort(first, next, before);
    return block;
}

// Gives each sink's texts over to the table's blocks, once; returns how
// many blocks there are.
size_t releaseTexts(std::vector<Segment> &segments, void **blocks) {
    size_t count = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        Segment &s = segments[i];
        const Segment *before = nullptr;
        for (size_t j = 0; j < i && !before; ++j)
            before = segments[j].sink == s.sink ? &segments[j] : nullptr;
        if (before) {
            s.texts = before->texts;
            continue;
        }
        blocks[count++] = s.texts.own = s.sink->texts().release();
        blocks[count++] = s.texts.shared = s.sink->sharedTexts().release();
    }
    return count;
}

ParsedTable buildTable(RowSink &sink, tablelib::Workers &workers) {
    const uint64_t rows = sink.tableRows();
    const uint64_t cols = sink.tableCols();
    if (rows == 0 || cols == 0 || rows > INT32_MAX || cols > INT32_MAX)
        return kEmpty;
    std::vector<Segment> segments = segmentsOf(sink);
    void *const spans = spansBlock(sink, segments, rows, cols);
    const size_t blocks = 1 + kBlocksPerSink * segments.size(); // at most
    // The sink already bounds rows x cols far below what size_t can hold.
    const size_t slots = blocks + 1 + rows + rows * cols;
    auto **block = static_cast<void **>(tablelib::large_alloc(slots * sizeof(void *)));
    if (!block) {
        tablelib::large_free(spans);
        throw std::bad_alloc(); // the table is over what memory holds
    }
    block[0] = spans;
    const size_t released = 1 + releaseTexts(segments, block + 1);
    std::fill(block + released, block + blocks, nullptr);
    block[blocks] = reinterpret_cast<void *>(uintptr_t(blocks));
    const Table table{reinterpret_cast<char ***>(block + blocks + 1),
                      reinterpret_cast<char **>(block + blocks + 1 + rows), cols};
    // Pieces were read by workers; each fills its own rows.
    workers.run(segments.size(), [&](size_t i) {
        const Segment &s = segments[i];
        s.grid ? fillGrid(s, table) : fillRows(s, table);
    });
    return ParsedTable{int32_t(rows), int32_t(cols), table.cells};
}

} // namespace

ParsedTable tablelib::build_table(RowSink &sink, Workers &workers) {
    return sink.failed() ? kEmpty : buildTable(sink, workers);
}

extern "C" const TableSpan *table_spans(ParsedTable table, int32_t *count) {
    *count = 0;
    if (!table.cells || table.rows <= 0)
        return nullptr;
    void **slots = reinterpret_cast<void **>(table.cells);
    const auto blocks = size_t(reinterpret_cast<uintptr_t>(slots[-1]));
    const auto *spans = static_cast<const int64_t *>(slots[-1 - blocks]);
    if (!spans)
        return nullptr;
    *count = int32_t(spans[0]);
    return reinterpret_cast<const TableSpan *>(spans + 1);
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
