/*
 * Tests the statement parser on the text the statement reader produces: lines are cut at line
 * feeds into pipe-separated cells, cells are rescanned into words, the number cells give the
 * amount and identity or tax numbers, and word lists in a ParserSetup decide which pieces name the
 * sender. Each test builds a ParserSetup, either empty or the bank one, gets a parser from it and
 * calls parse, or calls single steps directly: classifyWord, segmentField, fieldNameScore and
 * addNameCandidate. Fixture files under tests/support go through readStatement first, so the
 * parser sees the same text a user's file would give. Several tests pin the parser's bounds: a
 * 32-byte minimum, nine names per row, amounts over 16 integer digits read as zero, and work that
 * stays bounded on long cells and records.
 */
#include "parsersetup.h"
#include "statement/statementparser.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "config/config.h"
#include "config/usersettings.h"

namespace {

// Invented numbers whose check digits hold.
constexpr qint64 tcknA = 12345678028;
// Read back in numbers_data from a cell with a leading minus, which shows that the sign does not
// stop the identity number being found.
constexpr qint64 tcknB = 98765432082;
// Ten digits, so it is read as a tax number and never as an identity number.
constexpr qint64 vknA = 1234567890;

// Asks the setup for its parser at each call; candidateAdmission shows that a parser taken this
// way starts with no names held, so one parse cannot pass state to another.
QList<Row> parseWith(const ParserSetup &setup, const QByteArray &text) {
    return setup.parser()->parse(text);
}

// Pads a line so that short examples pass the parser's 32-byte minimum.
QByteArray line(const QByteArray &text) {
    // The 40 line feeds add bytes but no rows, because runs of line feeds give no empty rows (see
    // scan_data); a 29-byte line becomes 69 bytes and clears the minimum.
    return text + QByteArray(40, '\n');
}

// A statement file under tests/support, read by the statement reader.
QByteArray fixtureStatement(const QString &path) {
    // ORVANTIS_SOURCE_DIR is a string literal joined at compile time, so fixtures are found from
    // the source tree wherever the test runs.
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/") + path);
    // An unreadable fixture gives empty text, and fixtureStatements fails on its isEmpty check
    // instead of comparing rows.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The reader decodes the file, whether it is delimited text, a workbook, HTML or PDF, into the
    // line text that parse takes.
    return readStatement(&file);
}

// Joins with '/' so a list compares as one string in a data table; an empty list gives an empty
// string.
QByteArray joined(const QByteArrayList &list) {
    return list.join('/');
}

// Gives scores in the same '/'-joined form as joined, so one expected value covers several names.
QByteArray scoreText(const QList<int> &scores) {
    QByteArrayList parts;
    for (int s : scores)
        parts << QByteArray::number(s);
    return parts.join('/');
}

} // namespace

// Each private slot is a test case; a slot ending in _data fills the table that QTest runs its
// namesake over, one row at a time, with QFETCH reading the columns back.
class TestStatementParser : public QObject {
    Q_OBJECT
private slots:
    void readsTheUsersConfiguration();
    void shortTextGivesNothing();
    void scan_data();
    void scan();
    void numbers_data();
    void numbers();
    void compileEntries_data();
    void compileEntries();
    void emptyEntriesMatchNothing();
    void classifyWord_data();
    void classifyWord();
    void nameScore_data();
    void nameScore();
    void candidateAdmission();
    void segmentField_data();
    void segmentField();
    void lines_data();
    void lines();
    void filterPhraseOnTheLine_data();
    void filterPhraseOnTheLine();
    void linesParseAsAlone_data();
    void linesParseAsAlone();
    void fixtureStatements_data();
    void fixtureStatements();
    void amountDigitsAreCapped_data();
    void amountDigitsAreCapped();
    void anyBytesEndInRows();
    void manyNextFieldWordsFinish();
    void longRecordFinishes();
};

// A parser built from user settings must read the same word groups and dictionary as the bank
// setup, and its rows must point back to those settings.
void TestStatementParser::readsTheUsersConfiguration() {
    // A store over an empty data directory starts without databases; its word
    // groups and dictionary are filled here as the start sequence would.
    QTemporaryDir dataDir;
    // Set before Config is built, so the config looks in the empty temporary directory rather than
    // in a real data directory.
    qputenv("ORVANTIS_DATA_DIR", dataDir.path().toUtf8());
    Config config(true);
    const ParserSetup setup = ParserSetup::bank();
    // Copies every one of the WordGroupCount groups; a group left empty would change which words
    // erase, filter or select.
    for (int id = 0; id < WordGroupCount; ++id)
        config.wordGroups[size_t(id)] = setup.groups[size_t(id)];
    config.dictionary = setup.dictionary;
    UserSettings settings(&config, 0);

    // The second line's point-of-sale words are a filter in the bank lists, so that row is
    // expected to be invalid, while the first yields its sender.
    const QList<Row> rows =
        StatementParser(&settings).parse("02.01.2024|GELEN HAVALE|AYSE DENEME|1.250,00|11.250,00\n"
                                         "03.01.2024|POS SATIS|KAYRA ORNEK|2.000,00|13.250,00\n");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].names, QByteArrayList{"AYSE DENEME"});
    // 55 is the score of a given name followed by a surname, the same value nameScore_data
    // expects.
    QCOMPARE(rows[0].nameScores, QList<int>{55});
    QCOMPARE(rows[0].settings, &settings);
    QVERIFY(rows[1].invalid);
}

// Text of 31 bytes gives no rows even though it is a full line; one more letter makes it 32 bytes
// and the line parses.
void TestStatementParser::shortTextGivesNothing() {
    const ParserSetup setup;
    // A default setup holds no word lists, so only the length rule can explain an empty result.
    const QByteArray text31 = "05.03.2024|A|1.000,00|2.000,00\n";
    QCOMPARE(text31.size(), 31);
    QVERIFY(parseWith(setup, text31).isEmpty());
    const QList<Row> rows = parseWith(setup, "05.03.2024|AB|1.000,00|2.000,00\n");
    QCOMPARE(rows.size(), 1);
    // 1.000,00 is 100000 hundredths; the last number, 2.000,00, is the balance and is not the
    // amount.
    QCOMPARE(rows[0].amount, int64_t(100000));
}

