#include "statement/nestedrows.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

QList<const char *> filledCells(const ParsedTable &table, int32_t row) {
    QList<const char *> cells;
    if (!table.cells[row])
        return cells;
    for (int32_t column = 0; column < table.cols; ++column) {
        const char *cell = table.cells[row][column];
        if (cell && *cell)
            cells.append(cell);
    }
    return cells;
}

// Whether text holds needle.
bool holds(std::string_view text, std::string_view needle) {
    // Boyer-Moore: linear however the texts repeat themselves.
    return std::search(text.begin(), text.end(),
                       std::boyer_moore_searcher(needle.begin(), needle.end())) != text.end();
}

// The index of the filled cell of a row that holds a table nested in it,
// whose first row with text is inner: the next filled cells are inner's,
// more than one filled cell follows it, and its text holds the first of
// them. -1 for none. A row's last cells repeated on the row below (an amount
// under its line) are no nested table.
qsizetype holdingCell(const QList<const char *> &outer, const QList<const char *> &inner) {
    if (inner.isEmpty())
        return -1;
    // Comparisons of cells, as many as the two rows have: a row made to
    // match again and again costs no more.
    qsizetype comparisons = outer.size() + inner.size();
    for (qsizetype at = 0; at + inner.size() < outer.size() && at + 2 < outer.size(); ++at) {
        if (strcmp(outer.at(at + 1), inner.first()) != 0 || !holds(outer.at(at), inner.first()))
            continue;
        qsizetype k = 1;
        while (k < inner.size() && --comparisons > 0 &&
               strcmp(outer.at(at + 1 + k), inner.at(k)) == 0)
            ++k;
        if (k == inner.size())
            return at;
        if (comparisons <= 0)
            return -1;
    }
    return -1;
}

// Whether the filled cells of a row stand in cells from at on.
bool standsAt(const QList<const char *> &row, const QList<const char *> &cells, qsizetype at) {
    if (at + row.size() > cells.size())
        return false;
    for (qsizetype k = 0; k < row.size(); ++k) {
        if (strcmp(row.at(k), cells.at(at + k)) != 0)
            return false;
    }
    return true;
}

class NestedCopies {
public:
    NestedCopies(const ParsedTable &read, QList<char **> &kept)
        : table(read)
        , rows(kept) {}

    // Drops the row that holds a nested table in its filled cell holding,
    // and the nested rows after it: those whose cells come, in their order,
    // after that cell (another cell of the row that holds a table may stand
    // between them). Returns the row after them.
    int32_t drop(int32_t row, const QList<const char *> &cells, qsizetype holding) {
        rows[row] = nullptr;
        qsizetype at = holding + 1;
        int32_t next = row + 1;
        while (next < table.rows && at < cells.size()) {
            const QList<const char *> nested = filledCells(table, next);
            if (!nested.isEmpty() && !standsAt(nested, cells, at)) {
                if (!standsAt(nested, cells, at + 1))
                    break;
                ++at;
            }
            at += nested.size();
            // A nested row that holds a table in turn: its own nested rows
            // follow it.
            const qsizetype inner =
                next + 1 < table.rows ? holdingCell(nested, filledCells(table, next + 1)) : -1;
            if (inner >= 0) {
                next = drop(next, nested, inner);
            } else {
                rows[next] = nullptr;
                ++next;
            }
        }
        return next;
    }

private:
    const ParsedTable &table;
    QList<char **> &rows;
};

} // namespace

ParsedTable withoutNestedCopies(const ParsedTable &table, QList<char **> &rows) {
    rows.clear();
    if (table.rows <= 1 || table.cols <= 0 || !table.cells)
        return table;
    NestedCopies copies(table, rows);
    QList<const char *> cells = filledCells(table, 0);
    for (int32_t row = 0; row + 1 < table.rows;) {
        QList<const char *> next = filledCells(table, row + 1);
        const qsizetype holding = holdingCell(cells, next);
        if (holding < 0) {
            cells = std::move(next);
            ++row;
            continue;
        }
        if (rows.isEmpty())
            rows = QList<char **>(table.cells, table.cells + table.rows);
        row = copies.drop(row, cells, holding);
        if (row < table.rows)
            cells = filledCells(table, row);
    }
    if (rows.isEmpty())
        return table;
    return ParsedTable{table.rows, table.cols, rows.data()};
}
