// The window's view of its rows: the switches, the filter boxes, "Ara:" and
// "Ele:", the totals row, the labour level and the test lines, driven
// through the real widgets.

#include "conditionwait.h"
#include "desktopfixture.h"
#include "import/statementimport.h"
#include "import/testdata.h"
#include "mainwindow.h"
#include "rows/totals.h"
#include "table/celleditor.h"
#include "table/rowview.h"
#include "ui_mainwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QRandomGenerator64>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTest>

// Qt Test case driving a whole MainWindow. init builds a fresh window with scripted answers and
// imports one batch of test data before each test, and cleanup destroys both. Each test therefore
// starts from the same 15 rows.
class TestRowView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void testLinesOnTheirKeys();
    void testLinesNeverCarryAZeroAmount();
    void plainClickSelectsOneStateCtrlCombines();
    void filterBoxesNarrowTheRows();
    void wordFieldsFilterAfterTheyRest();
    void totalsFollowTheSelection();
    void levelChangeRecomputesTheRows();
    void clearingAsksFirst();
    void brokenRowsNeverCrashTheView();
    void refreshGivesTheKeysToTheTable();

private:
    // Lists the state of each shown row as an int, in shownRows order, for comparison with
    // expected lists.
    QList<int> shownStates() const;
    // Writable access to a row by its index in the row set, so a test can change or break rows
    // before a refresh.
    Row &row(int index) { return window->rowSet().rows[index]; }

    // Made once in initTestCase and kept for every test; the run stops if it is not valid.
    std::unique_ptr<DesktopFixture> fixture;
    // Records each question asked and returns the answers queued in it. It is created before the
    // window in init.
    std::unique_ptr<ScriptedAsk> answers;
    std::unique_ptr<MainWindow> window;
};

void TestRowView::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
}

void TestRowView::init() {
    answers = std::make_unique<ScriptedAsk>();
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->importer().addTestData();
}

void TestRowView::cleanup() {
    // Destroys the window before the answers, the reverse of the order init created them.
    window.reset();
    answers.reset();
}

QList<int> TestRowView::shownStates() const {
    QList<int> states;
    for (int index : window->rowSet().shownRows)
        states.append(int(window->rowSet().rows.at(index).state()));
    return states;
}

void TestRowView::testLinesOnTheirKeys() {
    // init imported one batch; the keys add a second one.
    QTest::keyClick(window->form().tableWidget, Qt::Key_T,
                    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const QList<Row> &rows = window->rowSet().rows;
    QCOMPARE(rows.size(), 30);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("15 adet test verisi eklendi (10 geçerli, 5 geçersiz)"));
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i).date, DesktopFixture::today().toString(Qt::ISODate).toLatin1());
        // i % 15 is the position within its batch: positions 0 to 9 are valid and Ready, 10 to 14
        // invalid. Row 22, for example, is position 7 of the second batch and valid.
        QCOMPARE(rows.at(i).invalid, i % 15 >= 10);
        QCOMPARE(rows.at(i).state() == RowState::Ready, i % 15 < 10);
    }
    QCOMPARE(rows.at(7).vkn, 8426846566);
    QCOMPARE(rows.at(7).senderKindName(), QStringLiteral("İşletme"));
    QCOMPARE(rows.at(0).senderKindName(), QStringLiteral("Şahıs"));
    // Two modifiers are not the key.
    QTest::keyClick(window->form().tableWidget, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rows.size(), 30);
}