// date is the row's date in year-month-day form; sourceLine is the line as rescanned, with its
// cells split and rejoined by '|' and no line feed.
void TestStatementParser::scan_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("sourceLine");

    // Gives each row an amount and a balance, the two trailing numbers a line needs.
    const QByteArray amounts = "|1.000,00|2.000,00\n";
    // This line is already over 32 bytes, so it needs no padding.
    QTest::newRow("date and amount, balance ignored")
        << QByteArray("05.03.2024|HAVALE ODEME|1.234,56|5.000,00\n") << 1
        << QByteArray("2024-03-05") << QByteArray("05.03.2024|HAVALE ODEME|1.234,56|5.000,00");
    // A one-digit day and month still come out as two-digit fields, 5.3.2024 becoming 2024-03-05.
    QTest::newRow("one-digit day and month")
        << line("5.3.2024|X" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("5.3.2024|X|1.000,00|2.000,00");
    // The 41 bytes clear the minimum, so the missing row comes from the missing line feed: only
    // finished lines give rows.
    QTest::newRow("last line without a line feed gives no row")
        << QByteArray("05.03.2024|HAVALE ODEME|1.234,56|5.000,00") << 0 << QByteArray()
        << QByteArray();
    // Seven extra line feeds around two lines still give two rows.
    QTest::newRow("several line feeds, no empty rows")
        << QByteArray("\n\n\n05.03.2024|HAVALE|1.234,56|5.000,00\n\n\n\n"
                      "06.03.2024|EFT|1.234,56|5.000,00\n\n")
        << 2 << QByteArray("2024-03-05") << QByteArray("05.03.2024|HAVALE|1.234,56|5.000,00");
    QTest::newRow("two spaces collapse")
        << line("05.03.2024|HAVALE  ODEME" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|HAVALE ODEME|1.000,00|2.000,00");
    // A change from an upper-case word to a capitalised one ends a cell, so one cell becomes two.
    QTest::newRow("upper-case word, capitalised word: two cells")
        << line("05.03.2024|HAVALE Odeme" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|HAVALE|Odeme|1.000,00|2.000,00");
    QTest::newRow("capitalised words run together")
        << line("05.03.2024|HavaleOdeme" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|Havale Odeme|1.000,00|2.000,00");
    // A lone lower-case letter at the end of an upper-case word is raised, while a capitalised
    // word is kept as written.
    QTest::newRow("ALi reads as ALI, Ali stays")
        << line("05.03.2024|ALi|Ali" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|ALI|Ali|1.000,00|2.000,00");
    // A change from letters to digits splits the cell, and a dash between digits does the same
    // (next row), yet a minus before a number is kept.
    QTest::newRow("letters then digits: two cells")
        << line("05.03.2024|ABC123" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|ABC|123|1.000,00|2.000,00");
    QTest::newRow("dash between digits ends the cell")
        << line("05.03.2024|12-34" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|12|34|1.000,00|2.000,00");
    QTest::newRow("leading minus stays")
        << line("05.03.2024|X|-1.234,56|2.000,00\n") << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|X|-1.234,56|2.000,00");
    QTest::newRow("dot between letters is a space")
        << line("05.03.2024|AB.CD" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|AB CD|1.000,00|2.000,00");
    // Single letters joined by dots are put together into one word, while a dot between longer
    // runs of letters becomes a space (row above).
    QTest::newRow("single letters with dots between are one word")
        << line("05.03.2024|TIC. A.S. T.C.K.N" + amounts) << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|TIC AS TCKN|1.000,00|2.000,00");
    // A PDF line has spaces rather than bars: it is split into date, text and numbers, and each
    // currency mark becomes its own cell.
    QTest::newRow("PDF record: date and text in one cell")
        << line("05.03.2024 GELEN HAVALE 1.000,00 TL 2.000,00 TL\n") << 1
        << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|GELEN HAVALE|1.000,00|TL|2.000,00|TL");
    // The same rescanning applies to the last cell before the line feed, which has no bar after
    // it.
    QTest::newRow("ALi just before the line feed reads as ALI")
        << line("05.03.2024|X|1.000,00|2.000,00|ALi\n") << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|X|1.000,00|2.000,00|ALI");
    QTest::newRow("capitalised words run together just before the line feed")
        << line("05.03.2024|X|1.000,00|2.000,00|HavaleOdeme\n") << 1 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|X|1.000,00|2.000,00|Havale Odeme");
    // Only the first row's fields are compared; the count of two shows that the second line,
    // rescanned the same way, also gave a row.
    QTest::newRow("a second line is scanned as if it stood alone")
        << line("05.03.2024|ALi|HavaleOdeme" + amounts + "06.03.2024|ALi|HavaleOdeme" + amounts)
        << 2 << QByteArray("2024-03-05")
        << QByteArray("05.03.2024|ALI|Havale Odeme|1.000,00|2.000,00");
    // A line whose first cell is no date still gives a row, and its date field is filled in rather
    // than left empty.
    QTest::newRow("a first cell that is no date still fills the date")
        << line("HAVALE|X" + amounts) << 1 << QByteArray("-AL-HA")
        << QByteArray("|HAVALE|X|1.000,00|2.000,00");
}

// An empty setup is used, so no word list can erase or mark words and only the rescanning rules
// show in sourceLine.
void TestStatementParser::scan() {
    QFETCH(QByteArray, text);
    QFETCH(int, rowCount);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, sourceLine);
    const QList<Row> rows = parseWith(ParserSetup(), text);
    QCOMPARE(rows.size(), rowCount);
    // Stops here so that rows[0] is never read from an empty list.
    if (rowCount == 0)
        return;
    QCOMPARE(rows[0].date, date);
    QCOMPARE(rows[0].sourceLine, sourceLine);
}

// Each row of cells follows a date and a name; the amount is the number before the balance at the
// line's end, in hundredths.
void TestStatementParser::numbers_data() {
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("tckn");
    QTest::addColumn<qint64>("vkn");

    // The last separator is the decimal one, so 1.234,56 and 1,234.56 both give 123456.
    QTest::newRow("1.234,56") << QByteArray("1.234,56|5.000,00") << qint64(123456) << qint64(0)
                              << qint64(0);
    QTest::newRow("1,234.56") << QByteArray("1,234.56|5,000.00") << qint64(123456) << qint64(0)
                              << qint64(0);
    // One digit after the comma is tenths: 1,5 gives 150 hundredths.
    QTest::newRow("1,5 is one and a half")
        << QByteArray("1,5|2,0") << qint64(150) << qint64(0) << qint64(0);
    QTest::newRow("0.29") << QByteArray("0.29|5.00") << qint64(29) << qint64(0) << qint64(0);
    QTest::newRow("19.99") << QByteArray("19.99|5.00") << qint64(1999) << qint64(0) << qint64(0);
    QTest::newRow("19.9") << QByteArray("19.9|5.00") << qint64(1990) << qint64(0) << qint64(0);
    // A third decimal is dropped rather than rounded: 1.239 gives 123, not 124.
    QTest::newRow("1.239 cut to two decimals")
        << QByteArray("1.239|5.00") << qint64(123) << qint64(0) << qint64(0);
    QTest::newRow("negative amount")
        << QByteArray("-25,00|17.225,50") << qint64(-2500) << qint64(0) << qint64(0);
    // A single number has no balance after it, so the row is kept with amount 0.
    QTest::newRow("single amount: none")
        << QByteArray("1.234,56") << qint64(0) << qint64(0) << qint64(0);
    // A list of numbers in one cell gives its first, 100.00, as 10000.
    QTest::newRow("amount list in one cell")
        << QByteArray("100.00,200.00,300.00") << qint64(10000) << qint64(0) << qint64(0);
    // An eleven-digit number with valid check digits is taken as the identity number and is not
    // the amount.
    QTest::newRow("valid TCKN") << QByteArray("12345678028|1.000,00|2.000,00") << qint64(100000)
                                << tcknA << qint64(0);
    // Only the first valid identity number on a line is kept.
    QTest::newRow("second valid TCKN ignored")
        << QByteArray("12345678028|98765432082|1.000,00|2.000,00") << qint64(100000) << tcknA
        << qint64(0);
    QTest::newRow("TCKN with a minus")
        << QByteArray("-98765432082|1.000,00|2.000,00") << qint64(100000) << tcknB << qint64(0);
    // An identity number whose check digit fails gives 0, while the amount is still read.
    QTest::newRow("TCKN with a bad check digit")
        << QByteArray("12345678029|1.000,00|2.000,00") << qint64(100000) << qint64(0) << qint64(0);
    QTest::newRow("valid VKN") << QByteArray("1234567890|1.000,00|2.000,00") << qint64(100000)
                               << qint64(0) << vknA;
    // A tax number has ten digits, the first may be 0; the check digit decides.
    QTest::newRow("VKN starting with 0") << QByteArray("0123456789|1.000,00|2.000,00")
                                         << qint64(100000) << qint64(0) << qint64(123456789);
    // A changed check digit makes a ten-digit number that starts with 0 give 0, so the leading 0
    // alone does not decide.
    QTest::newRow("VKN starting with 0, check digit off")
        << QByteArray("0123456780|1.000,00|2.000,00") << qint64(100000) << qint64(0) << qint64(0);
    // Dashes on both sides of a tax number do not stop it being read.
    QTest::newRow("VKN between dashes") << QByteArray("-6436322639-|1.000,00|2.000,00")
                                        << qint64(100000) << qint64(0) << qint64(6436322639);
    // A mark after the amount gives its sign: A keeps 1.250,00 positive and B (next row) makes it
    // -125000.
    QTest::newRow("A after the amount: a credit")
        << QByteArray("1.250,00|A|11.250,00") << qint64(125000) << qint64(0) << qint64(0);
    QTest::newRow("B after the amount: a debit")
        << QByteArray("1.250,00|B|11.250,00") << qint64(-125000) << qint64(0) << qint64(0);
    // A mark after the last number belongs to the balance, so the amount keeps its sign.
    QTest::newRow("a mark after the balance is the balance's")
        << QByteArray("1.250,00|11.250,00|B") << qint64(125000) << qint64(0) << qint64(0);
    // Text between numbers ends the amount search: 1.000,00 is skipped, 2.000,00 is the amount and
    // 3.000,00 the balance.
    QTest::newRow("amount then text is no amount")
        << QByteArray("1.000,00|HAVALE|2.000,00|3.000,00") << qint64(200000) << qint64(0)
        << qint64(0);
}

// Every case is padded to clear the minimum and has one row, so amount, identity number and tax
// number are all compared on rows[0].
void TestStatementParser::numbers() {
    QFETCH(QByteArray, cells);
    QFETCH(qint64, amount);
    QFETCH(qint64, tckn);
    QFETCH(qint64, vkn);
    const QList<Row> rows =
        parseWith(ParserSetup(), line("05.03.2024|AHMET DENEME|" + cells + "\n"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].amount, amount);
    QCOMPARE(rows[0].tckn, tckn);
    QCOMPARE(rows[0].vkn, vkn);
}

// positions holds four flags, one for each entry set in a word category, telling which sets hold
// the entry; suspicious tells whether the word also joins the parser's suspicious words.
void TestStatementParser::compileEntries_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QList<bool>>("positions");
    QTest::addColumn<bool>("suspicious");

    // "ALI" is a given name only, "DENEME" a surname only, "LTD" a business word.
    QTest::newRow("X") << QByteArray("KASA") << QByteArray("KASA")
                       << QList<bool>{true, true, true, true} << false;
    // A plain given name lands only in the sets at 0 and 2, as *X does, and is suspicious, while a
    // plain surname lands at 0 and 1 as X* does.
    QTest::newRow("X, a given name")
        << QByteArray("ALI") << QByteArray("ALI") << QList<bool>{true, false, true, false} << true;
    QTest::newRow("X, a surname") << QByteArray("DENEME") << QByteArray("DENEME")
                                  << QList<bool>{true, true, false, false} << true;
    // A business word lands only in the set at 0, while a plain word with no name or business
    // meaning lands in all four.
    QTest::newRow("X, a business word")
        << QByteArray("LTD") << QByteArray("LTD") << QList<bool>{true, false, false, false} << true;
    QTest::newRow("X*") << QByteArray("KASA*") << QByteArray("KASA")
                        << QList<bool>{true, true, false, false} << true;
    QTest::newRow("*X") << QByteArray("*KASA") << QByteArray("KASA")
                        << QList<bool>{true, false, true, false} << true;
    // Stars on both sides put even a given name in all four sets and keep it out of the suspicious
    // words.
    QTest::newRow("*X*, even a given name")
        << QByteArray("*ALI*") << QByteArray("ALI") << QList<bool>{true, true, true, true} << false;
    // Phrases follow the same star rules but never become suspicious, whichever sets they land in.
    QTest::newRow("phrase") << QByteArray("KREDI KARTI") << QByteArray("KREDI KARTI")
                            << QList<bool>{true, true, true, true} << false;
    QTest::newRow("phrase*") << QByteArray("KREDI KARTI*") << QByteArray("KREDI KARTI")
                             << QList<bool>{true, true, false, false} << false;
    QTest::newRow("*phrase") << QByteArray("*KREDI KARTI") << QByteArray("KREDI KARTI")
                             << QList<bool>{true, false, true, false} << false;
    QTest::newRow("*phrase*") << QByteArray("*KREDI KARTI*") << QByteArray("KREDI KARTI")
                              << QList<bool>{true, true, true, true} << false;
}

// An entry holding a space is looked up among the phrases of each set, any other entry among the
// words.
void TestStatementParser::compileEntries() {
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, word);
    QFETCH(QList<bool>, positions);
    QFETCH(bool, suspicious);

    ParserSetup setup;
    // The name, surname and business lists are what change an entry's sets, so they are set up
    // before the entry.
    setup.name("ALI", 10, 0).name("DENEME", 0, 8).words(CompFields, {"LTD"});
    // IgnoreNext is the category read back in the loop below.
    setup.words(IgnoreNext, {entry});
    const auto parser = setup.parser();
    const WordCategory &category = parser->categories[IgnoreNext];
    const bool phrase = word.contains(' ');
    for (int p = 0; p < 4; ++p) {
        const auto &entries = category.positions[size_t(p)];
        const bool held = phrase ? entries.phrases.contains(word) : entries.words.contains(word);
        QVERIFY2(held == positions[p], qPrintable(QStringLiteral("position %1").arg(p)));
    }
    // Suspicious words are gathered across the parser, not per category.
    QCOMPARE(parser->suspiciousWords.contains(word), suspicious);
}

// Entries that are empty, or empty once their stars are removed, must add nothing to any set or to
// the suspicious words.
void TestStatementParser::emptyEntriesMatchNothing() {
    ParserSetup setup;
    setup.words(FilterWord, {"", "*", "**"});
    const auto parser = setup.parser();
    for (const auto &entries : parser->categories[FilterWord].positions) {
        QVERIFY(entries.words.isEmpty());
        QVERIFY(entries.phrases.isEmpty());
    }
    QVERIFY(parser->suspiciousWords.isEmpty());
    // An empty piece (two spaces in a field) is no filter word.
    QCOMPARE(parser->segmentField("AHMET  DENEME", QByteArray()), QByteArrayList{"AHMET  DENEME"});
    // Nor is a phrase of spaces alone found between the words of a line.
    setup.words(FilterWord, {" "});
    // A line with a name and amounts stays valid after the space-only filter phrase is added, so
    // that phrase does not mark the line as filtered.
    const QList<Row> rows = parseWith(setup, line("02.01.2024|AHMET DENEME|1.250,00|2.000,00\n"));
    QCOMPARE(rows.size(), 1);
    QVERIFY(!rows[0].invalid);
}

// position runs from 0 to 3; code is what classifyWord returns, and result is the word afterwards,
// since a classified word is replaced by its marker: 5 '<', 4 '=', 3 '>', 2 '?', 1 '@', and 0
// leaves the word as it was.
void TestStatementParser::classifyWord_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("marker <") << QByteArray("<") << 0 << 5 << QByteArray("<");
    QTest::newRow("marker =") << QByteArray("=") << 1 << 4 << QByteArray("=");
    QTest::newRow("marker >") << QByteArray(">") << 2 << 3 << QByteArray(">");
    QTest::newRow("marker ?") << QByteArray("?") << 3 << 2 << QByteArray("?");
    // A single letter is erased to '@' with code 1.
    QTest::newRow("one letter") << QByteArray("A") << 0 << 1 << QByteArray("@");
    QTest::newRow("selectprev") << QByteArray("TARAFINDAN") << 3 << 5 << QByteArray("<");
    QTest::newRow("selectnext") << QByteArray("GONDEREN") << 0 << 4 << QByteArray("=");
    QTest::newRow("ignorenext") << QByteArray("ACIKLAMA") << 2 << 3 << QByteArray(">");
    // A filter word written X* counts at position 1 but not at position 2, matching the sets X*
    // lands in under compileEntries.
    QTest::newRow("filter X* first") << QByteArray("POS") << 1 << 2 << QByteArray("?");
    QTest::newRow("filter X* last") << QByteArray("POS") << 2 << 0 << QByteArray("POS");
    QTest::newRow("erasefield") << QByteArray("HAVALE") << 1 << 1 << QByteArray("@");
    // The given name ALICI, plain in the select-next list, is held only at positions 0 and 2, so
    // at position 1 it stays a word with code 0.
    QTest::newRow("selectnext given name first")
        << QByteArray("ALICI") << 1 << 0 << QByteArray("ALICI");
    QTest::newRow("selectnext given name last") << QByteArray("ALICI") << 2 << 4 << QByteArray("=");
    // Two letters without a vowel are erased, two with a vowel are kept; W counts as no vowel.
    QTest::newRow("two letters, no vowel") << QByteArray("BN") << 0 << 1 << QByteArray("@");
    QTest::newRow("two letters, vowel") << QByteArray("AL") << 0 << 0 << QByteArray("AL");
    QTest::newRow("W without vowel") << QByteArray("WWW") << 0 << 1 << QByteArray("@");
    QTest::newRow("X with vowel") << QByteArray("TAXI") << 0 << 0 << QByteArray("TAXI");
    QTest::newRow("plain word") << QByteArray("DENEME") << 0 << 0 << QByteArray("DENEME");
}

// ALICI is added as a given name on top of the bank lists so that its select-next entry lands in
// fewer sets.
void TestStatementParser::classifyWord() {
    QFETCH(QByteArray, word);
    QFETCH(int, position);
    QFETCH(int, code);
    QFETCH(QByteArray, result);
    ParserSetup setup = ParserSetup::bank();
    setup.name("ALICI", 5, 0); // a given name too: not a marker as a first word
    const auto parser = setup.parser();
    // classifyWord takes the word by reference; the second comparison checks what it left there.
    QCOMPARE(parser->classifyWord(word, position), code);
    QCOMPARE(word, result);
}

// Scores come from the bank lists: -1 below five letters, 55 for given name and surname, 10 for a
// single unknown word, and lower scores where suspicious words make up more than half the field.
void TestStatementParser::nameScore_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("score");

    QTest::newRow("too short") << QByteArray("AHMT") << -1;
    QTest::newRow("given name and surname") << QByteArray("AHMET YILMAZ") << 55;
    QTest::newRow("two given names and surname") << QByteArray("AYSE NAZLI DENEME") << 55;
    QTest::newRow("single word") << QByteArray("KASAP") << 10;
    QTest::newRow("single suspicious word") << QByteArray("BILEZIK") << 0;
    // A business word after an unknown word scores 30, but placed first it scores 20 (next row).
    QTest::newRow("business word second") << QByteArray("ABCDE KUYUMCULUK") << 30;
    QTest::newRow("business word first") << QByteArray("KUYUMCULUK ABCDE") << 20;
    QTest::newRow("all business words") << QByteArray("KUYUMCULUK TICARET LTD") << 10;
    QTest::newRow("business name, five words")
        << QByteArray("ABCDE KUYUMCULUK TICARET LTD STI") << 50;
    QTest::newRow("more than half suspicious") << QByteArray("AHMET BILEZIK KOLYE") << 0;
    // Half suspicious still scores 33; more than half (row above) drops to 0.
    QTest::newRow("exactly half suspicious") << QByteArray("AHMET BILEZIK") << 33;
    QTest::newRow("person among business words")
        << QByteArray("CICEK DENEME KUYUMCULUK LTD STI") << 50;
    QTest::newRow("unknown words") << QByteArray("ABCDE FGHIJ") << 20;
}

void TestStatementParser::nameScore() {
    QFETCH(QByteArray, field);
    QFETCH(int, score);
    QCOMPARE(ParserSetup::bank().parser()->fieldNameScore(field), score);
}

// addNameCandidate(field, level) returns whether the field was taken or counted; the second
// argument sets how high a score must be, so 10 passes at 1 and fails at 2.
void TestStatementParser::candidateAdmission() {
    const ParserSetup setup = ParserSetup::bank();
    {
        const auto parser = setup.parser();
        // Four letters score -1 (see nameScore_data), so the field is refused at any level.
        QVERIFY(!parser->addNameCandidate("KASA", 1));  // shorter than 5
        QVERIFY(!parser->addNameCandidate("KASAP", 2)); // 10 only reaches level 1
        QVERIFY(parser->addNameCandidate("KASAP", 1));
        // A field held already returns true without being stored a second time.
        QVERIFY(parser->addNameCandidate("KASAP", 5)); // held already
        QCOMPARE(parser->current.names, QByteArrayList{"KASAP"});
        QCOMPARE(parser->current.nameScores, QList<int>{10});
    }
    {
        const auto parser = setup.parser();
        QVERIFY(parser->addNameCandidate("ABCDE KUYUMCULUK TICARET LTD STI", 5)); // 50
        QVERIFY(!parser->addNameCandidate("KASAP", 1));            // one word after several
        QVERIFY(!parser->addNameCandidate("KUYUMCULUK ABCDE", 1)); // 20: 30 below
        QVERIFY(parser->addNameCandidate("ABCDE KUYUMCULUK", 1));  // 30: exactly 20 below
        // The refused fields leave the list at the 50 candidate and the 30 candidate, in the order
        // they were added.
        QCOMPARE(parser->current.nameScores, (QList<int>{50, 30}));
    }
    {
        const auto parser = setup.parser();
        // Nine different six-letter single words fill every name place.
        for (int i = 0; i < 9; ++i)
            QVERIFY(parser->addNameCandidate("KASAP" + QByteArray(1, char('A' + i)), 1));
        QVERIFY(parser->addNameCandidate("KASAPZ", 1)); // reported, not added
        // The tenth field was counted as taken, yet the list stays at nine.
        QCOMPARE(parser->current.names.size(), 9);
        QVERIFY(!parser->current.names.contains("KASAPZ"));
    }
}

// pieces is the field's pieces after segmenting, joined by '/', with marker characters for words
// that were classified; names is what the parser gathered into current.names.
void TestStatementParser::segmentField_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("pieces");
    QTest::addColumn<QByteArray>("names");

    // The lira codes leave no piece at all.
    QTest::newRow("TL vanishes") << QByteArray("TL") << QByteArray() << QByteArray()
                                 << QByteArray();
    QTest::newRow("TRY vanishes") << QByteArray("TRY") << QByteArray() << QByteArray()
                                  << QByteArray();
    QTest::newRow("plain name") << QByteArray("AYSE DENEME") << QByteArray()
                                << QByteArray("AYSE DENEME") << QByteArray();
    // Each transfer word becomes an erased piece, while the name that follows stays whole.
    QTest::newRow("erased words") << QByteArray("GELEN HAVALE AYSE DENEME") << QByteArray()
                                  << QByteArray("@/@/AYSE DENEME") << QByteArray();
    QTest::newRow("filter X* as first word")
        << QByteArray("POS SATIS") << QByteArray() << QByteArray("?") << QByteArray();
    // A filter written X* only counts as the field's first word; later in the field it is an
    // ordinary word.
    QTest::newRow("filter X* later: no filter")
        << QByteArray("SATIS POS") << QByteArray() << QByteArray("SATIS POS") << QByteArray();
    QTest::newRow("filter *X* later")
        << QByteArray("SATIS IADE") << QByteArray() << QByteArray("SATIS/?") << QByteArray();
    // A filter phrase anywhere in the field turns the whole field into one '?'.
    QTest::newRow("filter phrase inside")
        << QByteArray("ODEME KREDI KARTI BORCU") << QByteArray() << QByteArray("?") << QByteArray();
    // A name written twice in one field is taken as the sender and leaves no pieces.
    QTest::newRow("name written twice") << QByteArray("AYSE DENEME AYSE DENEME") << QByteArray()
                                        << QByteArray() << QByteArray("AYSE DENEME");
    // A previous-cell word with nothing before it in the field names the previous cell instead.
    QTest::newRow("selectprev word: previous cell is the sender")
        << QByteArray("TARAFINDAN GONDERILDI") << QByteArray("KAYRA ORNEKOGLU") << QByteArray(">")
        << QByteArray("KAYRA ORNEKOGLU");
    QTest::newRow("selectprev word after the name")
        << QByteArray("KAYRA ORNEKOGLU TARAFINDAN") << QByteArray() << QByteArray(">")
        << QByteArray("KAYRA ORNEKOGLU");
    QTest::newRow("selectprev phrase whole: previous cell")
        << QByteArray("HESABINDAN GELEN") << QByteArray("SULE ORNEK") << QByteArray(">")
        << QByteArray("SULE ORNEK");
    QTest::newRow("selectprev phrase at the end")
        << QByteArray("SULE ORNEK HESABINDAN GELEN") << QByteArray() << QByteArray(">")
        << QByteArray("SULE ORNEK");
    QTest::newRow("selectnext word before the name")
        << QByteArray("GONDEREN MEHMET DENEMECI") << QByteArray() << QByteArray(">")
        << QByteArray("MEHMET DENEMECI");
    // A next-cell word with nothing after it leaves '=' so the following cell can be named (see
    // lines_data).
    QTest::newRow("selectnext word at the end")
        << QByteArray("ODEME GONDEREN") << QByteArray() << QByteArray("@/=") << QByteArray();
    QTest::newRow("selectnext phrase at the end")
        << QByteArray("ODEME GONDEREN ADI") << QByteArray() << QByteArray("@/=") << QByteArray();
    // An ignore word drops the rest of the field, keeping only what came before it.
    QTest::newRow("ignorenext drops the rest")
        << QByteArray("AYSE DENEME ACIKLAMA BILEZIK") << QByteArray() << QByteArray("AYSE DENEME/>")
        << QByteArray();
    // The first word of a phrase without the rest is kept as a word; the erase word in between
    // still becomes '@'.
    QTest::newRow("first word of a phrase without the rest")
        << QByteArray("KREDI ODEME KARTI") << QByteArray() << QByteArray("KREDI/@/KARTI")
        << QByteArray();
    QTest::newRow("first word of a phrase at the end of a longer word")
        << QByteArray("AKREDI KARTI") << QByteArray() << QByteArray("AKREDI KARTI") << QByteArray();
    QTest::newRow("phrase at the start drops the rest")
        << QByteArray("FATURA NO ABC") << QByteArray() << QByteArray(">") << QByteArray();
    // When the text after a next-cell word holds another such word, neither names anything.
    QTest::newRow("next-field word inside the text that follows one")
        << QByteArray("GONDEREN AYSE GONDEREN DENEME") << QByteArray()
        << QByteArray("@/AYSE/@/DENEME") << QByteArray();
    // Two next-cell words in a row still select the name that follows them.
    QTest::newRow("next-field words in a row before the name")
        << QByteArray("GONDEREN GONDEREN AYSE DENEME") << QByteArray() << QByteArray("@/>")
        << QByteArray("AYSE DENEME");
    // A phrase that begins inside a longer word is not matched there, but its true occurrence
    // later still cuts the field.
    QTest::newRow("phrase inside a longer word is not found")
        << QByteArray("XFATURA NO ILE FATURA NO") << QByteArray() << QByteArray("XFATURA NO ILE/>")
        << QByteArray();
}

// A fresh bank parser for each row, so current.names holds only this field's names.
void TestStatementParser::segmentField() {
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, pieces);
    QFETCH(QByteArray, names);
    const ParserSetup setup = ParserSetup::bank();
    const auto parser = setup.parser();
    QCOMPARE(joined(parser->segmentField(field, previous)), pieces);
    QCOMPARE(joined(parser->current.names), names);
}

