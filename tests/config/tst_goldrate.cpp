// Reading the exchange's pages and a linked server's answer, and the day's
// price band.

#include "config/goldrates.h"
#include "exchangestandin.h"

#include <QTest>

// These tests call the parsing and date functions directly, with no network and no store;
// ExchangeStandIn only builds page bodies here.
class TestGoldRate : public QObject {
    Q_OBJECT
private slots:
    void parsePriceTexts_data();
    void parsePriceTexts();
    void priceBand_data();
    void priceBand();
    void rateDates_data();
    void rateDates();
    void bulletinForms_data();
    void bulletinForms();
    void livePage();
    void livePageRefused_data();
    void livePageRefused();
    void currencyList();
    void currencyListRefused_data();
    void currencyListRefused();
    void backfillRange();
};

// The no-separator text, both group styles and '4123456,9' all map to 412345, so the digits after
// the decimal mark do not change the result. A lone dot followed by three digits is read as a
// decimal point, so '4.123' gives 0. Text with no digits gives 0.
void TestGoldRate::parsePriceTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("hundredths");
    QTest::newRow("dot groups") << "4.123.456,78" << qint64(412345);
    QTest::newRow("comma groups") << "4,123,456.78" << qint64(412345);
    QTest::newRow("no separator") << "4123456" << qint64(412345);
    QTest::newRow("lone dot is decimal") << "4.123" << qint64(0);
    QTest::newRow("lone comma is decimal") << "4123456,9" << qint64(412345);
    QTest::newRow("letters") << "abc" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
}

void TestGoldRate::parsePriceTexts() {
    QFETCH(QString, text);
    QFETCH(qint64, hundredths);
    QCOMPARE(parsePrice(text), hundredths);
}

// oldc is the previous close, newl and newh the day's low and high, and low and high the expected
// band.
void TestGoldRate::priceBand_data() {
    QTest::addColumn<qint64>("oldc");
    QTest::addColumn<qint64>("newl");
    QTest::addColumn<qint64>("newh");
    QTest::addColumn<qint64>("low");
    QTest::addColumn<qint64>("high");
    // With only a previous close, the band is one percent either side with the fraction dropped:
    // 250001 gives 247500 and 252501.
    QTest::newRow("close only") << qint64(250001) << qint64(0) << qint64(0) << qint64(247500)
                                << qint64(252501);
    // Here the day's low is above its high and the previous close lies between them. The expected
    // band is the close alone.
    QTest::newRow("close inside day")
        << qint64(250000) << qint64(251000) << qint64(249000) << qint64(250000) << qint64(250000);
    QTest::newRow("full day") << qint64(250000) << qint64(248000) << qint64(253000)
                              << qint64(248000) << qint64(253000);
    // Without a previous close a missing high must not fall below the low.
    QTest::newRow("low only") << qint64(0) << qint64(240000) << qint64(0) << qint64(240000)
                              << qint64(240000);
    // With only a high and no close, the band collapses to that high, as the 'low only' row does
    // for a low.
    QTest::newRow("high only") << qint64(0) << qint64(0) << qint64(245000) << qint64(245000)
                               << qint64(245000);
    // With no close and the low above the high, the two are swapped into the band 245000 to
    // 246000.
    QTest::newRow("low above high")
        << qint64(0) << qint64(246000) << qint64(245000) << qint64(245000) << qint64(246000);
    // A negative close makes the whole band 0 to 0, even though the day figures are positive.
    QTest::newRow("impossible price")
        << qint64(-5) << qint64(1) << qint64(2) << qint64(0) << qint64(0);
}

void TestGoldRate::priceBand() {
    QFETCH(qint64, oldc);
    QFETCH(qint64, newl);
    QFETCH(qint64, newh);
    QFETCH(qint64, low);
    QFETCH(qint64, high);
    // The fifth Rate field (the close of the day) is 0, so only oldc, newl and newh shape these
    // bands.
    const PriceBand band = priceBandOf(Rate{"2024-03-08", oldc, newl, newh, 0});
    QCOMPARE(band.low, low);
    QCOMPARE(band.high, high);
    // Every row must also give high at or above low, and a default Rate gives the band 0 to 0.
    QVERIFY(band.high >= band.low);
    const PriceBand none = priceBandOf(Rate{});
    QCOMPARE(none.low, 0);
    QCOMPARE(none.high, 0);
}

// Only exactly ten characters in the form YYYY-MM-DD, naming a real calendar day, count. Unpadded
// months, trailing query text and a quote are all refused, and so is 29 February in a year that is
// not a leap year.
void TestGoldRate::rateDates_data() {
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("2024-03-10") << true;
    QTest::newRow("leap day") << QByteArray("2024-02-29") << true;
    QTest::newRow("no leap day") << QByteArray("2023-02-29") << false;
    QTest::newRow("month 13") << QByteArray("2024-13-01") << false;
    QTest::newRow("short") << QByteArray("2024-3-10") << false;
    QTest::newRow("trailing text") << QByteArray("2024-03-10&x=1") << false;
    QTest::newRow("quote") << QByteArray("2024-03-1'") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestGoldRate::rateDates() {
    QFETCH(QByteArray, date);
    QFETCH(bool, valid);
    QCOMPARE(isRateDate(date), valid);
}

// The same four figures are given as a text page and as an XML page. 'read' is what
// parseBulletinFigures must return, and oldc and close are the expected previous close and close.
// A page with one XML figure missing is refused. A previous close of '0' is still read and simply
// leaves oldc at 0.
void TestGoldRate::bulletinForms_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("oldc");
    QTest::addColumn<qint64>("close");
    QTest::newRow("text") << ExchangeStandIn::bulletinTextPage("4.100.000,00", "4.050.000,00",
                                                               "4.150.000,00", "4.120.000,00")
                          << true << qint64(410000) << qint64(412000);
    QTest::newRow("xml") << ExchangeStandIn::bulletinXmlPage("4.100.000,00", "4.050.000,00",
                                                             "4.150.000,00", "4.120.000,00")
                         << true << qint64(410000) << qint64(412000);
    QTest::newRow("xml three tags")
        << ExchangeStandIn::bulletinXmlPage("4.100.000,00", "4.050.000,00", QString(),
                                            "4.120.000,00")
        << false << qint64(0) << qint64(0);
    QTest::newRow("xml without close figure")
        << ExchangeStandIn::bulletinXmlPage("0", "4.050.000,00", "4.150.000,00", "4.120.000,00")
        << true << qint64(0) << qint64(412000);
    QTest::newRow("no figures") << QByteArray("<html>Veri yok</html>") << false << qint64(0)
                                << qint64(0);
    QTest::newRow("empty") << QByteArray() << false << qint64(0) << qint64(0);
}

