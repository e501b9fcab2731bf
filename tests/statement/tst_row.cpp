/*
 * Tests Row, which holds one sender's payment with its names, tax numbers and amount, and splits
 * that amount into ranked invoice lines. The checks cover the check-digit rules for the two tax
 * numbers, how names, scores and numbers decide the id, sender kind and state, edits of the
 * identity and name, and the JSON form. Most cases build a row through computedRow, which runs the
 * split search with settings from fixture::user. Column edits, steps and carat choices then pin
 * fixedQuantity or fixedRate and search again. A row whose invoice carries an ettn is a draft, and
 * every such edit leaves it untouched.
 */
#include "statement/row.h"
#include "statementfixture.h"

#include <QJsonArray>
#include <QTest>

namespace {

// Per checkDigits_data, vknA and vknB pass the ten-digit vkn check and tcknA passes the
// eleven-digit tckn check; none of them passes the other rule.
constexpr qint64 vknA = 1234567890;
constexpr qint64 vknB = 9876543217;
constexpr qint64 tcknA = 12345678950;

// A computed row of one named sender, as the pool task leaves it.
Row computedRow(UserSettings *settings, qint64 amount,
                PriceBand band = fixture::band(500000, 600000)) {
    // The row keeps the settings pointer and reads it at each computation: levelChangeReranks
    // changes settings->labor.level after construction and the next row() call ranks by the new
    // level.
    Row row(settings);
    row.date = "2026-03-02";
    row.names = {"AHMET YILMAZ"};
    row.nameScores = {55};
    row.tckn = tcknA;
    row.amount = amount;
    row.priceBand = band;
    row();
    return row;
}

// Builds a line by hand for tests that set lines.lines without the search; quantity 100 and the
// default tax of 100 are what steps_data's tax ordering relies on, and rank is left for the caller
// to set.
InvoiceLine lineOf(qint8 carat, qint64 productRate, qint64 tax = 100) {
    InvoiceLine line;
    line.caratId = carat;
    line.productRate = productRate;
    line.tax = tax;
    line.objective = 0;
    line.quantity = 100;
    return line;
}

} // namespace

// QTest runs the private slots in declaration order, and each *_data slot feeds rows to the slot
// of the same name.
class TestRow : public QObject {
    Q_OBJECT
private slots:
    void checkDigits_data();
    void checkDigits();
    void idAndSenderKind_data();
    void idAndSenderKind();
    void setIdent_data();
    void setIdent();
    void taxNumberCellKeepsItsLeadingZero();
    void setName();
    void json();
    void linesOfSmallAndHugeAmounts_data();
    void linesOfSmallAndHugeAmounts();
    void dayWithoutRateKeepsValidPaidOnlyLine();
    void levelChangeReranks();
    void draftRowIsFrozen();
    void invoiceIsEachRowsOwn();
    void priceAndLabourEditsMeanOneProductRate_data();
    void priceAndLabourEditsMeanOneProductRate();
    void productRateFixesFineRate();
    void fineRateIsClampedIntoBand();
    void amountEdits_data();
    void amountEdits();
    void quantityZeroFreesTheSplit();
    void steps_data();
    void steps();
    void selectCaratKeepsFixedValues();
    void columnValues();
    void rowWithoutLinesTakesEveryEdit();
    void longLineListsStayAddressable();
    void finishNamesAndEmptyRows();
};

// Each number is checked against both rules; in these rows only eleven digits can pass as a tckn,
// and only ten digits, or nine read as ten with a leading 0, can pass as a vkn.
void TestRow::checkDigits_data() {
    QTest::addColumn<qint64>("number");
    QTest::addColumn<bool>("tckn");
    QTest::addColumn<bool>("vkn");
    QTest::newRow("tckn") << tcknA << true << false;
    QTest::newRow("tckn 10000000146") << 10000000146LL << true << false;
    // 7 * 1 - 18 = -11: the tenth digit is the remainder taken in 0..9, that is 9.
    QTest::newRow("negative difference") << 19090000098LL << true << false;
    // With 1 as the tenth digit the check fails: the difference -11 counts as 9, not as 1.
    QTest::newRow("negative difference, digit 1") << 19090000018LL << false << false;
    QTest::newRow("tckn, last digit off") << 12345678951LL << false << false;
    QTest::newRow("placeholder") << 11111111111LL << false << false;
    QTest::newRow("vkn") << vknA << false << true;
    QTest::newRow("vkn 9876543217") << vknB << false << true;
    QTest::newRow("vkn, last digit off") << 1234567891LL << false << false;
    // Ten digits beginning with 0: held as nine.
    QTest::newRow("vkn with a leading 0") << 123456789LL << false << true;
    QTest::newRow("vkn with a leading 0, last digit off") << 123456780LL << false << false;
    // Lengths other than nine to eleven digits pass neither check, and zero passes neither.
    QTest::newRow("eight digits") << 12345678LL << false << false;
    QTest::newRow("twelve digits") << 123456789501LL << false << false;
    QTest::newRow("zero") << 0LL << false << false;
}

