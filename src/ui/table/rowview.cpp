/*
 * Keeps the table in step with the RowSet's three filter stages: groupRows from the six group
 * switches, columnFilteredRows from the filter combos in the status table's totals row, and
 * shownRows from the search and filter text fields. refresh runs the stages in that order; each
 * stage clears the lists after it and rebuilds its own. A filter combo writes its text into the
 * totals cell beneath it, and that cell's itemChanged signal starts a refresh. fillTable writes
 * the shown rows through CellEditing::setCell and lets events through in time slices, and
 * updateTotals writes the other totals cells.
 */
#include "table/rowview.h"

#include "common/ask.h"
#include "common/busyguard.h"
#include "common/modifiers.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "config/config.h"
#include "invoice/integrationfactory.h"
#include "rows/caratallocation.h"
#include "rows/columnfilters.h"
#include "rows/samepayments.h"
#include "rows/totals.h"
#include "table/celleditor.h"
#include "table/tablefreeze.h"
#include "table/tableitem.h"
#include "table/tableselection.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {

// Columns of the totals row that hold a filter combo box.
constexpr std::array<int, 4> filterColumns = {0, 1, 2, 4};

bool isFilterColumn(int column) {
    return std::find(filterColumns.begin(), filterColumns.end(), column) != filterColumns.end();
}

// Only column 1 stretches to take up the free width; every other section keeps the width it is
// given.
void setupHeader(QHeaderView *header) {
    header->setFixedHeight(26);
    header->setMinimumSectionSize(60);
    header->setMaximumSectionSize(300);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
}

// A filter box is transparent: its chosen value is the text of the totals
// cell beneath, drawn clear of the box's arrow.
class FilterCellDelegate : public QStyledItemDelegate {
public:
    FilterCellDelegate(QComboBox *filterBox, QObject *parent)
        : QStyledItemDelegate(parent)
        , box(filterBox) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        // The arrow's width comes from the style for this box, so the text is cut off before the
        // arrow whatever the style draws.
        QStyleOptionComboBox frame;
        frame.initFrom(box);
        const int arrow =
            box->style()
                ->subControlRect(QStyle::CC_ComboBox, &frame, QStyle::SC_ComboBoxArrow, box)
                .width();
        QStyleOptionViewItem clear = option;
        clear.rect.setRight(option.rect.right() - arrow);
        QStyledItemDelegate::paint(painter, clear, index);
    }

private:
    QComboBox *box;
};

} // namespace

RowView::RowView(WindowContext &context)
    : window(context)
    , table(window.form().tableWidget)
    , statusTable(window.form().statusTable)
    , switchButtons{window.form().readySwitch,    window.form().pendingSwitch,
                    window.form().draftSwitch,    window.form().invoicedSwitch,
                    window.form().filteredSwitch, window.form().removedSwitch} {}

