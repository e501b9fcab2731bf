/*
 * Keeps the main table's cells and the window's rows in step. Each TableItem belongs to one entry
 * of rowSet().rows; setCell rebuilds a cell as text or as an editor widget from that row's cell
 * text, and editors are built only on the current item while fewer than two rows are selected.
 * Each user change passes changeableRow, which refuses rows held by the integrator and any change
 * while the window is busy; refreshCell then rewrites the whole row and restarts the totals timer.
 * editState holds the keyboard editing mode: 0 none, 1 focus in a cell widget, 2 text editing
 * through the delegate.
 */
#include "table/celleditor.h"

#include "common/busyguard.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "config/config.h"
#include "rows/samepayments.h"
#include "rows/sendernames.h"
#include "table/cellwidgets.h"
#include "table/tablefreeze.h"
#include "table/tableitem.h"
#include "table/tableselection.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QHeaderView>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace {

// Columns past the amount show the selected line; without one they take no
// value.
constexpr int firstLineColumn = 4;

// How long the totals wait after the last change of a row.
constexpr int totalsDelayMs = 300;

} // namespace

bool heldByIntegrator(const Row &row) {
    // A row counts as held once its invoice has a non-empty ettn or it is marked invoiced; held
    // rows are shown but not changed.
    return !row.invoice->ettn.isEmpty() || row.invoiced;
}

CellEditing::CellEditing(WindowContext &context)
    : window(context)
    , table(context.form().tableWidget) {}

void CellEditing::connectSignals() {
    connect(table, &QTableWidget::itemChanged, this, &CellEditing::onItemChanged);
    // The sender column has a delegate of its own: its editor commits
    // through the text commit alone.
    connect(table->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
                onEditorClosed(editor, hint);
            });
    connect(table, &QTableWidget::itemClicked, this, [this](QTableWidgetItem *item) {
        const auto *cell = dynamic_cast<TableItem *>(item);
        // A cell that already has a widget keeps it; only a plain-text cell is rebuilt on a click,
        // which gives it an editor if it is now current.
        if (cell && !cell->cellWidget)
            updateCurrentCell(item);
    });
    connect(table, &QTableWidget::currentItemChanged, this, &CellEditing::onSelectionChanged);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &, const QItemSelection &deselected) {
                // The current row left the selection, or joined others: its
                // cell shows text.
                QTableWidgetItem *current = table->currentItem();
                if (!current)
                    return;
                // Example: with the current item in row 5, a deselected range of rows 3 to 6 turns
                // its cell back to text, as does any selection of two or more rows.
                bool showText = selectedRowCount(*table) >= 2;
                for (const QItemSelectionRange &range : deselected)
                    showText = showText ||
                               (range.top() <= current->row() && current->row() <= range.bottom());
                if (showText)
                    restoreCellText(current);
            });
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this] { editState = 0; });
}

Row *CellEditing::rowOf(const QTableWidgetItem *item) {
    if (!dynamic_cast<const TableItem *>(item))
        return nullptr;
    QList<Row> &rows = window.rowSet().rows;
    // The item's type() is read as the index into rows; a non-TableItem or an index out of range
    // gives null.
    const int index = item->type();
    return index >= 0 && index < rows.size() ? &rows[index] : nullptr;
}

Row *CellEditing::changeableRow(const QTableWidgetItem *item) {
    Row *row = rowOf(item);
    // Null also while busyGuard reports busy, so no edit lands during a running task.
    if (!row || heldByIntegrator(*row) || window.busyGuard().isBusy())
        return nullptr;
    return row;
}

bool CellEditing::isCurrent(const QTableWidgetItem *item) const {
    return item && table->currentItem() == item;
}

template <typename Change> void CellEditing::commit(QTableWidgetItem *item, Change change) {
    Row *row = changeableRow(item);
    // Columns before firstLineColumn change on any row; later columns only on a row whose line is
    // selected.
    if (row && (item->column() < firstLineColumn || row->selected()))
        change(*row);
    // Also a refused value is replaced by what the row holds.
    refreshCell(item, -1);
}