// tokens lists the row's token pieces, joined by '/'; invalid is the row's flag.
void TestStatementParser::lines_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QByteArray>("names");
    QTest::addColumn<QByteArray>("scores");
    QTest::addColumn<QByteArray>("tokens");
    QTest::addColumn<bool>("invalid");

    QTest::newRow("person with erased transfer words")
        << line("02.01.2024|GELEN HAVALE - AYSE DENEME - Bilezik odemesi|1.250,00|11.250,00|"
                "Internet\n")
        << 1 << QByteArray("AYSE DENEME") << QByteArray("55") << QByteArray() << false;
    // A filtered line is invalid, and its names hold the line text with score 0.
    QTest::newRow("filter word makes a big amount invalid")
        << line("02.01.2024|POS SATIS AYSE DENEME|5.250,00|11.250,00\n") << 1
        << QByteArray("POS SATIS AYSE DENEME") << QByteArray("0") << QByteArray() << true;
    QTest::newRow("selectnext word at a cell end names the next cell")
        << line("02.01.2024|ODEME GONDEREN|MEHMET DENEMECI|1.250,00|11.250,00\n") << 1
        << QByteArray("MEHMET DENEMECI") << QByteArray("55") << QByteArray() << false;
    QTest::newRow("selectnext phrase at a cell end names the next cell")
        << line("02.01.2024|ODEME GONDEREN ADI|ALI TESTOGLU|Yuzuk|1.250,00|11.250,00\n") << 1
        << QByteArray("ALI TESTOGLU") << QByteArray("55") << QByteArray() << false;
    QTest::newRow("selectprev phrase names the previous cell")
        << line("02.01.2024|SULE ORNEK|HESABINDAN GELEN|Kolye|1.250,00|11.250,00\n") << 1
        << QByteArray("SULE ORNEK") << QByteArray("55") << QByteArray() << false;
    QTest::newRow("repeated text is the sender")
        << line("02.01.2024|NAZLI ORNEK|EFT|NAZLI ORNEK|2.750,00|47.750,00\n") << 1
        << QByteArray("NAZLI ORNEK") << QByteArray("55") << QByteArray() << false;
    QTest::newRow("business name")
        << line("02.01.2024|EFT CICEK DENEME KUYUMCULUK LTD STI|4.000,00|17.250,50\n") << 1
        << QByteArray("CICEK DENEME KUYUMCULUK LTD STI") << QByteArray("50") << QByteArray()
        << false;
    // A single word at level 1 makes the row valid even though no identity or tax number is
    // present.
    QTest::newRow("single word taken at level 1, valid without a number")
        << line("02.01.2024|HAVALE|1234 5678|KASAP|1.250,00|11.250,00\n") << 1
        << QByteArray("KASAP") << QByteArray("10") << QByteArray() << false;
    // With no sender and no number the row is invalid, and the line text stands in names with
    // score 0.
    QTest::newRow("no sender, no number: line text, invalid")
        << line("02.01.2024|HAVALE|BILEZIK ODEMESI|1.250,00|11.250,00\n") << 1
        << QByteArray("BILEZIK ODEMESI") << QByteArray("0") << QByteArray() << true;
    // The sender is then looked up among the customers by the number.
    QTest::newRow("no sender but a number: valid, one empty name")
        << line("02.01.2024|HAVALE|12345678028|1.250,00|11.250,00\n") << 1 << QByteArray()
        << QByteArray("0") << QByteArray("HAVALE") << false;
    // The text is cut after whole words within 36 characters: the five kept words take 32, and the
    // sixth would make 38.
    QTest::newRow("long line text cut between words at 36")
        << line("02.01.2024|ODEME|BILEZIK KOLYE YUZUK ALTIN CEYREK KUNYE|1.250,00|2,00\n") << 1
        << QByteArray("BILEZIK KOLYE YUZUK ALTIN CEYREK") << QByteArray("0") << QByteArray()
        << true;
    // 9,99 is 999 hundredths; with a name the row is kept but marked invalid.
    QTest::newRow("amount 999 with a name stays")
        << line("02.01.2024|AYSE DENEME|9,99|11.250,00\n") << 1 << QByteArray("AYSE DENEME")
        << QByteArray("55") << QByteArray() << true;
    // The same small amount with neither name nor token gives no row.
    QTest::newRow("amount 999 without name or token is dropped")
        << line("02.01.2024|9,99|11.250,00\n") << 0 << QByteArray() << QByteArray() << QByteArray()
        << true;
    // 10,00 is 1000 hundredths and is kept, with one empty name scoring 0.
    QTest::newRow("amount 1000 stays") << line("02.01.2024|10,00|11.250,00\n") << 1
                                       << QByteArray("") << QByteArray("0") << QByteArray() << true;
    // One number with a decimal comma keeps the row, invalid, with its name found.
    QTest::newRow("no amount, decimal comma: stays invalid")
        << line("02.01.2024|AYSE DENEME|1.250,00\n") << 1 << QByteArray("AYSE DENEME")
        << QByteArray("55") << QByteArray() << true;
    // A note beside the name, in its cell or after a label, is no part of it.
    QTest::newRow("note after the name, bank name beside")
        << line("02.01.2024|AYSE DENEME BILEZIK KOLYE|ORNEK YATIRIM SUBE|1.250,00|11.250,00\n") << 1
        << QByteArray("AYSE DENEME") << QByteArray("55") << QByteArray("ORNEK YATIRIM SUBE")
        << false;
    // Words before the name in its cell are left out of it, as the notes after it are in the row
    // above.
    QTest::newRow("note before the name")
        << line("02.01.2024|EFT|CEYREK ALTIN AYSE DENEME|1.250,00|11.250,00\n") << 1
        << QByteArray("AYSE DENEME") << QByteArray("55") << QByteArray() << false;
    QTest::newRow("note in the cell after a selectnext word")
        << line("02.01.2024|GONDEREN|AYSE DENEME KOLYE BILEZIK|1.250,00|11.250,00\n") << 1
        << QByteArray("AYSE DENEME") << QByteArray("55") << QByteArray() << false;
    // One number written with a decimal point gives no row, unlike the decimal-comma case above.
    QTest::newRow("no amount, no comma: dropped")
        << line("02.01.2024|AYSE DENEME|1250.00\n") << 0 << QByteArray() << QByteArray()
        << QByteArray() << true;
}

