// The transaction table's cells: sort keys and order, the editors placed in
// a cell, the step rule, the delegate and the tinted tool button.

#include "common/monospacefont.h"
#include "common/toolbutton.h"
#include "conditionwait.h"
#include "config/columndef.h"
#include "table/cellwidgets.h"
#include "table/tableitem.h"
#include "table/tablewidget.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

// Qt Test case for the table's cell types. QTEST_MAIN at the end runs each slot as a test. A slot
// ending in _data supplies the rows for the slot of the same name without the suffix.
class TestCellWidgets : public QObject {
    Q_OBJECT
private slots:
    void sortKeys_data();
    void sortKeys();
    void sortOrder_data();
    void sortOrder();
    void stepRule_data();
    void stepRule();
    void stepEmitsStepEventOnly();
    void stepKeepsCallersBlocking();
    void intSpinBoxKeepsItsRange();
    void editorsAreReplacedOrReused();
    void itemTakesItsColumnsLook();
    void leavingAnEditorCommits();
    void commitWithoutEditorDoesNothing();
    void cutTextHasItsTooltip_data();
    void cutTextHasItsTooltip();
    void toolButtonIconFollowsPalette();

private:
    // Builds the column definition the items under test are given: always right-aligned. The kind
    // and the monospace flag are chosen per test, and kind defaults to 5.
    ColumnDef column(int kind = 5, bool monospace = false) const;
};

ColumnDef TestCellWidgets::column(int kind, bool monospace) const {
    ColumnDef c;
    c.title = QStringLiteral("Tutar");
    c.alignment = Qt::AlignRight;
    c.kind = kind;
    c.monospace = monospace;
    return c;
}

// Each row gives a cell text, the numeric sort value updateSortKey must return and the byte key it
// must store. "1.234,56" uses a dot for thousands and a comma for decimals, giving 1234.56 and key
// "1234.56". Text that is not a number keeps value 0 and its own bytes as key. "22 Ayar" takes 22
// from its leading number while the key keeps the whole text.
void TestCellWidgets::sortKeys_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("Turkish number") << "1.234,56" << 1234.56 << QByteArray("1234.56");
    QTest::newRow("empty") << "" << 0.0 << QByteArray();
    QTest::newRow("text") << "ALTIN" << 0.0 << QByteArray("ALTIN");
    QTest::newRow("negative") << "-5,5" << -5.5 << QByteArray("-5.5");
    QTest::newRow("leading number") << "22 Ayar" << 22.0 << QByteArray("22 Ayar");
    // These two names are expected to get value 0 with the name itself as key, so their first
    // letters are never read as special floating-point values.
    QTest::newRow("name that reads as infinity") << "INFAZ" << 0.0 << QByteArray("INFAZ");
    QTest::newRow("name that reads as not a number") << "NANE" << 0.0 << QByteArray("NANE");
}

void TestCellWidgets::sortKeys() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(QByteArray, key);
    TableItem item(0, column());
    // updateSortKey both returns the value and stores it, so the three checks cover the return
    // value and both stored fields.
    QCOMPARE(item.updateSortKey(text), value);
    QCOMPARE(item.sortValue, value);
    QCOMPARE(item.sortKey, key);
}

// In each row the first text must sort strictly before the second. The test checks both
// directions, so two items that compare equal fail.
void TestCellWidgets::sortOrder_data() {
    QTest::addColumn<QString>("smaller");
    QTest::addColumn<QString>("larger");
    QTest::newRow("texts by bytes") << "A"
                                    << "B";
    QTest::newRow("numbers by value") << "9,50"
                                      << "10,00";
    QTest::newRow("a prefix first") << "AYSE"
                                    << "AYSE KAYA";
    // sortKeys shows "NANE" gets value 0 as text, so this row expects a text key before a positive
    // number.
    QTest::newRow("texts before positive numbers") << "NANE"
                                                   << "1,00";
}

void TestCellWidgets::sortOrder() {
    QFETCH(QString, smaller);
    QFETCH(QString, larger);
    TableItem a(0, column());
    TableItem b(1, column());
    // Only setText is called here, so the comparison below rests on what setText stores for
    // sorting.
    a.setText(smaller);
    b.setText(larger);
    QVERIFY(a < b);
    QVERIFY(!(b < a));
}

// Each pair gives a value and the step realSpinStep must choose. The pairs sit on both sides of
// each band edge: below 50 the step is 1, from 50 it is 5, from 100 it is 10, from 500 it is 50
// and from 1000 it is 100. At 60000 it is 5000.
void TestCellWidgets::stepRule_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    const QList<QPair<double, double>> cases = {{0, 1},      {49.99, 1},   {50, 5},   {99, 5},
                                                {100, 10},   {499, 10},    {500, 50}, {999, 50},
                                                {1000, 100}, {60000, 5000}};
    // "%g" names each row by its value, for example "49.99" or "60000".
    for (const auto &[value, step] : cases)
        QTest::addRow("%g", value) << value << step;
}

