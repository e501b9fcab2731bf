#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace Ui {
class MainWindow;
}
class BusyGuard;
class CellEditing;
class Config;
class CustomerView;
class QStatusBar;
class QTimer;
class QWidget;
class RowCommands;
class RowView;
class Sending;
class StatementImport;
class UserSettings;
struct RowSet;

// What the window's helpers need of the window: its store, rows, form, busy
// guard and status bar, and the other helpers it owns. The helpers take this
// instead of the window itself, so they do not depend on the shell.
class WindowContext {
public:
    virtual Config &config() = 0;
    // The desktop's only user, the store's uid 0.
    virtual UserSettings *user() = 0;
    virtual RowSet &rowSet() = 0;
    virtual Ui::MainWindow &form() = 0;
    // The window as a widget: parent of questions and dialogs, and the event
    // filter of the cell editors.
    virtual QWidget *windowWidget() = 0;
    // Refuses row-changing commands while a call or a rate fetch waits.
    virtual BusyGuard &busyGuard() = 0;
    // Restarts the totals timer (100 ms after the last restart).
    virtual QTimer &totalsTimer() = 0;
    // Identity numbers saved under each customer name; null after a failed
    // start.
    virtual const QHash<QString, QList<qint64>> *identAlternatives() const = 0;

    // A coloured, bold status message. Level 0 success, 1 information,
    // 2 warning, 3 error; timeoutMs 0 means 5000 ms, a negative value keeps
    // the message until another replaces it.
    virtual void showStatus(const QString &text, int level, int timeoutMs = 0) = 0;
    // The same in the bar's own colour.
    virtual void showMessage(const QString &text, int timeoutMs = 0) = 0;
    // Clears the message of the window's own status bar.
    virtual void clearMessage() = 0;
    // The permanent row counter at the right of the status bar; clears the
    // current message.
    virtual void showRowCount(const QString &text) = 0;
    // The row counter of the view shown: transactions or customers.
    virtual void updateRowCount() = 0;
    // Every row's task on the thread pool under the wait cursor, as the
    // import does it.
    virtual void processRows() = 0;
    // Widens or narrows the fixed columns to the table's width.
    virtual void adjustColumnWidths() = 0;
    // Rebuilds the sender names from the saved customers.
    virtual void updateCustomerCompleter() = 0;
    // The customer dialog for the selected transaction row (F2).
    virtual void editCustomer() = 0;
    // The settings dialog; showParsingTab shows the word groups' tab.
    virtual void showSettings(bool showParsingTab) = 0;

    // Parent of every integrator call and its busy dialog.
    virtual QWidget *dialogParent() const = 0;
    // A dialog that runs its own calls (the preview) sets null: no busy dialog.
    virtual void setDialogParent(QWidget *parent) = 0;
    // Where showStatus writes; null gives the window's own bar back.
    virtual void setMessageBar(QStatusBar *bar) = 0;

    virtual RowView &view() = 0;
    virtual StatementImport &importer() = 0;
    virtual CellEditing &cellEditing() = 0;
    virtual RowCommands &rowCommands() = 0;
    virtual CustomerView &customers() = 0;
    virtual Sending &sending() = 0;

protected:
    ~WindowContext() = default;
};