void CellEditing::setCell(int rowIndex, int tableRow, int column, const QString &text) {
    const QList<ColumnDef> &columns = window.config().columns;
    if (column < 0 || column >= columns.size())
        return;
    auto *item = dynamic_cast<TableItem *>(table->item(tableRow, column));
    // An item is reused only when it already belongs to the same row; otherwise a new TableItem
    // takes the place and the table owns it.
    if (!item || item->rowIndex() != rowIndex) {
        item = new TableItem(rowIndex, columns.at(column));
        table->setItem(tableRow, column, item);
    }
    // The colour is set on every rebuild, so it follows the row's state in the same-payment list.
    markSamePayment(item);
    QWidget *editor = createCellEditor(column, item, text);
    // Without an editor the cell shows text; Qt deletes a replaced cell widget, so an editor is
    // installed only when it is not already the cell's widget.
    if (!editor)
        showCellText(item, text);
    else if (table->cellWidget(tableRow, column) != editor)
        table->setCellWidget(tableRow, column, editor);
}

void CellEditing::markSamePayment(TableItem *item) {
    const Row *row = rowOf(item);
    const bool held = row && heldAsSame(*row, window.rowSet().samePayments) != SamePayment::None;
    // Amber with dark text, whatever the palette.
    item->setBackground(held ? QBrush(QColor(255, 224, 178)) : QBrush());
    item->setForeground(held ? QBrush(Qt::black) : QBrush());
}

QWidget *CellEditing::createCellEditor(int column, TableItem *item, const QString &text) {
    // With two or more rows selected every cell shows text.
    if (selectedRowCount(*table) >= 2)
        return nullptr;
    const Row *row = rowOf(item);
    if (!row)
        return nullptr;
    // What the integrator holds is shown, never edited.
    if (heldByIntegrator(*row))
        return createLineEditor(item, text);
    // An empty identity cell on the current item, whose sender text in column 1 has two or more
    // saved identities, gets the choice menu besides a line editor.
    if (column == 2 && isCurrent(item) && row->cells.value(2).isEmpty()) {
        const QList<qint64> idents = savedIdents(window.identAlternatives(), row->cells.value(1));
        if (idents.size() >= 2) {
            showIdentityMenu(item, idents);
            return createLineEditor(item, text);
        }
    }
    // editorKind picks the editor: 1 names, 2 product, 3 whole number, 4 and 5 decimal (5
    // editable), 6 line; any other kind shows text.
    switch (item->editorKind) {
    case 1:
        return createNamesEditor(item, text);
    case 2:
        return createProductEditor(item);
    case 3:
        return createIntEditor(item, text);
    case 4:
        return createRealEditor(item, text, false);
    case 5:
        return createRealEditor(item, text, true);
    case 6:
        return createLineEditor(item, text);
    default:
        return nullptr;
    }
}

QWidget *CellEditing::createLineEditor(TableItem *item, const QString &text) {
    // Only the current item gets a widget; any other cell falls back to text in setCell.
    return isCurrent(item) ? item->setLineEdit(window.windowWidget(), text) : nullptr;
}

QWidget *CellEditing::createNamesEditor(TableItem *item, const QString &text) {
    const Row *row = rowOf(item);
    // Fewer than two choices give a line editor: one name and no token stays a line, one name and
    // one token give a combo listing names, then tokens.
    if (!row || row->names.size() + row->tokens.size() < 2)
        return createLineEditor(item, text);
    return createNamesCombo(item, row->names + row->tokens);
}

QWidget *CellEditing::createNamesCombo(TableItem *item, const QByteArrayList &items) {
    if (!isCurrent(item))
        return nullptr;
    ComboBox *combo = item->setComboBox(window.windowWidget(), items, 0, true);
    combo->lineEdit()->deselect();
    combo->lineEdit()->setCursorPosition(0);
    // The item may hand back a combo it made before; the flag connects each combo once, and the
    // handler reads combo->item when it runs, so it acts on the cell the combo sits on then.
    if (!combo->connected) {
        combo->connected = true;
        connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            TableItem *cell = combo->item;
            const QString text = combo->itemText(index);
            commit(cell, [&](Row &row) { row.setColumnText(cell->column(), text); });
            // The identity lookup for a sender is queued rather than run inside the combo's
            // activation.
            if (cell->column() == 1 && !text.isEmpty())
                queueSenderName(cell->row(), cell->rowIndex(), text);
        });
    }
    return combo;
}

QWidget *CellEditing::createProductEditor(TableItem *item) {
    const Row *row = rowOf(item);
    if (!row || !isCurrent(item))
        return nullptr;
    ComboBox *combo = item->setComboBox(window.windowWidget(), row->caratNames(),
                                        row->selectedCaratPosition(), false);
    if (!combo->connected) {
        combo->connected = true;
        connect(combo, &QComboBox::activated, this, [this, combo](int index) {
            // The combo's index is stored as the column value, in the order of caratNames.
            commit(combo->item,
                   [&](Row &changed) { changed.setColumnValue(combo->item->column(), index); });
        });
    }
    return combo;
}

