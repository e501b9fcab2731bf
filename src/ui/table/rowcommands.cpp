/*
 * Carries out the whole-row commands on the window's RowSet and its TableWidget. Each table row's
 * column-0 TableItem holds that row's index into rowSet().rows, and the index lists groupRows,
 * columnFilteredRows and shownRows must change in step with the table as rows are removed or
 * added. New rows are appended to rows but prepended to every list, so they show as table row 0,
 * and their cells are written through CellEditing::setCell. After a deletion the filter combos and
 * text filter are recomputed, and the row count is shown again.
 */
#include "table/rowcommands.h"

#include "common/ask.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "config/usersettings.h"
#include "table/celleditor.h"
#include "table/rowview.h"
#include "table/tablefreeze.h"
#include "table/tableitem.h"
#include "table/tableselection.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

RowCommands::RowCommands(WindowContext &context)
    : window(context)
    , table(context.form().tableWidget) {}

void RowCommands::copySelection() {
    // An empty selection leaves the clipboard unchanged; indexes outside rows are skipped, and
    // each row's line ends with a newline, including the last.
    const QList<int> indexes = selectedRowIndexes(*table);
    if (indexes.isEmpty())
        return;
    const QList<Row> &rows = window.rowSet().rows;
    QString text;
    for (int index : indexes) {
        if (index >= 0 && index < rows.size())
            text += rows.at(index).cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QGuiApplication::clipboard()->setText(text);
}

void RowCommands::deleteSelectedRows() {
    QList<int> tableRows = selectedTableRows(*table);
    // Overlapping ranges name a row twice; it goes once.
    tableRows.erase(std::unique(tableRows.begin(), tableRows.end()), tableRows.end());
    if (tableRows.isEmpty())
        return;
    const int column = table->currentColumn();
    RowSet &data = window.rowSet();
    // Bottom-up, so removing a table row does not shift the table rows still to be removed above
    // it.
    for (auto it = tableRows.crbegin(); it != tableRows.crend(); ++it) {
        const auto *item = dynamic_cast<TableItem *>(table->item(*it, 0));
        // The row index is read from column 0 before the table row goes; a row without a TableItem
        // is only removed from the table.
        const int index = item ? item->rowIndex() : -1;
        if (index >= 0 && index < data.rows.size()) {
            data.rows[index].removed = !data.rows[index].removed;
            data.groupRows.removeAll(index);
            data.columnFilteredRows.removeAll(index);
            data.shownRows.removeAll(index);
        }
        table->removeRow(*it);
    }
    // The current cell moves to where the first listed row was, clamped to the last row: with six
    // rows and rows 3 and 4 deleted, four remain and min(3, 3) makes row 3 current, in the same
    // column.
    if (table->rowCount() > 0)
        table->setCurrentCell(std::min(tableRows.first(), table->rowCount() - 1), column);
    window.view().updateFilterCombos();
    window.view().applyTextFilter();
    window.updateRowCount();
}

void RowCommands::insertHandRow(const QByteArray &name, qint64 ident) {
    UserSettings *user = window.user();
    // Built first: the day's rate may have to be fetched, and the lists must
    // not change under an index taken before that.
    Row row(user, name, 0, quint64(std::max<qint64>(ident, 0)));
    if (user->autoDesc)
        row.invoice.edit().description = user->description;
    // Held until the method returns, across the list changes, the insert and the cell writes.
    const TableFreeze freeze(table);
    RowSet &data = window.rowSet();
    data.rows.append(row);
    // The appended row is last in rows, yet first in every index list, matching table row 0.
    const int index = int(data.rows.size() - 1);
    data.groupRows.prepend(index);
    data.columnFilteredRows.prepend(index);
    data.shownRows.prepend(index);
    table->insertRow(0);
    const QStringList cells = data.rows.at(index).cells;
    for (int c = 0; c < cells.size(); ++c)
        window.cellEditing().setCell(index, 0, c, cells.at(c));
    window.updateRowCount();
}

void RowCommands::addRow() {
    // Cleared filters first, so the refresh they start does not hide the new row, which is
    // inserted after it.
    window.view().resetFilters();
    insertHandRow(QByteArray(), 0);
    table->setCurrentCell(0, 1);
    window.cellEditing().enterCell(table->item(0, 1));
}

void RowCommands::addRowForCustomer(const QString &name, qint64 ident) {
    CellEditing &editing = window.cellEditing();
    editing.editState = 0;
    // With no current cell and editState 0, every cell of the new row is written as text; the
    // editor for column 3 is then made by enterCell.
    table->setCurrentCell(-1, -1);
    table->clearSelection();
    insertHandRow(name.toUtf8(), ident);
    editing.endCellEdit();
    table->setCurrentCell(0, 3);
    editing.enterCell(table->item(0, 3));
}

void RowCommands::selectAllRows() {
    CellEditing &editing = window.cellEditing();
    editing.editState = 0;
    table->setCurrentCell(-1, -1);
    {
        // The freeze ends at the brace, before endCellEdit hands the focus back to the table.
        const TableFreeze freeze(table);
        table->selectAll();
    }
    editing.endCellEdit();
}

void RowCommands::showSourceData(bool raw) {
    const RowSet &data = window.rowSet();
    if (raw) {
        ask().showText(window.windowWidget(), QStringLiteral("Ham Veri"),
                       QString::fromUtf8(data.rawText));
        return;
    }
    // Nothing is shown when no rows are listed, whatever is selected.
    if (data.shownRows.isEmpty())
        return;
    QList<int> indexes = selectedRowIndexes(*table);
    // Without a selection the lines of all shown rows are listed, in shown order.
    if (indexes.isEmpty())
        indexes = data.shownRows;
    QString text;
    for (int index : indexes) {
        if (index >= 0 && index < data.rows.size())
            text += QString::fromUtf8(data.rows.at(index).sourceLine) + QLatin1Char('\n');
    }
    // The title's count is the number of newlines in the text, one per listed row.
    ask().showText(window.windowWidget(),
                   QStringLiteral("Kaynak Verisi (%1 satır)").arg(text.count(QLatin1Char('\n'))),
                   text);
}