void RowView::setupTables() {
    const QList<ColumnDef> &columns = window.config().columns;
    table->setColumnCount(int(columns.size()));
    statusTable->setColumnCount(int(columns.size()));
    setupHeader(table->horizontalHeader());
    setupHeader(statusTable->horizontalHeader());

    statusTable->setRowCount(1);
    statusTable->setVerticalHeaderItem(0, new QTableWidgetItem());
    statusTable->setStyleSheet(QStringLiteral("gridline-color: palette(window)"));
    // Filter columns center their text, which is the chosen filter value; the other totals cells
    // are right-aligned numbers.
    for (int c = 0; c < columns.size(); ++c) {
        auto *header = new QTableWidgetItem(columns.at(c).title);
        header->setTextAlignment(Qt::AlignCenter);
        table->setHorizontalHeaderItem(c, header);
        auto *total = new QTableWidgetItem();
        total->setTextAlignment(isFilterColumn(c) ? Qt::AlignCenter
                                                  : Qt::AlignRight | Qt::AlignVCenter);
        statusTable->setItem(0, c, total);
        table->horizontalHeader()->resizeSection(c, columns.at(c).width);
        statusTable->horizontalHeader()->resizeSection(c, columns.at(c).width);
    }

    // Transparent combo boxes: the chosen value shows through the totals
    // cell beneath, which the filters read.
    for (int c : filterColumns) {
        auto *combo = new QComboBox(statusTable);
        // Only columns 0, 1, 2 and 4 get a box, so loops over filterCombos skip null entries.
        filterCombos[size_t(c)] = combo;
        combo->setStyleSheet(
            QStringLiteral("\n\t\t\tQComboBox { border: none; color: transparent; background: "
                           "transparent; }\n\t\t\tQComboBox::item { color: palette(text); "
                           "background: palette(base); }\n\t\t"));
        combo->setEditable(false);
        combo->setFocusPolicy(Qt::NoFocus);
        combo->setDuplicatesEnabled(false);
        combo->view()->setMinimumWidth(120);
        statusTable->setCellWidget(0, c, combo);
        statusTable->setItemDelegateForColumn(c, new FilterCellDelegate(combo, statusTable));
        // The chosen text is copied into the totals cell; that write fires the status table's
        // itemChanged, which runs refresh unless the table's signals are blocked.
        connect(combo, &QComboBox::currentTextChanged, this, [this, c](const QString &text) {
            statusTable->item(0, c)->setData(Qt::DisplayRole, text);
        });
    }
}

void RowView::connectSignals() {
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] {
        // Sorted once by the clicked column; later changes stay in place.
        table->setSortingEnabled(true);
        table->setSortingEnabled(false);
        table->commitAndCloseEditor();
        table->setFocus(Qt::OtherFocusReason);
    });
    connect(table, &QTableWidget::currentItemChanged, this, [this](QTableWidgetItem *current) {
        const auto *item = dynamic_cast<TableItem *>(current);
        const QList<Row> &rows = window.rowSet().rows;
        // An item outside rows, or a non-TableItem, clears the message instead.
        if (item && item->rowIndex() >= 0 && item->rowIndex() < rows.size())
            showRowState(rows.at(item->rowIndex()));
        else
            window.showMessage(QString());
    });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { window.totalsTimer().start(); });
    connect(statusTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // Only the filter cells start a refresh; totals cells are written under a blocker anyway.
        if (item->row() == 0 && isFilterColumn(item->column()))
            refresh();
    });
    for (QAbstractButton *button : switchButtons)
        connect(button, &QAbstractButton::toggled, this,
                [this, button] { onGroupChanged(button); });
}

GroupSwitches RowView::switches() const {
    return GroupSwitches{switchButtons[0]->isChecked(), switchButtons[1]->isChecked(),
                         switchButtons[2]->isChecked(), switchButtons[3]->isChecked(),
                         switchButtons[4]->isChecked(), switchButtons[5]->isChecked()};
}

void RowView::clearCurrentCell() {
    table->setCurrentCell(-1, -1);
    table->clearSelection();
}

void RowView::refresh() {
    // Zeroed both before the filters run and after them, with the current cell cleared each time,
    // so the table ends up taking the keys with no current cell.
    window.cellEditing().editState = 0;
    clearCurrentCell();
    applyGroupFilter();
    updateFilterCombos();
    applyTextFilter();
    window.cellEditing().editState = 0;
    table->setCurrentCell(-1, -1);
}

void RowView::applyGroupFilter() {
    RowSet &data = window.rowSet();
    // The later stages derive from groupRows, so they are emptied before it is rebuilt.
    data.columnFilteredRows.clear();
    data.shownRows.clear();
    data.groupRows = groupRows(data.rows, switches());
}