QWidget *CellEditing::createIntEditor(TableItem *item, const QString &text) {
    if (!isCurrent(item))
        return nullptr;
    // Text that does not parse as a number starts the spin box at 0.
    IntSpinBox *spin = item->setIntSpinBox(window.windowWidget(), text.toLongLong(nullptr, 10));
    if (!spin->connected) {
        spin->connected = true;
        connect(spin, &IntSpinBox::stepEvent, this, [this, spin](int steps) {
            commit(spin->item, [&](Row &row) {
                // Values are stored in hundredths: a spin value of 12 becomes 1200.
                row.stepColumn(spin->item->column(), steps, qint64(spin->value()) * 100);
            });
        });
        connect(spin, &QSpinBox::valueChanged, this, [this, spin](int value) {
            commit(spin->item, [&](Row &row) {
                row.setColumnValue(spin->item->column(), qint64(value) * 100);
            });
        });
    }
    return spin;
}

QWidget *CellEditing::createRealEditor(TableItem *item, const QString &text, bool editable) {
    if (!isCurrent(item))
        return nullptr;
    bool ok = false;
    // The text is read in Turkish form, so "1.234,56" gives 1234.56; text that does not parse
    // starts at 0.
    const double value = QLocale(QLocale::Turkish, QLocale::Turkey).toDouble(text, &ok);
    RealSpinBox *spin = item->setRealSpinBox(window.windowWidget(), ok ? value : 0, editable);
    if (!spin->connected) {
        spin->connected = true;
        connect(spin, &RealSpinBox::stepEvent, this, [this, spin](int steps) {
            commit(spin->item, [&](Row &row) {
                // Scaled to hundredths and rounded: 12.34 becomes 1234.
                row.stepColumn(spin->item->column(), steps, qRound64(spin->value() * 100));
            });
        });
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, spin](double typed) {
            commit(spin->item, [&](Row &row) {
                row.setColumnValue(spin->item->column(), qRound64(typed * 100));
            });
        });
    }
    return spin;
}

QMenu *CellEditing::openIdentityMenu() const {
    return identityMenu;
}

void CellEditing::showIdentityMenu(TableItem *item, QList<qint64> idents) {
    // Only one identity menu is open at a time; a further request while it is open is ignored.
    if (identityMenu)
        return;
    // Identities are listed in ascending order.
    std::sort(idents.begin(), idents.end());
    auto *menu = new QMenu(table);
    // The menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The choice finds its cell again: the table may change while the menu is open.
    const int tableRow = item->row();
    const int rowIndex = item->rowIndex();
    for (qint64 ident : idents) {
        connect(menu->addAction(QString::number(ident)), &QAction::triggered, this,
                [this, tableRow, rowIndex, ident] {
                    auto *cell = dynamic_cast<TableItem *>(table->item(tableRow, 2));
                    if (cell && cell->rowIndex() == rowIndex)
                        chooseIdentity(cell, ident);
                });
    }
    const QRect rect = table->visualItemRect(item);
    identityMenu = menu;
    // The menu opens at the cell's bottom-left corner, mapped from viewport to screen coordinates.
    menu->popup(table->viewport()->mapToGlobal(rect.bottomLeft()));
}

void CellEditing::chooseIdentity(QTableWidgetItem *item, qint64 ident) {
    // changeableRow is checked again, since the row may have become held or the window busy while
    // the menu was open.
    Row *row = changeableRow(item);
    if (!row)
        return;
    row->setColumnValue(2, ident);
    // A text editor opened on the cell meanwhile gives way to the choice.
    if (table->openEditor())
        table->commitAndCloseEditor();
    static_cast<TableItem *>(item)->cellWidget = nullptr;
    table->setFocus(Qt::OtherFocusReason);
    refreshCell(item, -1);
    window.showMessage(QString());
}

void CellEditing::updateCurrentCell(QTableWidgetItem *item) {
    // Rebuilds the item from its row's text for its column; an item of no row is left alone.
    if (const Row *row = rowOf(item))
        setCell(item->type(), item->row(), item->column(), row->cells.value(item->column()));
}

