// The keyboard map driven by real key events on the shown window: the
// overlay, which widgets are watched, the row commands and the busy guard.

#include "common/busyguard.h"
#include "keyboard/keyboardmap.h"
#include "keyboard/shortcutoverlay.h"
#include "keystestwindow.h"
#include "table/cellwidgets.h"
#include "table/rowcommands.h"
#include "table/rowview.h"

#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QWheelEvent>

// Each test builds its own KeysTestWindow, sends keys through KeysTestWindow::press and then
// checks the window's rows, the shown table, the current cell and editState. The desktop fixture
// is made once for the whole case, while the scripted answers are made again for every test.
class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void overlayWhileF1IsHeld();
    void overlayPage();
    void searchFieldKeepsItsKeys();
    void returnAddsRowOnlyWithoutGroupRows();
    void testDataNeedsExactlyCtrlShiftAlt();
    void escape_data();
    void escape();
    void arrowsLeaveTheEditor();
    void upAndDownPassALineEditor();
    void wheelOverASpinBoxChangesNothing();
    void clearTable();
    void deleteAndRestore();
    void deleteTheLastRows();
    void rowForACustomerKeepsTheFilters();
    void copySelection();
    void selectAll();
    void sourceData();
    void filtersAndSearch();
    void busyWindowRefusesRowChanges();

private:
    // Made once in initTestCase and kept until the case ends, so every window reads the same
    // fixture; the QVERIFY there stops the case early if it is not valid.
    std::unique_ptr<DesktopFixture> fixture;
    // Replaced before each test. A test puts the replies it wants in answers->answers and reads
    // answers->questions and answers->texts to see what the window asked or showed.
    std::unique_ptr<ScriptedAsk> answers;
};

void TestKeyboard::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
}

void TestKeyboard::init() {
    // The old script goes first: its end uninstalls whatever is installed.
    answers.reset();
    answers = std::make_unique<ScriptedAsk>();
}

// F1 shows the overlay only while it is held. The overlay covers the whole window, keeps up with a
// resize, and hides again on the release.
void TestKeyboard::overlayWhileF1IsHeld() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    ShortcutOverlay *overlay = window->keyboardMap()->shortcutOverlay();
    QVERIFY(!overlay->isVisible());
    QTest::keyPress(window.table(), Qt::Key_F1);
    QVERIFY(overlay->isVisible());
    // The overlay's geometry equals the window's own rect placed at (0,0), so it lies over all of
    // the window's contents.
    QCOMPARE(overlay->geometry(), QRect(QPoint(0, 0), window->size()));
    QCOMPARE(overlay->findChild<QLabel *>(QStringLiteral("shortcutOverlayTitle"))->text(),
             QStringLiteral("Klavye Kısayolları"));
    // Every key and description on one line, none cut.
    auto *text = overlay->findChild<QTextBrowser *>(QStringLiteral("shortcutOverlayText"));
    QVERIFY(text);
    // Each text block of the browser is one shortcut row. A layout with more than one line means
    // that the key or its description wrapped, and the failure message names that row's text.
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
        QVERIFY2(block.layout()->lineCount() <= 1, qPrintable(block.text()));
    // The browser is at least as tall as its document, so no row is pushed below a scroll bar.
    QVERIFY(text->height() >= int(text->document()->size().height()));
    // Held: the repeats change nothing, the table keeps the focus.
    QTest::keyPress(window.table(), Qt::Key_F1);
    // One release after two presses is enough to hide the overlay; the second press did not call
    // for a release of its own.
    QTest::keyRelease(window.table(), Qt::Key_F1, Qt::NoModifier);
    QVERIFY(!overlay->isVisible());
    QVERIFY(window.table()->hasFocus());
    // It follows the window while shown.
    QTest::keyPress(window.table(), Qt::Key_F1);
    window->resize(1100, 640);
    // processEvents lets the resize reach the overlay before its geometry is compared with the
    // window's new size.
    QCoreApplication::processEvents();
    QCOMPARE(overlay->geometry(), QRect(QPoint(0, 0), window->size()));
    QTest::keyRelease(window.table(), Qt::Key_F1, Qt::NoModifier);
    QVERIFY(!overlay->isVisible());
}

