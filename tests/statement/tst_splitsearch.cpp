/*
 * Tests the split search of one paid amount into invoice lines for a carat and rate band.
 * prepareSplitGrid gives the quantities and rates to try, searchSplits returns the lines, and
 * allCaratSplits ranks lines over every carat of a user. Fixed cases check the grid's bounds,
 * gridLadder's steps and the inputs that searchSplits refuses. A property test over 600 seeded
 * random cases checks each line's sums and compares searchSplits with a brute-force walk of the
 * same grid.
 */
#include "config/laborsettings.h"
#include "statement/row.h"
#include "statement/splitsearch.h"
#include "statementfixture.h"

#include <QRandomGenerator>
#include <QTest>

#include <array>
#include <cmath>
#include <optional>
#include <tuple>

class TestSplitSearch : public QObject {
    Q_OBJECT
private slots:
    void preparation();
    void ladder_data();
    void ladder();
    void refusals_data();
    void refusals();
    void smallPaymentsGetLabourOnlySplits();
    void fixedQuantityOfPiecesIsWhole();
    void fixedRateGivesOneProductRate();
    void propertiesOverGeneratedAmounts();
    void allCaratSplitsRanksOrFallsBack();
};

void TestSplitSearch::preparation() {
    const std::optional<SplitGrid> grid =
        prepareSplitGrid(LaborSettings{}, fixture::gram22(), fixture::band(), 1000000, 0, 0);
    QVERIFY(grid);
    QCOMPARE(grid->lo, 200);
    QCOMPARE(grid->hi, 253);
    QCOMPARE(grid->qStart, 183);
    QCOMPARE(grid->qEnd, 187);
    QCOMPARE(grid->qStep, 1);
    QCOMPARE(grid->rStart, 531200);
    QCOMPARE(grid->rEnd, 540400);
    QCOMPARE(grid->rStep, 100);
    // The grid covers quantities 183 to 187 (5 values) and rates 531200 to 540400 in steps of 100
    // ((540400 − 531200) / 100 + 1 = 93 values), and 5 × 93 = 465.
    QCOMPARE(grid->evaluations(), 465);
}

void TestSplitSearch::ladder_data() {
    QTest::addColumn<qint64>("v");
    QTest::addColumn<qint64>("step");
    // Each pair is a value and the step expected for it: 1 up to 49, 5 from 50 to 99, 10 from 100
    // to 499, 50 from 500 to 999, 100 at 1000 and 500 at 5000.
    const std::array<std::pair<qint64, qint64>, 10> table{{{0, 1},
                                                           {49, 1},
                                                           {50, 5},
                                                           {99, 5},
                                                           {100, 10},
                                                           {499, 10},
                                                           {500, 50},
                                                           {999, 50},
                                                           {1000, 100},
                                                           {5000, 500}}};
    for (const auto &[v, step] : table)
        QTest::addRow("%lld", v) << v << step;
}

void TestSplitSearch::ladder() {
    QFETCH(qint64, v);
    QTEST(qint64(gridLadder(v)), "step");
}

void TestSplitSearch::refusals_data() {
    QTest::addColumn<LaborSettings>("labor");
    QTest::addColumn<CaratConfig>("carat");
    QTest::addColumn<PriceBand>("band");
    QTest::addColumn<qint64>("paid");

    // Every case changes one input of a valid base (the default labour, the 22 carat gram fixture,
    // the fixture band and 1000000 paid), so an empty result is due to that input.
    const LaborSettings labor;
    const CaratConfig carat = fixture::gram22();
    const PriceBand band = fixture::band();
    CaratConfig c = carat;
    c.enabled = 0;
    QTest::newRow("disabled") << labor << c << band << 1000000LL;
    QTest::newRow("id 0") << labor << fixture::gram22(0) << band << 1000000LL;
    c = carat;
    c.percentBase = 0;
    QTest::newRow("scale 0") << labor << c << band << 1000000LL;
    c = carat;
    c.grammage = Fraction(1, 0);
    QTest::newRow("grammage without denominator") << labor << c << band << 1000000LL;
    c = carat;
    c.fineness = Fraction(916, 0);
    QTest::newRow("fineness without denominator") << labor << c << band << 1000000LL;
    QTest::newRow("no rate") << labor << carat << PriceBand{} << 1000000LL;
    LaborSettings l = labor;
    l.unitMax = 301;
    QTest::newRow("bounds 300 and 301") << l << carat << band << 1000000LL;
    l = labor;
    l.unitMin = l.unitMax = l.limit = 0;
    QTest::newRow("stored user without labour settings") << l << carat << band << 1000000LL;
    l = labor;
    l.taxRatio = Fraction(1, 0);
    QTest::newRow("tax ratio without denominator") << l << carat << band << 1000000LL;
    // maxSplitAmount + 1 is the smallest amount past the limit, and the largest int64 is the far
    // end of the same range.
    QTest::newRow("amount the arithmetic cannot carry")
        << labor << carat << band << qint64(maxSplitAmount + 1);
    QTest::newRow("largest int64 amount")
        << labor << carat << band << std::numeric_limits<qint64>::max();
}

