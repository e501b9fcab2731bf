#pragma once

#include "config/columndef.h"
#include "rows/rowviews.h"

#include <QObject>

#include <array>

class WindowContext;
class QAbstractButton;
class QComboBox;
class QTableWidget;
class QTableWidgetItem;
class TableWidget;

// The transaction table as the window shows it: the status switches, the
// filter combo boxes of the totals row, "Ara:" and "Ele:", the table rows
// built from the shown rows, the row counter, the totals and the state
// message of the current row. The decisions themselves are the plain
// functions of rowviews.h and totals.h.
class RowView : public QObject {
    Q_OBJECT
public:
    explicit RowView(WindowContext &context);

    // Columns, headers, the totals row and its filter combo boxes.
    void setupTables();
    void connectSignals();

    // Runs the three filters in turn and rebuilds the table when the shown
    // rows changed. Every change of the rows or of a filter ends here.
    void refresh();
    // The table made anew from the shown rows. The window stays busy
    // meanwhile, and a fill that takes long lets its events through.
    void rebuildTable();
    // Every filter back to neutral, the carat shares redone, then refresh.
    void resetFilters();
    // Removes every row (after a question unless noConfirm); false when the
    // user kept them.
    bool clearTable(bool noConfirm);

    // The counter of the transaction rows; the window's updateRowCount picks
    // the counter of the view shown.
    void updateRowCount();
    void updateTotals();
    void showRowState(const Row &row);
    // Writes the text of one cell of table row tableRow, showing rows[rowIndex].
    void setCell(int rowIndex, int tableRow, int column, const QString &text);

    // "Ara:" and "Ele:" filter 100 ms after each change.
    void scheduleTextFilter();
    // The labour level changes 100 ms after the slider moved.
    void scheduleLevel(int level);

    // Row positions of the selected table rows.
    QList<int> selectedRowIndexes() const;
    // The switches as they stand.
    GroupSwitches switches() const;

    // The filter boxes refilled from the rows that pass the switches, then
    // the text filters; the table is rebuilt only when what it shows changed.
    void updateFilterCombos();
    void applyTextFilter();

private:
    void applyGroupFilter();
    void onGroupChanged(QAbstractButton *toggled);
    void changeLevel(int level);
    void clearCurrentCell();
    // One fill of the table; it stops early when another fill was asked for.
    void fillTable();

    // How long a fill works before it lets the window's events through.
    static constexpr int fillSliceMs = 100;

    WindowContext &window;
    bool filling = false;
    bool fillAgain = false;
    TableWidget *table;
    QTableWidget *statusTable;
    // ready, pending, draft, invoiced, filtered, removed
    std::array<QAbstractButton *, 6> switchButtons;
    std::array<QComboBox *, ColumnCount> filterCombos{};
};