// Three distinct palette colours are used so that each hex value can only appear where that role
// is used: Highlight colours the keys, Text colours the descriptions and Mid colours the rule
// between the two columns.
void TestKeyboard::overlayPage() {
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(0x12, 0x34, 0x56));
    palette.setColor(QPalette::Text, QColor(0x65, 0x43, 0x21));
    palette.setColor(QPalette::Mid, QColor(0xab, 0xcd, 0xef));
    const QString page = shortcutOverlayPage(palette);
    // indexOf returns -1 when the text is missing, so a value above 0 means the rule was found
    // somewhere after the start of the page.
    const qsizetype rule = page.indexOf(QStringLiteral("border-right: 2px solid #abcdef;"));
    QVERIFY(rule > 0);
    QVERIFY(page.contains(QStringLiteral("td.key { font-weight: 600; color: #123456;")));
    QVERIFY(page.contains(QStringLiteral("td.desc { color: #654321; white-space: nowrap; }")));
    // Sixteen key rows in all, each written with the same cell opening, so counting that opening
    // counts the rows.
    QCOMPARE(page.count(QStringLiteral("<tr><td class='key' width=120>")), 16);
    // Lines 1 to 8 on the left of the rule, 9 to 16 on the right.
    const QString left = page.left(page.indexOf(QStringLiteral("padding-left: 30px")));
    QVERIFY(left.contains(QStringLiteral(
        "<tr><td class='key' width=120>F2 | Ctrl + E</td><td class='desc' width=120>Hücreyi "
        "düzenle</td></tr>")));
    QVERIFY(left.contains(QStringLiteral("F9 | Ctrl + S</td><td class='desc' width=120>Tümünü "
                                         "kaydet")));
    QVERIFY(!left.contains(QStringLiteral("Ctrl + Enter")));
    // The Alt + Bspace row is followed straight away by the end of a table, which makes it the
    // last row of the page.
    QVERIFY(page.contains(QStringLiteral("Alt + Bspace</td><td class='desc' width=120>Taslağı "
                                         "sil</td></tr></table>")));
}

// With the search field focused, F1, F5, F3 and Delete stay with the field. The overlay does not
// show, the current row stays 1 and the row count stays the same, although on the table F3 adds a
// row and Delete removes one.
void TestKeyboard::searchFieldKeepsItsKeys() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    window.makeCurrent(1, 0);
    QLineEdit *search = window->form().searchTextEdit;
    search->setFocus(Qt::OtherFocusReason);
    const qsizetype rowCount = window.rows().size();
    for (int key : {Qt::Key_F1, Qt::Key_F5, Qt::Key_F3, Qt::Key_Delete}) {
        KeysTestWindow::press(key);
        QVERIFY(!window->keyboardMap()->shortcutOverlay()->isVisible());
        QCOMPARE(window.table()->currentRow(), 1);
        QCOMPARE(window.rows().size(), rowCount);
    }
    // The same F5 on the table refreshes the view: no current cell.
    window.table()->setFocus(Qt::OtherFocusReason);
    KeysTestWindow::press(Qt::Key_F5);
    // Refreshing the view clears the current cell, so currentRow is -1.
    QCOMPARE(window.table()->currentRow(), -1);
}

// On a fresh window Return adds one row, puts the cursor in column 1 of it and opens that cell's
// editor. Once rows are there, Return with no current cell adds nothing.
void TestKeyboard::returnAddsRowOnlyWithoutGroupRows() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    KeysTestWindow::press(Qt::Key_Return);
    QCOMPARE(window.rows().size(), 1);
    QCOMPARE(window.table()->rowCount(), 1);
    QCOMPARE(window.table()->currentColumn(), 1);
    // Right after the row is added editState is 2. The other tests see 1 when an editor has the
    // keys and 0 after Escape.
    QCOMPARE(window.editState(), 2);
    QVERIFY(window.table()->openEditor());
    // Rows pass now: with no current cell Return is the table's.
    KeysTestWindow::press(Qt::Key_Escape);
    window.table()->setCurrentCell(-1, -1);
    window.table()->setFocus(Qt::OtherFocusReason);
    KeysTestWindow::press(Qt::Key_Return);
    QCOMPARE(window.rows().size(), 1);
}