void CellEditing::refreshCell(QTableWidgetItem *item, int skipColumn) {
    const Row *row = rowOf(item);
    if (!row)
        return;
    const int rowIndex = item->type();
    const int tableRow = item->row();
    // skipColumn 0 means the item's own column and -1 means none: for an item in column 3, 0 skips
    // column 3, while -1 rewrites every column.
    const int skip = skipColumn == 0 ? item->column() : skipColumn;
    const QStringList cells = row->cells;
    {
        const TableFreeze freeze(table);
        for (int c = 0; c < cells.size(); ++c) {
            if (c != skip)
                setCell(rowIndex, tableRow, c, cells.at(c));
        }
    }
    window.totalsTimer().start(totalsDelayMs);
}

void CellEditing::showCellText(QTableWidgetItem *item, const QString &text) {
    auto *cell = dynamic_cast<TableItem *>(item);
    if (!cell)
        return;
    const TableFreeze freeze(table);
    // Removing the widget through setCellWidget lets Qt delete it; the item's pointer is cleared
    // with it.
    if (table->cellWidget(cell->row(), cell->column()))
        table->setCellWidget(cell->row(), cell->column(), nullptr);
    cell->cellWidget = nullptr;
    cell->setText(text);
}

void CellEditing::restoreCellText(QTableWidgetItem *item) {
    if (const Row *row = rowOf(item))
        showCellText(item, row->cells.value(item->column()));
}

void CellEditing::startCellEdit(QTableWidgetItem *item, const QString &text) {
    // Text editing is refused while several rows are selected and on rows that cannot be changed.
    if (selectedRowCount(*table) > 1 || !changeableRow(item))
        return;
    const TableFreeze freeze(table);
    showCellText(item, text);
    // The item is editable only while editItem opens the delegate's editor; the flag is dropped
    // again right after, so it stays off outside this call.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    table->editItem(item);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    // State 2 lets onSelectionChanged carry editing into the next cell.
    editState = 2;
}

void CellEditing::editComboText(ComboBox *combo) {
    startCellEdit(combo->item, combo->currentText());
}

void CellEditing::editLineText(LineEdit *edit) {
    startCellEdit(edit->item, edit->text());
}

void CellEditing::editLineCell(TableItem *item) {
    if (auto *edit = qobject_cast<LineEdit *>(item->cellWidget.data()))
        editLineText(edit);
}

void CellEditing::editTextCell(TableItem *item) {
    if (auto *combo = qobject_cast<ComboBox *>(item->cellWidget.data()))
        editComboText(combo);
    else
        editLineCell(item);
}

void CellEditing::openTextCell(QTableWidgetItem *item) {
    auto *cell = dynamic_cast<TableItem *>(item);
    // Only names cells (kind 1) and line cells (kind 6) open as text; a names combo opens its
    // popup instead.
    if (!cell || (cell->editorKind != 1 && cell->editorKind != 6))
        return;
    if (auto *combo = qobject_cast<ComboBox *>(cell->cellWidget.data()))
        combo->showPopup();
    else
        editLineCell(cell);
}

void CellEditing::enterCell(QTableWidgetItem *item) {
    auto *cell = dynamic_cast<TableItem *>(item);
    if (!cell || selectedRowCount(*table) > 1 || !changeableRow(item))
        return;
    switch (cell->editorKind) {
    case 6:
        editLineCell(cell);
        break;
    case 1:
        editTextCell(cell);
        break;
    default:
        // Other kinds only take focus in their existing widget, entering state 1.
        if (cell->cellWidget) {
            cell->cellWidget->setFocus(Qt::OtherFocusReason);
            editState = 1;
        }
    }
}

void CellEditing::endCellEdit() {
    editState = 0;
    // Commits any open editor and gives the focus back to the table.
    table->commitAndCloseEditor();
    table->setFocus(Qt::OtherFocusReason);
}

void CellEditing::onSelectionChanged(QTableWidgetItem *current, QTableWidgetItem *previous) {
    const TableFreeze freeze(table);
    // The previous cell is rebuilt first, so that, no longer current, it loses its editor; then
    // the current one gets one.
    if (previous)
        updateCurrentCell(previous);
    if (!current)
        return;
    updateCurrentCell(current);
    if (editState == 0)
        return;
    // Moving to another row ends editing; in state 2 a move one column right on the same row, as
    // from column 3 to 4, keeps editing in the new cell; otherwise focus goes into the new cell's
    // widget, if it has one.
    if (!previous || previous->row() != current->row()) {
        editState = 0;
    } else if (editState == 2 && current->column() == previous->column() + 1) {
        // Editing goes on in the next cell of the row.
        enterCell(current);
    } else if (const auto *cell = dynamic_cast<TableItem *>(current); cell && cell->cellWidget) {
        cell->cellWidget->setFocus(Qt::OtherFocusReason);
    }
}

