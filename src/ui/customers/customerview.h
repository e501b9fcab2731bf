#pragma once

#include "customers/customerentries.h"

#include <QList>
#include <QObject>

#include <array>
#include <functional>

class CustomerDialog;
class WindowContext;
class QShortcut;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

// The window's second view: the user's saved customers in a table that takes
// the transaction table's place, with their own keys and tool-button
// actions, and the customer dialog for the sender of a transaction row. What
// the table holds and what a save writes is CustomerEntries'.
class CustomerView : public QObject {
    Q_OBJECT
public:
    explicit CustomerView(WindowContext &context);

    // The table (hidden, in the transaction table's place), its keys, its
    // first load.
    void setupTable();
    bool isShown() const { return shown; }
    QTableWidget *table() const { return customerTable; }
    const CustomerEntries &entries() const { return list; }

    // Switches between the transaction table and the customers; leaving
    // with unsaved changes asks whether to save them first.
    void toggle();
    // The table anew from the store; unsaved changes are dropped.
    void load();
    // Writes the changes; false (with the refusal shown and its cell in
    // edit) when a line cannot be saved or the store refuses.
    bool save();

    // The four actions of the view: Ctrl+N, Delete, Ctrl+S and F3, or the
    // tool buttons while the view is shown.
    void newEntry();
    void removeEntry();
    void saveView();
    // Back to the transaction table with a new row for the current customer.
    void useCurrentCustomer();

    // The customer dialog for the row at rowIndexes (the selected rows of
    // the transaction table): an empty new customer without a row, nothing
    // for two or more. A confirmed dialog is saved.
    void editCustomer(const QList<int> &rowIndexes);

    // "Ara:" while the view is shown: rows that hold none of its words hide.
    void applyFilter(const QString &text);
    void updateRowCount();

    // Runs a customer dialog and answers its result code; exec() unless a
    // test answers the dialog itself.
    using DialogRunner = std::function<int(CustomerDialog &)>;
    void setDialogRunner(DialogRunner runner) { runDialog = std::move(runner); }

private:
    void fillRow(int row);
    void editCell(int row, int column);
    void onItemChanged(QTableWidgetItem *item);
    void onEditorClosed(QWidget *editor);
    void enter();
    void leave();
    void setShortcutsEnabled(bool enabled);
    void reportSaved();
    // Saves, then shows the reloaded table; false when the save was refused.
    bool saveAndReload();

    WindowContext &window;
    QTableWidget *customerTable = nullptr;
    std::array<QShortcut *, 6> shortcuts{};
    CustomerEntries list;
    bool shown = false;
    DialogRunner runDialog;
};
