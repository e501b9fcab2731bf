// Which rows the window shows: the status switches, the filter boxes of the
// totals row and the word fields, decided without a widget.

#include "rows/columnfilters.h"
#include "rows/rowviews.h"
#include "testrows.h"

#include <QTest>

using testrows::row;

// Each X_data slot fills a table that X runs through row by row. boxValuesByCount runs once,
// without a table.
class TestRowViews : public QObject {
    Q_OBJECT
private slots:
    void switchesChooseStates_data();
    void switchesChooseStates();
    void searchAndExclusionWords_data();
    void searchAndExclusionWords();
    void dateLevels_data();
    void dateLevels();
    void chosenPeriodListsItsPartsOnce_data();
    void chosenPeriodListsItsPartsOnce();
    void boxesFilterRows_data();
    void boxesFilterRows();
    void boxValuesByCount();
};

namespace {

// One row of each state: ready, pending, draft, invoiced, invalid, removed.
QList<Row> oneRowPerState() {
    Row pending = row("2024-01-02", "", 0);
    Row draft = row("2024-01-03");
    draft.invoice.edit().ettn = "ETTN";
    Row invoiced = row("2024-01-04");
    invoiced.invoiced = true;
    Row invalid = row("2024-01-05");
    invalid.invalid = true;
    Row removed = row("2024-01-06");
    removed.removed = true;
    // Positions 0 to 5 in this order are the indexes the switch table expects, so the order must
    // not change.
    return {row("2024-01-01"), pending, draft, invoiced, invalid, removed};
}

// Offers every row as a candidate; an empty list gives no indexes.
QList<int> all(const QList<Row> &rows) {
    QList<int> indexes;
    for (int i = 0; i < rows.size(); ++i)
        indexes.append(i);
    return indexes;
}

// ISO dates are ASCII, so the Latin-1 conversion passes them to row as written.
QList<Row> rowsOfDates(const QStringList &dates) {
    QList<Row> rows;
    for (const QString &date : dates)
        rows.append(row(date.toLatin1().constData()));
    return rows;
}

// Dates of count days from a first day, one row each.
QStringList days(QDate first, int count, int step = 1) {
    QStringList dates;
    for (int i = 0; i < count; ++i)
        dates.append(first.addDays(i * step).toString(Qt::ISODate));
    return dates;
}

} // namespace

void TestRowViews::switchesChooseStates_data() {
    QTest::addColumn<GroupSwitches>("switches");
    QTest::addColumn<QList<int>>("shown");
    // With no switch on, the invalid row at 4 and the removed row at 5 are hidden.
    QTest::newRow("none: all but invalid and removed") << GroupSwitches{} << QList<int>{0, 1, 2, 3};
    QTest::newRow("Hazır") << GroupSwitches{.ready = true} << QList<int>{0};
    QTest::newRow("Eksik") << GroupSwitches{.pending = true} << QList<int>{1};
    QTest::newRow("Taslak") << GroupSwitches{.draft = true} << QList<int>{2};
    QTest::newRow("Fatura") << GroupSwitches{.invoiced = true} << QList<int>{3};
    QTest::newRow("Geçersiz") << GroupSwitches{.filtered = true} << QList<int>{4};
    QTest::newRow("Silinen") << GroupSwitches{.removed = true} << QList<int>{5};
    // Two switches show the union of their states.
    QTest::newRow("Silinen and Geçersiz")
        << GroupSwitches{.filtered = true, .removed = true} << QList<int>{4, 5};
}

void TestRowViews::switchesChooseStates() {
    QFETCH(GroupSwitches, switches);
    QFETCH(QList<int>, shown);
    QCOMPARE(groupRows(oneRowPerState(), switches), shown);
}