// The bank setup is used, so erase, filter and select words all act on these lines.
void TestStatementParser::lines() {
    QFETCH(QByteArray, text);
    QFETCH(int, rowCount);
    QFETCH(QByteArray, names);
    QFETCH(QByteArray, scores);
    QFETCH(QByteArray, tokens);
    QFETCH(bool, invalid);
    const QList<Row> rows = parseWith(ParserSetup::bank(), text);
    QCOMPARE(rows.size(), rowCount);
    if (rowCount == 0)
        return;
    QCOMPARE(joined(rows[0].names), names);
    QCOMPARE(scoreText(rows[0].nameScores), scores);
    QCOMPARE(joined(rows[0].tokens), tokens);
    QCOMPARE(rows[0].invalid, invalid);
}

// A filter phrase is found in the words of the whole line, however its
// cells and spaces fall.
void TestStatementParser::filterPhraseOnTheLine_data() {
    // The bank lists hold the filter phrase used here, which makes any line that carries it
    // invalid.
    QTest::addColumn<QByteArray>("cells");
    QTest::addColumn<bool>("invalid");
    QTest::newRow("in one cell") << QByteArray("KREDI KARTI AYSE DENEME") << true;
    QTest::newRow("across two cells") << QByteArray("KREDI|KARTI AYSE DENEME") << true;
    // Matching ignores case and the cell border between the phrase's words.
    QTest::newRow("across a case change") << QByteArray("Kredi karti|AYSE DENEME") << true;
    // The phrase is found whether its words run together or a word is split by a space (next row).
    QTest::newRow("written together") << QByteArray("KREDIKARTI|AYSE DENEME") << true;
    QTest::newRow("written apart") << QByteArray("KRE DI KARTI|AYSE DENEME") << true;
    // The phrase is not found when it is the end of one longer word and the start of another.
    QTest::newRow("inside longer words") << QByteArray("AKREDI KARTIM|AYSE DENEME") << false;
    QTest::newRow("one word of it") << QByteArray("KREDI|AYSE DENEME") << false;
    // A number between the phrase's words does not stop the match.
    QTest::newRow("a number between its words") << QByteArray("KREDI 5 KARTI|AYSE DENEME") << true;
    // A repeated first word still lets the match start again at the second copy.
    QTest::newRow("its first word twice") << QByteArray("KREDI KREDI KARTI|AYSE DENEME") << true;
    // A first word run into another copy forms one longer word, so no match starts there.
    QTest::newRow("its first word run into another")
        << QByteArray("KREDIKREDI KARTI|AYSE DENEME") << false;
    QTest::newRow("the line's last words") << QByteArray("AYSE DENEME|KREDI KARTI") << true;
    // A phrase cut short at the line's end is not matched.
    QTest::newRow("cut off at the line's end") << QByteArray("AYSE DENEME|KREDI KAR") << false;
}

