// Rows that reach the configuration store: the day's price band, rows made by
// hand and date edits.

#include "config/clock.h"
#include "config/config.h"
#include "fixture.h"
#include "statement/row.h"

#include <QTest>

// Tests how a Row takes its rate band, amount, identity number and date from a Config built over a
// temporary data directory. initTestCase writes the shipped files and seeds a currency table with
// five days of rates. It then fixes the clock at 2024-03-20 18:00, starts the Config and enables
// three carats on the default user. Every test builds its rows on that user, so a row's band comes
// from the seeded table by the row's date. The rates and the clock must be in place before the
// Config is constructed, and cleanup releases the Config before it resets the clock.
class TestRowConfig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void handRows_data();
    void handRows();
    void handRowDatedToday();
    void dateEdits_data();
    void dateEdits();
    void resolveCustomerTakesTheBand();

private:
    std::unique_ptr<DataDir> dir;
    std::unique_ptr<Config> config;
    UserSettings *user = nullptr;
};

void TestRowConfig::initTestCase() {
    dir = std::make_unique<DataDir>();
    QVERIFY(dir->writeShipped());
    // The rates are in place before the store starts, so that its worker's
    // look at today finds them instead of racing the test.
    QStringList rates{QStringLiteral("CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, "
                                     "oldc INTEGER, newl INTEGER, newh INTEGER, newc INTEGER)")};
    // Each tuple is a date, a low and a high; a row stores the low in newl, the high in both newh
    // and newc, and 0 in oldc. The 18th and 19th differ only by a high of 499999 against 500000,
    // and handRows expects the first to leave a row invalid and the second not.
    for (const auto &[date, low, high] : {std::tuple{"2024-03-14", 570000, 575000},
                                          {"2024-03-15", 580000, 590000},
                                          {"2024-03-18", 490000, 499999},
                                          {"2024-03-19", 490000, 500000},
                                          {"2024-03-20", 600000, 610000}})
        rates << QStringLiteral("INSERT INTO currency VALUES ('%1', 0, %2, %3, %3)")
                     .arg(QLatin1String(date))
                     .arg(low)
                     .arg(high);
    QVERIFY(dir->exec(QStringLiteral("rate.db"), rates));
    // After the close: today's rate is final and read from the table.
    Clock::setNow(QDateTime(QDate(2024, 3, 20), QTime(18, 0)));
    config = std::make_unique<Config>(true);
    QVERIFY(config->initialized);
    user = &config->defaultUser;
    user->carats = config->loadCaratList();
    // Enables carats 1, 2 and 7 in the default user's list, which every row below reads through
    // the user pointer.
    for (int id : {1, 2, 7})
        user->carats[id].enabled = 1;
}

void TestRowConfig::cleanupTestCase() {
    // The Config is released while the fixed clock is still set, and Clock::reset then puts the
    // clock back for whatever runs next.
    config.reset();
    Clock::reset();
}

// The amount, ident and date columns are passed to the Row constructor. The other columns are the
// amount, identity number and invalid flag the row is expected to end with.
void TestRowConfig::handRows_data() {
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<qint64>("expectedAmount");
    QTest::addColumn<qint64>("tckn");
    QTest::addColumn<bool>("invalid");
    QTest::newRow("high 4,999.99") << QByteArray("2024-03-18") << 0LL << 0LL << 0LL << 0LL << true;
    QTest::newRow("high 5,000.00")
        << QByteArray("2024-03-19") << 0LL << 0LL << 10000000LL << 0LL << false;
    // 5800 is the 15th's low of 580000 divided by 100. An amount at or below it is expected to
    // become 10000000, while 5801 is kept as given.
    QTest::newRow("amount up to low div 100 replaced")
        << QByteArray("2024-03-15") << 5800LL << 0LL << 10000000LL << 0LL << false;
    QTest::newRow("amount above low div 100 stays")
        << QByteArray("2024-03-15") << 5801LL << 0LL << 5801LL << 0LL << false;
    QTest::newRow("placeholder number dropped")
        << QByteArray("2024-03-15") << 0LL << 11111111111LL << 10000000LL << 0LL << false;
    QTest::newRow("valid number kept")
        << QByteArray("2024-03-15") << 0LL << 12345678950LL << 10000000LL << 12345678950LL << false;
    // The 21st has no row in the currency table, so the row is expected to be invalid and its
    // amount to stay 0.
    QTest::newRow("day without a rate (tomorrow)")
        << QByteArray("2024-03-21") << 0LL << 0LL << 0LL << 0LL << true;
}

