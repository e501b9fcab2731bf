#pragma once

#include <QByteArrayList>
#include <QObject>
#include <QPointer>
#include <QString>

class ComboBox;
class LineEdit;
class WindowContext;
class QMenu;
class QTableWidgetItem;
class TableItem;
class TableWidget;
struct Row;

// In-cell editing of the transaction table: only the current cell carries an
// editor widget, chosen by its column's editor kind; text cells open the
// table's own editor; every committed value goes to the row, which
// recomputes itself, and the whole table row is redrawn.
class CellEditing : public QObject {
public:
    explicit CellEditing(WindowContext &context);

    void connectSignals();

    // 0 the keys act on the table; 1 the current cell's editor has the focus;
    // 2 the table's own text editor is open on the current cell.
    int editState = 0;

    // Writes a cell of table row tableRow showing rows[rowIndex]: an editor
    // for the current cell, text for the others.
    void setCell(int rowIndex, int tableRow, int column, const QString &text);
    void updateCurrentCell(QTableWidgetItem *item);
    // Rewrites every cell of the item's table row but skipColumn (0: the
    // item's own column, -1: none) and restarts the totals.
    void refreshCell(QTableWidgetItem *item, int skipColumn);
    void onSelectionChanged(QTableWidgetItem *current, QTableWidgetItem *previous);

    // Opens the table's own text editor on the item, starting from text.
    void startCellEdit(QTableWidgetItem *item, const QString &text);
    void showCellText(QTableWidgetItem *item, const QString &text);
    // The cell drops its editor and shows its row's text again.
    void restoreCellText(QTableWidgetItem *item);
    void editComboText(ComboBox *combo);
    void editLineText(LineEdit *edit);
    // Starts editing the item the way its column is edited.
    void enterCell(QTableWidgetItem *item);
    // Leaves the editor: the table takes the focus and the keys again.
    void endCellEdit();

    // Opens a text cell for typing, or a sender's list of names; a cell
    // that is not typed into is left as it is.
    void openTextCell(QTableWidgetItem *item);
    // The identity menu while it is open, else null.
    QMenu *openIdentityMenu() const;

private:
    // The cell stands out while its row is held as possibly the same payment
    // as another.
    void markSamePayment(TableItem *item);
    QWidget *createCellEditor(int column, TableItem *item, const QString &text);
    QWidget *createLineEditor(TableItem *item, const QString &text);
    QWidget *createNamesEditor(TableItem *item, const QString &text);
    QWidget *createNamesCombo(TableItem *item, const QByteArrayList &items);
    QWidget *createProductEditor(TableItem *item);
    QWidget *createIntEditor(TableItem *item, const QString &text);
    QWidget *createRealEditor(TableItem *item, const QString &text, bool editable);
    void showIdentityMenu(TableItem *item, QList<qint64> idents);
    void chooseIdentity(QTableWidgetItem *item, qint64 ident);

    void editLineCell(TableItem *item);
    void editTextCell(TableItem *item);
    // Runs the sender's identity step one event-loop turn later.
    void queueSenderName(int tableRow, int rowIndex, const QString &text);
    void applySenderName(int tableRow, int rowIndex, const QString &text);

    // The row the item shows, when it may still be changed: no wait is in
    // progress and the integrator does not hold it. Null otherwise.
    Row *changeableRow(const QTableWidgetItem *item);
    // Hands a value of the item's cell to its row, then redraws the row.
    template <typename Change> void commit(QTableWidgetItem *item, Change change);
    void onItemChanged(QTableWidgetItem *item);
    void onEditorClosed(QWidget *editor, int hint);

    bool isCurrent(const QTableWidgetItem *item) const;
    Row *rowOf(const QTableWidgetItem *item);

    WindowContext &window;
    TableWidget *table;
    // At most one identity menu is open.
    QPointer<QMenu> identityMenu;
};

// Whether the integrator holds the row: a draft or an invoice.
bool heldByIntegrator(const Row &row);