// Only the invalid flag is checked, since a filtered line still gives its row.
void TestStatementParser::filterPhraseOnTheLine() {
    QFETCH(QByteArray, cells);
    QFETCH(bool, invalid);
    const QList<Row> rows =
        parseWith(ParserSetup::bank(), line("02.01.2024|" + cells + "|1.250,00|11.250,00\n"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].invalid, invalid);
}

// lines holds record lines without line feeds; the test adds them and the padding.
void TestStatementParser::linesParseAsAlone_data() {
    QTest::addColumn<QByteArrayList>("lines");

    // Each case repeats a cell, or a run of words, in other surroundings: what
    // a parser remembers from an earlier line must not carry into a later one.
    QTest::newRow("same cells, different senders")
        << QByteArrayList{"02.01.2024|GELEN HAVALE|AYSE DENEME|Internet|1.250,00|11.250,00",
                          "03.01.2024|GELEN HAVALE|KAYRA ORNEKOGLU|Internet|1.500,00|12.750,00",
                          "04.01.2024|GELEN HAVALE|AYSE DENEME|Internet|2.000,00|14.750,00"};
    QTest::newRow("a previous-cell word after a name, a number and nothing")
        << QByteArrayList{"02.01.2024|SULE ORNEK|TARAFINDAN|1.250,00|11.250,00",
                          "03.01.2024|12345678028|TARAFINDAN|1.500,00|12.750,00",
                          "04.01.2024|TARAFINDAN|1.750,00|14.500,00",
                          "05.01.2024|NAZLI ORNEK|TARAFINDAN|2.000,00|16.500,00"};
    QTest::newRow("a previous-cell word leading a cell")
        << QByteArrayList{"02.01.2024|1234|ADINA ODEME|1.250,00|11.250,00",
                          "03.01.2024|ALI TESTOGLU|ADINA ODEME|KOLYE ODEMESI|1.500,00|12.750,00",
                          "04.01.2024|EFT|ADINA ODEME|1.750,00|14.500,00",
                          "05.01.2024|1234|TARAFINDAN|2.000,00|16.500,00",
                          "06.01.2024|KASAP|TARAFINDAN|KOLYE ODEMESI|2.250,00|18.750,00"};
    QTest::newRow("a name written twice in one cell, then alone")
        << QByteArrayList{"02.01.2024|NAZLI ORNEK NAZLI ORNEK|1.250,00|11.250,00",
                          "03.01.2024|NAZLI ORNEK|EFT|1.500,00|12.750,00",
                          "04.01.2024|NAZLI ORNEK NAZLI ORNEK|1.750,00|14.500,00"};
    QTest::newRow("a next-cell word with and without its name")
        << QByteArrayList{"02.01.2024|GONDEREN MEHMET DENEMECI|1.250,00|11.250,00",
                          "03.01.2024|ODEME GONDEREN|MEHMET DENEMECI|1.500,00|12.750,00",
                          "04.01.2024|GONDEREN|1.750,00|14.500,00",
                          "05.01.2024|GONDEREN MEHMET DENEMECI|2.000,00|16.500,00"};
    QTest::newRow("filtered, then the same words unfiltered")
        << QByteArrayList{"02.01.2024|KREDI KARTI|AYSE DENEME|5.250,00|11.250,00",
                          "03.01.2024|KREDI|AYSE DENEME|5.250,00|16.500,00",
                          "04.01.2024|AYSE DENEME|KARTI|5.250,00|21.750,00"};
    QTest::newRow("long cells and short ones in turn")
        << QByteArrayList{"02.01.2024|CICEK DENEME KUYUMCULUK LTD STI BILEZIK ODEMESI|4.000,00|"
                          "17.250,50",
                          "03.01.2024|AS|1234567890|4.000,00|21.250,50",
                          "04.01.2024|CICEK DENEME KUYUMCULUK LTD STI|4.000,00|25.250,50",
                          "05.01.2024|A|B|4.000,00|29.250,50"};
}