void TestSplitSearch::refusals() {
    QFETCH(LaborSettings, labor);
    QFETCH(CaratConfig, carat);
    QFETCH(PriceBand, band);
    QFETCH(qint64, paid);
    QVERIFY(searchSplits(labor, carat, band, paid, 0, 0).isEmpty());
}

void TestSplitSearch::smallPaymentsGetLabourOnlySplits() {
    // Up to 5333 every line is expected to carry labour only (productRate 0). At 5334 at least one
    // line is expected to have a product rate for this carat and band.
    for (qint64 paid : {1000LL, 2500LL, 5333LL}) {
        const QList<InvoiceLine> lines =
            searchSplits(LaborSettings{}, fixture::gram22(), fixture::band(), paid, 0, 0);
        QVERIFY(!lines.isEmpty());
        for (const InvoiceLine &line : lines)
            QCOMPARE(line.productRate, 0);
    }
    const QList<InvoiceLine> lines =
        searchSplits(LaborSettings{}, fixture::gram22(), fixture::band(), 5334, 0, 0);
    QVERIFY(std::any_of(lines.begin(), lines.end(),
                        [](const InvoiceLine &line) { return line.productRate != 0; }));
}

void TestSplitSearch::fixedQuantityOfPiecesIsWhole() {
    const auto grid =
        prepareSplitGrid(LaborSettings{}, fixture::piece22(), fixture::band(), 1200000, 250, 0);
    QVERIFY(grid);
    QCOMPARE(grid->qStart, 200);
    QCOMPARE(grid->qEnd, 200);
    for (const InvoiceLine &line :
         searchSplits(LaborSettings{}, fixture::piece22(), fixture::band(), 1200000, 250, 0))
        QCOMPARE(line.quantity, 200);
}

void TestSplitSearch::fixedRateGivesOneProductRate() {
    const auto grid =
        prepareSplitGrid(LaborSettings{}, fixture::gram22(), fixture::band(), 1000000, 0, 585555);
    QVERIFY(grid);
    // trunc(585555 * 916 / 1000) = 536368, rounded down to a multiple of 100.
    QCOMPARE(grid->rStart, 536300);
    // A fixed rate collapses the rate range to one point, so rStart and rEnd are equal.
    QCOMPARE(grid->rEnd, 536300);
}

namespace {

// The best line of each level over every point of the grid, ties to the earlier point.
std::array<std::optional<InvoiceLine>, 7> bruteForce(const LaborSettings &labor,
                                                     const CaratConfig &carat,
                                                     const SplitGrid &grid, qint64 paid) {
    // One slot for each of the 7 levels, indexed by line.level and filled only where some grid
    // point lands on that level.
    std::array<std::optional<InvoiceLine>, 7> best;
    for (qint64 q = grid.qStart; q <= grid.qEnd; q += grid.qStep) {
        // The q != 0 test skips the whole rate loop for a zero quantity.
        for (qint64 r = grid.rStart; q != 0 && r <= grid.rEnd; r += grid.rStep) {
            InvoiceLine line = splitLine(carat, paid, q, r, labor.taxRatio);
            // Points that give no quantity, labour fee or tax are skipped, the same lines the
            // property test requires searchSplits never to return.
            if (!line.quantity || !line.laborFee || !line.tax)
                continue;
            line.setLevel(grid.lo, grid.hi, grid.scale);
            auto &slot = best[line.level];
            // Lines are compared by objective, then roundness, then tax. The strict less-than
            // keeps the earlier grid point when all three are equal.
            if (!slot || std::tie(line.objective, line.roundness, line.tax) <
                             std::tie(slot->objective, slot->roundness, slot->tax))
                slot = line;
        }
    }
    return best;
}

} // namespace