// Words are split at ';' with blanks dropped. A row shows when any search word is in one of its
// cells and no exclusion word is.
void TestRowViews::searchAndExclusionWords_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("exclude");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("nothing typed") << ""
                                   << "" << QList<int>{0, 1, 2, 3};
    // Lower-case Turkish "ayşe" finds AYSE, so matching folds both case and the Turkish letters.
    QTest::newRow("two words, lower case, Turkish letters") << "ayşe; mehmet"
                                                            << "" << QList<int>{0, 2};
    // Separators alone make no words, so nothing is filtered.
    QTest::newRow("only separators and blanks") << " ; ;"
                                                << "" << QList<int>{0, 1, 2, 3};
    QTest::newRow("a word in any cell") << "2024-01-03"
                                        << "" << QList<int>{2};
    // The exclusion removes row 2 from the search's rows 0 and 2.
    QTest::newRow("excluded in upper case") << "ayse;mehmet"
                                            << "MEHMET" << QList<int>{0};
    // AYSE and KAYA both hit row 0. It disappears once, and the other rows stay.
    QTest::newRow("excluded twice is taken out once") << ""
                                                      << "AYSE;KAYA" << QList<int>{1, 2, 3};
    // "çetin" takes out FATMA CETIN, so exclusion folds letters too.
    QTest::newRow("exclusion compares the cell as shown") << ""
                                                          << "çetin" << QList<int>{0, 1, 2};
}

void TestRowViews::searchAndExclusionWords() {
    QFETCH(QString, search);
    QFETCH(QString, exclude);
    QFETCH(QList<int>, shown);
    const QList<Row> rows = {row("2024-01-01", "AYSE KAYA"), row("2024-01-02", "ALI VELI"),
                             row("2024-01-03", "MEHMET DEMIR"), row("2024-01-04", "FATMA CETIN")};
    QCOMPARE(textFilter(rows, all(rows), search, exclude), shown);
}

// The value length marks the level: 4 is a year, 7 a month and 10 a day.
void TestRowViews::dateLevels_data() {
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<int>("valueLength");
    // Twelve dates 31 days apart from 2023-07-01 cross into 2024, so the values are years.
    QTest::newRow("12 months over two years: years") << days(QDate(2023, 7, 1), 12, 31) << 4;
    QTest::newRow("one month, 11 days: days") << days(QDate(2024, 1, 1), 11) << 10;
    // Ten dates 9 days apart run from 2024-01-01 to 2024-03-22. With the next row, ten days over
    // three months stay days, while eleven days over the same span become months.
    QTest::newRow("3 months, 10 days: days") << days(QDate(2024, 1, 1), 10, 9) << 10;
    // Eleven dates 8 days apart reach 2024-03-21, which gives month values. In the one-month row,
    // eleven days still stay days.
    QTest::newRow("3 months, 11 days: months") << days(QDate(2024, 1, 1), 11, 8) << 7;
}

void TestRowViews::dateLevels() {
    QFETCH(QStringList, dates);
    QFETCH(int, valueLength);
    const QList<Row> rows = rowsOfDates(dates);
    // An empty current choice expands no period. No user is needed for dates.
    const QStringList values = filterChoices(rows, all(rows), QString(), nullptr).dates;
    QVERIFY(!values.isEmpty());
    // Every value must have one length, so the levels are never mixed.
    for (const QString &value : values)
        QCOMPARE(value.size(), valueLength);
}

void TestRowViews::chosenPeriodListsItsPartsOnce_data() {
    QTest::addColumn<QStringList>("dates");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("expected");
    // 2023-11 .. 2024-10: eleven months of 2024 and one of 2023; 2024 first
    // by count.
    const QStringList twoYears = days(QDate(2023, 11, 15), 12, 31);
    // The chosen year is followed by its own months, 2023-11 and 2023-12.
    QTest::newRow("a year lists its months")
        << twoYears << "2023" << QStringList{"2024", "2023", "2023-11", "2023-12"};
    // The chosen month is followed by its single day, 2023-11-15, and its year stays in the list.
    QTest::newRow("a month of a year lists its days")
        << twoYears << "2023-11" << QStringList{"2024", "2023", "2023-11", "2023-11-15"};
    // Weekly dates from 2024-01-01: five in January, four in February (the 5th, 12th, 19th and
    // 26th) and three in March.
    const QStringList threeMonths = days(QDate(2024, 1, 1), 12, 7);
    // The chosen month stays in its place among the months, is not repeated, and is followed by
    // its days.
    QTest::newRow("a month on the months level is listed once")
        << threeMonths << "2024-02"
        << QStringList{"2024-01",    "2024-02",    "2024-02-05", "2024-02-12",
                       "2024-02-19", "2024-02-26", "2024-03"};
    QTest::newRow("Tümü expands nothing")
        << threeMonths << "Tümü" << QStringList{"2024-01", "2024-02", "2024-03"};
}