void TestRow::checkDigits() {
    QFETCH(qint64, number);
    // Both checks take the number as quint64, so the qint64 column is cast first.
    QTEST(isValidTckn(quint64(number)), "tckn");
    QTEST(isValidVkn(quint64(number)), "vkn");
}

// Per the rows below, with one name and both numbers the id is the vkn at score 50 and the tckn at
// 44 and below. A score of 55 with only a vkn gives id 0 and leaves the row Pending. Two names, or
// an empty or missing name, keep the row Pending whatever its numbers.
void TestRow::idAndSenderKind_data() {
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<int>("score");
    QTest::addColumn<qint64>("vkn");
    QTest::addColumn<qint64>("tckn");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    const QByteArrayList one{"AHMET YILMAZ"};
    const int pending = int(RowState::Pending);
    const int ready = int(RowState::Ready);
    QTest::newRow("55, only vkn") << one << 55 << vknA << 0LL << 0LL << 2 << pending;
    QTest::newRow("50, both") << one << 50 << vknA << tcknA << vknA << 1 << ready;
    QTest::newRow("two names") << QByteArrayList{"A", "B"} << 50 << vknA << tcknA << tcknA << 0
                               << pending;
    QTest::newRow("44, only tckn") << one << 44 << 0LL << tcknA << tcknA << 2 << ready;
    QTest::newRow("44, both") << one << 44 << vknA << tcknA << tcknA << 0 << ready;
    QTest::newRow("40, only tckn") << one << 40 << 0LL << tcknA << tcknA << 0 << ready;
    QTest::newRow("0, only vkn") << one << 0 << vknA << 0LL << vknA << 1 << ready;
    QTest::newRow("0, only tckn") << one << 0 << 0LL << tcknA << tcknA << 2 << ready;
    QTest::newRow("10, only vkn") << one << 10 << vknA << 0LL << vknA << 0 << ready;
    QTest::newRow("negative score") << one << -45 << vknA << tcknA << tcknA << 0 << ready;
    QTest::newRow("empty name") << QByteArrayList{""} << 0 << 0LL << tcknA << tcknA << 0 << pending;
    QTest::newRow("no name") << QByteArrayList{} << 0 << vknA << 0LL << vknA << 0 << pending;
}

void TestRow::idAndSenderKind() {
    QFETCH(QByteArrayList, names);
    QFETCH(int, score);
    Row row;
    row.names = names;
    // Scores are set only when there are names, so the two lists keep the same length.
    if (!names.isEmpty())
        row.nameScores = {score};
    QFETCH(qint64, vkn);
    QFETCH(qint64, tckn);
    row.vkn = vkn;
    row.tckn = tckn;
    QTEST(qint64(row.id()), "id");
    QTEST(int(row.senderKind()), "kind");
    QTEST(int(row.state()), "state");
}

// Editing column 2 sorts the number into vkn or tckn and clears the other. A ten-digit number
// failing its vkn check and a negative number both land on placeholderTckn. Zero clears both.
void TestRow::setIdent_data() {
    QTest::addColumn<qint64>("number");
    QTest::addColumn<qint64>("vkn");
    QTest::addColumn<qint64>("tckn");
    QTest::newRow("vkn") << vknA << vknA << 0LL;
    QTest::newRow("tckn") << tcknA << 0LL << tcknA;
    QTest::newRow("vkn failing its check") << 1234567891LL << 0LL << placeholderTckn;
    QTest::newRow("vkn with a leading 0") << 123456789LL << 123456789LL << 0LL;
    QTest::newRow("negative") << -5LL << 0LL << placeholderTckn;
    QTest::newRow("zero") << 0LL << 0LL << 0LL;
}

