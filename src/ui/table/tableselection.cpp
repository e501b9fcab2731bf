/*
 * Turns the table's selected ranges into sorted table rows and, through the row index that each
 * column-0 TableItem keeps, into positions in the window's row list.
 */
#include "table/tableselection.h"

#include "table/tableitem.h"

#include <QTableWidget>

#include <algorithm>

QList<int> selectedTableRows(const QTableWidget &table) {
    QList<int> rows;
    for (const QTableWidgetSelectionRange &range : table.selectedRanges()) {
        for (int r = range.topRow(); r <= range.bottomRow(); ++r)
            rows.append(r);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<int> selectedRowIndexes(const QTableWidget &table) {
    QList<int> indexes;
    for (int r : selectedTableRows(table)) {
        // Rows whose first cell is missing or is not a TableItem are skipped, so the result can be
        // shorter than the selection.
        if (const auto *item = dynamic_cast<const TableItem *>(table.item(r, 0)))
            indexes.append(item->rowIndex());
    }
    return indexes;
}

int selectedRowCount(const QTableWidget &table) {
    int count = 0;
    // Counted from the ranges alone, without building a list of rows.
    for (const QTableWidgetSelectionRange &range : table.selectedRanges())
        count += range.rowCount();
    return count;
}