void TestRowConfig::handRows() {
    QFETCH(QByteArray, date);
    QFETCH(qint64, amount);
    QFETCH(qint64, ident);
    // Besides the fetched columns, every case expects vkn 0, one name with score 0, 13 cells, at
    // least one invoice line and the date text in cell 0.
    const Row row(user, date, "AHMET YILMAZ", amount, quint64(ident));
    QTEST(qint64(row.amount), "expectedAmount");
    QTEST(qint64(row.tckn), "tckn");
    QCOMPARE(row.vkn, 0);
    QTEST(row.invalid, "invalid");
    QCOMPARE(row.names, QByteArrayList{"AHMET YILMAZ"});
    QCOMPARE(row.nameScores, QList<int>{0});
    QCOMPARE(row.cells.size(), 13);
    QVERIFY(!row.lines.lines.isEmpty());
    QCOMPARE(row.cells.at(0), QString::fromLatin1(date));
}

void TestRowConfig::handRowDatedToday() {
    // An empty date is expected to become the clock's day, 2024-03-20, whose low is 600000. The
    // amount 0 is expected to become 10000000 and the name list to hold one empty name.
    const Row row(user, QByteArray(), 0, 0);
    QCOMPARE(row.date, QByteArray("2024-03-20"));
    QCOMPARE(row.priceBand.low, 600000);
    QCOMPARE(row.amount, 10000000);
    QCOMPARE(row.names, QByteArrayList{QByteArray()});
    QCOMPARE(row.state(), RowState::Pending);
}

// Three written forms of the 15th are expected to parse to 2024-03-15 and run a search. The stored
// date written the same way runs none, but written day-first it does. An unreadable text or a day
// without a rate is expected to leave 2024-03-14 in place.
void TestRowConfig::dateEdits_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<bool>("searched");
    QTest::newRow("day.month.year") << "15.03.2024" << QByteArray("2024-03-15") << true;
    QTest::newRow("day/month/year") << "15/03/2024" << QByteArray("2024-03-15") << true;
    QTest::newRow("year-month-day") << "2024-03-15" << QByteArray("2024-03-15") << true;
    QTest::newRow("the stored date") << "2024-03-14" << QByteArray("2024-03-14") << false;
    QTest::newRow("the stored day in another form")
        << "14.03.2024" << QByteArray("2024-03-14") << true;
    QTest::newRow("unreadable") << "15-03-2024x" << QByteArray("2024-03-14") << false;
    QTest::newRow("day without a rate (tomorrow)")
        << "21.03.2024" << QByteArray("2024-03-14") << false;
}

void TestRowConfig::dateEdits() {
    Row row(user, "2024-03-14", "AHMET YILMAZ", 1000000, 0);
    row.setColumnValue(5, 170); // a fixed quantity: every search appends lines
    // The line count before the edit lets the test tell whether the edit ran a search, because the
    // fixed quantity makes each search append lines.
    const qsizetype count = row.lines.lines.size();
    // The band is copied so that the edits expected to run no search can be checked for leaving it
    // unchanged.
    const PriceBand band = row.priceBand;
    QFETCH(QString, text);
    row.setColumnText(0, text);
    QTEST(row.date, "date");
    QFETCH(bool, searched);
    QCOMPARE(row.lines.lines.size() > count, searched);
    if (!searched) {
        QCOMPARE(row.priceBand.low, band.low);
        QCOMPARE(row.priceBand.high, band.high);
    }
    // Whether or not the edit is taken, cell 0 is expected to show the date the row ends with.
    QCOMPARE(row.cells.at(0), QString::fromLatin1(row.date));
}

void TestRowConfig::resolveCustomerTakesTheBand() {
    // The row is filled by hand so that resolveCustomer, not the constructor, is what sets the
    // band from the 15th's rates.
    Row row(user);
    row.date = "2024-03-15";
    row.names = {"AHMET YILMAZ"};
    row.nameScores = {55};
    row.amount = 1000000;
    row.fixedQuantity = 5;
    row.selectedLine = 3;
    // The seeded line, fixed quantity and selected line give resolveCustomer something to clear,
    // which the checks after the call look for.
    row.lines.lines = {InvoiceLine::paidOnly(1)};
    row.resolveCustomer();
    QCOMPARE(row.priceBand.low, 580000);
    QCOMPARE(row.priceBand.high, 590000);
    QVERIFY(row.lines.lines.isEmpty());
    QCOMPARE(row.fixedQuantity, 0);
    QCOMPARE(row.selectedLine, 0);
    // Calling the row is expected to compute its lines again on the new band, giving more than
    // one.
    row();
    QVERIFY(row.lines.lines.size() > 1);
}

QTEST_GUILESS_MAIN(TestRowConfig)
#include "tst_rowconfig.moc"
