// The totals row, the row counter and the state message of a row.

#include "rows/totals.h"
#include "testrows.h"

#include <QTest>

class TestTotals : public QObject {
    Q_OBJECT
private slots:
    void totalsFormula();
    void invalidRowsAreLeftOut();
    void noRowsGiveEmptyCells();
    void noFineGoldDividesByOne();
    void rowsWithoutUsableLinesCountAsZero();
    void amountTexts_data();
    void amountTexts();
    void rowCounter();
    void stateMessages_data();
    void stateMessages();
    void identityChoiceComesFirst();
};

namespace {

InvoiceLine pricedLine(qint64 paid, qint64 quantity, qint64 fineRate, qint64 productRate,
                       qint64 productPrice, qint64 laborPerGram, qint64 laborFee, qint64 tax) {
    InvoiceLine l = testrows::line(1, laborFee); // 22 carat in grams, fineness 916/1000
    l.paid = paid;
    l.quantity = quantity;
    l.fineRate = fineRate;
    l.productRate = productRate;
    l.productPrice = productPrice;
    l.laborPerGram = laborPerGram;
    l.laborPerUnit = laborPerGram;
    l.tax = tax;
    return l;
}

} // namespace

// Two priced rows, traced through the value columns. Column 3 is the sum of paid: 120000 + 60000 =
// 180000. Column 5 is fine gold: 4580 + 2290 = 6870. Column 7 is the product price per fine gram:
// 137625 * 100 / 6870 = 2003 in integer division, shown as "20,03". Columns 6 and 9 are plain
// averages over the two rows, and columns 11 and 12 are the sums of labor fee and tax.
void TestTotals::totalsFormula() {
    const auto user = fixture::user();
    const QList<Row> rows = {
        testrows::withLines(testrows::row("2024-01-02"),
                            {pricedLine(120000, 5000, 200000, 183200, 91600, 4000, 20000, 4000)},
                            user.get()),
        testrows::withLines(testrows::row("2024-01-03"),
                            {pricedLine(60000, 2500, 201000, 184100, 46025, 5000, 10000, 2000)},
                            user.get())};
    // The second argument lists the row indices to total, so this call totals both rows.
    const Totals totals = computeTotals(rows, {0, 1});
    QVERIFY(!totals.empty);
    // Fine gold: 50.00 g and 25.00 g at 916/1000 is 45.80 g + 22.90 g.
    QCOMPARE(totals.values[3], 180000);
    QCOMPARE(totals.values[5], 6870);
    QCOMPARE(totals.values[6], (200000 + 201000) / 2);
    QCOMPARE(totals.values[7], (91600 + 46025) * 100 / 6870);
    QCOMPARE(totals.values[8], 91600 + 46025);
    QCOMPARE(totals.values[9], (4000 + 5000) / 2);
    QCOMPARE(totals.values[10], (20000 + 10000) * 100 / 6870);
    QCOMPARE(totals.values[11], 30000);
    QCOMPARE(totals.values[12], 6000);
    // Amount texts use a dot between thousands and a comma before the hundredths, so 180000
    // becomes "1.800,00". Columns 0, 1, 2 and 4 carry no total and stay empty.
    const auto texts = totalsTexts(totals);
    QCOMPARE(texts[3], QStringLiteral("1.800,00"));
    QCOMPARE(texts[5], QStringLiteral("68,70"));
    QCOMPARE(texts[7], QStringLiteral("20,03"));
    for (int c : {0, 1, 2, 4})
        QVERIFY(texts[size_t(c)].isEmpty());
}

