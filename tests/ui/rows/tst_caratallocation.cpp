// The carat share allocation: free rows move onto equally good lines of
// carats below their minimum share.

#include "rows/caratallocation.h"
#include "testrows.h"

#include <QTest>

using testrows::line;

class TestCaratAllocation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void workedExample();
    void noMinimumPutsFreeRowsBackOnTheirFirstLine();
    void targetIsAShareOfTheTotalPaid();
    void caratsThatTakeNoPart_data();
    void caratsThatTakeNoPart();
    void tiedRowsAndDraftsCountButStay();
    void invalidAndRemovedRowsNeitherCountNorMove();
    void moveThatLeavesACaratShortIsSkipped();
    void onlyLinesRightAfterTheFirstAreCandidates();
    void furthestBelowTargetIsServedFirst();
    void equalRatiosGoToTheEarlierRow();
    void ratiosOfLargeAmountsCompareExactly();
    void brokenRowsAndCaratsAreSkipped();
    void shareRatioIsReduced();

private:
    // A free row of amount (hundredths) with the given lines.
    Row freeRow(qint64 amount, const QList<InvoiceLine> &lines);
    QList<int> selectedLines(const QList<Row> &rows) const;

    std::unique_ptr<UserSettings> user;
};

void TestCaratAllocation::init() {
    // Carats: 0 none, 1 "22 Ayar" (A), 2 "14 Ayar" (B), 3 "22 Ayar Adet" (C).
    user = fixture::user();
}

Row TestCaratAllocation::freeRow(qint64 amount, const QList<InvoiceLine> &lines) {
    Row r = testrows::withLines(testrows::row("2024-01-02"), lines, user.get());
    r.amount = amount;
    return r;
}

QList<int> TestCaratAllocation::selectedLines(const QList<Row> &rows) const {
    QList<int> selected;
    for (const Row &r : rows)
        selected.append(r.selectedLine);
    return selected;
}

void TestCaratAllocation::workedExample() {
    user->carats[2].minPercent = 40;
    QList<Row> rows = {freeRow(100000, {line(1, 1000), line(2, 1500)}),
                       freeRow(50000, {line(1, 1000), line(2, 1100)}),
                       freeRow(50000, {line(2, 800)})};
    allocateCaratShares(rows, user->carats);
    // R1 adds 1.00 per 500.00, R0 5.00 per 1,000.00: R1 moves, and then B
    // holds 1,000.00 of 2,000.00, its need met.
    QCOMPARE(selectedLines(rows), (QList<int>{0, 1, 0}));
    QCOMPARE(rows.at(1).cells.at(4), QStringLiteral("14 Ayar"));
}

void TestCaratAllocation::noMinimumPutsFreeRowsBackOnTheirFirstLine() {
    QList<Row> rows = {freeRow(100000, {line(1, 1000), line(2, 1500)})};
    rows[0].selectedLine = 1;
    rows[0].refreshCells();
    allocateCaratShares(rows, user->carats);
    QCOMPARE(rows.at(0).selectedLine, 0);
    QCOMPARE(rows.at(0).cells.at(4), QStringLiteral("22 Ayar"));
}

void TestCaratAllocation::targetIsAShareOfTheTotalPaid() {
    // 30 % of 10,000.00 is 3,000.00: two rows of 1,500.00 must move, the
    // third stays.
    user->carats[2].minPercent = 30;
    QList<Row> rows = {freeRow(150000, {line(1, 0), line(2, 10)}),
                       freeRow(150000, {line(1, 0), line(2, 20)}),
                       freeRow(700000, {line(1, 0), line(2, 300)})};
    allocateCaratShares(rows, user->carats);
    QCOMPARE(selectedLines(rows), (QList<int>{1, 1, 0}));
    // A share below one hundredth gives no target.
    user->carats[2].minPercent = 1;
    QList<Row> small = {freeRow(99, {line(1, 0), line(2, 10)})};
    allocateCaratShares(small, user->carats);
    QCOMPARE(small.at(0).selectedLine, 0);
}

void TestCaratAllocation::caratsThatTakeNoPart_data() {
    QTest::addColumn<int>("breakage");
    QTest::newRow("disabled") << 0;
    QTest::newRow("id 0") << 1;
    QTest::newRow("grammage denominator 0") << 2;
    QTest::newRow("fineness denominator 0") << 3;
    QTest::newRow("percent base 0") << 4;
}

void TestCaratAllocation::caratsThatTakeNoPart() {
    QFETCH(int, breakage);
    CaratConfig &b = user->carats[2];
    b.minPercent = 50;
    switch (breakage) {
    case 0:
        b.enabled = 0;
        break;
    case 1:
        b.id = 0;
        break;
    case 2:
        b.grammage.den = 0;
        break;
    case 3:
        b.fineness.den = 0;
        break;
    default:
        b.percentBase = 0;
    }
    QList<Row> rows = {freeRow(100000, {line(1, 0), line(2, 10)})};
    allocateCaratShares(rows, user->carats);
    QCOMPARE(rows.at(0).selectedLine, 0);
}

void TestCaratAllocation::tiedRowsAndDraftsCountButStay() {
    user->carats[2].minPercent = 50;
    QList<Row> rows = {
        freeRow(100000, {line(1, 0), line(2, 10)}), freeRow(100000, {line(1, 0), line(2, 10)}),
        freeRow(100000, {line(1, 0), line(2, 10)}), freeRow(100000, {line(1, 0), line(2, 10)})};
    rows[0].selectedCarat = 1;
    rows[1].invoice.edit().ettn = "DRAFT";
    rows[2].selectedLine = 1; // tied to B by hand below
    rows[2].selectedCarat = 2;
    allocateCaratShares(rows, user->carats);
    // B holds row 2 (1,000.00 of 4,000.00) and needs 1,000.00 more: only row
    // 3 is free to move.
    QCOMPARE(selectedLines(rows), (QList<int>{0, 0, 1, 1}));
}