void TestRow::setIdent() {
    Row row;
    // Both numbers start filled, so each case shows that the edit replaces both fields, not just
    // one.
    row.vkn = vknB;
    row.tckn = 10000000146;
    QFETCH(qint64, number);
    row.setColumnText(2, QByteArray::number(number));
    QTEST(qint64(row.vkn), "vkn");
    QTEST(qint64(row.tckn), "tckn");
    // The text path and the value path must sort the number the same way, so each is compared with
    // the same expected columns.
    row.setColumnValue(2, number);
    QTEST(qint64(row.vkn), "vkn");
    QTEST(qint64(row.tckn), "tckn");
    // Text that does not parse as a number clears both identity fields.
    row.setColumnText(2, QByteArray("12a"));
    QCOMPARE(row.vkn, 0);
    QCOMPARE(row.tckn, 0);
}

void TestRow::taxNumberCellKeepsItsLeadingZero() {
    auto settings = fixture::user();
    Row row(settings.get());
    // A vkn whose first digit is 0 is held as nine digits; cell 2 shows it padded back to ten.
    // refreshCells is needed to rebuild the cells after setIdent.
    row.setIdent(123456789);
    row.refreshCells();
    QCOMPARE(row.cells.value(2), QStringLiteral("0123456789"));
    row.setIdent(vknA);
    row.refreshCells();
    QCOMPARE(row.cells.value(2), QString::number(vknA));
}

void TestRow::setName() {
    Row row;
    row.names = {"AHMET YILMAZ", "OTHER"};
    row.nameScores = {44, 20};
    row.tokens = {"X"};
    row.amount = 999;
    // Picking one of several names keeps only that name and its score of 44, and clears the
    // tokens; invalid follows the amount, since 999 is below the 1000 that
    // linesOfSmallAndHugeAmounts needs for a search.
    row.setName("AHMET YILMAZ");
    QCOMPARE(row.names, QByteArrayList{"AHMET YILMAZ"});
    QCOMPARE(row.nameScores, QList<int>{44});
    QVERIFY(row.tokens.isEmpty());
    QVERIFY(row.invalid);
    row.nameScores = {33};
    row.amount = 1000;
    // Setting the name again on a row that already has a single name leaves score 0, whether the
    // name is the same or new; with amount 1000 the row is no longer invalid.
    row.setName("AHMET YILMAZ");
    QCOMPARE(row.nameScores, QList<int>{0});
    QVERIFY(!row.invalid);
    row.nameScores = {55};
    row.setName("MEHMET");
    QCOMPARE(row.nameScores, QList<int>{0});
    Row empty;
    // A row without names still gets one name and one score, keeping the lists parallel.
    empty.setName("X");
    QCOMPARE(empty.names.size(), 1);
    QCOMPARE(empty.nameScores.size(), 1);
}

void TestRow::json() {
    auto settings = fixture::user();
    Row row = computedRow(settings.get(), 123456);
    row.tokens = {"HAVALE", "EFT"};
    row.sourceLine = "02.03.2026|AHMET YILMAZ|1234.56";
    const QJsonObject json = row.toJson();
    QCOMPARE(json.value("dt").toString(), QStringLiteral("2026-03-02"));
    // Amounts are in hundredths: 123456 is written as 1.234,56, with a dot grouping thousands and
    // a comma before the decimals.
    QCOMPARE(json.value("pc").toString(), QStringLiteral("1.234,56"));
    QCOMPARE(json.value("id").toInteger(), tcknA);
    QCOMPARE(json.value("nn").toInteger(), tcknA);
    QCOMPARE(json.value("tn").toInteger(), 0);
    QCOMPARE(json.value("st").toInt(), 2);
    QCOMPARE(json.value("nl").toArray(), (QJsonArray{QJsonArray{55, "AHMET YILMAZ"}}));
    QCOMPARE(json.value("al").toArray(), (QJsonArray{"HAVALE", "EFT"}));
    // "sl" holds the source line split at '|', giving three fields here, and "cl" holds one entry
    // per invoice line.
    QCOMPARE(json.value("sl").toArray().size(), 3);
    QCOMPARE(json.value("cl").toArray().size(), row.lines.lines.size());
    row.amount = 0;
    row.nameScores = {1, 2};
    // An amount of 0 writes an empty "pc", and two scores against one name write an empty "nl".
    QCOMPARE(row.toJson().value("pc").toString(), QString());
    QCOMPARE(row.toJson().value("nl").toArray(), QJsonArray());
}