// Only the exact Ctrl+Shift+Alt+T adds the test data, bringing 15 rows into the empty table.
// Ctrl+Shift+T on its own adds none.
void TestKeyboard::testDataNeedsExactlyCtrlShiftAlt() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    KeysTestWindow::press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window.rows().size(), 0);
    KeysTestWindow::press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QCOMPARE(window.rows().size(), 15);
}

// selectedRows chooses the setup. With 2, rows 1 and 2 are selected across all 13 columns and the
// current cell is (1,3). With 1, only the current cell (1,3) is set. With 0, there is no current
// cell. currentAfter is the current row expected after the last Escape.
void TestKeyboard::escape_data() {
    QTest::addColumn<int>("selectedRows");
    QTest::addColumn<int>("currentAfter");
    QTest::newRow("two rows selected keep the current cell") << 2 << 1;
    QTest::newRow("one row: the current cell goes") << 1 << -1;
    QTest::newRow("no current row: to the top") << 0 << -1;
}

void TestKeyboard::escape() {
    QFETCH(int, selectedRows);
    QFETCH(int, currentAfter);
    KeysTestWindow window;
    QVERIFY(window.isReady());
    // The statement and the test data together give enough rows for the vertical scroll bar to
    // move.
    window.importStatement();
    window->importer().addTestData();
    QTableWidget *table = window.table();
    table->setFocus(Qt::OtherFocusReason);
    if (selectedRows > 0)
        window.makeCurrent(1, 3);
    if (selectedRows > 1)
        table->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 12), true);
    // The view is scrolled to the bottom first, so the case with no current row can show that
    // Escape brings it back to the top.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    if (selectedRows == 1) {
        // The first Escape only drops the cell's editor.
        KeysTestWindow::press(Qt::Key_Escape);
        QCOMPARE(table->currentRow(), 1);
        QVERIFY(!window.cellWidget(1, 3));
    }
    // In all three cases this Escape ends editing with editState 0 and leaves the focus on the
    // table.
    KeysTestWindow::press(Qt::Key_Escape);
    QCOMPARE(window.editState(), 0);
    QCOMPARE(table->currentRow(), currentAfter);
    if (selectedRows == 0)
        QCOMPARE(table->verticalScrollBar()->value(), 0);
    QVERIFY(table->hasFocus());
}

void TestKeyboard::arrowsLeaveTheEditor() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    window.makeCurrent(0, 3);
    // Column 3 of row 0 holds a RealSpinBox. Return on it gives that editor the focus and sets
    // editState to 1.
    QVERIFY(qobject_cast<RealSpinBox *>(window.cellWidget(0, 3)));
    KeysTestWindow::press(Qt::Key_Return);
    QCOMPARE(window.editState(), 1);
    QVERIFY(window.cellWidget(0, 3)->hasFocus());
    // Right reaches the table as Tab, Left as Backtab, also from the editor.
    KeysTestWindow::press(Qt::Key_Right);
    // Column 3 becomes 4 and then 3 again, and the row stays 0 throughout.
    QCOMPARE(window.table()->currentColumn(), 4);
    KeysTestWindow::press(Qt::Key_Left);
    QCOMPARE(window.table()->currentColumn(), 3);
    QCOMPARE(window.table()->currentRow(), 0);
    // The editing goes along: the new cell's editor has the keys.
    QCOMPARE(window.editState(), 1);
    QVERIFY(window.cellWidget(0, 3)->hasFocus());
    // Escape in the editor gives the keys back to the table.
    KeysTestWindow::press(Qt::Key_Escape);
    QCOMPARE(window.editState(), 0);
    QVERIFY(window.table()->hasFocus());
    // Escape on the table drops the editor and shows the row's text.
    KeysTestWindow::press(Qt::Key_Escape);
    QVERIFY(!window.cellWidget(0, 3));
    QCOMPARE(window.table()->item(0, 3)->text(), window.rowAt(0).cells.at(3));
}