// A row marked invalid drops out of both the sums and the averages, while a removed row still
// counts. Paid comes to 70000 + 30000 = 100000, and the rate averages (300000 + 100000) / 2.
void TestTotals::invalidRowsAreLeftOut() {
    const auto user = fixture::user();
    Row invalid = testrows::withLines(testrows::row("2024-01-02"),
                                      {pricedLine(500, 0, 0, 0, 0, 0, 0, 0)}, user.get());
    invalid.invalid = true;
    Row removed = testrows::withLines(testrows::row("2024-01-02"),
                                      {pricedLine(70000, 0, 300000, 0, 0, 0, 0, 0)}, user.get());
    removed.removed = true;
    Row valid = testrows::withLines(testrows::row("2024-01-02"),
                                    {pricedLine(30000, 0, 100000, 0, 0, 0, 0, 0)}, user.get());
    const Totals totals = computeTotals({invalid, removed, valid}, {0, 1, 2});
    QCOMPARE(totals.values[3], 100000);
    // n is 2: the invalid row is not counted in the averages either.
    QCOMPARE(totals.values[6], 200000);
}

void TestTotals::noRowsGiveEmptyCells() {
    // With no indices the result is marked empty, and every text cell comes back blank rather than
    // as "0,00".
    const Totals totals = computeTotals({}, {});
    QVERIFY(totals.empty);
    for (const QString &text : totalsTexts(totals))
        QVERIFY(text.isEmpty());
}

// Quantity 0 gives 0 fine gold, so the per-gram columns divide by 1 instead of 0. Column 7 becomes
// 4000 * 100 = 400000 and column 10 becomes 800 * 100 = 80000.
void TestTotals::noFineGoldDividesByOne() {
    const auto user = fixture::user();
    const QList<Row> rows = {testrows::withLines(
        testrows::row("2024-01-02"), {pricedLine(5000, 0, 0, 0, 4000, 0, 800, 200)}, user.get())};
    const Totals totals = computeTotals(rows, {0});
    QCOMPARE(totals.values[7], 400000);
    QCOMPARE(totals.values[10], 80000);
}

// Indices 9 and -1 lie outside the three rows and are skipped without failing. A selected line
// past the end, or a carat id with no configuration, adds no fine gold, so column 5 stays 0 while
// paid still sums to 5000.
void TestTotals::rowsWithoutUsableLinesCountAsZero() {
    const auto user = fixture::user();
    Row outOfRange = testrows::withLines(testrows::row("2024-01-02"),
                                         {pricedLine(5000, 100, 1, 1, 1, 1, 1, 1)}, user.get());
    outOfRange.selectedLine = 7;
    Row unknownCarat = testrows::withLines(testrows::row("2024-01-02"),
                                           {pricedLine(5000, 100, 0, 0, 0, 0, 0, 0)}, user.get());
    unknownCarat.lines.lines[0].caratId = 40;
    const QList<Row> rows = {testrows::row("2024-01-02"), outOfRange, unknownCarat};
    const Totals totals = computeTotals(rows, {0, 1, 2, 9, -1});
    QCOMPARE(totals.values[3], 5000);
    QCOMPARE(totals.values[5], 0);
}

// Input is in hundredths, and a negative value keeps its sign before the whole part: -150 becomes
// "-1,50".
void TestTotals::amountTexts_data() {
    QTest::addColumn<qint64>("hundredths");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0,00";
    QTest::newRow("cents") << qint64(5) << "0,05";
    QTest::newRow("grouped") << qint64(123456789) << "1.234.567,89";
    QTest::newRow("negative") << qint64(-150) << "-1,50";
}

void TestTotals::amountTexts() {
    QFETCH(qint64, hundredths);
    QFETCH(QString, text);
    QCOMPARE(turkishAmount(hundredths), text);
}

// The bracketed "filtered from" part appears only when the shown count differs from the total.
void TestTotals::rowCounter() {
    QCOMPARE(rowCountText(40, 40), QStringLiteral("Toplam 40 kayıt"));
    QCOMPARE(rowCountText(12, 40), QStringLiteral("Toplam 12 kayıt (40 kayıttan filtrelendi)"));
}

