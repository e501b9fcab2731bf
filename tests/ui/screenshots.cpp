// Renders the real window in the states a person checks, into PNG files of
// the folder given as the only argument. Run by scripts/screenshots.

#include "config/usersettings.h"
#include "desktopfixture.h"
#include "ui/celleditor.h"
#include "ui/desktopuihooks.h"
#include "ui/mainwindow.h"
#include "ui/rowview.h"
#include "ui/statementimport.h"
#include "ui/tablewidget.h"
#include "ui/textdialog.h"
#include "ui_mainwindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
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

// The window with an open popup (a list or a menu, windows of their own)
// painted where it shows.
void saveWithPopup(QWidget &window, QWidget *popup, const QString &name) {
    QTest::qWait(150);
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
    save(window, QStringLiteral("20-shortcut-overlay"));
    QTest::keyRelease(table, Qt::Key_F1);

    QTest::keyClick(table, Qt::Key_F3);
    auto *editor = qobject_cast<QLineEdit *>(table->openEditor());
    if (!editor) {
        std::fprintf(stderr, "F3 opened no sender editor\n");
        ++failures;
        return;
    }
    QTest::keyClicks(editor, QStringLiteral("ays"));
    saveWithPopup(window, editor->completer()->popup(), QStringLiteral("21-sender-completer"));
    QTest::keyClicks(editor, QStringLiteral("e kaya"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    table->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(table, Qt::Key_Right);
    QCoreApplication::processEvents();
    saveWithPopup(window, window.cellEditing().openIdentityMenu(),
                  QStringLiteral("22-identity-menu"));
    if (QMenu *menu = window.cellEditing().openIdentityMenu()) {
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    }
    table->setFocus(Qt::OtherFocusReason);
    table->setCurrentCell(0, 3);
    QTest::keyClick(table, Qt::Key_Return);
    save(window, QStringLiteral("23-amount-editor"));

    TextDialog source(&window, QStringLiteral("Kaynak Verisi (3 satır)"),
                      QString::fromUtf8(window.rowSet().rawText).section(QLatin1Char('\n'), 0, 2));
    source.show();
    QVERIFY(QTest::qWaitForWindowExposed(&source));
    save(source, QStringLiteral("24-source-data"));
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
    keyboardStates();
    configurationFailure();
    setUiHooks(nullptr);
    return failures == 0 ? 0 : 1;
}