// Each line must give the same row whether it is parsed after the others or alone, so nothing
// carries from line to line.
void TestStatementParser::linesParseAsAlone() {
    QFETCH(QByteArrayList, lines);
    const ParserSetup setup = ParserSetup::bank();
    // The lines are joined by line feeds with a final one, then padded, so each becomes its own
    // row.
    const QList<Row> together = parseWith(setup, line(lines.join('\n') + '\n'));
    QCOMPARE(together.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Every line is also padded on its own, so short ones still clear the minimum.
        const QList<Row> alone = parseWith(setup, line(lines.at(i) + '\n'));
        QCOMPARE(alone.size(), 1);
        QCOMPARE(together.at(i).toJson(), alone.first().toJson());
        // The invalid flag is compared as well as the JSON form of the rows.
        QCOMPARE(together.at(i).invalid, alone.first().invalid);
    }
}

// Each summary line gives one row's fields in the order of the comment below, ending with its
// first name, or nothing after the flag when it has none.
void TestStatementParser::fixtureStatements_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArrayList>("summary");

    // date amount tckn vkn invalid names
    QTest::newRow("UTF-8 semicolons")
        << "statements/statement-utf8-semicolon.csv"
        << QByteArrayList{
               "2024-01-02 125000 0 0 valid AYSE DENEME",
               "2024-01-03 200050 12345678028 0 valid MEHMET DENEMECI",
               "2024-01-03 400000 0 1234567890 valid CICEK DENEME KUYUMCULUK LTD STI",
               "2024-01-04 -2500 0 0 invalid HESAP ISLETIM UCRETI",
               "2024-01-05 7525 0 0 valid SULE ORNEK",
           };
    QTest::newRow("windows-1254 tabs")
        << "statements/statement-cp1254-tab.txt"
        << QByteArrayList{
               "2024-01-08 350000 98765432082 0 valid KAYRA ORNEKOGLU",
               "2024-01-09 98000 0 0 valid ALI TESTOGLU",
               "2024-01-10 -15000 0 0 invalid SATIS IADE",
               "2024-01-11 1234567 24681357062 0 valid GULSEN DENEMEOGLU",
           };
    QTest::newRow("UTF-16 bars")
        << "statements/statement-utf16-pipe.txt"
        << QByteArrayList{
               "2024-01-02 1500000 0 9876543217 valid ISIK DENEME TICARET AS",
               "2024-01-02 275000 0 0 valid NAZLI ORNEK",
               "2024-01-03 60000 13579246052 0 valid HUSEYIN TESTOGLU",
           };
    // "LTD. STI.": a trade name keeps its abbreviations.
    QTest::newRow("xlsx, identity number column")
        << "tables/statement.xlsx"
        << QByteArrayList{
               "2024-03-05 2800000 12345678950 0 valid AYSE ORNEKOGLU",
               "2024-03-05 1525075 12345678950 1234567890 valid DENEME KUYUMCULUK LTD STI",
               "2024-03-06 487550 12345678950 0 valid MEHMET UYDURMACI",
               "2024-03-07 -12000 12345678950 0 invalid KART ODEMESI IADE",
           };
    // The same rows come from the workbook (row above) and this HTML file with different identity
    // numbers, so each format's reader is checked on its own.
    QTest::newRow("html") << "tables/statement_1254.html"
                          << QByteArrayList{
                                 "2024-03-05 2800000 12345678950 0 valid AYSE ORNEKOGLU",
                                 "2024-03-05 1525075 0 1234567890 valid DENEME KUYUMCULUK LTD STI",
                                 "2024-03-06 487550 0 0 valid MEHMET UYDURMACI",
                                 "2024-03-07 -12000 0 0 invalid KART ODEMESI IADE",
                             };
    QTest::newRow("PDF") << "statements/statement-multipage.pdf"
                         << QByteArrayList{
                                "2024-01-02 125000 0 0 valid AYSE DENEME",
                                "2024-01-03 200050 0 0 valid KAYRA ORNEKOGLU",
                                "2024-01-04 85000 0 0 valid MEHMET DENEMECI",
                                "2024-01-05 400000 0 0 valid CICEK DENEME KUYUMCULUK LTD STI",
                                "2024-01-06 7525 0 0 valid SULE ORNEK",
                            };
}

