#pragma once

#include "common/busyguard.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "config/config.h"
#include "rows/sendernames.h"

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
// StatementImport's; those helpers see the window as a WindowContext.
class MainWindow : public QMainWindow, public WindowContext {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    void showStatus(const QString &text, int level, int timeoutMs = 0) override;
    void showMessage(const QString &text, int timeoutMs = 0) override;
    void clearMessage() override;
    void setControlsEnabled(bool enabled);
    void showRowCount(const QString &text) override;
    void updateRowCount() override;
    void processRows() override;
    // Widens or narrows the fixed columns when the table's width is off the
    // configured total by more than the sender column can take.
    void adjustColumnWidths() override;

    Config &config() override { return store; }
    UserSettings *user() override { return &store.defaultUser; }
    RowSet &rowSet() override { return data; }
    Ui::MainWindow &form() override { return *ui; }
    QWidget *windowWidget() override { return this; }
    RowView &view() override { return *rowView; }
    StatementImport &importer() override { return *statementImport; }
    CellEditing &cellEditing() override { return *editing; }
    RowCommands &rowCommands() override { return *commands; }
    BusyGuard &busyGuard() override { return busy; }
    // The keyboard map; null after a failed start.
    KeyboardMap *keyboardMap() const { return keyboard.get(); }
    CustomerView &customers() override { return *customerView; }
    void editCustomer() override;
    QTimer &totalsTimer() override { return totals; }
    // Saved customer names for the sender editors; null after a failed start.
    SenderNames *senderNames() { return names.get(); }
    const IdentAlternatives *identAlternatives() const override {
        return names ? &names->alternatives() : nullptr;
    }
    void updateCustomerCompleter() override;
    // After OK the rows follow the new carat shares and the link reconnects.
    void showSettings(bool showParsingTab) override;
    // The WebSocket link to the configured server; null after a failed start.
    DesktopLink *link() const { return desktopLink; }
    // The title and the status line say so while the sends go to the
    // integrator's test account (--test), whose invoices are not legal ones.
    void showSendAccount();

    QWidget *dialogParent() const override { return busyParent; }
    void setDialogParent(QWidget *parent) override { busyParent = parent; }
    void setMessageBar(QStatusBar *bar) override { messageBar = bar ? bar : mainStatusBar; }
    Sending &sending() override { return *sender; }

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
    void setupStatusBar();
    // A message wider than the room beside the row counter and the test
    // marker is not cut under them: the counter gives way, then the marker
    // shortens; both come back with the next message.
    void makeRoomFor(const QString &text);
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
    QLabel *testAccountLabel = nullptr;
    QString plainTitle;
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