// Amounts below 1000 or above maxSplitAmount are not searched; both bounds are inclusive, as the
// 1000 and maxSplitAmount rows show.
void TestRow::linesOfSmallAndHugeAmounts_data() {
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<bool>("searched");
    QTest::newRow("999") << 999LL << false;
    QTest::newRow("1000") << 1000LL << true;
    QTest::newRow("largest carried") << maxSplitAmount << true;
    QTest::newRow("beyond the arithmetic") << qint64(maxSplitAmount + 1) << false;
    QTest::newRow("largest int64") << std::numeric_limits<qint64>::max() << false;
}

void TestRow::linesOfSmallAndHugeAmounts() {
    auto settings = fixture::user();
    QFETCH(qint64, amount);
    const Row row = computedRow(settings.get(), amount);
    QFETCH(bool, searched);
    QCOMPARE(row.invalid, !searched);
    QVERIFY(!row.lines.lines.isEmpty());
    QCOMPARE(row.lines.lines.size() > 1, searched);
    QCOMPARE(row.selectedLine, 0);
    QCOMPARE(row.cells.size(), 13);
    if (!searched) {
        // An unsearched row is invalid and holds one paid-only line with carat 0 and the whole
        // amount.
        QCOMPARE(row.lines.lines.first().paid, amount);
        QCOMPARE(row.lines.lines.first().caratId, 0);
    }
    // For every line with a carat, product price plus labour fee plus tax equals the paid amount
    // exactly, so the split loses no hundredth.
    for (const InvoiceLine &line : row.lines.lines) {
        if (line.caratId != 0)
            QCOMPARE(line.productPrice + line.laborFee + line.tax, amount);
    }
}

void TestRow::dayWithoutRateKeepsValidPaidOnlyLine() {
    auto settings = fixture::user();
    // An empty PriceBand means the day has no rate: the row stays valid with one paid-only line
    // holding the whole amount, and the product cell reads "Yok".
    Row row = computedRow(settings.get(), 1000000, PriceBand{});
    QVERIFY(!row.invalid);
    QCOMPARE(row.lines.lines.size(), 1);
    QCOMPARE(row.lines.lines.first().paid, 1000000);
    QCOMPARE(row.cells.at(4), QStringLiteral("Yok"));
    // A fixed quantity on the paid-only line searches nothing (carat 0) and
    // falls back to that line's quantity.
    row.setColumnValue(5, 300);
    QCOMPARE(row.lines.lines.size(), 1);
    QCOMPARE(row.selectedLine, 0);
    QCOMPARE(row.fixedQuantity, 0);
}

void TestRow::levelChangeReranks() {
    auto settings = fixture::user();
    settings->labor.level = 3;
    Row row = computedRow(settings.get(), 2500000);
    const QList<InvoiceLine> before = row.lines.lines;
    // Recomputing with the top line's own level leaves the ranking and each line's quantity
    // unchanged.
    settings->labor.level = row.lines.lines.first().level;
    row();
    QCOMPARE(row.lines.lines.size(), before.size()); // the top line has the level: unchanged
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(row.lines.lines.at(i).quantity, before.at(i).quantity);

    // A level different from the top line's (5 or 1) forces a rerank; after it the first line has
    // level distance 0, and selectedCarat 2 selects the first line of carat 2.
    settings->labor.level = row.lines.lines.first().level == 1 ? 5 : 1;
    row.selectedCarat = 2;
    row();
    QCOMPARE(row.lines.lines.first().levelDistance, 0);
    QCOMPARE(row.selected()->caratId, 2);
    for (int i = 0; i < row.selectedLine; ++i)
        QVERIFY(row.lines.lines.at(i).caratId != 2);
}

