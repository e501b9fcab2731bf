// In-cell editing driven by real key events: a hand-made row from F3 to
// Enter, amount entry, the steps of the spin boxes, carat changes, rows the
// integrator holds, rows without lines and the identity menu.

#include "common/busyguard.h"
#include "conditionwait.h"
#include "config/usersettings.h"
#include "keystestwindow.h"
#include "table/cellwidgets.h"
#include "table/rowview.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QMenu>
#include <QStatusBar>

namespace {

// Two customers under one name, one under another.
constexpr qint64 firstAyse = 12345678950;
constexpr qint64 secondAyse = 23456789138;
constexpr qint64 onlyMehmet = 10000000146;

// Saves secondAyse before firstAyse, so the identity menu that later lists firstAyse first is not
// showing the save order; the name is shared, so one completer entry stands for two identity
// numbers.
void saveCustomers(MainWindow &window) {
    for (const auto &[ident, name] :
         {std::pair{secondAyse, "AYSE KAYA"}, std::pair{firstAyse, "AYSE KAYA"},
          std::pair{onlyMehmet, "MEHMET DEMIR"}}) {
        Customer customer;
        customer.ident = ident;
        customer.name = QString::fromLatin1(name);
        // A failing QVERIFY here only returns from this helper; the failure is recorded, but the
        // calling test goes on running.
        QVERIFY(window.user()->saveCustomer(customer, true));
    }
    // The completer is rebuilt only after all three saves, so the sender editors opened later can
    // offer the new names.
    window.updateCustomerCompleter();
}

// Returns the one visible QMenu under the table, and nullptr when none or more than one is
// showing, so a check on the result also fails if a second menu has opened.
QMenu *visibleMenu(QWidget *table) {
    QMenu *found = nullptr;
    for (QMenu *menu : table->findChildren<QMenu *>()) {
        if (menu->isVisible()) {
            if (found)
                return nullptr;
            found = menu;
        }
    }
    return found;
}

} // namespace

// Each test builds its own KeysTestWindow, so no row or edit state carries over; only the fixture
// made in initTestCase is shared by every test.
class TestCellEditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void handMadeRowFromF3ToEnter();
    void amountEntry_data();
    void amountEntry();
    void quantityStepsToNeighbouringSplits();
    void caratChange();
    void onlyTheCurrentCellHasAnEditor();
    void heldRowsAreReadOnly_data();
    void heldRowsAreReadOnly();
    void rowWithoutLinesRefusesQuietly();
    void escapeInTheTextEditor();
    void emptyTextChangesNothing();
    void senderWithTwoIdentities();
    void tabContinuesTheEdit();
    void typedSenderIsShownNormalised();
    void unnormalisedSenderAsksForTheIdentity();
    void busyWindowKeepsTheRow();

private:
    // Created once in initTestCase and kept for the whole run; every later test assumes it
    // reported itself valid.
    std::unique_ptr<DesktopFixture> fixture;
};

void TestCellEditor::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
}

