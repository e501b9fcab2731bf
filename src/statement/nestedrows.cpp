#include "statement/nestedrows.h"

#include <QByteArrayView>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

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

// The hash of a row's filled cells.
size_t rowHash(const QList<const char *> &cells) {
    size_t hash = 0;
    for (const char *cell : cells)
        hash = qHash(QByteArrayView(cell), hash);
    return hash;
}

class NestedCopies {
public:
    NestedCopies(const ParsedTable &read, QList<char **> &kept)
        : table(read)
        , rows(kept) {}

    // The filled cell of a row's cells that holds a table nested in it, whose
    // first row with text is next; -1 for none. A nested row stands once more
    // under its own table, so next is found again in the table.
    qsizetype holding(const QList<const char *> &cells, int32_t next) {
        if (next >= table.rows)
            return -1;
        const QList<const char *> inner = filledCells(table, next);
        const qsizetype at = holdingCell(cells, inner);
        return at >= 0 && seenTwice(inner) ? at : -1;
    }

    // Drops the row that holds a nested table in its filled cell holding,
    // and the nested rows after it: those whose cells come, in their order,
    // after that cell (another cell of the row that holds a table may stand
    // between them), and those of the tables nested in them in turn. Returns
    // the row after them.
    int32_t drop(int32_t row, QList<const char *> cells, qsizetype holding) {
        struct Holder {
            QList<const char *> cells;
            qsizetype at; // the next nested cell
        };
        std::vector<Holder> holders{{std::move(cells), holding + 1}};
        rows[row] = nullptr;
        int32_t next = row + 1;
        while (next < table.rows && !holders.empty()) {
            Holder &holder = holders.back();
            QList<const char *> nested = filledCells(table, next);
            if (!nested.isEmpty() && !standsAt(nested, holder.cells, holder.at)) {
                if (!standsAt(nested, holder.cells, holder.at + 1)) {
                    holders.pop_back();
                    continue;
                }
                ++holder.at;
            }
            holder.at += nested.size();
            if (holder.at >= holder.cells.size())
                holders.pop_back();
            rows[next] = nullptr;
            const qsizetype inner = this->holding(nested, next + 1);
            ++next;
            if (inner >= 0)
                holders.push_back({std::move(nested), inner + 1});
        }
        return next;
    }

private:
    // Whether a row of these filled cells stands twice in the table.
    bool seenTwice(const QList<const char *> &cells) {
        if (counts.isEmpty()) {
            for (int32_t row = 0; row < table.rows; ++row)
                ++counts[rowHash(filledCells(table, row))];
        }
        return counts.value(rowHash(cells)) >= 2;
    }

    const ParsedTable &table;
    QList<char **> &rows;
    QHash<size_t, int> counts; // rows by the hash of their filled cells
};

} // namespace

ParsedTable withoutNestedCopies(const ParsedTable &table, QList<char **> &rows) {
    rows.clear();
    if (table.rows <= 1 || table.cols <= 0 || !table.cells)
        return table;
    NestedCopies copies(table, rows);
    for (int32_t row = 0; row + 1 < table.rows;) {
        QList<const char *> cells = filledCells(table, row);
        const qsizetype holding = copies.holding(cells, row + 1);
        if (holding < 0) {
            ++row;
            continue;
        }
        if (rows.isEmpty())
            rows = QList<char **>(table.cells, table.cells + table.rows);
        row = copies.drop(row, std::move(cells), holding);
    }
    if (rows.isEmpty())
        return table;
    return ParsedTable{table.rows, table.cols, rows.data()};
}