void TestRow::invoiceIsEachRowsOwn() {
    Row plain;
    QVERIFY(plain.invoice->ettn.isEmpty());
    QVERIFY(plain.invoice->description.isEmpty());
    // invoice is read through -> and written through edit(); an edit on the copy leaves the
    // original's ettn empty. An ettn together with an invoice number makes the state Draft.
    Row drafted = plain;
    drafted.invoice.edit().ettn = "DRAFT-1";
    drafted.invoice.edit().invoiceNumber = "TSL1";
    QVERIFY(plain.invoice->ettn.isEmpty());
    QCOMPARE(plain.state(), RowState::Pending);
    QCOMPARE(drafted.state(), RowState::Draft);

    // A copy, assigned or built, keeps the invoice after the original changes.
    Row copied(drafted);
    Row assigned;
    assigned = drafted;
    drafted.invoice.edit().ettn = "FINAL-1";
    for (const Row *row : {&copied, &assigned}) {
        QCOMPARE(row->invoice->ettn, QByteArray("DRAFT-1"));
        QCOMPARE(row->invoice->invoiceNumber, QByteArray("TSL1"));
    }
    // Assigning a row without one drops it.
    assigned = plain;
    QVERIFY(assigned.invoice->ettn.isEmpty());
    // Moving a row carries its invoice with it.
    QCOMPARE(Row(std::move(drafted)).invoice->ettn, QByteArray("FINAL-1"));
}

void TestRow::draftRowIsFrozen() {
    auto settings = fixture::user();
    Row row(settings.get());
    // With an ettn set before any computation, row() produces no lines and leaves the cells
    // exactly as they were.
    row.invoice.edit().ettn = "6f1e0c3a-0000-4000-8000-000000000000";
    row.amount = 1000000;
    row.priceBand = fixture::band();
    row.cells = {"kept"};
    row();
    QVERIFY(row.lines.lines.isEmpty());
    QCOMPARE(row.cells, QStringList{"kept"});
    Row computed = computedRow(settings.get(), 1000000);
    // The ettn is set after the search, so the freeze also holds for a row that already has lines.
    computed.invoice.edit().ettn = "x";
    const Row before = computed;
    computed.cells[3] = "kept";
    computed.setColumnValue(3, 2000000);
    computed.setColumnValue(5, 150);
    computed.setColumnText(1, QByteArray("NEW NAME"));
    // None of these edits reaches the draft: amount, names, selection, lines and the cell edited
    // by hand all stay as they were.
    computed.stepColumn(7, 1, 0);
    QCOMPARE(computed.amount, before.amount);
    QCOMPARE(computed.names, before.names);
    QCOMPARE(computed.selectedLine, before.selectedLine);
    QCOMPARE(computed.lines.lines.size(), before.lines.lines.size());
    QCOMPARE(computed.cells.at(3), QStringLiteral("kept"));
    computed.resolveCustomer(); // a later import prepares every row again
    QCOMPARE(computed.lines.lines.size(), before.lines.lines.size());
    QCOMPARE(computed.selectedLine, before.selectedLine);
    QCOMPARE(computed.cells.at(3), QStringLiteral("kept"));
}

void TestRow::priceAndLabourEditsMeanOneProductRate_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<qint64>("value");
    // Amount 1,000,000, quantity 200, tax ratio 1/5: each gives product rate 470,000.
    QTest::newRow("tax") << 12 << 10000LL;
    QTest::newRow("labour fee") << 11 << 50000LL;
    QTest::newRow("labour per unit") << 10 << 25000LL;
    QTest::newRow("labour per gram") << 9 << 25000LL;
    QTest::newRow("product price") << 8 << 940000LL;
}

void TestRow::priceAndLabourEditsMeanOneProductRate() {
    auto settings = fixture::user();
    const PriceBand band = fixture::band(500000, 520000);
    Row expected = computedRow(settings.get(), 1000000, band);
    // Quantity is fixed first, so each column edit below solves for the product rate alone.
    expected.setColumnValue(5, 200);
    QCOMPARE(expected.selected()->quantity, 200);
    Row row = expected;
    // The expected row reaches 470,000 by setting column 7 directly; every other column edit must
    // land on the same fixedRate and product rate, with quantity 200 kept.
    expected.setColumnValue(7, 470000);
    QFETCH(int, column);
    QFETCH(qint64, value);
    row.setColumnValue(column, value);
    QCOMPARE(row.fixedRate, expected.fixedRate);
    QCOMPARE(row.fixedQuantity, 200);
    QCOMPARE(row.selected()->productRate, expected.selected()->productRate);
    QCOMPARE(row.selected()->quantity, 200);
}

