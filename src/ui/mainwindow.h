#pragma once

#include "config/config.h"
#include "ui/busyguard.h"
#include "ui/rowset.h"
#include "ui/sendernames.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

namespace Ui {
class MainWindow;
}
class CellEditing;
class CustomerView;
class DesktopLink;
class KeyboardMap;
class QLabel;
class QStatusBar;
class RowCommands;
class RowView;
class SenderNames;
class Sending;
class StatementImport;
class TableWidget;
class UploadQueue;

// The desktop's main window: the shell that owns the configuration store, the
// rows and the form, reports in the status bar and dispatches the tool
// buttons. The table and its filters are RowView's, the import is
// StatementImport's.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // A coloured, bold status message. Level 0 success, 1 information,
    // 2 warning, 3 error; timeoutMs 0 means 5000 ms, a negative value keeps
    // the message until another replaces it.
    void showStatus(const QString &text, int level, int timeoutMs = 0);
    // The same in the bar's own colour.
    void showMessage(const QString &text, int timeoutMs = 0);
    void setControlsEnabled(bool enabled);
    // The permanent row counter at the right of the status bar; clears the
    // current message.
    void showRowCount(const QString &text);
    // Widens or narrows the fixed columns when the table's width is off the
    // configured total by more than the sender column can take.
    void adjustColumnWidths();

    Config &config() { return store; }
    // The desktop's only user, the store's uid 0.
    UserSettings *user() { return &store.defaultUser; }
    RowSet &rowSet() { return data; }
    Ui::MainWindow &form() { return *ui; }
    RowView &view() { return *rowView; }
    StatementImport &importer() { return *statementImport; }
    CellEditing &cellEditing() { return *editing; }
    RowCommands &rowCommands() { return *commands; }
    // Refuses row-changing commands while a call or a rate fetch waits.
    BusyGuard &busyGuard() { return busy; }
    // The keyboard map; null after a failed start.
    KeyboardMap *keyboardMap() const { return keyboard.get(); }
    CustomerView &customers() { return *customerView; }
    // The customer dialog for the selected transaction row (F2).
    void editCustomer();
    // Restarts the totals timer (100 ms after the last restart).
    QTimer &totalsTimer() { return totals; }
    // Saved customer names for the sender editors; null after a failed start.
    SenderNames *senderNames() { return names.get(); }
    const IdentAlternatives *identAlternatives() const {
        return names ? &names->alternatives() : nullptr;
    }
    // Rebuilds the sender names from the saved customers.
    void updateCustomerCompleter();
    // The settings dialog; after OK the rows follow the new carat shares and
    // the link reconnects. showParsingTab shows the word groups' tab.
    void showSettings(bool showParsingTab);
    // The WebSocket link to the configured server; null after a failed start.
    DesktopLink *link() const { return desktopLink; }

    // Parent of every integrator call and its busy dialog.
    QWidget *dialogParent() const { return busyParent; }
    // A dialog that runs its own calls (the preview) sets null: no busy dialog.
    void setDialogParent(QWidget *parent) { busyParent = parent; }
    // Where showStatus writes; null gives the window's own bar back.
    void setMessageBar(QStatusBar *bar) { messageBar = bar ? bar : mainStatusBar; }
    Sending &sending() { return *sender; }

    // The tool buttons. Each does one thing in the transaction view and
    // another in the customer view.
    enum class Tool { PickFile, Settings, Preview, Send };
    struct ToolAction {
        std::function<void()> transactions;
        std::function<void()> customers;
    };

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_pickFileButton_clicked();
    void on_settingsButton_clicked();
    void on_searchTextEdit_textChanged(const QString &text);
    void on_filterTextEdit_textChanged(const QString &text);
    void on_levelSlider_valueChanged(int value);
    void on_previewButton_clicked();
    void on_sendButton_clicked();
    void on_customerViewButton_clicked();

private:
    // Ctrl+E and Ctrl+F2 switch views as the button does.
    friend class KeyboardMap;

    void setupStatusBar();
    void setupTables();
    void setupConnections();
    void setupWidgets();
    void updateToolIcons();
    void runTool(Tool tool);
    // The link and its upload questions, connected once the event loop runs.
    void setupLink();

    std::unique_ptr<Ui::MainWindow> ui;
    TableWidget *tableWidget = nullptr;
    Config store;
    RowSet data;
    QStatusBar *mainStatusBar = nullptr;
    // Where showStatus writes: the window's bar, or a dialog's own bar.
    QStatusBar *messageBar = nullptr;
    QLabel *statusInfoLabel = nullptr;
    QWidget *busyParent = nullptr;
    QTimer totals;
    std::array<ToolAction, 4> toolActions;
    std::unique_ptr<RowView> rowView;
    // Before the import, which may hold it while it reads.
    BusyGuard busy;
    std::unique_ptr<StatementImport> statementImport;
    std::unique_ptr<CustomerView> customerView;
    std::unique_ptr<SenderNames> names;
    std::unique_ptr<CellEditing> editing;
    std::unique_ptr<RowCommands> commands;
    std::unique_ptr<Sending> sender;
    std::unique_ptr<KeyboardMap> keyboard;
    DesktopLink *desktopLink = nullptr;
    UploadQueue *uploads = nullptr;
};