void RowView::updateFilterCombos() {
    RowSet &data = window.rowSet();
    data.columnFilteredRows.clear();
    // Only the combo boxes speak while they are refilled; the filter cells
    // follow their texts without starting another refresh.
    const QSignalBlocker blocker(statusTable);
    if (data.groupRows.isEmpty()) {
        for (QComboBox *combo : filterCombos) {
            if (combo)
                combo->clear();
        }
        for (int c = 0; c < statusTable->columnCount(); ++c)
            statusTable->item(0, c)->setData(Qt::DisplayRole, QString());
        return;
    }
    const auto comboText = [this](int column) {
        return filterCombos[size_t(column)]->currentText();
    };
    const FilterChoices choices =
        filterChoices(data.rows, data.groupRows, comboText(0), window.user());
    const std::array<std::pair<int, const QStringList *>, 4> values = {
        {{0, &choices.dates}, {1, &choices.kinds}, {2, &choices.idents}, {4, &choices.carats}}};
    for (const auto &[column, items] : values) {
        QComboBox *combo = filterCombos[size_t(column)];
        const QString remembered = combo->currentText();
        combo->clear();
        combo->addItem(QStringLiteral("Tümü"));
        combo->addItems(*items);
        // A remembered choice found at index 1 or later is kept; one that is gone gives -1, and a
        // blank one gives 0, so both fall back to the first entry.
        const int kept = combo->findText(remembered);
        combo->setCurrentIndex(kept > 0 ? kept : 0);
    }
    const auto activeText = [this](int column) {
        const QComboBox *combo = filterCombos[size_t(column)];
        // The first entry means no filter: its text is passed as empty.
        return combo->currentIndex() > 0 ? combo->currentText() : QString();
    };
    const ColumnFilters filters{activeText(0), activeText(1), activeText(2), activeText(4)};
    data.columnFilteredRows = columnFilter(data.rows, data.groupRows, filters, window.user());
}

void RowView::applyTextFilter() {
    RowSet &data = window.rowSet();
    const QList<int> shown =
        textFilter(data.rows, data.columnFilteredRows, window.form().searchTextEdit->text(),
                   window.form().filterTextEdit->text());
    // An unchanged non-empty list skips the rebuild; an empty one always rebuilds, so the table is
    // cleared.
    if (shown == data.shownRows && !shown.isEmpty())
        return;
    data.shownRows = shown;
    rebuildTable();
}

void RowView::rebuildTable() {
    // A fill of many rows lets the window's events through now and then
    // (keys and clicks wait): an event of those may ask for another fill,
    // which this one then makes when it is through.
    if (filling) {
        fillAgain = true;
        return;
    }
    filling = true;
    const BusyGuard::Hold hold(window.busyGuard());
    // Repeats while an event let through during a fill asked for another one, so the last request
    // wins.
    do {
        fillAgain = false;
        fillTable();
    } while (fillAgain);
    filling = false;
}

void RowView::fillTable() {
    const RowSet &data = window.rowSet();
    // A copy, since events let through below may replace data.shownRows during the fill.
    const QList<int> shown = data.shownRows;
    TableFreeze freeze(table);
    table->scrollToTop();
    table->clearContents();
    table->setRowCount(int(shown.size()));
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    for (int i = 0; i < shown.size(); ++i) {
        const int index = shown.at(i);
        const QStringList &cells = data.rows.at(index).cells;
        // Bounded by both the row's cells and the table's columns.
        for (int c = 0; c < cells.size() && c < table->columnCount(); ++c)
            setCell(index, i, c, cells.at(c));
        if (sinceEvents.elapsed() >= fillSliceMs) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            // A newer fill is pending: the sort, row count and width steps are left to it.
            if (fillAgain)
                return;
            sinceEvents.restart();
        }
    }
    // Sorts once by the header's indicator, as a header click does.
    table->setSortingEnabled(true);
    table->setSortingEnabled(false);
    window.updateRowCount();
    window.adjustColumnWidths();
}

void RowView::setCell(int rowIndex, int tableRow, int column, const QString &text) {
    window.cellEditing().setCell(rowIndex, tableRow, column, text);
}