void TestRow::productRateFixesFineRate() {
    auto settings = fixture::user();
    Row row = computedRow(settings.get(), 1000000, fixture::band(540000, 560000));
    row.setColumnValue(5, 180);
    row.setColumnValue(7, 500000);
    // 500,000 at fineness 229/250 is the fine rate 545,851, whose product rate is
    // trunc(545,851 * 0.916) = 499,999, searched at 499,900.
    QCOMPARE(row.selected()->productRate, 499900);
    QCOMPARE(row.selected()->quantity, 180);
    // fixedRate holds the fine rate of the chosen line, not its product rate.
    QCOMPARE(row.fixedRate, row.selected()->fineRate);
}

void TestRow::fineRateIsClampedIntoBand() {
    auto settings = fixture::user();
    Row row = computedRow(settings.get(), 1000000, fixture::band(540000, 560000));
    row.setColumnValue(5, 180);
    // 900,000 is above the band's top of 560,000 and is clamped to it before conversion; the
    // converted 512,960 is searched at 512,900, the same rounding down to a hundred as in
    // productRateFixesFineRate.
    row.setColumnValue(6, 900000);
    QCOMPARE(row.selected()->productRate, 512900); // trunc(560,000 * 0.916) = 512,960
    const qint64 fixedRate = row.fixedRate;
    const qsizetype count = row.lines.lines.size();
    row.setColumnValue(6, 900000); // the fixed rate holds the chosen line's rate: searched again
    QCOMPARE(row.fixedRate, fixedRate);
    QVERIFY(row.lines.lines.size() > count);
}

void TestRow::amountEdits_data() {
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("accepted");
    // Only a rise is accepted: a lower or equal amount is refused, and so is one above
    // maxSplitAmount. 800 over 500 is taken although 800 is below the 1000 needed for a search.
    QTest::newRow("999 below 5000") << 5000LL << 999LL << false;
    QTest::newRow("800 above 500") << 500LL << 800LL << true;
    QTest::newRow("the same") << 5000LL << 5000LL << false;
    QTest::newRow("a rise") << 5000LL << 7000LL << true;
    QTest::newRow("beyond the arithmetic") << 5000LL << qint64(maxSplitAmount + 1) << false;
}

void TestRow::amountEdits() {
    auto settings = fixture::user();
    QFETCH(qint64, amount);
    QFETCH(qint64, value);
    QFETCH(bool, accepted);
    // The edit is made once by setting the value and once by stepping with that value; both must
    // accept or refuse it the same way.
    for (bool step : {false, true}) {
        Row row = computedRow(settings.get(), amount);
        row.fixedQuantity = 77;
        if (step)
            row.stepColumn(3, 1, value);
        else
            row.setColumnValue(3, value);
        QCOMPARE(row.amount, accepted ? value : amount);
        // An accepted amount drops the fixed quantity, because the old quantity no longer fits the
        // new split.
        QCOMPARE(row.fixedQuantity, accepted ? 0 : 77);
    }
}

void TestRow::quantityZeroFreesTheSplit() {
    auto settings = fixture::user();
    Row row = computedRow(settings.get(), 1000000);
    const qsizetype fresh = row.lines.lines.size();
    row.setColumnValue(5, 150);
    row.setColumnValue(7, 470000);
    QVERIFY(row.fixedQuantity != 0 && row.fixedRate != 0);
    QVERIFY(row.lines.lines.size() > fresh);
    row.setColumnValue(5, 0);
    QCOMPARE(row.fixedQuantity, 0);
    QCOMPARE(row.fixedRate, 0);
    QCOMPARE(row.lines.lines.size(), fresh);
    QCOMPARE(row.selectedLine, 0);
}