void TestRowView::testLinesNeverCarryAZeroAmount() {
    // Captures the last two whitespace-free fields after a double space at the line's end, the two
    // amounts.
    static const QRegularExpression amounts(QStringLiteral("  (\\S+) (\\S+)$"));
    int lines = 0;
    // For 300 seeds, the two amounts on each of the first ten lines must be whole thousands of at
    // least 1000. 300 seeds times 10 lines gives the 3000 counted below.
    for (quint64 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator64 random(seed);
        const QByteArray text = testStatementText(QDate(2024, 3, 15), random);
        const QList<QByteArray> all = text.split('\n');
        // Each text splits into 16 parts, and the first ten are the lines checked here.
        QCOMPARE(all.size(), 16);
        for (int i = 0; i < 10; ++i) {
            const QRegularExpressionMatch match = amounts.match(QString::fromLatin1(all.at(i)));
            QVERIFY(match.hasMatch());
            for (int part : {1, 2}) {
                const double amount = match.captured(part).toDouble();
                QVERIFY2(amount >= 1000 && std::fmod(amount, 1000) == 0,
                         qPrintable(match.captured(part)));
            }
            ++lines;
        }
        // The line after the ten must end with two amounts of 5,00.
        QVERIFY(all.at(10).endsWith("  5,00 5,00"));
    }
    QCOMPARE(lines, 3000);
    // A generator seeded with 1 gives the same text each time, so the start of the first two lines
    // can be pinned exactly. The second line writes the receiver name in another case.
    QRandomGenerator64 random(1);
    const QList<QByteArray> first = testStatementText(QDate(2024, 3, 15), random).split('\n');
    QVERIFY(first.at(0).startsWith(
        "15.03.2024  62601815964 - Gonderen|Ahmet Yilmaz, Alici|DENEME KUYUMCULUK LIMITED "
        "SIRKETI, FAST Para Transferi  "));
    QVERIFY(first.at(1).contains("Alici|deneme kuyumculuk Ltd sti, Gelen Para Transferi  "));
}

void TestRowView::plainClickSelectsOneStateCtrlCombines() {
    // Changes four rows so each takes a state other than Ready; removed, invoiced, with an ETTN
    // and with no names.
    row(0).removed = true;
    row(1).invoice.edit().ettn = "ETTN-1";
    row(2).invoiced = true;
    row(3).names.clear();
    window->view().refresh();
    const int ready = int(RowState::Ready), pending = int(RowState::Pending),
              draft = int(RowState::Draft), invoiced = int(RowState::Invoiced),
              invalid = int(RowState::Invalid), removed = int(RowState::Removed);
    // Of the ten valid rows the removed one is hidden by default, leaving nine in this order.
    QCOMPARE(shownStates(),
             (QList<int>{draft, invoiced, pending, ready, ready, ready, ready, ready, ready}));
    Ui::MainWindow &form = window->form();
    // A plain click on a switch shows only its state, here six ready rows.
    QTest::mouseClick(form.readySwitch, Qt::LeftButton);
    QCOMPARE(shownStates(), QList<int>(6, ready));
    // A plain click on another switch unchecks the first one, leaving only the removed row.
    QTest::mouseClick(form.removedSwitch, Qt::LeftButton);
    QVERIFY(!form.readySwitch->isChecked());
    QCOMPARE(shownStates(), (QList<int>{removed}));
    // Ctrl-click adds a switch, so the removed row and the five invalid rows are shown together.
    QTest::mouseClick(form.filteredSwitch, Qt::LeftButton, Qt::ControlModifier);
    QVERIFY(form.removedSwitch->isChecked() && form.filteredSwitch->isChecked());
    QCOMPARE(shownStates(), (QList<int>{removed, invalid, invalid, invalid, invalid, invalid}));
    // Ctrl with Shift is a plain click.
    QTest::mouseClick(form.pendingSwitch, Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!form.removedSwitch->isChecked() && !form.filteredSwitch->isChecked());
    QCOMPARE(shownStates(), (QList<int>{pending}));
    // Clicking the only checked switch returns to the default view.
    QTest::mouseClick(form.pendingSwitch, Qt::LeftButton);
    QVERIFY(!window->view().switches().any());
    // Back to nine rows, and the table's row count follows shownRows.
    QCOMPARE(window->rowSet().shownRows.size(), 9);
    QCOMPARE(form.tableWidget->rowCount(), 9);
}