void RowView::onGroupChanged(QAbstractButton *toggled) {
    // A plain click selects one class; Ctrl alone combines classes.
    if (!holdsExactly(Qt::ControlModifier)) {
        bool unchecked = false;
        for (QAbstractButton *button : switchButtons) {
            if (button != toggled && button->isChecked()) {
                const QSignalBlocker blocker(button);
                button->setChecked(false);
                unchecked = true;
            }
        }
        if (unchecked && !toggled->isChecked()) {
            const QSignalBlocker blocker(toggled);
            toggled->setChecked(true);
        }
    }
    table->setFocus(Qt::OtherFocusReason);
    refresh();
}

void RowView::scheduleTextFilter() {
    // Each call starts its own timer, so several calls within the 100 ms run the filter several
    // times.
    QTimer::singleShot(100, this, [this] { applyTextFilter(); });
}

void RowView::scheduleLevel(int level) {
    QTimer::singleShot(100, this, [this, level] { changeLevel(level); });
}

void RowView::changeLevel(int level) {
    // The level change reprocesses all rows and reallocates the carat shares before the view is
    // refreshed.
    window.user()->labor.level = level;
    window.processRows();
    allocateCaratShares(window.rowSet().rows, window.user()->carats);
    refresh();
    table->setFocus(Qt::OtherFocusReason);
}

void RowView::resetFilters() {
    window.form().searchTextEdit->clear();
    window.form().filterTextEdit->clear();
    for (QComboBox *combo : filterCombos) {
        if (combo)
            combo->clear();
    }
    for (QAbstractButton *button : switchButtons) {
        // Blocked so that unchecking does not run onGroupChanged and its refresh once for each
        // switch.
        const QSignalBlocker blocker(button);
        button->setChecked(false);
    }
    allocateCaratShares(window.rowSet().rows, window.user()->carats);
    refresh();
}

bool RowView::clearTable(bool noConfirm) {
    clearCurrentCell();
    RowSet &data = window.rowSet();
    // An empty table is cleared without asking; anything but Yes leaves everything as it was.
    if (!noConfirm && !data.rows.isEmpty()) {
        const Question question{QMessageBox::Question, QStringLiteral("Onay"),
                                QStringLiteral("Tabloyu temizlemek istediğinizden emin misiniz?"),
                                QMessageBox::Yes | QMessageBox::No};
        if (ask().question(window.windowWidget(), question) != QMessageBox::Yes)
            return false;
    }
    data.groupRows.clear();
    data.columnFilteredRows.clear();
    data.shownRows.clear();
    data.rows.clear();
    data.rawText.clear();
    data.testPayments.clear();
    data.samePayments.clear();
    data.compared = {};
    data.facesAsRead.clear();
    resetFilters();
    return true;
}

void RowView::updateRowCount() {
    const RowSet &data = window.rowSet();
    window.showRowCount(rowCountText(data.shownRows.size(), data.groupRows.size()));
}

QList<int> RowView::selectedRowIndexes() const {
    return ::selectedRowIndexes(*table);
}

void RowView::updateTotals() {
    const RowSet &data = window.rowSet();
    QList<int> summed = selectedRowIndexes();
    // One selected row, or none, totals the shown rows instead.
    if (summed.size() < 2)
        summed = data.shownRows;
    const std::array<QString, ColumnCount> texts = totalsTexts(computeTotals(data.rows, summed));
    const QSignalBlocker blocker(statusTable);
    for (int c = 0; c < ColumnCount && c < statusTable->columnCount(); ++c) {
        // Filter cells keep the combo text; the blocker keeps these writes from reaching the
        // itemChanged handler.
        if (!isFilterColumn(c))
            statusTable->item(0, c)->setData(Qt::DisplayRole, texts[size_t(c)]);
    }
}

void RowView::showRowState(const Row &row) {
    const StateMessage message = withSamePayment(
        rowStateMessage(row, window.identAlternatives(), sendsToTestAccount(*window.user())), row,
        heldAsSame(row, window.rowSet().samePayments),
        heldWhere(row, window.rowSet().samePayments));
    window.showStatus(message.text, message.level, -1);
}