void CellEditing::onItemChanged(QTableWidgetItem *item) {
    const QString text = item->text();
    if (text.isEmpty())
        return;
    Row *row = changeableRow(item);
    if (!row) {
        // A refused value is overwritten by the row's own text.
        refreshCell(item, -1);
        return;
    }
    row->setColumnText(item->column(), text);
    // The edited column is skipped, so its item, whose editor is still closing, is not replaced.
    refreshCell(item, item->column());
    // The typed text gives way to the row's own form (a normalised name, a
    // date as stored) at once; the cell's editor is still closing, so only
    // its text changes. An emptied cell is left to the closing, which reads
    // the text.
    const QString stored = row->cells.value(item->column());
    if (!stored.isEmpty() && item->text() != stored) {
        const TableFreeze freeze(table);
        static_cast<TableItem *>(item)->setText(stored);
    }
}

void CellEditing::onEditorClosed(QWidget *editor, int hint) {
    // With Tab the view has already made the neighbour current (and may have
    // opened its editor): what closed is the cell the editor was opened on.
    QTableWidgetItem *item = table->editedItem(editor);
    // Escape closes the delegate's editor with RevertModelCache and Enter with SubmitModelCache;
    // the hints of Tab keep editState, so onSelectionChanged can continue in the next cell.
    const bool reverted = hint == QAbstractItemDelegate::RevertModelCache;
    if (!reverted) {
        const QString text = item ? item->text() : QString();
        // A close that is not reverted and leaves empty text changes nothing and keeps the edit
        // state.
        if (text.isEmpty())
            return;
        if (Row *row = changeableRow(item))
            row->setColumnText(item->column(), text);
    }
    if (reverted || hint == QAbstractItemDelegate::SubmitModelCache) {
        if (item)
            updateCurrentCell(item);
        editState = 0;
        table->commitAndCloseEditor();
        table->setFocus(Qt::OtherFocusReason);
        // The edited item becomes current again unless it is selected, so the keys return to the
        // cell that was edited.
        if (item && !item->isSelected())
            table->setCurrentItem(item);
    }
}

void CellEditing::queueSenderName(int tableRow, int rowIndex, const QString &text) {
    // Negative positions and blank names are ignored.
    if (tableRow < 0 || rowIndex < 0 || text.trimmed().isEmpty())
        return;
    // A zero-time single shot runs the change after the current event is handled; positions are
    // captured instead of the item.
    QTimer::singleShot(
        0, this, [this, tableRow, rowIndex, text] { applySenderName(tableRow, rowIndex, text); });
}

void CellEditing::applySenderName(int tableRow, int rowIndex, const QString &text) {
    // The table may have been rebuilt since the name was queued.
    auto *senderCell = dynamic_cast<TableItem *>(table->item(tableRow, 1));
    // The cell must still be a TableItem of the same row, and that row changeable, or nothing
    // happens.
    Row *row =
        senderCell && senderCell->rowIndex() == rowIndex ? changeableRow(senderCell) : nullptr;
    if (!row)
        return;
    row->setColumnText(1, text);
    // The book completes only a row without a number of its own: a printed
    // or typed number is never given up for a namesake's.
    const QList<qint64> idents = carriesOwnNumber(row->id())
                                     ? QList<qint64>()
                                     : savedIdents(window.identAlternatives(), text);
    // One saved identity fills column 2; several set it to 0, leaving the choice open; none leaves
    // it unchanged.
    if (idents.size() == 1)
        row->setColumnValue(2, idents.first());
    else if (idents.size() > 1)
        row->setColumnValue(2, 0);
    refreshCell(senderCell, -1);
    // The sender's editor goes with its cell: the keys stay with the table.
    table->setFocus(Qt::OtherFocusReason);
    // Making the identity cell current rebuilds it, where createCellEditor offers the choice menu
    // when the cell is empty and the sender has several identities.
    table->setCurrentCell(tableRow, 2);
    // Rebuilt once more because setCurrentCell emits no change when that cell was already current.
    if (auto *identCell = dynamic_cast<TableItem *>(table->item(tableRow, 2)))
        updateCurrentCell(identCell);
}
