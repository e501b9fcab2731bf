// Renders the real window in the states a person checks, into PNG files of
// the folder given as the only argument. Run by scripts/screenshots.

#include "desktopfixture.h"
#include "ui/desktopuihooks.h"
#include "ui/mainwindow.h"
#include "ui/rowview.h"
#include "ui/statementimport.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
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
    windowStates();
    configurationFailure();
    setUiHooks(nullptr);
    return failures == 0 ? 0 : 1;
}