void TestCaratAllocation::invalidAndRemovedRowsNeitherCountNorMove() {
    user->carats[2].minPercent = 50;
    QList<Row> rows = {
        freeRow(100000, {line(1, 0), line(2, 10)}), freeRow(900000, {line(1, 0), line(2, 10)}),
        freeRow(900000, {line(1, 0), line(2, 10)}), freeRow(100000, {line(1, 0), line(2, 20)})};
    rows[1].invalid = true;
    rows[2].removed = true;
    allocateCaratShares(rows, user->carats);
    // Total 2,000.00: B needs 1,000.00, one of the two valid rows moves.
    QCOMPARE(selectedLines(rows), (QList<int>{1, 0, 0, 0}));
}

void TestCaratAllocation::moveThatLeavesACaratShortIsSkipped() {
    user->carats[1].minPercent = 40;
    user->carats[2].minPercent = 30;
    QList<Row> rows = {freeRow(500000, {line(1, 0), line(2, 10)}),
                       freeRow(100000, {line(1, 0), line(2, 20)}),
                       freeRow(400000, {line(3, 0), line(2, 30)})};
    allocateCaratShares(rows, user->carats);
    // Row 0 has the best ratio, but A (4,000.00 needed) would keep only
    // 1,000.00; row 2 comes from C, which has no share, and moves; B then
    // needs nothing more and row 1 stays.
    QCOMPARE(selectedLines(rows), (QList<int>{0, 0, 1}));
}

void TestCaratAllocation::onlyLinesRightAfterTheFirstAreCandidates() {
    user->carats[2].minPercent = 50;
    user->carats[3].minPercent = 50;
    QList<Row> rows = {freeRow(100000, {line(1, 0), line(3, 5, 1), line(2, 10)}),
                       freeRow(100000, {line(1, 0), line(3, 5, 0, 7), line(2, 10)}),
                       freeRow(100000, {line(1, 0), line(1, 1), line(2, 10)})};
    allocateCaratShares(rows, user->carats);
    // A level distance or objective ends the candidates; a line of a carat
    // that is not short is passed over.
    QCOMPARE(selectedLines(rows), (QList<int>{0, 0, 2}));
}

void TestCaratAllocation::furthestBelowTargetIsServedFirst() {
    user->carats[2].minPercent = 20;
    user->carats[3].minPercent = 30;
    QList<Row> rows = {freeRow(100000, {line(1, 0), line(2, 10), line(3, 10)}),
                       freeRow(100000, {line(1, 0), line(2, 10)}),
                       freeRow(100000, {line(1, 0), line(2, 10)}),
                       freeRow(100000, {line(1, 0), line(2, 10)}), freeRow(100000, {line(1, 0)})};
    allocateCaratShares(rows, user->carats);
    // C needs 1,500.00, B 1,000.00: row 0 goes to C, the first of the others to B.
    QCOMPARE(selectedLines(rows), (QList<int>{2, 1, 0, 0, 0}));
}

void TestCaratAllocation::equalRatiosGoToTheEarlierRow() {
    user->carats[2].minPercent = 25;
    QList<Row> rows = {freeRow(100000, {line(1, 0), line(2, 10)}),
                       freeRow(100000, {line(1, 0), line(2, 10)}), freeRow(200000, {line(1, 0)})};
    allocateCaratShares(rows, user->carats);
    QCOMPARE(selectedLines(rows), (QList<int>{1, 0, 0}));
}

void TestCaratAllocation::ratiosOfLargeAmountsCompareExactly() {
    user->carats[2].minPercent = 1;
    // Cross products of these ratios overflow 64 bits; the second row adds
    // far less labour per lira and must be the one that moves.
    const qint64 large = 9'000'000'000'001LL;
    QList<Row> rows = {freeRow(large, {line(1, 0), line(2, large - 2)}),
                       freeRow(large - 4, {line(1, 0), line(2, 1)}), freeRow(large, {line(1, 0)})};
    allocateCaratShares(rows, user->carats);
    QCOMPARE(selectedLines(rows), (QList<int>{0, 1, 0}));
}

void TestCaratAllocation::brokenRowsAndCaratsAreSkipped() {
    user->carats[2].minPercent = 50;
    QList<Row> rows = {freeRow(100000, {line(9, 0), line(2, 10)}),
                       freeRow(100000, {line(1, 0), line(-3, 10), line(2, 20)}),
                       freeRow(100000, {}), freeRow(100000, {line(1, 0)})};
    rows[3].selectedLine = 5;
    rows[3].selectedCarat = 1;
    allocateCaratShares(rows, user->carats);
    QCOMPARE(selectedLines(rows), (QList<int>{0, 2, 0, 5}));
}

void TestCaratAllocation::shareRatioIsReduced() {
    const Row r = freeRow(100000, {line(1, 1000), line(2, 1500), line(2, 500)});
    QCOMPARE(shareRatio(r, 1), (Fraction{1, 200}));
    QCOMPARE(shareRatio(r, 2), (Fraction{-1, 200}));
    QCOMPARE(shareRatio(r, 0), (Fraction{0, 1}));
}

QTEST_GUILESS_MAIN(TestCaratAllocation)
#include "tst_caratallocation.moc"