void TestKeyboard::upAndDownPassALineEditor() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    window.makeCurrent(1, 0);
    // The date cell of row 1 is a LineEdit. Clicking into it starts editing, and Down then ends
    // editing with editState 0 and moves to row 2 in the same column.
    auto *date = qobject_cast<LineEdit *>(window.cellWidget(1, 0));
    QVERIFY(date);
    QTest::mouseClick(date, Qt::LeftButton);
    QCOMPARE(window.editState(), 1);
    QVERIFY(date->hasFocus());
    KeysTestWindow::press(Qt::Key_Down);
    QCOMPARE(window.editState(), 0);
    QCOMPARE(window.table()->currentRow(), 2);
    QCOMPARE(window.table()->currentColumn(), 0);
}

void TestKeyboard::wheelOverASpinBoxChangesNothing() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    window.makeCurrent(0, 3);
    auto *spin = qobject_cast<RealSpinBox *>(window.cellWidget(0, 3));
    QVERIFY(spin);
    const double before = spin->value();
    const qint64 amount = window.rowAt(0).amount;
    const QPoint centre = spin->rect().center();
    // An angle delta of 120 is one wheel notch upward. It is sent straight to the spin box, so any
    // change to the value would have to come from the box itself.
    QWheelEvent wheel(centre, spin->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(spin, &wheel);
    QCOMPARE(spin->value(), before);
    // The row's stored amount is checked as well as the widget, so a value written back to the row
    // would also fail the test.
    QCOMPARE(window.rowAt(0).amount, amount);
}

void TestKeyboard::clearTable() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    // The one scripted reply is No, so Ctrl+Delete asks a single question and keeps the rows.
    answers->answers = {QMessageBox::No};
    KeysTestWindow::press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(answers->questions.size(), 1);
    QVERIFY(!window.rows().isEmpty());
    window.table()->setFocus(Qt::OtherFocusReason);
    // Ctrl+Shift+Delete clears the table without asking, which is why the question count stays at
    // 1.
    KeysTestWindow::press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(answers->questions.size(), 1);
    QVERIFY(window.rows().isEmpty());
    QCOMPARE(window.table()->rowCount(), 0);
}

// Delete on rows 1 to 3 marks their rows as removed and hides them, and the current cell stays at
// (1,2). The removed switch then shows only those three rows, and Delete on one of them brings it
// back.
void TestKeyboard::deleteAndRestore() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window->importer().addTestData();
    QTableWidget *table = window.table();
    const int shown = table->rowCount();
    QVERIFY(shown >= 5);
    window.makeCurrent(1, 2);
    table->setRangeSelected(QTableWidgetSelectionRange(1, 0, 3, 12), true);
    QList<int> indexes;
    for (int r = 1; r <= 3; ++r)
        indexes.append(static_cast<TableItem *>(table->item(r, 0))->rowIndex());
    KeysTestWindow::press(Qt::Key_Delete);
    QCOMPARE(table->rowCount(), shown - 3);
    // The removed rows are still found in window.rows() at their old indexes: they are marked, not
    // erased.
    for (int index : indexes)
        QVERIFY(window.rows().at(index).removed);
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(table->currentColumn(), 2);

    // "Silinen" shows them; Delete on one brings it back and it leaves the
    // removed view until the next refresh.
    QTest::mouseClick(window->form().removedSwitch, Qt::LeftButton);
    QCOMPARE(table->rowCount(), 3);
    window.makeCurrent(0, 1);
    table->selectRow(0);
    const int restored = static_cast<TableItem *>(table->item(0, 0))->rowIndex();
    KeysTestWindow::press(Qt::Key_Delete);
    QVERIFY(!window.rows().at(restored).removed);
    QCOMPARE(table->rowCount(), 2);
    // After the refresh the removed view still shows the two rows that remain removed.
    KeysTestWindow::press(Qt::Key_F5);
    QCOMPARE(table->rowCount(), 2);
}