void TestRowView::filterBoxesNarrowTheRows() {
    Ui::MainWindow &form = window->form();
    // The status table's first row holds one QComboBox per filterable column. Each box lists its
    // all-values entry first, then the values found.
    const auto box = [&form](int column) {
        return qobject_cast<QComboBox *>(form.statusTable->cellWidget(0, column));
    };
    const auto items = [](const QComboBox *combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    };
    row(0).tckn = row(0).vkn = 0;
    // Clearing both identity numbers changes row 0's fields. refreshCells rebuilds its cells
    // before the refresh, so column 2's box offers both values.
    row(0).refreshCells();
    window->view().refresh();
    QCOMPARE(items(box(0)), (QStringList{"Tümü", "2024-03-15"}));
    QCOMPARE(items(box(1)), (QStringList{"Tümü", "Şahıs", "İşletme"}));
    QCOMPARE(items(box(2)), (QStringList{"Tümü", "Var", "Yok"}));

    // Choosing "Yok" leaves only row 0 shown, and the choice is also written into the status
    // table's item under the box.
    box(2)->setCurrentText(QStringLiteral("Yok"));
    QCOMPARE(form.statusTable->item(0, 2)->text(), QStringLiteral("Yok"));
    QCOMPARE(window->rowSet().shownRows, (QList<int>{0}));
    box(2)->setCurrentIndex(0);
    // Index 0 is the all-values entry, which brings back all ten rows.
    QCOMPARE(window->rowSet().shownRows.size(), 10);

    box(1)->setCurrentText(QStringLiteral("İşletme"));
    QCOMPARE(window->rowSet().shownRows, (QList<int>{7}));
    // A refresh keeps the chosen value while it still occurs.
    window->view().refresh();
    QCOMPARE(box(1)->currentText(), QStringLiteral("İşletme"));
    QCOMPARE(window->rowSet().shownRows, (QList<int>{7}));
    box(1)->setCurrentIndex(0);

    // Column 4's box needs at least one real value after the all-values entry. Every row left must
    // show that value in cell 4.
    QVERIFY(box(4)->count() >= 2);
    const QString carat = box(4)->itemText(1);
    box(4)->setCurrentText(carat);
    QVERIFY(!window->rowSet().shownRows.isEmpty());
    for (int index : window->rowSet().shownRows)
        QCOMPARE(window->rowSet().rows.at(index).cells.at(4), carat);

    // With nothing in the group the boxes and the totals row are empty.
    form.removedSwitch->click();
    // The boxes are emptied and the total in column 3 is blank.
    QCOMPARE(box(4)->count(), 0);
    QCOMPARE(form.statusTable->item(0, 3)->text(), QString());
}

void TestRowView::wordFieldsFilterAfterTheyRest() {
    Ui::MainWindow &form = window->form();
    // Two words separated by a semicolon are expected to show rows 0 and 1 together once the field
    // has rested.
    form.searchTextEdit->setText(QStringLiteral("ahmet; ayşe"));
    // Nothing filters before the field has rested for 100 ms.
    QCOMPARE(window->rowSet().shownRows.size(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(window->rowSet().shownRows, (QList<int>{0, 1}), kConditionWaitMs);
    // The filter field narrows the search result further, to row 0 alone.
    form.filterTextEdit->setText(QStringLiteral("kaya"));
    QTRY_COMPARE_WITH_TIMEOUT(window->rowSet().shownRows, (QList<int>{0}), kConditionWaitMs);
    QCOMPARE(form.tableWidget->rowCount(), 1);
    // The info label gives the shown count against the ten rows in all.
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("statusInfoLabel"))->text(),
             QStringLiteral("Toplam 1 kayıt (10 kayıttan filtrelendi)"));
    form.searchTextEdit->clear();
    form.filterTextEdit->clear();
    // Clearing both fields brings back all ten rows after the same wait.
    QTRY_COMPARE_WITH_TIMEOUT(window->rowSet().shownRows.size(), 10, kConditionWaitMs);
}

