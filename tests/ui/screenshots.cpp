// Renders the real window in the states a person checks, into PNG files of
// the folder given as the only argument. Run by scripts/screenshots.

#include "desktopfixture.h"
#include "ui/caratedit.h"
#include "ui/customerdialog.h"
#include "ui/customerview.h"
#include "ui/desktopuihooks.h"
#include "ui/mainwindow.h"
#include "ui/rowview.h"
#include "ui/settingsdialog.h"
#include "ui/settingsform.h"
#include "ui/statementimport.h"
#include "ui/toolbutton.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QTest>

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

void save(QWidget &widget, const QString &name) {
    // The totals follow 100 ms after the last change.
    QTest::qWait(150);
    const QString path = QDir(outputDir).filePath(name + QStringLiteral(".png"));
    if (widget.grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
    } else {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
    }
}

void importFixtures(MainWindow &window) {
    window.importer().importFiles(
        {DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv")),
         DesktopFixture::statement(QStringLiteral("statements/statement-cp1254-tab.txt")),
         DesktopFixture::statement(QStringLiteral("tables/statement.xlsx")),
         DesktopFixture::statement(QStringLiteral("statements/statement-multipage.pdf"))});
}

// Some rows in every state, as after a day's work: two drafts, one invoice,
// one row deleted by the clerk.
void markWorkedRows(MainWindow &window) {
    QList<Row> &rows = window.rowSet().rows;
    for (int i : {1, 4}) {
        rows[i].ettn = "9F3C2A10-0000-4000-8000-00000000000" + QByteArray::number(i);
        rows[i].invoiceNumber = "ORV202400000000" + QByteArray::number(i);
    }
    rows[5].ettn = "9F3C2A10-0000-4000-8000-000000000005";
    rows[5].invoiceNumber = "ORV2024000000005";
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
    save(window, QStringLiteral("20-customers"));
    window.customers().newEntry();
    save(window, QStringLiteral("21-customer-new-entry"));

    CustomerDialog dialog(window.user(), &window);
    dialog.setCustomer(window.user()->customerByIdent(10000000146), false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    save(dialog, QStringLiteral("22-customer-dialog"));
    dialog.setCustomer(Customer(), true);
    save(dialog, QStringLiteral("23-customer-dialog-new"));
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
    const QStringList names = {"20-settings-user", "21-settings-carats", "22-settings-company",
                               "23-settings-other", "24-settings-word-groups"};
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
        save(editor, carat ? QStringLiteral("26-carat-edit") : QStringLiteral("25-carat-add"));
    }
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
    configurationFailure();
    setUiHooks(nullptr);
    return failures == 0 ? 0 : 1;
}