void TestCellEditor::handMadeRowFromF3ToEnter() {
    const ScriptedAsk answers;
    KeysTestWindow window;
    QVERIFY(window.isReady());
    saveCustomers(*window);
    // Search text is set beforehand so the test can show that F3 clears it while adding the row.
    window->form().searchTextEdit->setText(QStringLiteral("x"));
    window.table()->setFocus(Qt::OtherFocusReason);
    KeysTestWindow::press(Qt::Key_F3);
    QVERIFY(window->form().searchTextEdit->text().isEmpty());
    QCOMPARE(window.rows().size(), 1);
    QCOMPARE(window.table()->currentRow(), 0);
    QCOMPARE(window.table()->currentColumn(), 1);
    // In these tests editState is 2 while a line editor is open, 1 while a cell widget's spin box
    // holds the keys, and 0 once the edit has been stored.
    QCOMPARE(window.editState(), 2);
    auto *editor = qobject_cast<QLineEdit *>(window.table()->openEditor());
    QVERIFY(editor);
    QVERIFY(editor->hasFocus());

    // The completer matches whatever the letters and case.
    QTest::keyClicks(editor, QStringLiteral("ay"));
    // There is no Qt key code for this letter, so it is sent as text with Key_unknown; together
    // with "ay" the editor then holds "ayş".
    QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QStringLiteral("ş"), Qt::NoModifier);
    QCompleter *completer = editor->completer();
    QVERIFY(completer);
    QTRY_VERIFY_WITH_TIMEOUT(completer->popup()->isVisible(), kConditionWaitMs);
    // Both Ayse customers share one name, so the completer offers one entry, not two.
    QCOMPARE(completer->completionCount(), 1);
    QCOMPARE(completer->currentCompletion(), QStringLiteral("AYSE KAYA"));
    // Down selects the single entry and Return accepts it into the editor.
    QTest::keyClick(completer->popup(), Qt::Key_Down);
    QTest::keyClick(completer->popup(), Qt::Key_Return);
    QCOMPARE(editor->text(), QStringLiteral("AYSE KAYA"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Polled for up to kConditionWaitMs rather than checked once, because the editor need not
    // close during the key press itself.
    QTRY_VERIFY_WITH_TIMEOUT(!window.table()->openEditor(), kConditionWaitMs);
    QCOMPARE(window.rows().at(0).names.value(0), QByteArray("AYSE KAYA"));

    // On to the identity: two numbers saved under the name, so the menu.
    window.takeKeys();
    KeysTestWindow::press(Qt::Key_Right);
    QCOMPARE(window.table()->currentColumn(), 2);
    QMenu *menu = visibleMenu(window.table());
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QString::number(firstAyse));
    QCOMPARE(menu->actions().at(1)->text(), QString::number(secondAyse));
    const QRect cell = window.table()->visualItemRect(window.table()->item(0, 2));
    // The menu opens at the bottom-left corner of the identity cell, mapped from viewport to
    // global coordinates.
    QCOMPARE(menu->pos(), window.table()->viewport()->mapToGlobal(cell.bottomLeft()));
    // The first Down highlights the first entry and the second Down the next one, so Return picks
    // secondAyse.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(window.rows().at(0).tckn, secondAyse);
    QCOMPARE(qobject_cast<LineEdit *>(window.cellWidget(0, 2))->text(),
             QString::number(secondAyse));

    // Still editing along the row: Right gives the amount's spin box the keys.
    window.takeKeys();
    KeysTestWindow::press(Qt::Key_Right);
    QCOMPARE(window.table()->currentColumn(), 3);
    QCOMPARE(window.editState(), 1);
    auto *amount = qobject_cast<RealSpinBox *>(window.cellWidget(0, 3));
    QVERIFY(amount);
    QVERIFY(amount->hasFocus());
    // Typed as dot for thousands and comma for decimals; the amount is stored in hundredths, so
    // "1.234,56" becomes 123456.
    QTest::keyClicks(amount, QStringLiteral("1.234,56"));
    KeysTestWindow::press(Qt::Key_Return);
    QCOMPARE(window.rows().at(0).amount, 123456);
    QCOMPARE(window.editState(), 0);
    QVERIFY(window.table()->hasFocus());
    // The whole row follows: the lines are the new amount's.
    const Row &row = window.rows().at(0);
    QVERIFY(row.selected());
    QCOMPARE(row.selected()->paid, 123456);
    // Columns 4 to 12 are checked only where no cell widget sits over the item, since a widget
    // rather than the item shows the current cell.
    for (int c = 4; c < 13; ++c) {
        if (!window.cellWidget(0, c))
            QCOMPARE(window.table()->item(0, c)->text(), row.cells.at(c));
    }
}