void TestCellWidgets::stepRule() {
    QFETCH(double, value);
    QFETCH(double, step);
    QCOMPARE(realSpinStep(value), step);
    TableItem item(0, column());
    QObject filter;
    // The spin box that setRealSpinBox builds for the value must carry the same single step. The
    // plain QObject is only the filter argument and outlives the box's use here.
    QCOMPARE(item.setRealSpinBox(&filter, value, true)->singleStep(), step);
}

void TestCellWidgets::stepEmitsStepEventOnly() {
    QObject filter;
    TableItem item(0, column());
    RealSpinBox *spin = item.setRealSpinBox(&filter, 120, true);
    QSignalSpy steps(spin, &RealSpinBox::stepEvent);
    QSignalSpy values(spin, &QDoubleSpinBox::valueChanged);
    // stepBy must emit stepEvent with the step count and must not emit valueChanged. At 120 the
    // step is 10, so one step up gives 130.
    spin->stepBy(1);
    QCOMPARE(steps.size(), 1);
    QCOMPARE(steps.at(0).at(0).toInt(), 1);
    QCOMPARE(values.size(), 0);
    QCOMPARE(spin->value(), 130.0);
    // The step follows the value it starts from.
    spin->setValue(5000);
    // At 5000 one step down lands on 4500, a step of 500, where the step from 130 was 10.
    spin->stepBy(-1);
    QCOMPARE(spin->value(), 4500.0);
}

void TestCellWidgets::stepKeepsCallersBlocking() {
    QObject filter;
    TableItem item(0, column());
    IntSpinBox *spin = item.setIntSpinBox(&filter, 5);
    spin->blockSignals(true);
    // The caller blocked signals before stepping, and they must still be blocked afterwards. The
    // value still moves from 5 to 6.
    spin->stepBy(1);
    QVERIFY(spin->signalsBlocked());
    QCOMPARE(spin->value(), 6);
}

void TestCellWidgets::intSpinBoxKeepsItsRange() {
    QObject filter;
    TableItem item(0, column(3));
    // Column kind 3 gives an integer box that caps at 99. The widget shows 99, while the item
    // keeps 150 as its sort value and an empty text.
    IntSpinBox *spin = item.setIntSpinBox(&filter, 150);
    QCOMPARE(spin->value(), 99);
    QCOMPARE(item.sortValue, 150.0);
    QCOMPARE(item.text(), QString());
}

// A cell holding a spin box gets a new combo box from setComboBox. A second call on the same item
// returns that same combo, refilled.
void TestCellWidgets::editorsAreReplacedOrReused() {
    QObject filter;
    TableWidget table;
    table.setRowCount(1);
    table.setColumnCount(1);
    auto *item = new TableItem(0, column(2));
    table.setItem(0, 0, item);
    table.setCellWidget(0, 0, item->setRealSpinBox(&filter, 10, true));

    // Index 1 selects "14 Ayar", which becomes the item's sort key.
    ComboBox *combo = item->setComboBox(&filter, QStringList{"22 Ayar", "14 Ayar"}, 1, false);
    QVERIFY(combo != static_cast<QWidget *>(table.cellWidget(0, 0)));
    table.setCellWidget(0, 0, combo);
    QCOMPARE(item->sortKey, QByteArray("14 Ayar"));
    // The QByteArrayList overload must reuse the existing combo, replace both items and select
    // index 0. With false as the last argument the combo stays non-editable.
    QCOMPARE(item->setComboBox(&filter, QByteArrayList{"Has", "Çeyrek"}, 0, false), combo);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentText(), QStringLiteral("Has"));
    QVERIFY(!combo->isEditable());
    // An index outside the list chooses nothing instead of failing.
    item->setComboBox(&filter, QStringList{"Has"}, 4, false);
    // With no current item the combo reports -1 and the sort key becomes empty.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(item->sortKey, QByteArray());
}

