/*
 * Checks the money arithmetic of one invoice line. splitLine divides a paid amount into product
 * price, labour fee and tax; setLevel grades the labour share into a level and an objective;
 * InvoiceLineList::rank sorts lines by those grades; the text and JSON helpers write amounts with
 * dot thousands and comma decimals. Every figure is an integer in hundredths, so 1000000 is
 * 10.000,00 and a quantity of 187 is 1,87 units. Each data function declares columns that its test
 * reads back by name with QFETCH and QTEST, so a column's name and type must match in both places.
 */
#include "statement/invoiceline.h"
#include "statementfixture.h"

#include <QJsonObject>
#include <QTest>

#include <limits>

class TestInvoiceLine : public QObject {
    Q_OBJECT
private slots:
    void splitLine_data();
    void splitLine();
    void splitLineNeverOverflows_data();
    void splitLineNeverOverflows();
    void setLevel_data();
    void setLevel();
    void rankOrdersByKey();
    void texts();
    void jsonWritesTextsAndReadsIntegers();
};

void TestInvoiceLine::splitLine_data() {
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("taxNum");
    QTest::addColumn<qint64>("tax");
    QTest::addColumn<qint64>("fee");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("net");
    QTest::addColumn<qint64>("perUnit");
    QTest::addColumn<qint64>("fineRate");
    QTest::addColumn<int>("roundness");

    // With tax ratio 1/5, the fee 3830 carries tax 766, a fifth of it, and 995404 + 3830 + 766 =
    // 1000000. Net is price plus fee, 999234, and the fee per unit is 3830 * 100 / 187, about
    // 2048.
    QTest::newRow("worked example") << 1000000LL << 187LL << 532300LL << 1LL << 766LL << 3830LL
                                    << 995404LL << 999234LL << 2048LL << 581115LL << 20;
    // Two whole units at 582000 give a price of exactly 1164000. The remaining 36000 splits into
    // fee 30000 and tax 6000, and roundness is 0.
    QTest::newRow("every figure whole")
        << 1200000LL << 200LL << 582000LL << 1LL << 6000LL << 30000LL << 1164000LL << 1194000LL
        << 15000LL << 635371LL << 0;
    // With rate 0 the whole payment is labour: fee 833333 and tax 166667 still sum to 1000000, and
    // 833333 * 100 / 187 rounds to 445633 per unit.
    QTest::newRow("labour only") << 1000000LL << 187LL << 0LL << 1LL << 166667LL << 833333LL << 0LL
                                 << 833333LL << 445633LL << 0LL << 12;
    QTest::newRow("labour only, whole") << 1200000LL << 200LL << 0LL << 1LL << 200000LL << 1000000LL
                                        << 0LL << 1000000LL << 500000LL << 0LL << 0;
    // A rate equal to the paid amount per unit, 1000000 / 1,87, leaves nothing for labour, so
    // every figure comes back zero.
    QTest::newRow("rate equals paid per unit")
        << 1000000LL << 187LL << 534759LL << 1LL << 0LL << 0LL << 0LL << 0LL << 0LL << 0LL << 20;
    QTest::newRow("tax ratio 0") << 1000000LL << 187LL << 532300LL << 0LL << 0LL << 0LL << 0LL
                                 << 0LL << 0LL << 0LL << 20;
}

void TestInvoiceLine::splitLine() {
    QFETCH(qint64, paid);
    QFETCH(qint64, quantity);
    QFETCH(qint64, rate);
    QFETCH(qint64, taxNum);
    // The table holds only a flag: a nonzero taxNum means the 1/5 ratio and zero means no tax.
    const Fraction taxRatio = taxNum ? Fraction(1, 5) : Fraction(0, 1);
    const InvoiceLine line = ::splitLine(fixture::gram22(), paid, quantity, rate, taxRatio);
    QTEST(qint64(line.tax), "tax");
    QTEST(qint64(line.laborFee), "fee");
    QTEST(qint64(line.productPrice), "price");
    QTEST(qint64(line.net), "net");
    QTEST(qint64(line.laborPerUnit), "perUnit");
    QTEST(qint64(line.fineRate), "fineRate");
    QTEST(int(line.roundness), "roundness");
    QCOMPARE(line.laborPerGram, line.laborPerUnit); // one gram per unit
    // Every row, including those that come back all zero, is expected at level 3 with carat id 1.
    QCOMPARE(line.level, 3);
    QCOMPARE(line.caratId, 1);
    // Rows that come back zero do not sum to the paid amount, so the sum is checked only when both
    // tax and fee are set.
    if (line.tax && line.laborFee)
        QCOMPARE(line.productPrice + line.laborFee + line.tax, paid);
}