// The stored amount is in hundredths: "12,3" becomes 1230 and "2500" with no comma becomes 250000.
void TestCellEditor::amountEntry_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("stored");
    // The test lines' invalid rows pay 5,00.
    QTest::newRow("8,70") << "8,70" << qint64(870);
    QTest::newRow("12,3") << "12,3" << qint64(1230);
    QTest::newRow("1.234,56") << "1.234,56" << qint64(123456);
    QTest::newRow("2500") << "2500" << qint64(250000);
    // 0,29 is less than the 5,00 the row already had, so the entry is refused and the stored
    // amount stays 500.
    QTest::newRow("0,29 is below what the row had") << "0,29" << qint64(500);
}

void TestCellEditor::amountEntry() {
    QFETCH(QString, typed);
    QFETCH(qint64, stored);
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window->importer().addTestData();
    QTest::mouseClick(window->form().filteredSwitch, Qt::LeftButton);
    QVERIFY(window.table()->rowCount() > 0);
    QCOMPARE(window.rowAt(0).amount, 500);
    // Return on the amount cell gives its editor the keys, which is why the typed text goes to
    // whatever widget has focus.
    window.makeCurrent(0, 3);
    KeysTestWindow::press(Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), typed);
    KeysTestWindow::press(Qt::Key_Return);
    QCOMPARE(window.rowAt(0).amount, stored);
    // Column 4 must already show the row's new text, so a changed amount refreshes the rest of the
    // row's cells at once.
    QCOMPARE(window.table()->item(0, 4)->text(), window.rowAt(0).cells.at(4));
}

void TestCellEditor::quantityStepsToNeighbouringSplits() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    int tableRow = -1;
    // The loop stops at the first row with more than two lines, since its condition also requires
    // tableRow to be unset.
    for (int r = 0; r < window.table()->rowCount() && tableRow < 0; ++r) {
        if (window.rowAt(r).lines.lines.size() > 2)
            tableRow = r;
    }
    QVERIFY(tableRow >= 0);
    Row &row = window.rowAt(tableRow);
    window.makeCurrent(tableRow, 5);
    KeysTestWindow::press(Qt::Key_Return);
    auto *spin = qobject_cast<RealSpinBox *>(window.cellWidget(tableRow, 5));
    QVERIFY(spin && spin->hasFocus());
    // The line and its quantity are kept so the checks can show that two steps up followed by two
    // steps down return to the same quantity.
    const int before = row.selectedLine;
    const qint64 quantity = row.selected()->quantity;
    KeysTestWindow::press(Qt::Key_Up);
    KeysTestWindow::press(Qt::Key_Up);
    QVERIFY(row.selected()->quantity >= quantity);
    // Stepping the quantity moves between lines of the same carat, never to a line of another
    // carat.
    QCOMPARE(row.selected()->caratId, row.lines.lines.at(before).caratId);
    // The spin box and the row's other cells show the chosen line.
    QCOMPARE(spin->text(), row.cells.at(5));
    QCOMPARE(window.table()->item(tableRow, 8)->text(), row.cells.at(8));
    KeysTestWindow::press(Qt::Key_Down);
    KeysTestWindow::press(Qt::Key_Down);
    QCOMPARE(row.selected()->quantity, quantity);
    // The amount never changed by a step of another column.
    QCOMPARE(row.selected()->paid, row.amount);
}