void TestRowView::totalsFollowTheSelection() {
    Ui::MainWindow &form = window->form();
    // Formats a sum of row amounts the same way the totals cell does, through turkishAmount.
    const auto sumOf = [this](const QList<int> &indexes) {
        qint64 sum = 0;
        for (int index : indexes)
            sum += window->rowSet().rows.at(index).amount;
        return turkishAmount(sum);
    };
    QTableWidgetItem *total = form.statusTable->item(0, 3);
    // With no selection the total in column 3 is the sum over every shown row.
    QTRY_COMPARE_WITH_TIMEOUT(total->text(), sumOf(window->rowSet().shownRows), kConditionWaitMs);
    const auto rowIndexAt = [&form](int tableRow) {
        // The test reads an item's type() as its row index in the row set, to find which rows the
        // selected table rows stand for.
        return form.tableWidget->item(tableRow, 0)->type();
    };
    form.tableWidget->selectRow(2);
    // Adds table row 4 to the selection without dropping row 2, so two rows are selected.
    form.tableWidget->selectionModel()->select(form.tableWidget->model()->index(4, 0),
                                               QItemSelectionModel::Select |
                                                   QItemSelectionModel::Rows);
    QTRY_COMPARE_WITH_TIMEOUT(total->text(), sumOf({rowIndexAt(2), rowIndexAt(4)}),
                              kConditionWaitMs);
    // A single selected row sums the whole view again.
    form.tableWidget->selectRow(1);
    QTRY_COMPARE_WITH_TIMEOUT(total->text(), sumOf(window->rowSet().shownRows), kConditionWaitMs);
}

// Moving the slider to 5 must store level 5 in the user's settings and raise the sum of column 11
// over all rows. The shown count stays ten.
void TestRowView::levelChangeRecomputesTheRows() {
    const auto laborFees = [this] {
        qint64 sum = 0;
        for (const Row &r : window->rowSet().rows)
            sum += r.columnValue(11);
        return sum;
    };
    const qint64 before = laborFees();
    window->form().levelSlider->setValue(5);
    QTRY_COMPARE_WITH_TIMEOUT(window->user()->labor.level, 5, kConditionWaitMs);
    // On failure, the message prints the sums before and after.
    QVERIFY2(laborFees() > before,
             qPrintable(QStringLiteral("%1 %2").arg(before).arg(laborFees())));
    QCOMPARE(window->rowSet().shownRows.size(), 10);
}

void TestRowView::clearingAsksFirst() {
    // The first clearTable gets No: it returns false and keeps all 15 rows. The second gets Yes
    // and empties the rows, the raw text and the table.
    answers->answers = {QMessageBox::No, QMessageBox::Yes};
    QVERIFY(!window->view().clearTable(false));
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.at(0).title, QStringLiteral("Onay"));
    QCOMPARE(answers->questions.at(0).text,
             QStringLiteral("Tabloyu temizlemek istediğinizden emin misiniz?"));
    QCOMPARE(window->rowSet().rows.size(), 15);
    QVERIFY(window->view().clearTable(false));
    QVERIFY(window->rowSet().rows.isEmpty());
    QVERIFY(window->rowSet().rawText.isEmpty());
    QCOMPARE(window->form().tableWidget->rowCount(), 0);
    // An empty table is cleared without a question.
    QVERIFY(window->view().clearTable(false));
    // No question was added by the third call, so the count stays at two.
    QCOMPARE(answers->questions.size(), 2);
}

void TestRowView::brokenRowsNeverCrashTheView() {
    // Empties row 0's lines and cells, points row 1 at a line index past its lines, and gives row
    // 2 a carat id of 100. The view must still show all ten rows, produce a total and survive a
    // level change with all 15 rows kept.
    row(0).lines.lines.clear();
    row(0).cells.clear();
    row(1).selectedLine = 99;
    row(2).lines.lines.first().caratId = 100;
    row(2).refreshCells();
    window->view().refresh();
    QCOMPARE(window->rowSet().shownRows.size(), 10);
    QCOMPARE(window->form().tableWidget->item(0, 0), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!window->form().statusTable->item(0, 3)->text().isEmpty(),
                             kConditionWaitMs);
    window->form().levelSlider->setValue(1);
    QTRY_COMPARE_WITH_TIMEOUT(window->user()->labor.level, 1, kConditionWaitMs);
    QCOMPARE(window->rowSet().rows.size(), 15);
}

void TestRowView::refreshGivesTheKeysToTheTable() {
    // An editor had the keys; the refresh leaves no current cell to edit.
    window->cellEditing().editState = 1;
    window->view().refresh();
    // The refresh resets editState to 0 and leaves no current row.
    QCOMPARE(window->cellEditing().editState, 0);
    QCOMPARE(window->form().tableWidget->currentRow(), -1);
}

QTEST_MAIN(TestRowView)
#include "tst_rowview.moc"
