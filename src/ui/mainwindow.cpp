/*
 * Builds the main window around a configuration store and a set of helper objects that each
 * receive the window itself, then routes status text, row counts, resizes and tool-button clicks
 * to them. The constructor creates every helper before wiring any, and runs the table, connection
 * and widget setup only when the store reports it is initialized; otherwise it shows an error and
 * disables the controls, so names and keyboard stay null. Every status message passes through
 * makeRoomFor, which may hide the row counter and shorten the test marker; an emptied message
 * restores both. A tool click runs one of two actions, chosen by which view is shown.
 */
#include "mainwindow.h"

#include "invoice/integration.h"
#include "invoice/integrationfactory.h"

#include "common/toolbutton.h"
#include "customers/customerview.h"
#include "import/statementimport.h"
#include "keyboard/keyboardmap.h"
#include "keyboard/shortcutoverlay.h"
#include "rows/columnwidths.h"
#include "sending/sending.h"
#include "table/celleditor.h"
#include "table/rowcommands.h"
#include "table/rowview.h"
#include "table/senderdelegate.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>

namespace {

// Full text of the test-account label; makeRoomFor puts it back before each message, since a
// previous long message may have shortened it.
const QString testMarker = QStringLiteral("TEST MODU: test hesabı");

// Gives showStatus a text colour for levels 0 to 3; any other level yields no colour name.
const char *statusColor(int level) {
    switch (level) {
    case 0:
        return "#1E8E3E";
    case 1:
        return "#2980B9";
    case 2:
        return "#E67E22";
    case 3:
        return "#E74C3C";
    default:
        return "";
    }
}

// A negative timeout keeps the message until it is replaced, zero means five seconds, and a
// positive value is used as milliseconds; e.g. showStatus(text, 3) with its default 0 shows for
// 5000 ms.
void showOnBar(QStatusBar *bar, const QString &text, int timeoutMs) {
    if (timeoutMs < 0)
        bar->showMessage(text);
    else
        bar->showMessage(text, timeoutMs == 0 ? 5000 : timeoutMs);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
    , store(false) {
    // Single-shot and restarted by each showRowCount, so a burst of row-count updates produces one
    // updateTotals call 100 ms after the last.
    totals.setInterval(100);
    totals.setSingleShot(true);
    store.applyTheme();
    ui->setupUi(this);
    tableWidget = ui->tableWidget;
    busyParent = this;
    // Every helper gets the window as its context; all exist before any setup call below reaches
    // them.
    rowView = std::make_unique<RowView>(*this);
    statementImport = std::make_unique<StatementImport>(*this);
    editing = std::make_unique<CellEditing>(*this);
    commands = std::make_unique<RowCommands>(*this);
    customerView = std::make_unique<CustomerView>(*this);
    sender = std::make_unique<Sending>(*this);
    connect(&totals, &QTimer::timeout, this, [this] { rowView->updateTotals(); });
    // Indexed by the Tool value (PickFile, Settings, Preview, Send), so the order must match the
    // enum; in each pair the first action is for the transaction view, the second for the customer
    // view.
    toolActions = {{
        {[this] { statementImport->pickFiles(); }, [this] { customerView->newEntry(); }},
        {[this] { showSettings(false); }, [this] { customerView->saveView(); }},
        {[this] { sender->showPreview(); }, [this] { customerView->removeEntry(); }},
        {[this] { sender->sendInvoices(2, false); },
         [this] { customerView->useCurrentCustomer(); }},
    }};

    // setValue may fire the auto-connected on_levelSlider_valueChanged, which uses rowView, so
    // this comes after the helpers are created.
    ui->levelSlider->setValue(user()->labor.level);
    // Kept so showSendAccount can rebuild the title without stacking the test suffix on repeated
    // calls.
    plainTitle = windowTitle();
    // Must precede showSendAccount, which shows or hides testAccountLabel created here.
    setupStatusBar();
    showSendAccount();
    if (store.initialized) {
        setupTables();
        setupConnections();
        setupWidgets();
    } else {
        // A lost password key is the user's to restore: say which file.
        showStatus(store.passKeyProblem.isEmpty()
                       ? QStringLiteral("Konfigürasyon Hatası: Veritabanı açılamadı!")
                       : QStringLiteral("Konfigürasyon Hatası: Kayıtlı parolaların anahtarı "
                                        "okunamıyor. %1 dosyasını user.db ile aynı yedekten geri "
                                        "yükleyin.")
                             .arg(store.passKeyProblem),
                   3, -1);
        // Also redoes the tool icons so the disabled buttons look unusable.
        setControlsEnabled(false);
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::setupStatusBar() {
    mainStatusBar = statusBar();
    statusInfoLabel = new QLabel(this);
    statusInfoLabel->setObjectName(QStringLiteral("statusInfoLabel"));
    statusInfoLabel->setContentsMargins(0, 0, 10, 2);
    statusInfoLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The counter keeps the plain text colour whatever colour a message has.
    statusInfoLabel->setStyleSheet(QStringLiteral("color: palette(text); font-weight: normal"));
    // Its visibility is decided by showSendAccount.
    testAccountLabel = new QLabel(testMarker, this);
    testAccountLabel->setObjectName(QStringLiteral("testAccountLabel"));
    testAccountLabel->setContentsMargins(0, 0, 10, 2);
    testAccountLabel->setStyleSheet(QStringLiteral("color: #E67E22; font-weight: bold"));
    // Added before the counter, so the marker sits to the counter's left.
    mainStatusBar->addPermanentWidget(testAccountLabel, 0);
    mainStatusBar->addPermanentWidget(statusInfoLabel, 0);
    // Starts as the window's bar; setMessageBar can point it at a dialog's bar and a null bar
    // points it back.
    messageBar = mainStatusBar;
    // A message cleared by its timeout or by clearMessage arrives here as empty, and makeRoomFor
    // then shows the counter and the full marker again.
    connect(mainStatusBar, &QStatusBar::messageChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            makeRoomFor(text);
    });
}

void MainWindow::makeRoomFor(const QString &text) {
    statusInfoLabel->show();
    testAccountLabel->setText(testMarker);
    // Restoring runs first, so even an empty text or a dialog's bar undoes an earlier shortening.
    if (text.isEmpty() || messageBar != mainStatusBar)
        return;
    // Measured in bold, the wider of the two styles, since showStatus sets bold text.
    QFont bold = mainStatusBar->font();
    bold.setBold(true);
    // The bar's margins and size grip beside the text.
    const int needed = QFontMetrics(bold).horizontalAdvance(text) + 40;
    // A lambda because hiding the counter changes the room; e.g. bar 800, counter 150, marker 200
    // leaves 450: a text needing 500 hides the counter (room 600) and keeps the full marker, one
    // needing 650 also shortens the marker.
    const auto room = [this] {
        int width = mainStatusBar->width();
        for (const QLabel *label : {statusInfoLabel, testAccountLabel}) {
            if (!label->isHidden())
                width -= label->sizeHint().width();
        }
        return width;
    };
    if (room() >= needed)
        return;
    // The bar keeps its height: the table above must not move under the
    // clerk's pointer.
    mainStatusBar->setMinimumHeight(mainStatusBar->height());
    statusInfoLabel->hide();
    if (room() < needed)
        testAccountLabel->setText(QStringLiteral("TEST"));
}

void MainWindow::showSendAccount() {
    // Either the store's test mode or the user's account settings put the window in test mode.
    const bool test = store.testMode || sendsToTestAccount(*user());
    setWindowTitle(test ? plainTitle + QStringLiteral(" — TEST MODU (test hesabı)") : plainTitle);
    testAccountLabel->setVisible(test);
}

void MainWindow::setupTables() {
    rowView->setupTables();
    tableWidget->setFocus(Qt::OtherFocusReason);
    // Keys reaching the table go through eventFilter to the keyboard map, which exists only after
    // setupWidgets.
    tableWidget->installEventFilter(this);
    updateRowCount();
}

void MainWindow::setupConnections() {
    rowView->connectSignals();
    editing->connectSignals();
    // The integrator's draft operations take indexes into this list.
    if (user()->integration)
        user()->integration->rows = &data.rows;
}

void MainWindow::setupWidgets() {
    updateToolIcons();
    ui->customerViewButton->setCheckable(false);
    // Created before updateCustomerCompleter, which does nothing while names is null.
    names = std::make_unique<SenderNames>(this);
    customerView->setupTable();
    updateCustomerCompleter();
    // Column 1 is edited with a completer over the saved customer names.
    tableWidget->setItemDelegateForColumn(1, new SenderDelegate(tableWidget, names->completer()));
    keyboard = std::make_unique<KeyboardMap>(*this);
    // Last, once the widgets it may report to exist.
    setupLink();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event) {
    // keyboard is null before setupWidgets and after a failed start; then events pass to the base
    // class.
    if (keyboard && keyboard->filter(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::updateCustomerCompleter() {
    if (names)
        names->update(*user());
}

void MainWindow::updateToolIcons() {
    for (ToolButton *button : {ui->customerViewButton, ui->pickFileButton, ui->previewButton,
                               ui->sendButton, ui->settingsButton})
        button->updateIcon();
}

void MainWindow::showStatus(const QString &text, int level, int timeoutMs) {
    // Applied to messageBar, which may be a dialog's bar rather than the window's.
    messageBar->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold").arg(QLatin1String(statusColor(level))));
    makeRoomFor(text);
    showOnBar(messageBar, text, timeoutMs);
}

void MainWindow::showMessage(const QString &text, int timeoutMs) {
    // An empty style sheet drops the colour and bold a previous showStatus left.
    messageBar->setStyleSheet(QString());
    makeRoomFor(text);
    showOnBar(messageBar, text, timeoutMs);
}

void MainWindow::clearMessage() {
    // Always the window's bar, even while messageBar points at a dialog's.
    mainStatusBar->clearMessage();
}

void MainWindow::showRowCount(const QString &text) {
    statusInfoLabel->setText(text);
    // Clearing emits an empty messageChanged, which shows the counter again through the handler
    // set up in setupStatusBar.
    mainStatusBar->clearMessage();
    totals.start();
}

void MainWindow::updateRowCount() {
    // A hidden transaction table does not speak for the customers.
    if (customerView->isShown())
        customerView->updateRowCount();
    else
        rowView->updateRowCount();
}

void MainWindow::processRows() {
    statementImport->processRows();
}

void MainWindow::setControlsEnabled(bool enabled) {
    const QList<QWidget *> controls = {
        ui->filterFrame,    ui->groupFrame,     ui->laborFrame,
        ui->tableWidget,    ui->sendButton,     ui->previewButton,
        ui->pickFileButton, ui->settingsButton, ui->customerViewButton};
    for (QWidget *widget : controls)
        widget->setEnabled(enabled);
    // Enabling does not change the palette, so the tinted icons are redone,
    // for every tool button: the settings and customer buttons too must not
    // look usable when they are not.
    updateToolIcons();
}

void MainWindow::adjustColumnWidths() {
    const QList<ColumnDef> &columns = store.columns;
    // Nothing is resized unless the configured columns match the table's column count and there
    // are at least two.
    if (columns.size() < 2 || tableWidget->columnCount() != columns.size())
        return;
    const int change =
        columnWidthChange(tableWidget->width(), store.tableWidth, columns.at(1).width);
    if (change == 0)
        return;
    for (int c = 0; c < columns.size(); ++c) {
        // Column 1 is left as it is; every other column gets its configured width plus the same
        // share of the change.
        if (c == 1)
            continue;
        const int width = columns.at(c).width + columnWidthShare(change);
        tableWidget->horizontalHeader()->resizeSection(c, width);
        // The status table gets the same widths so its columns stay aligned with the main table's.
        ui->statusTable->horizontalHeader()->resizeSection(c, width);
    }
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    // The base handler runs first so the widths are computed from the new size.
    QMainWindow::resizeEvent(event);
    adjustColumnWidths();
    if (keyboard)
        keyboard->shortcutOverlay()->followWindow();
}

void MainWindow::runTool(Tool tool) {
    // While a send is busy no tool action runs.
    if (sender->refuseWhileBusy())
        return;
    // The enum value is the array index; the shown view picks which of the pair runs.
    const ToolAction &action = toolActions.at(size_t(tool));
    (customerView->isShown() ? action.customers : action.transactions)();
}

void MainWindow::on_pickFileButton_clicked() {
    runTool(Tool::PickFile);
}

void MainWindow::on_settingsButton_clicked() {
    runTool(Tool::Settings);
}

void MainWindow::on_previewButton_clicked() {
    runTool(Tool::Preview);
}

void MainWindow::on_sendButton_clicked() {
    runTool(Tool::Send);
}

void MainWindow::on_customerViewButton_clicked() {
    // Toggles directly, without runTool, so a busy send does not refuse it.
    customerView->toggle();
}

void MainWindow::editCustomer() {
    customerView->editCustomer(rowView->selectedRowIndexes());
}

void MainWindow::on_searchTextEdit_textChanged(const QString &text) {
    // The search box filters whichever view is shown; the customer view filters at once, the table
    // on a schedule.
    if (customerView->isShown())
        customerView->applyFilter(text);
    else
        rowView->scheduleTextFilter();
}

void MainWindow::on_filterTextEdit_textChanged(const QString &) {
    rowView->scheduleTextFilter();
}

void MainWindow::on_levelSlider_valueChanged(int value) {
    rowView->scheduleLevel(value);
}