void TestCellEditor::caratChange() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    int tableRow = -1;
    for (int r = 0; r < window.table()->rowCount() && tableRow < 0; ++r) {
        // A row needs at least two carat names so that a position other than the current one
        // exists to choose.
        if (window.rowAt(r).caratNames().size() > 1)
            tableRow = r;
    }
    QVERIFY(tableRow >= 0);
    Row &row = window.rowAt(tableRow);
    window.makeCurrent(tableRow, 4);
    auto *combo = qobject_cast<ComboBox *>(window.cellWidget(tableRow, 4));
    QVERIFY(combo);
    QCOMPARE(combo->count(), row.caratNames().size());
    QCOMPARE(combo->currentIndex(), row.selectedCaratPosition());
    const int before = row.selectedCaratPosition();
    KeysTestWindow::press(Qt::Key_Space);
    QVERIFY(combo->view()->isVisible());
    // The target always differs from the current position: 0 goes to 1, and any other position
    // goes to 0.
    const int target = before == 0 ? 1 : 0;
    combo->view()->setCurrentIndex(combo->model()->index(target, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    // Events are processed so the popup's choice reaches the combo box and the row before the
    // checks.
    QCoreApplication::processEvents();
    QCOMPARE(row.selectedCaratPosition(), target);
    QCOMPARE(combo->currentIndex(), target);
    QCOMPARE(window.table()->item(tableRow, 5)->text(), row.cells.at(5));
    // Choosing a carat ends the edit at once; no Return on the cell is needed.
    QCOMPARE(window.editState(), 0);
}

void TestCellEditor::onlyTheCurrentCellHasAnEditor() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    QTableWidget *table = window.table();
    window.makeCurrent(1, 5);
    // Only the current cell gets a widget; the nested loop checks every other cell of the table
    // has none.
    QVERIFY(window.cellWidget(1, 5));
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c)
            QCOMPARE(window.cellWidget(r, c) != nullptr, r == 1 && c == 5);
    }
    // Two rows selected: no editor, no text editor.
    QTest::keyClick(table, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 2);
    for (int c = 0; c < table->columnCount(); ++c) {
        QVERIFY(!window.cellWidget(1, c));
        QVERIFY(!window.cellWidget(2, c));
    }
    // A date edit started directly on a multi-row selection opens no editor and leaves the edit
    // state at 0.
    window->cellEditing().startCellEdit(table->item(2, 0), QStringLiteral("2024-03-01"));
    QVERIFY(!window.table()->openEditor());
    QCOMPARE(window.editState(), 0);
}

void TestCellEditor::heldRowsAreReadOnly_data() {
    QTest::addColumn<bool>("invoiced");
    QTest::newRow("draft") << false;
    QTest::newRow("invoice") << true;
}

void TestCellEditor::heldRowsAreReadOnly() {
    QFETCH(bool, invoiced);
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    Row &row = window.rowAt(0);
    // Both data rows set an ettn, and both expect the same read-only behaviour whether or not the
    // row is invoiced.
    row.invoice.edit().ettn = "9F3C2A10-0000-4000-8000-000000000001";
    row.invoiced = invoiced;
    // A full copy is taken so the cells, amount, selected line and date can be compared after
    // every attempt.
    const Row before = row;
    // For each listed column the cell shows a read-only LineEdit with the row's text instead of an
    // editing widget.
    for (int c : {0, 1, 2, 3, 4, 5, 11}) {
        window.makeCurrent(0, c);
        auto *edit = qobject_cast<LineEdit *>(window.cellWidget(0, c));
        QVERIFY2(edit, qPrintable(QString::number(c)));
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->text(), row.cells.at(c));
        // Keys that would open an editor, step a spin box, open a list or type a digit must all
        // leave the row as it was.
        for (int key : {Qt::Key_Return, Qt::Key_Up, Qt::Key_Down, Qt::Key_Space, Qt::Key_8})
            KeysTestWindow::press(key);
        window.makeCurrent(0, c);
        QTest::mouseDClick(window.cellWidget(0, c), Qt::LeftButton);
        QVERIFY(!window.table()->openEditor());
        // A double-click must not start a text edit either, so the edit state is never 2.
        QCOMPARE(window.editState() == 2, false);
    }
    QCOMPARE(row.cells, before.cells);
    QCOMPARE(row.amount, before.amount);
    QCOMPARE(row.selectedLine, before.selectedLine);
    // A hand-made value that reaches it anyway is refused too.
    window.makeCurrent(0, 0);
    window->cellEditing().startCellEdit(window.table()->item(0, 0), QStringLiteral("2024-01-02"));
    QVERIFY(!window.table()->openEditor());
    QCOMPARE(row.date, before.date);
}