// Level 2 marks a row that cannot be sent and level 0 one that can. The filtered row also has
// removed set, yet it reads FİLTRELENMİŞ, so the filtered flag is checked before the removed one.
// An invoice number with the invoiced flag reads FATURA and without it TASLAK, and the test
// account adds TEST before either.
void TestTotals::stateMessages_data() {
    QTest::addColumn<Row>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("testAccount");
    const Row ready = testrows::row("2024-01-02");
    Row filtered = ready;
    filtered.removed = filtered.filtered = true;
    Row removed = ready;
    removed.removed = true;
    Row invalid = ready;
    invalid.invalid = true;
    Row invoiced = ready;
    invoiced.invoiced = true;
    invoiced.invoice.edit().ettn = "E";
    invoiced.invoice.edit().invoiceNumber = "ABC2024000000001";
    Row draft = ready;
    draft.invoice.edit().ettn = "E";
    draft.invoice.edit().invoiceNumber = "ABC2024000000002";
    Row twoNames = ready;
    twoNames.names = {"AYSE KAYA", "ALI VELI"};
    QTest::newRow("filtered") << filtered << "FİLTRELENMİŞ" << 2 << false;
    QTest::newRow("removed") << removed << "SİLİNMİŞ" << 2 << false;
    QTest::newRow("invalid") << invalid << "GEÇERSİZ" << 2 << false;
    QTest::newRow("invoiced") << invoiced << "FATURA:  ABC2024000000001" << 0 << false;
    QTest::newRow("invoiced at the test account")
        << invoiced << "TEST FATURASI:  ABC2024000000001" << 0 << true;
    QTest::newRow("draft at the test account")
        << draft << "TEST TASLAĞI:  ABC2024000000002" << 0 << true;
    QTest::newRow("draft") << draft << "TASLAK:  ABC2024000000002" << 0 << false;
    QTest::newRow("ready") << ready << "HAZIR" << 0 << false;
    QTest::newRow("no identity") << testrows::row("2024-01-02", "AYSE KAYA", 0)
                                 << "EKSİK: Kimlik No" << 2 << false;
    QTest::newRow("no sender") << testrows::row("2024-01-02", "") << "EKSİK: Gönderen" << 2
                               << false;
    QTest::newRow("several senders") << twoNames << "EKSİK: Gönderen (Belirsiz)" << 2 << false;
}

void TestTotals::stateMessages() {
    QFETCH(Row, row);
    QFETCH(QString, text);
    QFETCH(int, level);
    QFETCH(bool, testAccount);
    // A null list of alternatives means no identity choice is offered, so a missing number reads
    // as EKSİK.
    const StateMessage message = rowStateMessage(row, nullptr, testAccount);
    QCOMPARE(message.text, text);
    QCOMPARE(message.level, level);
}

// Names map to the identity numbers saved for them. Only a name with two or more numbers makes the
// row ask for a choice at level 2, and the lookup matches a sender with extra spaces and different
// case.
void TestTotals::identityChoiceComesFirst() {
    const QHash<QString, QList<qint64>> alternatives = {
        {QStringLiteral("AYSE KAYA"), {10000000146, 12345678950}},
        {QStringLiteral("ALI VELI"), {10000000146}}};
    const Row noIdent = testrows::row("2024-01-02", "AYSE KAYA", 0);
    QCOMPARE(rowStateMessage(noIdent, &alternatives).text,
             QStringLiteral("Lütfen listeden kimlik no seçiniz"));
    QCOMPARE(rowStateMessage(noIdent, &alternatives).level, 2);
    // The sender as the statement or the clerk wrote it finds its saved name.
    QCOMPARE(rowStateMessage(testrows::row("2024-01-02", " Ayşe kaya ", 0), &alternatives).text,
             QStringLiteral("Lütfen listeden kimlik no seçiniz"));
    // A row with its number, a name with one number, or no sender cell
    // never asks.
    QCOMPARE(rowStateMessage(testrows::row("2024-01-02"), &alternatives).text,
             QStringLiteral("HAZIR"));
    // ALI VELI has a single saved number, so no choice is offered and the row falls back to the
    // missing-number message.
    QCOMPARE(rowStateMessage(testrows::row("2024-01-02", "ALI VELI", 0), &alternatives).text,
             QStringLiteral("EKSİK: Kimlik No"));
    QCOMPARE(rowStateMessage(testrows::row("2024-01-02", "", 0), &alternatives).text,
             QStringLiteral("EKSİK: Kimlik No"));
}

QTEST_GUILESS_MAIN(TestTotals)
#include "tst_totals.moc"