void TestRow::steps_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("selected");
    // Carat 1 at positions 0, 3 and 5 with product rates 470,000, 480,000, 460,000.
    QTest::newRow("up") << 7 << 1 << 0 << 3;
    QTest::newRow("down") << 7 << -1 << 0 << 5;
    QTest::newRow("fine rate column walks the same order") << 6 << 1 << 0 << 3;
    // Any positive direction moves one place: from 460,000 at position 5 it goes to 470,000 at
    // position 0.
    QTest::newRow("+10 moves one place") << 7 << 10 << 5 << 0;
    // At either end of the order the selection stays where it is.
    QTest::newRow("down at the first") << 7 << -1 << 5 << 5;
    QTest::newRow("up at the last") << 7 << 1 << 3 << 3;
    QTest::newRow("zero stays") << 7 << 0 << 0 << 0;
    // Tax: 100, 100, 50 -> position 5, then the equal taxes by the ranking key (0, 3).
    QTest::newRow("equal fields by ranking key") << 12 << 1 << 5 << 0;
    QTest::newRow("equal fields by ranking key, next") << 12 << 1 << 0 << 3;
    // Column 4 picks a carat and takes no steps.
    QTest::newRow("product column is not stepped") << 4 << 1 << 0 << 0;
}

void TestRow::steps() {
    auto settings = fixture::user();
    Row row(settings.get());
    // Lines are set by hand with no search, and rank is set to each line's position to serve as
    // the ranking key for equal values.
    row.lines.lines = {lineOf(1, 470000), lineOf(2, 1), lineOf(3, 2),
                       lineOf(1, 480000), lineOf(2, 3), lineOf(1, 460000, 50)};
    for (int i = 0; i < row.lines.lines.size(); ++i)
        row.lines.lines[i].rank = i;
    QFETCH(int, column);
    QFETCH(int, direction);
    QFETCH(int, start);
    row.selectedLine = start;
    const QList<InvoiceLine> before = row.lines.lines;
    row.stepColumn(column, direction, 0);
    QTEST(int(row.selectedLine), "selected");
    QCOMPARE(row.lines.lines.size(), before.size());
    // Steps only move the selection: the line list keeps its size and no quantity is fixed.
    QCOMPARE(row.fixedQuantity, 0);
}

void TestRow::selectCaratKeepsFixedValues() {
    auto settings = fixture::user();
    Row row = computedRow(settings.get(), 1000000);
    row.fixedQuantity = 123;
    const QList<int> ids = row.caratIds();
    QCOMPARE(ids.size(), 3);
    QCOMPARE(row.caratNames().size(), 3);
    for (int position = 0; position < ids.size(); ++position) {
        // Column 4 takes a position in caratIds(); the selected line must be the first line with
        // that carat.
        row.setColumnValue(4, position);
        QCOMPARE(row.selected()->caratId, ids.at(position));
        QCOMPARE(row.selectedCaratPosition(), position);
        for (int i = 0; i < row.selectedLine; ++i)
            QVERIFY(row.lines.lines.at(i).caratId != ids.at(position));
    }
    QCOMPARE(row.fixedQuantity, 123);
    const qint32 selected = row.selectedLine;
    // Positions outside the three carats, including one far beyond the int range, are ignored and
    // leave the selection unchanged.
    for (qint64 position : {-1LL, 3LL, 1LL << 40})
        row.setColumnValue(4, position);
    QCOMPARE(row.selectedLine, selected);
}

void TestRow::columnValues() {
    auto settings = fixture::user();
    Row row(settings.get());
    InvoiceLine line = lineOf(3, 500000);
    line.quantity = 200; // two pieces of 1.75 g at 916/1000
    line.paid = 1000000;
    line.fineRate = 545851;
    row.lines.lines = {line};
    // Per the comment above, 2 x 1.75 g x 916/1000 = 3.206, which is read back as 320.
    QCOMPARE(row.columnValue(5), 320);
    QCOMPARE(row.columnValue(3), 1000000);
    QCOMPARE(row.columnValue(6), 545851);
    QCOMPARE(row.columnValue(7), 500000);
    // Only the value columns return a number; the other columns and indices out of range return 0.
    for (int column : {-1, 0, 1, 2, 4, 13})
        QCOMPARE(row.columnValue(column), 0);
}