void TestSplitSearch::propertiesOverGeneratedAmounts() {
    // The fixed seed gives the same 600 cases on every run, so a failure's case number can be
    // replayed.
    QRandomGenerator random(20261214);
    const std::array<CaratConfig, 3> carats{fixture::gram22(), fixture::gram14(),
                                            fixture::piece22()};
    const std::array<Fraction, 4> taxRatios{Fraction(1, 5), Fraction(9, 50), Fraction(1, 100),
                                            Fraction(2, 25)};
    int searched = 0;
    for (int i = 0; i < 600; ++i) {
        // Amounts from 10 to 500,000 lira, spread evenly over their logarithm.
        const double exponent = 3.0 + random.generateDouble() * (std::log10(5e7) - 3.0);
        const qint64 paid = qint64(std::pow(10.0, exponent));
        const qint64 low = 200000 + random.bounded(500000);
        // Narrow and wide bands: the wide ones step the rates by more than 100.
        const PriceBand band{low, low + random.bounded(i % 5 == 0 ? 400000 : 20000)};
        LaborSettings labor;
        labor.taxRatio = taxRatios[random.bounded(int(taxRatios.size()))];
        labor.unitMin = 200 + random.bounded(200);
        labor.unitMax = labor.unitMin + 100 + random.bounded(400);
        labor.limit = 50 + random.bounded(200);
        const CaratConfig &carat = carats[random.bounded(int(carats.size()))];
        // Every eighth case fixes the quantity to a value from 1 to 20000.
        const qint64 fixedQuantity = i % 8 == 0 ? 1 + random.bounded(20000) : 0;

        const QList<InvoiceLine> lines = searchSplits(labor, carat, band, paid, fixedQuantity, 0);
        QVERIFY(lines.size() <= 7);
        int previousLevel = -1;
        for (const InvoiceLine &line : lines) {
            // Each line is expected to split the paid amount exactly: product price plus labour
            // fee plus tax equals paid, and net is the first two.
            QCOMPARE(line.productPrice + line.laborFee + line.tax, paid);
            QCOMPARE(line.net, line.productPrice + line.laborFee);
            QVERIFY(line.quantity > 0 && line.laborFee != 0 && line.tax != 0);
            // Levels are expected to rise strictly, so no level appears twice and the order
            // matches the brute-force array's.
            QVERIFY(line.level > previousLevel);
            previousLevel = line.level;
        }

        const auto grid = prepareSplitGrid(labor, carat, band, paid, fixedQuantity, 0);
        // A refused grid must mean searchSplits also returned nothing.
        if (!grid) {
            QVERIFY(lines.isEmpty());
            continue;
        }
        ++searched;
        const auto best = bruteForce(labor, carat, *grid, paid);
        // k walks the found lines alongside the filled brute-force levels. The final check of k
        // against the size rules out extra lines.
        int k = 0;
        for (int level = 0; level < 7; ++level) {
            if (!best[level])
                continue;
            QVERIFY2(k < lines.size(), qPrintable(QStringLiteral("case %1").arg(i)));
            const InvoiceLine &found = lines.at(k++);
            QCOMPARE(found.level, best[level]->level);
            QCOMPARE(found.quantity, best[level]->quantity);
            QCOMPARE(found.productRate, best[level]->productRate);
            QCOMPARE(found.objective, best[level]->objective);
            QCOMPARE(found.roundness, best[level]->roundness);
            QCOMPARE(found.tax, best[level]->tax);
        }
        QCOMPARE(k, lines.size());
    }
    // More than 500 of the 600 cases must reach the comparison, so refusals cannot make the test
    // pass without comparing.
    QVERIFY(searched > 500);
}

void TestSplitSearch::allCaratSplitsRanksOrFallsBack() {
    auto settings = fixture::user();
    // Over the fixture user's carats, each line's rank is expected to equal its position, and
    // rankKeyLess never puts a line ahead of the one before it.
    const InvoiceLineList list = allCaratSplits(settings.get(), fixture::band(), 1000000);
    QVERIFY(list.lines.size() > 7);
    for (int i = 0; i < list.lines.size(); ++i) {
        QCOMPARE(list.lines.at(i).rank, i);
        if (i > 0)
            QVERIFY(!rankKeyLess(list.lines.at(i), list.lines.at(i - 1)));
    }
    // An empty band is expected to give one line holding the whole paid amount with carat id 0,
    // and the list keeps the settings pointer it was given.
    const InvoiceLineList none = allCaratSplits(settings.get(), PriceBand{}, 1000000);
    QCOMPARE(none.lines.size(), 1);
    QCOMPARE(none.lines.first().paid, 1000000);
    QCOMPARE(none.lines.first().caratId, 0);
    QCOMPARE(none.settings, settings.get());
}

QTEST_GUILESS_MAIN(TestSplitSearch)
#include "tst_splitsearch.moc"