void TestCellWidgets::itemTakesItsColumnsLook() {
    // An item for row 7 from a monospace column of kind 6 keeps its row index and takes the
    // monospace font. It is right-aligned, vertically centred and not editable in place.
    TableItem item(7, column(6, true));
    QCOMPARE(item.rowIndex(), 7);
    QCOMPARE(item.font(), monospaceFont());
    // The program's own choice, whatever else the machine has installed.
    QCOMPARE(monospaceFont().families(),
             QStringList({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")}));
    // QFontInfo reports the family actually resolved on this machine. It must be one of the listed
    // families, so at least one of them has to be installed where the test runs.
    QVERIFY(monospaceFont().families().contains(QFontInfo(monospaceFont()).family()));
    QCOMPARE(item.textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    QVERIFY(!(item.flags() & Qt::ItemIsEditable));
    QObject filter;
    // The line edit built on the item is read-only, uses the monospace family and takes no focus.
    LineEdit *edit = item.setLineEdit(&filter, QStringLiteral("12345678950"));
    QVERIFY(edit->isReadOnly());
    QCOMPARE(edit->font().family(), monospaceFont().family());
    QCOMPARE(edit->focusPolicy(), Qt::NoFocus);
}

// Edits a cell through the table's own editor, then moves focus to another widget in the same
// window. The QTRY macros wait up to kConditionWaitMs for the new text to reach the item and for
// the editor to close.
void TestCellWidgets::leavingAnEditorCommits() {
    QWidget window;
    auto *table = new TableWidget(&window);
    auto *elsewhere = new QLineEdit(&window);
    table->setRowCount(1);
    table->setColumnCount(1);
    auto *item = new QTableWidgetItem(QStringLiteral("ESKI"));
    table->setItem(0, 0, item);
    window.show();
    // Focus changes need a shown, exposed window, so the test waits for it before editing.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    table->setCurrentItem(item);
    table->editItem(item);
    // For a text item the open editor is a QLineEdit. After the commit, openEditor must return
    // null.
    auto *editor = qobject_cast<QLineEdit *>(table->openEditor());
    QVERIFY(editor);
    editor->setText(QStringLiteral("YENI"));
    elsewhere->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(item->text(), QStringLiteral("YENI"), kConditionWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!table->openEditor(), kConditionWaitMs);
}

void TestCellWidgets::commitWithoutEditorDoesNothing() {
    TableWidget table;
    // Called with no editor open, it must have no effect and leave openEditor null.
    table.commitAndCloseEditor();
    QVERIFY(!table.openEditor());
}

// A 16x16 transparent pixmap with a black 8x8 square in the middle. ToolButton must paint the
// opaque pixels in the palette's ButtonText colour for its current state and keep the transparent
// ones transparent.
void TestCellWidgets::toolButtonIconFollowsPalette() {
    QPixmap square(16, 16);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.fillRect(4, 4, 8, 8, Qt::black);
    }
    ToolButton button;
    button.setIconSize(QSize(16, 16));
    QPalette palette = button.palette();
    palette.setColor(QPalette::Active, QPalette::ButtonText, Qt::red);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::gray);
    button.setPalette(palette);
    button.setBaseIcon(QIcon(square));
    // Reads the tinted icon back at the icon size. Point (8,8) lies inside the square and (1,1)
    // outside it.
    const auto pixel = [&button](int x, int y) {
        return button.icon().pixmap(QSize(16, 16)).toImage().pixelColor(x, y);
    };
    QCOMPARE(pixel(8, 8), QColor(Qt::red));
    QCOMPARE(pixel(1, 1).alpha(), 0);
    button.setEnabled(false);
    // After disabling, updateIcon is called explicitly, and the Disabled group's gray is expected.
    button.updateIcon();
    QCOMPARE(pixel(8, 8), QColor(Qt::gray));
    // A new palette recolours the icon by itself.
    button.setEnabled(true);
    palette.setColor(QPalette::Active, QPalette::ButtonText, Qt::blue);
    button.setPalette(palette);
    // Only the Active group's colour was changed to blue, and setPalette alone must bring it into
    // the icon.
    QCOMPARE(pixel(8, 8), QColor(Qt::blue));
}

// At 80 px the long name cannot fit and is elided; at 400 px it fits whole. A tooltip with the
// full text is expected only in the first case.
void TestCellWidgets::cutTextHasItsTooltip_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("tip");
    QTest::newRow("cut with an ellipsis") << 80 << true;
    QTest::newRow("whole") << 400 << false;
}

void TestCellWidgets::cutTextHasItsTooltip() {
    QFETCH(int, width);
    QFETCH(bool, tip);
    QWidget window;
    window.resize(500, 200);
    auto *table = new TableWidget(&window);
    table->resize(480, 180);
    table->setRowCount(1);
    table->setColumnCount(1);
    table->setColumnWidth(0, width);
    const QString name = QStringLiteral("ORNEK MADENCILIK TICARET LTD STI");
    table->setItem(0, 0, new QTableWidgetItem(name));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Hides any earlier tooltip and waits until none shows, so a tooltip seen afterwards comes
    // from this event.
    QToolTip::hideText();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), kConditionWaitMs);
    const QPoint at = table->visualItemRect(table->item(0, 0)).center();
    // A synthetic ToolTip event at the cell's centre, with viewport and global positions, sent to
    // the viewport as a hover would be.
    QHelpEvent help(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    QApplication::sendEvent(table->viewport(), &help);
    if (tip) {
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), kConditionWaitMs);
        QCOMPARE(QToolTip::text(), name);
    } else {
        // Checked without waiting, since no tooltip should appear.
        QVERIFY(!QToolTip::isVisible());
    }
}

QTEST_MAIN(TestCellWidgets)
#include "tst_cellwidgets.moc"