// Rows are built into summary strings so that one comparison shows every field that differs.
void TestStatementParser::fixtureStatements() {
    QFETCH(QString, file);
    QFETCH(QByteArrayList, summary);
    const QByteArray text = fixtureStatement(file);
    QVERIFY(!text.isEmpty());
    QByteArrayList actual;
    for (const Row &row : parseWith(ParserSetup::bank(), text)) {
        // names.value(0) gives an empty name when a row has none, so such rows still compare.
        actual << row.date + ' ' + QByteArray::number(row.amount) + ' ' +
                      QByteArray::number(row.tckn) + ' ' + QByteArray::number(row.vkn) + ' ' +
                      (row.invalid ? "invalid " : "valid ") + row.names.value(0);
    }
    QCOMPARE(actual, summary);
}

// hundredths is the expected value both from amountHundredths and as a parsed amount; anything
// over 16 integer digits, or any non-digit, gives 0.
void TestStatementParser::amountDigitsAreCapped_data() {
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<qint64>("hundredths");
    // Sixteen integer digits and two decimals give 999999999999999999, which still fits in a
    // qint64.
    QTest::newRow("16 digits") << QByteArray("9999999999999999.99") << qint64(999999999999999999);
    QTest::newRow("17 digits") << QByteArray("99999999999999999.99") << qint64(0);
    QTest::newRow("40 digits") << QByteArray(40, '9') + ".50" << qint64(0);
    QTest::newRow("negative") << QByteArray("-12.5") << qint64(-1250);
    QTest::newRow("not a number") << QByteArray("12a.50") << qint64(0);
}