void TestGoldRate::bulletinForms() {
    QFETCH(QByteArray, page);
    QFETCH(bool, read);
    QFETCH(qint64, oldc);
    QFETCH(qint64, close);
    Rate rate;
    // Low and high come from the same two figures in every accepted row (405000 and 415000), so
    // only oldc and the close differ between rows.
    QCOMPARE(parseBulletinFigures(page, rate), read);
    if (!read)
        return;
    QCOMPARE(rate.oldc, oldc);
    QCOMPARE(rate.newl, 405000);
    QCOMPARE(rate.newh, 415000);
    QCOMPARE(rate.newc, close);
}

// Entry fields are low, high, close and date. The entry with an empty low is skipped. Low and high
// are the extremes over all counted entries, so the high of 420000 comes from the 2024-03-11
// entry. The close and the date come from the last entry, with its time cut off. The live page
// carries no previous close, so oldc stays 0.
void TestGoldRate::livePage() {
    const QByteArray page = ExchangeStandIn::livePage({
        {"4.000.000,00", "4.200.000,00", "4.100.000,00", "2024-03-11"},
        {"", "9.000.000,00", "9.000.000,00", "2024-03-12"}, // does not count
        {"3.900.000,00", "4.100.000,00", "4.150.000,00", "2024-03-12T14:05:00"},
    });
    const Rate rate = parseLivePage(page);
    QCOMPARE(rate.date, QByteArray("2024-03-12"));
    QCOMPARE(rate.oldc, 0);
    QCOMPARE(rate.newl, 390000);
    QCOMPARE(rate.newh, 420000);
    QCOMPARE(rate.newc, 415000);
}

// A body that is not a JSON object, has no array under 'data', or has no entry that counts must
// all give an empty Rate.
void TestGoldRate::livePageRefused_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\x02<html>");
    QTest::newRow("array") << QByteArray("[1,2]");
    QTest::newRow("no array member") << QByteArray(R"({"data":{"x":1}})");
    QTest::newRow("nothing counts") << QByteArray(R"({"data":[{"lowValue":1}]})");
}

void TestGoldRate::livePageRefused() {
    QFETCH(QByteArray, body);
    QVERIFY(parseLivePage(body).isEmpty());
}

// A single JSON object is accepted as a list of one rate, and ok is set to true.
void TestGoldRate::currencyList() {
    bool ok = false;
    QList<Rate> rates =
        parseCurrencyList(R"({"date":"2024-03-08","oldc":1,"newl":2,"newh":3,"newc":4})", &ok);
    QVERIFY(ok);
    QCOMPARE(rates.size(), 1);
    QCOMPARE(rates[0].date, QByteArray("2024-03-08"));
    QCOMPARE(rates[0].newc, 4);

    // Skipped: no date, not an object, a date that is not a day, a future
    // day's placeholder of zeros, a price that is a string (reads 0).
    rates = parseCurrencyList(R"([{"oldc":1},5,{"date":"2024-3-8","oldc":1},
        {"date":"2030-01-01","oldc":0,"newl":0,"newh":0,"newc":0},
        {"date":"2024-03-07","oldc":"7","newl":2,"newh":3,"newc":4.5}])",
                              &ok);
    QVERIFY(ok);
    QCOMPARE(rates.size(), 1);
    // The kept row also read newc 4.5 as 0: a price that is not a whole number counts as no price,
    // but the row is not dropped for it.
    QCOMPARE(rates[0].date, QByteArray("2024-03-07"));
    QCOMPARE(rates[0].oldc, 0);
    QCOMPARE(rates[0].newc, 0);
}

void TestGoldRate::currencyListRefused_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("<html>");
    QTest::newRow("number") << QByteArray("5");
    QTest::newRow("empty array") << QByteArray("[]");
}

// ok starts true so that the test shows the call itself clears it. Non-JSON text, a bare number
// and an empty array all return no rates with ok false.
void TestGoldRate::currencyListRefused() {
    QFETCH(QByteArray, body);
    bool ok = true;
    QVERIFY(parseCurrencyList(body, &ok).isEmpty());
    QVERIFY(!ok);
}

// From 2024-03-10 the dates run newest first, from the day before back to three months before the
// day. That is 22 days of December, 31 of January, 29 of February and 9 of March, 91 in all.
void TestGoldRate::backfillRange() {
    const QList<QByteArray> dates = backfillDates(QDate(2024, 3, 10));
    QCOMPARE(dates.size(), 91);
    QCOMPARE(dates.first(), QByteArray("2024-03-09"));
    QCOMPARE(dates.last(), QByteArray("2023-12-10"));
    QVERIFY(std::is_sorted(dates.rbegin(), dates.rend()));
}

QTEST_GUILESS_MAIN(TestGoldRate)
#include "tst_goldrate.moc"