void TestKeyboard::deleteTheLastRows() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window->importer().addTestData();
    QTableWidget *table = window.table();
    // For example, with 15 shown rows last is 14. Rows 13 and 14 go, 13 rows remain, and the
    // current cell moves up to row 12 in the same column 4.
    const int last = table->rowCount() - 1;
    window.makeCurrent(last - 1, 4);
    table->setRangeSelected(QTableWidgetSelectionRange(last - 1, 0, last, 12), true);
    // An overlapping range names the last row twice; it goes once.
    table->setRangeSelected(QTableWidgetSelectionRange(last, 0, last, 3), true);
    KeysTestWindow::press(Qt::Key_Delete);
    QCOMPARE(table->rowCount(), last - 1);
    QCOMPARE(table->currentRow(), last - 2);
    QCOMPARE(table->currentColumn(), 4);
}

// A row added for a customer while the search "ayse" filters the table keeps that search. It adds
// exactly one shown row at the top and opens its amount editor, with the current cell at (0,3) and
// a RealSpinBox holding the focus.
void TestKeyboard::rowForACustomerKeepsTheFilters() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    window->form().searchTextEdit->setText(QStringLiteral("ayse"));
    window->view().refresh();
    const int shown = window.table()->rowCount();
    window->rowCommands().addRowForCustomer(QStringLiteral("Mehmet Demir"), 10000000146);
    QCOMPARE(window->form().searchTextEdit->text(), QStringLiteral("ayse"));
    QCOMPARE(window.table()->rowCount(), shown + 1);
    const Row &row = window.rowAt(0);
    // names holds QByteArray values, and the first of them is the customer's name as given.
    QCOMPARE(row.names.value(0), QByteArray("Mehmet Demir"));
    QCOMPARE(row.tckn, 10000000146);
    QCOMPARE(window.table()->currentRow(), 0);
    QCOMPARE(window.table()->currentColumn(), 3);
    QCOMPARE(window.editState(), 1);
    QVERIFY(qobject_cast<RealSpinBox *>(QApplication::focusWidget()));
}

void TestKeyboard::copySelection() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    QTableWidget *table = window.table();
    window.makeCurrent(0, 0);
    // Rows 0 and 1 are selected across columns 0 to 12, which is 13 cells each.
    table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 12), true);
    KeysTestWindow::press(Qt::Key_C, Qt::ControlModifier);
    const QString text = QGuiApplication::clipboard()->text();
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Each copied row ends with '\n', so splitting two rows gives three parts, the last of them
    // empty.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().isEmpty());
    for (int r = 0; r < 2; ++r) {
        QCOMPARE(lines.at(r).split(QLatin1Char('\t')).size(), 13);
        // A copied line is the row's stored cells joined by tabs, not the text shown in the table.
        QCOMPARE(lines.at(r), window.rowAt(r).cells.join(QLatin1Char('\t')));
    }
    // Without a selection the clipboard stays as it was.
    table->clearSelection();
    table->setCurrentCell(-1, -1);
    KeysTestWindow::press(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

void TestKeyboard::selectAll() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    window.makeCurrent(0, 3);
    KeysTestWindow::press(Qt::Key_Return);
    // Ctrl+A from inside a spin box editor selects every shown row. It ends editing, gives the
    // focus back to the table and leaves no editor widget in any cell of row 0.
    KeysTestWindow::press(Qt::Key_A, Qt::ControlModifier);
    QTableWidget *table = window.table();
    QCOMPARE(table->selectionModel()->selectedRows().size(), table->rowCount());
    QCOMPARE(window.editState(), 0);
    QVERIFY(table->hasFocus());
    for (int c = 0; c < table->columnCount(); ++c)
        QVERIFY(!window.cellWidget(0, c));
}