void TestInvoiceLine::splitLineNeverOverflows_data() {
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<Fraction>("taxRatio");
    // The largest qint64, so multiplying it or adding to it leaves the range of the type.
    constexpr qint64 big = std::numeric_limits<qint64>::max();
    QTest::newRow("huge amount") << big << 1LL << 0LL << Fraction(1, 5);
    QTest::newRow("huge amount, negative quantity") << big << -1LL << 0LL << Fraction(1, 5);
    QTest::newRow("huge quantity") << 1000000LL << big << 0LL << Fraction(1, 5);
    QTest::newRow("negative huge rate") << 1000000LL << 187LL << -big << Fraction(1, 5);
    QTest::newRow("tax ratio -1") << 1000000LL << 187LL << 532300LL << Fraction(-1, 1);
    QTest::newRow("huge tax ratio") << 1000000LL << 187LL << 0LL << Fraction(big, 1);
    QTest::newRow("tiny tax ratio") << 1000000LL << 187LL << 532300LL << Fraction(1, big);
}

// Inputs the integer arithmetic cannot carry give a line without labour, or a
// consistent one, never a wrapped value (run under the sanitizers to see it).
void TestInvoiceLine::splitLineNeverOverflows() {
    QFETCH(qint64, paid);
    QFETCH(qint64, quantity);
    QFETCH(qint64, rate);
    QFETCH(Fraction, taxRatio);
    const InvoiceLine line = ::splitLine(fixture::gram22(), paid, quantity, rate, taxRatio);
    // Rows that come back without tax or fee are not checked; any other row must still add up to
    // the paid amount.
    if (line.tax != 0 && line.laborFee != 0)
        QCOMPARE(line.productPrice + line.laborFee + line.tax, paid);
}

void TestInvoiceLine::setLevel_data() {
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("fee");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("objective");
    // 22 carat (scale 99), lo 200, hi 253.
    QTest::newRow("worked example") << 532300LL << 995404LL << 3830LL << 0 << 0;
    // The same figures with rate 0: the level stays 0 and the objective rises from 0 to 1.
    QTest::newRow("labour only counts one more") << 0LL << 995404LL << 3830LL << 0 << 1;
    QTest::newRow("much labour") << 500000LL << 900000LL << 100000LL << 6 << 17;
    QTest::newRow("middle") << 530000LL << 990000LL << 4300LL << 2 << 0;
    // With no fee the objective is the largest int, so the rank order places such a line behind
    // every line with a smaller objective.
    QTest::newRow("zero fee") << 530000LL << 990000LL << 0LL << 0
                              << std::numeric_limits<int>::max();
}

void TestInvoiceLine::setLevel() {
    QFETCH(qint64, rate);
    QFETCH(qint64, price);
    QFETCH(qint64, fee);
    InvoiceLine line;
    line.productRate = rate;
    line.productPrice = price;
    line.laborFee = fee;
    line.setLevel(200, 253, 99);
    QTEST(int(line.level), "level");
    QTEST(int(line.objective), "objective");
}

