#pragma once

#include <QList>

class QTableWidget;

// The selection of the transaction table as the row commands read it.

// Table rows of every selected range, sorted ascending (overlapping ranges
// are not merged).
QList<int> selectedTableRows(const QTableWidget &table);
// For each of selectedTableRows, the row index its column-0 item carries.
QList<int> selectedRowIndexes(const QTableWidget &table);
// The number of rows over the selected ranges.
int selectedRowCount(const QTableWidget &table);