void TestCellEditor::rowWithoutLinesRefusesQuietly() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    Row &row = window.rowAt(0);
    // The lines are cleared and the cells refreshed so that every line-dependent column below is
    // built from an empty list.
    row.lines.lines.clear();
    row.refreshCells();
    for (int c : {4, 5, 6, 8, 11, 12}) {
        window.makeCurrent(0, c);
        KeysTestWindow::press(Qt::Key_Return);
        for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_Space})
            KeysTestWindow::press(key);
        // Escape closes whatever the keys may have opened before the next column is tried, and the
        // lines must still be empty after each column.
        KeysTestWindow::press(Qt::Key_Escape);
        QVERIFY(row.lines.lines.isEmpty());
    }
    window.makeCurrent(0, 4);
    auto *combo = qobject_cast<ComboBox *>(window.cellWidget(0, 4));
    QVERIFY(combo);
    // With no lines the carat box is empty and selects nothing, so its index is -1.
    QCOMPARE(combo->count(), 0);
    QCOMPARE(combo->currentIndex(), -1);
}

void TestCellEditor::escapeInTheTextEditor() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    const QByteArray date = window.rowAt(1).date;
    window.makeCurrent(1, 0);
    KeysTestWindow::press(Qt::Key_Return);
    QCOMPARE(window.editState(), 2);
    auto *editor = qobject_cast<QLineEdit *>(window.table()->openEditor());
    QVERIFY(editor);
    // Selecting all first makes the typed date replace the old text instead of adding to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("01.02.2024"));
    KeysTestWindow::press(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!window.table()->openEditor(), kConditionWaitMs);
    QCOMPARE(window.rowAt(1).date, date);
    QCOMPARE(window.editState(), 0);
    QVERIFY(qobject_cast<LineEdit *>(window.cellWidget(1, 0)));

    // Enter stores what was typed, in the row's own form.
    KeysTestWindow::press(Qt::Key_Return);
    editor = qobject_cast<QLineEdit *>(window.table()->openEditor());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("01.02.2024"));
    KeysTestWindow::press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!window.table()->openEditor(), kConditionWaitMs);
    // Typed as day, month, year, "01.02.2024" is stored as "2024-02-01".
    QCOMPARE(window.rowAt(1).date, QByteArray("2024-02-01"));
    QCOMPARE(qobject_cast<LineEdit *>(window.cellWidget(1, 0))->text(),
             QStringLiteral("2024-02-01"));
    QCOMPARE(window.editState(), 0);
}

void TestCellEditor::emptyTextChangesNothing() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    const Row before = window.rowAt(0);
    window.makeCurrent(0, 2);
    KeysTestWindow::press(Qt::Key_Return);
    auto *editor = qobject_cast<QLineEdit *>(window.table()->openEditor());
    QVERIFY(editor);
    // Clearing the identity editor and pressing Enter must leave the cells and both identity
    // numbers untouched.
    editor->clear();
    KeysTestWindow::press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!window.table()->openEditor(), kConditionWaitMs);
    QCOMPARE(window.rowAt(0).cells, before.cells);
    QCOMPARE(window.rowAt(0).tckn, before.tckn);
    QCOMPARE(window.rowAt(0).vkn, before.vkn);
}