void TestInvoiceLine::rankOrdersByKey() {
    auto settings = fixture::user();
    // Level 3 is the target that distances are measured from, so the level-0 line ends up 3 away.
    settings->labor.level = 3;
    InvoiceLineList list;
    list.settings = settings.get();
    auto make = [](int objective, int level, qint64 tax) {
        InvoiceLine line;
        line.objective = objective;
        line.level = qint8(level);
        line.tax = tax;
        return line;
    };
    // In the trace, the three objective-0 lines have distances 3, 1 and 1. The two at distance 1
    // tie, so tax 20 goes before tax 30. The distance-3 line follows, and the objective-1 line
    // comes last although its distance is 0.
    list.lines = {make(1, 3, 10), make(0, 0, 10), make(0, 4, 30), make(0, 2, 20)};
    list.rank();
    // Objective first, whatever the distance; then distance; then the smaller tax.
    QCOMPARE(list.lines.at(0).tax, 20);
    QCOMPARE(list.lines.at(1).tax, 30);
    QCOMPARE(list.lines.at(2).level, 0);
    QCOMPARE(list.lines.at(3).objective, 1);
    // rank stores each line's position after sorting.
    for (int i = 0; i < list.lines.size(); ++i)
        QCOMPARE(list.lines.at(i).rank, i);
    QCOMPARE(list.lines.at(2).levelDistance, 3);
}

void TestInvoiceLine::texts() {
    // moneyText takes hundredths and writes zero as an empty string, negatives with a minus sign,
    // and a dot between thousands.
    QCOMPARE(moneyText(0), QString());
    QCOMPARE(moneyText(123456), QStringLiteral("1.234,56"));
    QCOMPARE(moneyText(-5000), QStringLiteral("-50,00"));
    QCOMPARE(moneyText(100000000), QStringLiteral("1.000.000,00"));
    InvoiceLine line;
    QCOMPARE(line.quantityText(), QString());
    // With quantityType 0 the hundredths are shown as a whole number, so 300 is 3; type 1 shows
    // two decimals, so 1250 is 12,50.
    line.quantity = 300;
    QCOMPARE(line.quantityText(), QStringLiteral("3"));
    line.quantityType = 1;
    line.quantity = 1250;
    QCOMPARE(line.quantityText(), QStringLiteral("12,50"));

    auto settings = fixture::user();
    line.caratId = 3;
    // caratName looks the id up in the user settings, and an id with no entry gives an empty
    // string.
    QCOMPARE(line.caratName(settings.get()), QStringLiteral("22 Ayar Adet"));
    line.caratId = 9;
    QCOMPARE(line.caratName(settings.get()), QString());
}

void TestInvoiceLine::jsonWritesTextsAndReadsIntegers() {
    const InvoiceLine line = ::splitLine(fixture::gram22(), 1000000, 187, 532300, Fraction(1, 5));
    const QJsonObject json = line.toJson();
    // Money fields are written as formatted text: pc is the paid amount, lt the tax and at the
    // quantity, while ci and dv stay integers.
    QCOMPARE(json.value("pc").toString(), QStringLiteral("10.000,00"));
    QCOMPARE(json.value("lt").toString(), QStringLiteral("7,66"));
    QCOMPARE(json.value("at").toString(), QStringLiteral("1,87"));
    QCOMPARE(json.value("ci").toInt(), 1);
    QCOMPARE(json.value("dv").toInt(), 20);
    // Sixteen keys are written, and rank is not among them.
    QCOMPARE(json.keys().size(), 16);
    QVERIFY(!json.contains("rank"));

    InvoiceLine read;
    read.caratId = 2;
    read.fromJson(json); // the writer's money strings are not read back
    // Neither field changes: paid keeps its 0 and the caratId set beforehand survives, although
    // the JSON holds ci as 1.
    QCOMPARE(read.paid, 0);
    QCOMPARE(read.caratId, 2);
    // Integers are read, pc into paid and lt into tax. A ct of 257 yields quantityType 1, and at
    // given as 1.5, which is not an integer, leaves quantity at 0.
    read.fromJson(QJsonObject{{"pc", 123456}, {"ct", 257}, {"at", 1.5}, {"lt", 766}});
    QCOMPARE(read.paid, 123456);
    QCOMPARE(read.quantityType, 1);
    QCOMPARE(read.quantity, 0);
    QCOMPARE(read.tax, 766);
}

QTEST_GUILESS_MAIN(TestInvoiceLine)
#include "tst_invoiceline.moc"