void TestKeyboard::sourceData() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    QTableWidget *table = window.table();
    window.makeCurrent(0, 0);
    table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 12), true);
    // With two rows selected, F7 shows one text. Its title carries the row count, and its body
    // holds each row's sourceLine followed by a newline.
    KeysTestWindow::press(Qt::Key_F7);
    QCOMPARE(answers->texts.size(), 1);
    QCOMPARE(answers->texts.at(0).first, QStringLiteral("Kaynak Verisi (2 satır)"));
    QCOMPARE(answers->texts.at(0).second, QString::fromUtf8(window.rowAt(0).sourceLine + '\n' +
                                                            window.rowAt(1).sourceLine + '\n'));
    KeysTestWindow::press(Qt::Key_K, Qt::ControlModifier);
    KeysTestWindow::press(Qt::Key_F7, Qt::ControlModifier);
    // Each press adds one text, so texts grows from 1 to 3. Both Ctrl+K and Ctrl+F7 show the row
    // set's whole rawText under the title "Ham Veri".
    QCOMPARE(answers->texts.size(), 3);
    for (int i : {1, 2}) {
        QCOMPARE(answers->texts.at(i).first, QStringLiteral("Ham Veri"));
        QCOMPARE(answers->texts.at(i).second, QString::fromUtf8(window->rowSet().rawText));
    }
}

void TestKeyboard::filtersAndSearch() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    Ui::MainWindow &form = window->form();
    form.searchTextEdit->setText(QStringLiteral("nothing like this"));
    form.readySwitch->setChecked(true);
    // Each key is pressed with the table focused, because the search field keeps the function keys
    // for itself.
    window.table()->setFocus(Qt::OtherFocusReason);
    // F6 empties the search and unchecks readySwitch. Ctrl+J also empties the search, and Ctrl+F
    // moves the focus into the search field and selects its text.
    KeysTestWindow::press(Qt::Key_F6);
    QVERIFY(form.searchTextEdit->text().isEmpty());
    QVERIFY(!form.readySwitch->isChecked());
    form.searchTextEdit->setText(QStringLiteral("ayse"));
    window.table()->setFocus(Qt::OtherFocusReason);
    KeysTestWindow::press(Qt::Key_J, Qt::ControlModifier);
    QVERIFY(form.searchTextEdit->text().isEmpty());
    form.searchTextEdit->setText(QStringLiteral("kaya"));
    window.table()->setFocus(Qt::OtherFocusReason);
    KeysTestWindow::press(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form.searchTextEdit->hasFocus());
    QCOMPARE(form.searchTextEdit->selectedText(), QStringLiteral("kaya"));
}

void TestKeyboard::busyWindowRefusesRowChanges() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    const qsizetype rowCount = window.rows().size();
    const int shown = window.table()->rowCount();
    {
        // The Hold keeps the window's guard busy for as long as it lives. The inner braces end it
        // before the last F3.
        const BusyGuard::Hold waiting(window->busyGuard());
        window.makeCurrent(0, 0);
        window.table()->selectRow(0);
        for (int key : {Qt::Key_F3, Qt::Key_Delete})
            KeysTestWindow::press(key);
        KeysTestWindow::press(Qt::Key_N, Qt::ControlModifier);
        KeysTestWindow::press(Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        KeysTestWindow::press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        QCOMPARE(window.rows().size(), rowCount);
        QCOMPARE(window.table()->rowCount(), shown);
        // Row 0 was selected, so a Delete that got through would have marked it as removed.
        QVERIFY(!window.rowAt(0).removed);
        // Keys that change no row still work.
        KeysTestWindow::press(Qt::Key_C, Qt::ControlModifier);
        // Ctrl+C still copies the selected row 0, with its 13 cells joined by tabs and ending in a
        // newline.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 window.rowAt(0).cells.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    }
    KeysTestWindow::press(Qt::Key_F3);
    // Once the Hold is gone, the same F3 adds a row again.
    QCOMPARE(window.rows().size(), rowCount + 1);
}

// QTEST_MAIN creates the application object that the windows and the clipboard need.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