// The whole list is compared, so both the order and the absence of duplicates are checked.
void TestRowViews::chosenPeriodListsItsPartsOnce() {
    QFETCH(QStringList, dates);
    QFETCH(QString, current);
    QFETCH(QStringList, expected);
    const QList<Row> rows = rowsOfDates(dates);
    const QStringList values = filterChoices(rows, all(rows), current, nullptr).dates;
    QCOMPARE(values, expected);
}

// The four rows are dated 2023-12-30, 2024-01-10, 2024-02-01 and 2024-02-03. Row 2 is the only one
// built with "" and 0.
void TestRowViews::boxesFilterRows_data() {
    QTest::addColumn<ColumnFilters>("filters");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("Tümü everywhere") << ColumnFilters{} << QList<int>{0, 1, 2, 3};
    // The year keeps only the 2024 rows, which drops row 0.
    QTest::newRow("a year") << ColumnFilters{.date = "2024"} << QList<int>{1, 2, 3};
    QTest::newRow("a month") << ColumnFilters{.date = "2024-02"} << QList<int>{2, 3};
    QTest::newRow("a day") << ColumnFilters{.date = "2024-02-03"} << QList<int>{3};
    // Row 2 alone is Belirsiz and Yok, and the other three are Şahıs and Var.
    QTest::newRow("Şahıs") << ColumnFilters{.kind = "Şahıs"} << QList<int>{0, 1, 3};
    QTest::newRow("Belirsiz") << ColumnFilters{.kind = "Belirsiz"} << QList<int>{2};
    QTest::newRow("Var") << ColumnFilters{.ident = "Var"} << QList<int>{0, 1, 3};
    QTest::newRow("Yok") << ColumnFilters{.ident = "Yok"} << QList<int>{2};
    // Only row 1 has line(2, 0), so that line reads as 14 Ayar here.
    QTest::newRow("a carat") << ColumnFilters{.carat = "14 Ayar"} << QList<int>{1};
    // Both boxes must match. February's rows 2 and 3 have line(1, 0), which reads as 22 Ayar.
    QTest::newRow("carat and month")
        << ColumnFilters{.date = "2024-02", .carat = "22 Ayar"} << QList<int>{2, 3};
}

void TestRowViews::boxesFilterRows() {
    QFETCH(ColumnFilters, filters);
    QFETCH(QList<int>, shown);
    // The user supplies the carat names that withLines and columnFilter read.
    const auto user = fixture::user();
    using testrows::line;
    using testrows::withLines;
    const QList<Row> rows = {
        withLines(row("2023-12-30"), {line(1, 0)}, user.get()),
        withLines(row("2024-01-10"), {line(2, 0)}, user.get()),
        withLines(row("2024-02-01", "", 0), {line(1, 0)}, user.get()),
        withLines(row("2024-02-03"), {line(1, 0)}, user.get()),
    };
    QCOMPARE(columnFilter(rows, all(rows), filters, user.get()), shown);
}

void TestRowViews::boxValuesByCount() {
    const auto user = fixture::user();
    using testrows::line;
    using testrows::withLines;
    Row business = row("2024-01-01", "ORNEK LTD", 0);
    // Setting vkn is what makes this row the İşletme kind below.
    business.vkn = 1234567890;
    const QList<Row> rows = {
        withLines(row("2024-01-01"), {line(2, 0)}, user.get()),
        withLines(row("2024-01-02", "", 0), {line(1, 0)}, user.get()),
        withLines(business, {line(1, 0)}, user.get()),
        withLines(row("2024-01-02"), {line(3, 0)}, user.get()),
    };
    const FilterChoices choices = filterChoices(rows, all(rows), QString(), user.get());
    // Var covers three rows and Yok only row 1, so Var comes first.
    QCOMPARE(choices.idents, (QStringList{"Var", "Yok"}));
    // Şahıs has two rows (0 and 3), while İşletme and Belirsiz have one each.
    QCOMPARE(choices.kinds, (QStringList{"Şahıs", "İşletme", "Belirsiz"}));
    // 22 Ayar leads with two rows; the other two carats have one row each.
    QCOMPARE(choices.carats, (QStringList{"22 Ayar", "22 Ayar Adet", "14 Ayar"}));
    QCOMPARE(choices.dates, (QStringList{"2024-01-02", "2024-01-01"}));
    // An empty group offers nothing.
    QCOMPARE(filterChoices(rows, {}, QString(), user.get()).dates, QStringList());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, since no widget is built.
QTEST_GUILESS_MAIN(TestRowViews)
#include "tst_rowviews.moc"