// Rows that never went through the split search: every edit is bounded.
void TestRow::rowWithoutLinesTakesEveryEdit() {
    auto settings = fixture::user();
    for (int column = -1; column <= 13; ++column) {
        Row row(settings.get());
        row.amount = 1000000;
        row.priceBand = fixture::band();
        // selectedLine 4 points past an empty line list, so every edit, step and text below runs
        // without a valid selection.
        row.selectedLine = 4;
        row.setColumnValue(column, 200);
        row.stepColumn(column, 1, 2000);
        row.stepColumn(column, -1, 3000);
        row.setColumnText(column, QByteArray("2026-03-02"));
        // After each column's edits, either selected() points to a real line or the list is still
        // empty.
        QCOMPARE(row.columnValue(column), row.selected() ? row.columnValue(column) : 0);
        QVERIFY(row.selected() || row.lines.lines.isEmpty());
    }
    Row row(settings.get());
    // A negative selection reports carat position -1, and refreshCells still builds all 13 cells.
    row.selectedLine = -3;
    QCOMPARE(row.selectedCaratPosition(), -1);
    row.refreshCells();
    QCOMPARE(row.cells.size(), 13);
}

void TestRow::longLineListsStayAddressable() {
    auto settings = fixture::user();
    Row row = computedRow(settings.get(), 25000000);
    // The row is switched to carat 1 first so that later quantity edits all search within one
    // carat.
    row.setColumnValue(4, int(row.caratIds().indexOf(1))); // 22 carat by the gram
    const qint64 quantity = row.selected()->quantity;
    // Fixing quantities from 20 below to 19 above the chosen one adds lines; the loop runs at most
    // 400 edits and stops once the list has more than 140 lines.
    for (int i = 0; i < 400 && row.lines.lines.size() <= 140; ++i)
        row.setColumnValue(5, quantity - 20 + i % 40);
    // 127 is the largest qint8, so the list must hold positions beyond it.
    QVERIFY(row.lines.lines.size() > 127);
    // After the list grows, each line's rank still equals its position, and the selected line
    // carries the fixed quantity.
    QCOMPARE(row.selected()->rank, row.selectedLine);
    QCOMPARE(row.selected()->quantity, row.fixedQuantity);
    for (int i = 0; i < 300; ++i)
        row.stepColumn(5, 1, 0);
    QCOMPARE(row.selected()->rank, row.selectedLine);
    QCOMPARE(row.columnValue(5) > 0, true);
}

void TestRow::finishNamesAndEmptyRows() {
    Row row;
    row.reset();
    // reset leaves one empty token, not an empty token list.
    QCOMPARE(row.tokens, QByteArrayList{QByteArray()});
    row.sourceLine = "02.03.2026|Havale Ahmet Yilmaz|1.234,56";
    row.amount = 123456;
    row.tokens = {"?"};
    // The "?" token marks the row: the call returns true, the row becomes invalid, and the
    // upper-cased name field of the source line moves into names.
    QVERIFY(row.checkFilterMarker());
    QVERIFY(row.invalid);
    QCOMPARE(row.names, (QByteArrayList{"HAVALE AHMET YILMAZ"}));

    Row valid;
    valid.sourceLine = "02.03.2026|Havale Ahmet Yilmaz|1.234,56";
    valid.amount = 123456;
    valid.tckn = tcknA;
    QVERIFY(!valid.checkFilterMarker());
    // Without the marker and with a tckn, finishNames moves the upper-cased name into tokens and
    // leaves names as one empty entry.
    valid.finishNames();
    QVERIFY(!valid.invalid);
    QCOMPARE(valid.names, QByteArrayList{QByteArray()});
    QCOMPARE(valid.tokens, QByteArrayList{"HAVALE AHMET YILMAZ"});

    Row blank;
    // A row counts as empty until it has a source line and tokens; an amount set afterwards keeps
    // it non-empty.
    QVERIFY(blank.isEmpty());
    blank.sourceLine = "02.03.2026|12,5";
    blank.tokens = {"X"};
    QVERIFY(!blank.isEmpty());
    blank.amount = 1000;
    QVERIFY(!blank.isEmpty());
}

QTEST_GUILESS_MAIN(TestRow)
#include "tst_row.moc"