void TestCellEditor::senderWithTwoIdentities() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    saveCustomers(*window);
    window.importStatement();
    Row &row = window.rowAt(0);
    // As the line printed it; the book does not hold it.
    const qint64 printed = 34567891238;
    row.tckn = printed;
    // With vkn cleared, the checks below expect row.id() to equal the printed tckn.
    row.vkn = 0;
    // A sender offered with a second candidate: the editable combo box.
    const auto offerTwoSenders = [&window, &row] {
        row.names = {"AYSE KAYA", "MEHMET DEMIR"};
        row.nameScores = {0, 0};
        row.refreshCells();
        window.makeCurrent(0, 0);
        window.makeCurrent(0, 1);
        return qobject_cast<ComboBox *>(window.cellWidget(0, 1));
    };
    // The printed number stays whatever the book holds under the chosen name.
    for (const QString &name : {QStringLiteral("AYSE KAYA"), QStringLiteral("MEHMET DEMIR")}) {
        ComboBox *combo = offerTwoSenders();
        QVERIFY(combo);
        // activated is emitted directly, the same signal a choice from the popup gives, so no
        // popup has to be opened here.
        emit combo->activated(combo->findText(name));
        QTRY_COMPARE_WITH_TIMEOUT(window.table()->currentColumn(), 2, kConditionWaitMs);
        QCOMPARE(row.names.value(0), name.toLatin1());
        QCOMPARE(row.id(), printed);
        // Because the row already has a number, choosing a name opens no identity menu for either
        // name.
        QVERIFY(!window->cellEditing().openIdentityMenu());
    }

    // Without a number, the book completes it.
    row.tckn = row.vkn = 0;
    auto *combo = offerTwoSenders();
    QVERIFY(combo);
    QVERIFY(combo->isEditable());
    // Space opens the editable combo box's list, and the first entry, "AYSE KAYA", is chosen from
    // it.
    KeysTestWindow::press(Qt::Key_Space);
    QVERIFY(combo->view()->isVisible());
    combo->view()->setCurrentIndex(combo->model()->index(0, 0));
    QTest::keyClick(combo->view(), Qt::Key_Return);
    // One turn later the identity cell is current and the menu is open.
    QTRY_COMPARE_WITH_TIMEOUT(window.table()->currentColumn(), 2, kConditionWaitMs);
    // The number stays 0 until a choice is made, because two numbers are saved under that name.
    QCOMPARE(row.id(), 0);
    QMenu *menu = visibleMenu(window.table());
    QVERIFY(menu);
    // openIdentityMenu returns the menu that is already on screen.
    QCOMPARE(window->cellEditing().openIdentityMenu(), menu);
    // Rebuilding the cell while the menu is open opens no second menu.
    window->cellEditing().updateCurrentCell(window.table()->item(0, 2));
    QCOMPARE(visibleMenu(window.table()), menu);
    QCOMPARE(window.table()->findChildren<QMenu *>().size(), 1);
    // One Down highlights the first entry, firstAyse, and Return takes it.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(row.tckn, firstAyse);

    // A name under one number fills it in.
    row.tckn = row.vkn = 0;
    combo = offerTwoSenders();
    QVERIFY(combo);
    const int mehmet = combo->findText(QStringLiteral("MEHMET DEMIR"));
    QVERIFY(mehmet >= 0);
    emit combo->activated(mehmet);
    // Only onlyMehmet is saved under this name, so it is filled in without a menu.
    QTRY_COMPARE_WITH_TIMEOUT(row.tckn, onlyMehmet, kConditionWaitMs);
    QCOMPARE(window.table()->currentColumn(), 2);
    QVERIFY(!window->cellEditing().openIdentityMenu());
    // The sender's box went with its cell; the table kept the keys.
    QVERIFY(window.table()->hasFocus());
}

void TestCellEditor::tabContinuesTheEdit() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    // The shortcut must leave the table with at least one row, which the next check requires.
    KeysTestWindow::press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    TableWidget *table = window.table();
    QVERIFY(table->rowCount() > 0);
    // Clicking the centre of cell (0, 0) makes it current before Return opens its editor.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualItemRect(table->item(0, 0)).center());
    QCOMPARE(table->currentColumn(), 0);
    KeysTestWindow::press(Qt::Key_Return);
    QCOMPARE(window.editState(), 2);

    // Tab out of the date: the sender is edited next, and has the keys.
    KeysTestWindow::press(Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(table->currentColumn(), 1);
    QCOMPARE(window.editState(), 2);
    auto *editor = qobject_cast<QLineEdit *>(table->openEditor());
    QVERIFY(editor);
    QCOMPARE(QApplication::focusWidget(), editor);
    editor->selectAll();
    // A name no saved customer starts with: no completer list opens.
    typeText(editor, QStringLiteral("zehra ünal"));

    // And out of the sender on to the identity number.
    KeysTestWindow::press(Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), 2);
    QCOMPARE(window.editState(), 2);
    QVERIFY(table->openEditor());
    QCOMPARE(QApplication::focusWidget(), table->openEditor());
    // Tab stores the typed sender normalised: "zehra ünal" becomes "ZEHRA UNAL", upper-cased and
    // with ü as U.
    QCOMPARE(window.rowAt(0).names.value(0), QByteArray("ZEHRA UNAL"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("ZEHRA UNAL"));

    // The keys stay the window's: Escape leaves the cell, F3 adds a row.
    KeysTestWindow::press(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!table->openEditor(), kConditionWaitMs);
    QCOMPARE(window.editState(), 0);
    QVERIFY(table->hasFocus());
    // F3 still adds a row after the edit, so the window handles the keys again once the editor has
    // closed.
    const qsizetype rows = window.rows().size();
    KeysTestWindow::press(Qt::Key_F3);
    QCOMPARE(window.rows().size(), rows + 1);
}