// The same text stands as both amount and balance, so the parser's amount must match the direct
// conversion.
void TestStatementParser::amountDigitsAreCapped() {
    QFETCH(QByteArray, amount);
    QFETCH(qint64, hundredths);
    QCOMPARE(amountHundredths(amount), hundredths);
    const QList<Row> rows =
        parseWith(ParserSetup(), line("05.03.2024|AHMET DENEME|" + amount + "|" + amount + "\n"));
    // value(0) keeps the read in range if the line gives no row.
    QCOMPARE(rows.value(0).amount, hundredths);
}

// Random text must never break a row over a line feed, and more than nine names must come only on
// an invalid row.
void TestStatementParser::anyBytesEndInRows() {
    const ParserSetup setup = ParserSetup::bank();
    // A fixed seed makes every run test the same texts, so a failure can be repeated.
    QRandomGenerator random(20240105);
    const QByteArray alphabet =
        QByteArray("AEIOUBCDKLMNRSTaeikmnrs019.,-| \n\n|.,-") + QByteArray("\x00\xff\x80\x7f", 4);
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        // bounded(32, 2000) gives 32 to 1999, so every text clears the minimum length.
        const int length = random.bounded(32, 2000);
        for (int i = 0; i < length; ++i) {
            // About one byte in four is any value at all; the rest come from the alphabet, rich in
            // separators, digits and line feeds.
            text.append(random.bounded(4) == 0 ? char(random.bounded(256))
                                               : alphabet.at(random.bounded(alphabet.size())));
        }
        const QList<Row> rows = parseWith(setup, text);
        for (const Row &row : rows) {
            QVERIFY(!row.sourceLine.contains('\n'));
            QVERIFY(row.names.size() <= 9 || row.invalid);
        }
    }
}

// Twenty thousand next-cell words after a name must still finish, with the amount read as usual.
void TestStatementParser::manyNextFieldWordsFinish() {
    // Every word looks ahead to the rest of the cell; without a bound the work
    // would double with each word.
    ParserSetup setup = ParserSetup::bank();
    // The stars place the word in every position set, so each copy is classified.
    setup.words(SelectNext, {"*GONDEREN*"});
    QByteArray cell = "AYSE DENEME";
    for (int i = 0; i < 20000; ++i)
        cell += " GONDEREN";
    const QList<Row> rows = parseWith(setup, line("02.01.2024|" + cell + "|1.250,00|2.000,00\n"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].amount, int64_t(125000));
}

// 100000 cells before one line feed alternate a five-letter word and a two-letter one, starting
// with the five-letter word at i = 0.
void TestStatementParser::longRecordFinishes() {
    // A PDF record can run over pages: its many pieces are handled in linear time.
    QByteArray text = "02.01.2024";
    for (int i = 0; i < 100000; ++i)
        text += i % 2 ? "|AB" : "|KASAP";
    const QList<Row> rows = parseWith(ParserSetup::bank(), text + "|1.250,00|2.000,00\n");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].amount, int64_t(125000));
    // Fifty thousand copies of the same word give one name: a held field is not stored again, and
    // the two-letter cells are too short to score.
    QCOMPARE(rows[0].names, QByteArrayList{"KASAP"});
}

// Runs the tests without a GUI application object, since nothing here draws.
QTEST_GUILESS_MAIN(TestStatementParser)
#include "tst_statementparser.moc"
