// Renders the real window in the states a person checks, into PNG files of
// the folder given as the only argument. Run by scripts/screenshots.

#include "common/desktopuihooks.h"
#include "common/textdialog.h"
#include "common/toolbutton.h"
#include "config/clock.h"
#include "config/integrationseam.h"
#include "config/usersettings.h"
#include "customers/customerdialog.h"
#include "customers/customerview.h"
#include "desktopfixture.h"
#include "guimain.h"
#include "import/statementimport.h"
#include "invoice/integration.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "rows/samepayments.h"
#include "sending/previewdialog.h"
#include "sending/sending.h"
#include "sending/sendlockwait.h"
#include "sending/xmldialog.h"
#include "settings/caratedit.h"
#include "settings/settingsdialog.h"
#include "settings/settingsform.h"
#include "soapstandin.h"
#include "table/celleditor.h"
#include "table/rowview.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"
#include "windowsteps.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString outputDir;
int failures = 0;

// A window of the usual size, shown and laid out.
void prepare(MainWindow &window) {
    window.resize(1280, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
}

// A typed filter applies 100 ms after the last key, and the totals follow
// 100 ms after that.
constexpr int kSettleMs = 250;

void save(QWidget &widget, const QString &name) {
    QTest::qWait(kSettleMs);
    const QString path = QDir(outputDir).filePath(name + QStringLiteral(".png"));
    if (widget.grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
    }
}

// The window with an open popup (a list or a menu, windows of their own)
// painted where it shows.
void saveWithPopup(QWidget &window, QWidget *popup, const QString &name) {
    QTest::qWait(kSettleMs);
    QPixmap picture = window.grab();
    if (popup && popup->isVisible()) {
        QPainter painter(&picture);
        painter.drawPixmap(window.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    }
    const QString path = QDir(outputDir).filePath(name + QStringLiteral(".png"));
    if (picture.save(path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
    }
}

void importFixtures(MainWindow &window) {
    QVERIFY(importStatements(
        window,
        {DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv")),
         DesktopFixture::statement(QStringLiteral("statements/statement-cp1254-tab.txt")),
         DesktopFixture::statement(QStringLiteral("tables/statement.xlsx")),
         DesktopFixture::statement(QStringLiteral("statements/statement-multipage.pdf"))}));
}

// Some rows in every state, as after a day's work: two drafts, one invoice,
// one row deleted by the clerk.
void markWorkedRows(MainWindow &window) {
    QList<Row> &rows = window.rowSet().rows;
    for (int i : {1, 4}) {
        rows[i].invoice.edit().ettn = "9F3C2A10-0000-4000-8000-00000000000" + QByteArray::number(i);
        rows[i].invoice.edit().invoiceNumber = "ORV202400000000" + QByteArray::number(i);
    }
    rows[5].invoice.edit().ettn = "9F3C2A10-0000-4000-8000-000000000005";
    rows[5].invoice.edit().invoiceNumber = "ORV2024000000005";
    rows[5].invoiced = true;
    rows[8].removed = true;
    window.view().refresh();
}

void windowStates() {
    MainWindow window;
    prepare(window);
    save(window, QStringLiteral("01-empty"));
    importFixtures(window);
    save(window, QStringLiteral("02-imported"));
    window.importer().addTestData();
    markWorkedRows(window);
    save(window, QStringLiteral("03-test-data"));

    Ui::MainWindow &form = window.form();
    const QList<QPair<QAbstractButton *, QString>> switches = {
        {form.readySwitch, QStringLiteral("04-switch-ready")},
        {form.pendingSwitch, QStringLiteral("05-switch-pending")},
        {form.draftSwitch, QStringLiteral("06-switch-draft")},
        {form.invoicedSwitch, QStringLiteral("07-switch-invoiced")},
        {form.filteredSwitch, QStringLiteral("08-switch-invalid")},
        {form.removedSwitch, QStringLiteral("09-switch-removed")}};
    for (const auto &[button, name] : switches) {
        button->click();
        save(window, name);
    }
    form.removedSwitch->click();

    // The word fields and a filter box, then two selected rows in the totals.
    form.searchTextEdit->setText(QStringLiteral("ayse;mehmet"));
    save(window, QStringLiteral("10-search"));
    form.searchTextEdit->clear();
    auto *dates = qobject_cast<QComboBox *>(form.statusTable->cellWidget(0, 0));
    dates->setCurrentIndex(1);
    save(window, QStringLiteral("11-date-filter"));
    dates->setCurrentIndex(0);
    auto *carats = qobject_cast<QComboBox *>(form.statusTable->cellWidget(0, 4));
    carats->setCurrentIndex(1);
    save(window, QStringLiteral("11-carat-filter"));
    // The open list is a window of its own.
    carats->showPopup();
    save(*carats->view()->window(), QStringLiteral("12-carat-filter-list"));
    carats->hidePopup();
    carats->setCurrentIndex(0);
    form.tableWidget->setCurrentCell(1, 1);
    form.tableWidget->selectionModel()->select(form.tableWidget->model()->index(3, 0),
                                               QItemSelectionModel::Select |
                                                   QItemSelectionModel::Rows);
    save(window, QStringLiteral("13-selection-totals"));

    // A row whose send got no answer, as its state line tells it.
    Row &unknown = window.rowSet().rows[2];
    unknown.invoice.edit().ettn = "9F3C2A10-0000-4000-8000-000000000002";
    unknown.invoice.edit().unknownMode = 0;
    form.tableWidget->clearSelection();
    for (int r = 0; r < form.tableWidget->rowCount(); ++r) {
        if (form.tableWidget->item(r, 0)->type() == 2)
            form.tableWidget->setCurrentCell(r, 1);
    }
    window.view().showRowState(unknown);
    save(window, QStringLiteral("15-unknown-outcome"));

    // The same row from a final send: F9 over the drafts says it waits.
    unknown.invoice.edit().unknownMode = 1;
    form.draftSwitch->click();
    QTest::keyClick(form.tableWidget, Qt::Key_F9);
    save(window, QStringLiteral("16-unknown-waiting"));
    form.draftSwitch->click();

    // The PDF's line of a payment the semicolon file brought too: held.
    const RowSet &data = window.rowSet();
    for (int r = 0; r < form.tableWidget->rowCount(); ++r) {
        const Row &row = data.rows.at(form.tableWidget->item(r, 0)->type());
        if (heldAsSame(row, data.samePayments) != SamePayment::None) {
            form.tableWidget->setCurrentCell(r, 1);
            // Unselected, so that its colour shows.
            form.tableWidget->selectionModel()->clearSelection();
            window.view().showRowState(row);
        }
    }
    save(window, QStringLiteral("17-same-payment"));

    // Only the GEÇERSİZ rows shown: a send key says why it sends nothing,
    // below the table until the message is closed.
    form.filteredSwitch->click();
    QTest::keyClick(form.tableWidget, Qt::Key_F9);
    save(window, QStringLiteral("19-nothing-to-send"));
}

// A shop's book of customers, some with every part filled in.
void seedCustomers(UserSettings &user) {
    const QList<Customer> customers = {
        {10000000146, "AHMET YILMAZ", "İzmir", "Konak", "Kemeraltı", "Türkiye",
         "Anafartalar Cad. No:5", "5321234567"},
        {12345678950, "MEHMET KAYA", "Bursa", "Gemlik", "", "Türkiye", "", "5419876543"},
        {23456789138, "ZEYNEP CELIK", "İstanbul", "Kadıköy", "Kadıköy", "Türkiye",
         "Moda Cad. No:12 D:3", ""},
        {1234567890, "ALTIN ISLEME SANAYI LTD STI", "İstanbul", "Fatih", "Sultanhamam", "Türkiye",
         "Kapalıçarşı Kalpakçılar Cad. No:40", "5051112233"},
        {34567891238, "AYSE DEMIR", "Ankara", "Çankaya", "", "Türkiye", "", "5334445566"}};
    for (const Customer &customer : customers)
        user.saveCustomer(customer, true);
}

void customerStates() {
    MainWindow window;
    seedCustomers(*window.user());
    window.updateCustomerCompleter();
    prepare(window);
    window.form().customerViewButton->click();
    save(window, QStringLiteral("30-customers"));
    window.customers().newEntry();
    save(window, QStringLiteral("31-customer-new-entry"));

    CustomerDialog dialog(window.user(), &window);
    dialog.setCustomer(window.user()->customerByIdent(10000000146), false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    save(dialog, QStringLiteral("32-customer-dialog"));
    dialog.setCustomer(Customer(), true);
    save(dialog, QStringLiteral("33-customer-dialog-new"));
}

// The ten icons on tool buttons, as the window tints them.
void iconSheet() {
    QWidget sheet;
    auto *layout = new QHBoxLayout(&sheet);
    for (const char *name : {"fileopen", "magnifier", "send", "settings", "customer", "list",
                             "save", "add", "del", "logo"}) {
        auto *button = new ToolButton(&sheet);
        button->setMinimumSize(60, 50);
        button->setIconSize(QSize(32, 32));
        button->setBaseIcon(QIcon(QStringLiteral(":/resources/%1.svg").arg(QLatin1String(name))));
        layout->addWidget(button);
    }
    sheet.show();
    save(sheet, QStringLiteral("00-icons"));
}

// The imported rows on a dark palette: the icons take the light text colour.
void darkPalette() {
    const QPalette light = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(dark);
    {
        MainWindow window;
        prepare(window);
        importFixtures(window);
        save(window, QStringLiteral("14-dark-palette"));
    }
    QApplication::setPalette(light);
}

// Each tab of the settings dialog, the hidden word groups included, and the
// carat dialog in both of its forms.
void settingsDialog() {
    MainWindow window;
    prepare(window);
    SettingsDialog dialog(&window.config(), &window);
    dialog.setParsingTabVisible(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList names = {"40-settings-user", "41-settings-carats", "42-settings-company",
                               "43-settings-other", "44-settings-word-groups"};
    QTabWidget *tabs = dialog.form().tabWidget;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        save(dialog, names.at(tab));
    }
    const QList<CaratConfig> &carats = window.user()->carats;
    for (const CaratConfig *carat : {static_cast<const CaratConfig *>(nullptr), &carats.at(1)}) {
        CaratEditDialog editor(window.config().caratValues(), carat, &dialog);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        save(editor, carat ? QStringLiteral("46-carat-edit") : QStringLiteral("45-carat-add"));
    }
}

// The keyboard's pictures: the F1 overlay, a new row's sender with the name
// completer, the identity menu, the amount's spin box in editing and the
// source data window.
void keyboardStates() {
    MainWindow window;
    prepare(window);
    for (const auto &[ident, name] :
         {std::pair{12345678950LL, "AYSE KAYA"}, std::pair{23456789138LL, "AYSE KAYA"},
          std::pair{10000000146LL, "AYSEGUL YILMAZ"}}) {
        Customer customer;
        customer.ident = ident;
        customer.name = QString::fromLatin1(name);
        window.user()->saveCustomer(customer, true);
    }
    window.updateCustomerCompleter();
    importFixtures(window);
    TableWidget *table = window.form().tableWidget;
    table->setFocus(Qt::OtherFocusReason);
    QTest::keyPress(table, Qt::Key_F1);
    save(window, QStringLiteral("50-shortcut-overlay"));
    QTest::keyRelease(table, Qt::Key_F1);

    QTest::keyClick(table, Qt::Key_F3);
    auto *editor = qobject_cast<QLineEdit *>(table->openEditor());
    if (!editor) {
        std::fprintf(stderr, "F3 opened no sender editor\n");
        ++failures;
        return;
    }
    QTest::keyClicks(editor, QStringLiteral("ays"));
    saveWithPopup(window, editor->completer()->popup(), QStringLiteral("51-sender-completer"));
    QTest::keyClicks(editor, QStringLiteral("e kaya"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    table->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(table, Qt::Key_Right);
    QCoreApplication::processEvents();
    saveWithPopup(window, window.cellEditing().openIdentityMenu(),
                  QStringLiteral("52-identity-menu"));
    if (QMenu *menu = window.cellEditing().openIdentityMenu()) {
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    }
    table->setFocus(Qt::OtherFocusReason);
    table->setCurrentCell(0, 3);
    QTest::keyClick(table, Qt::Key_Return);
    save(window, QStringLiteral("53-amount-editor"));

    TextDialog source(&window, QStringLiteral("Kaynak Verisi (3 satır)"),
                      QString::fromUtf8(window.rowSet().rawText).section(QLatin1Char('\n'), 0, 2));
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    save(source, QStringLiteral("54-source-data"));
}

// The first table row whose row is in that state.
int tableRowIn(MainWindow &window, RowState state) {
    QTableWidget *table = window.form().tableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (window.rowSet().rows.at(table->item(r, 0)->type()).state() == state)
            return r;
    }
    return -1;
}

void previewPage(MainWindow &window, RowState state, const QString &name) {
    window.form().tableWidget->clearSelection();
    window.form().tableWidget->selectRow(tableRowIn(window, state));
    const WhenShown<PreviewDialog> shot([&name](PreviewDialog *dialog) {
        // The page is sized to its content once the dialog's loop runs.
        QTest::qWait(50);
        save(*dialog, name);
    });
    window.sending().showPreview();
}

// The busy dialog with that label over the window, with the İptal that
// gives the wait up.
void saveBusyDialog(MainWindow &window, const QString &label, const QString &name) {
    const auto wait = uiHooks().startBusy(&window, label, 0, [] {});
    QTest::qWait(100);
    const QList<QProgressDialog *> dialogs = window.findChildren<QProgressDialog *>();
    const auto shown = std::find_if(dialogs.cbegin(), dialogs.cend(), [&label](QProgressDialog *d) {
        return d->isVisible() && d->labelText() == label;
    });
    if (shown != dialogs.cend())
        save(**shown, name);
    else
        ++failures;
}

// The preview of a ready row and of a draft, the XML dialog and the busy
// dialog, with the Uyumsoft client (its documents need no request).
void sendingDialogs() {
    installIntegrationFactory();
    MainWindow window;
    prepare(window);
    window.user()->integration = createIntegration(1, window.user());
    CompanyInfo &company = window.user()->company;
    company.taxNo = QStringLiteral("9876543210");
    company.company = QStringLiteral("Altın Kuyumculuk Ltd. Şti.");
    company.address = QStringLiteral("Çarşı Cad. No:5");
    company.cityName = QStringLiteral("İstanbul");
    company.district = QStringLiteral("Fatih");
    company.taxOffice = QStringLiteral("Beyazıt");
    importFixtures(window);
    markWorkedRows(window);
    previewPage(window, RowState::Ready, QStringLiteral("60-preview-ready"));
    previewPage(window, RowState::Draft, QStringLiteral("61-preview-draft"));

    QList<int> ready;
    for (int index : window.rowSet().shownRows) {
        if (ready.size() < 2 && window.rowSet().rows.at(index).state() == RowState::Ready)
            ready.append(index);
    }
    Integration *client = window.sending().client();
    ShownDocument shown;
    shown.xml =
        loadDocument(*client, window.rowSet().rows, window.user(), client->sendMode(0), ready);
    XmlDialog xmlDialog(window, 0, ready, shown);
    xmlDialog.show();
    save(xmlDialog, QStringLiteral("62-xml-dialog"));
    xmlDialog.close();

    // The question before a send that takes a held row.
    const RowSet &data = window.rowSet();
    const QList<int> held = rowsHeldAsSame(data.rows, data.shownRows, data.samePayments);
    QMessageBox question(
        QMessageBox::Warning, QStringLiteral("Uyarı"),
        samePaymentsQuestion(data.rows, held, data.samePayments, true, data.facesAsRead),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window);
    question.setDefaultButton(QMessageBox::No);
    question.show();
    save(question, QStringLiteral("64-same-payment-question"));
    question.close();

    const auto busy =
        uiHooks().startBusy(&window, QStringLiteral("İşlem gerçekleştiriliyor ..."), 0, {});
    QTest::qWait(100);
    if (auto *progress = window.findChild<QProgressDialog *>())
        save(*progress, QStringLiteral("63-busy-dialog"));
    else
        ++failures;

    // The wait for another window's send: the same busy dialog, with the
    // İptal that gives the send up.
    saveBusyDialog(window, sendLockWaitLabel(), QStringLiteral("65-send-lock-wait"));
    // A large import's wait, with the İptal that leaves the table as it was.
    saveBusyDialog(window, importBusyLabel, QStringLiteral("66-import-busy"));
    setIntegrationFactory({});
}

// A window started with --test: the title and the status bar say so, and
// the message of a send to the test account (a stand-in here) names it and
// the rows it left out.
void testMode() {
    installIntegrationFactory();
    SoapStandIn testService;
    if (!testService.start()) {
        ++failures;
        return;
    }
    testService.userName = QStringLiteral("Uyumsoft");
    testService.password = QStringLiteral("ornek-test-parolasi");
    MainWindow window;
    window.config().params.insert(QStringLiteral("url.uyum.test"), testService.baseUrl());
    window.user()->integrator = 1;
    window.config().args = QStringList{QStringLiteral("orvantis"), QStringLiteral("--test")};
    window.config().applyTestMode();
    window.showSendAccount();
    CompanyInfo &company = window.user()->company;
    company.cityName = QStringLiteral("Ankara");
    company.district = QStringLiteral("Çankaya");
    company.taxOffice = QStringLiteral("Kavaklıdere");
    prepare(window);
    importFixtures(window);
    // The integrator checks the request's time against its own clock.
    Clock::reset();
    QTest::keyClick(window.form().tableWidget, Qt::Key_F11,
                    Qt::ControlModifier | Qt::ShiftModifier);
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    if (testService.held.isEmpty())
        ++failures;
    save(window, QStringLiteral("18-test-mode-sent"));
    // A row of the test account says it holds a test invoice.
    const int invoiced = tableRowIn(window, RowState::Invoiced);
    if (invoiced >= 0) {
        window.form().tableWidget->setCurrentCell(invoiced, 1);
        save(window, QStringLiteral("18-test-mode-row-state"));
    } else {
        ++failures;
    }
    // A held row's state line beside the test marker, whole.
    const RowSet &data = window.rowSet();
    QTableWidget *table = window.form().tableWidget;
    int held = -1;
    for (int r = 0; r < table->rowCount() && held < 0; ++r) {
        if (heldAsSame(data.rows.at(table->item(r, 0)->type()), data.samePayments) !=
            SamePayment::None)
            held = r;
    }
    if (held >= 0) {
        table->setCurrentCell(held, 1);
        table->selectionModel()->clearSelection();
        window.view().showRowState(data.rows.at(table->item(held, 0)->type()));
        save(window, QStringLiteral("18-test-mode-held-row"));
    } else {
        ++failures;
    }
    setIntegrationFactory({});
}

void configurationFailure() {
    DataDir empty;
    MainWindow window;
    prepare(window);
    save(window, QStringLiteral("90-config-failure"));
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    installTurkishTexts(app);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    outputDir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(outputDir))
        return 1;
    DesktopFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "the fixture data directory could not be built\n");
        return 1;
    }
    DesktopUiHooks hooks;
    setUiHooks(&hooks);
    const ScriptedAsk answers;
    iconSheet();
    windowStates();
    customerStates();
    darkPalette();
    settingsDialog();
    keyboardStates();
    sendingDialogs();
    testMode();
    configurationFailure();
    setUiHooks(nullptr);
    return failures == 0 ? 0 : 1;
}