void TestCellEditor::typedSenderIsShownNormalised() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    window.makeCurrent(0, 1);
    // A sender with two or more names and tokens is shown as an editable combo box, opened by a
    // double-click; otherwise Return opens a line editor.
    if (window.rowAt(0).names.size() + window.rowAt(0).tokens.size() >= 2) {
        // A sender with a list: its text is typed in the editable combo box.
        QTest::mouseDClick(window.cellWidget(0, 1), Qt::LeftButton);
    } else {
        KeysTestWindow::press(Qt::Key_Return);
    }
    auto *editor = qobject_cast<QLineEdit *>(window.table()->openEditor());
    QVERIFY(editor);
    editor->selectAll();
    // Leading spaces are dropped, letters are upper-cased and ş becomes S, so "  ayşe demir" is
    // stored as "AYSE DEMIR".
    typeText(editor, QStringLiteral("  ayşe demir"));
    KeysTestWindow::press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!window.table()->openEditor(), kConditionWaitMs);
    QCOMPARE(window.rowAt(0).names.value(0), QByteArray("AYSE DEMIR"));
    // At once, not at the next refresh.
    QCOMPARE(window.table()->item(0, 1)->text(), QStringLiteral("AYSE DEMIR"));
    QVERIFY(window.table()->hasFocus());
}

void TestCellEditor::unnormalisedSenderAsksForTheIdentity() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    saveCustomers(*window);
    window.importStatement();
    Row &row = window.rowAt(0);
    // As a statement or a customer's row may write it.
    row.names = {QByteArray("Ayşe Kaya")};
    row.nameScores = {0};
    row.tokens.clear();
    row.tckn = row.vkn = 0;
    row.refreshCells();
    window.makeCurrent(0, 1);
    KeysTestWindow::press(Qt::Key_Right);
    QCOMPARE(window.table()->currentColumn(), 2);
    QVERIFY(visibleMenu(window.table()));
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Lütfen listeden kimlik no seçiniz"));
}

void TestCellEditor::busyWindowKeepsTheRow() {
    KeysTestWindow window;
    QVERIFY(window.isReady());
    window.importStatement();
    Row &row = window.rowAt(0);
    const Row before = row;
    // Return on column 5 opens the quantity spin box before the window is made busy.
    window.makeCurrent(0, 5);
    KeysTestWindow::press(Qt::Key_Return);
    auto *spin = qobject_cast<RealSpinBox *>(window.cellWidget(0, 5));
    QVERIFY(spin);
    {
        // The Hold keeps the window busy only within this block, so both Up presses arrive while
        // it is held, and it is released before the checks.
        const BusyGuard::Hold waiting(window->busyGuard());
        KeysTestWindow::press(Qt::Key_Up);
        KeysTestWindow::press(Qt::Key_Up);
    }
    // While the window was busy the steps changed neither the selected line nor the text of the
    // spin box.
    QCOMPARE(row.selectedLine, before.selectedLine);
    QCOMPARE(spin->text(), row.cells.at(5));
}

// QTEST_MAIN creates the application object and runs each private slot of TestCellEditor in order.
QTEST_MAIN(TestCellEditor)
#include "tst_celleditor.moc"
