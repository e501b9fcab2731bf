/*
 * Exercises mergeRows, which folds the payment rows of one sender into a single row, and
 * applySenderFilter, which sets aside rows whose sender name holds a filter word. mergeRows takes
 * a mode: 0 merges nothing, 1 also lends a missing tax number from a row of the same name, and 2
 * merges only rows with equal numbers. A merge keeps the later date, adds the amounts, joins the
 * source lines with newlines and marks the row merged. Names may differ by up to two letters, or
 * meet through a candidate name. Rows that are removed, invalid or carry an invoice with an ettn
 * take part in neither function in these tests.
 */
#include "statement/merge.h"

#include <QTest>

namespace {

// Two identity numbers and two tax numbers, all nonzero and distinct. vknB is the larger tax
// number, which the greatest-number test relies on.
constexpr qint64 tcknA = 12345678950;
constexpr qint64 tcknB = 10000000146;
constexpr qint64 vknA = 1234567890;
constexpr qint64 vknB = 9876543217;

// Builds a row with one name. Its sourceLine, the date and name joined by '|', lets a test see
// which rows a merge joined and in what order.
Row payment(const QByteArray &name, qint64 tckn, const QByteArray &date = "2026-03-02",
            qint64 amount = 100000, int score = 0) {
    Row row;
    row.names = {name};
    row.nameScores = {score};
    row.tckn = tckn;
    row.date = date;
    row.amount = amount;
    row.sourceLine = date + "|" + name;
    return row;
}

} // namespace

class TestMerge : public QObject {
    Q_OBJECT
private slots:
    void modeZeroAndDistinctSenders();
    void missingNumberIsFilledAndMerged();
    void laterRowWithNumberAbsorbsEarlier();
    void namesDifferingInSpacesNeedEqualNumbers();
    void businessesWithDifferentVknsStayApart();
    void closeNames_data();
    void closeNames();
    void farNamesMergeThroughCandidates();
    void emptyNameJoinsFirstRowOfItsNumber();
    void missingNumberFromTheGreatestNumberHeld();
    void aNumbersFirstNamesAreCompared();
    void rowsSetAsideTakeNoPart();
    void senderFilter_data();
    void senderFilter();
    void filterWordsOfSeveralPieces_data();
    void filterWordsOfSeveralPieces();
    void filterLeavesRowsSetAside();
};

void TestMerge::modeZeroAndDistinctSenders() {
    const QList<Row> original{payment("AHMET YILMAZ", tcknA), payment("AHMET YILMAZ", tcknA),
                              payment("MEHMET DEMIR", tcknB)};
    QList<Row> rows = original;
    // Mode 0 leaves even two identical rows apart.
    mergeRows(rows, 0);
    QCOMPARE(rows.size(), 3);
    QVERIFY(!rows.at(0).merged);
    // In modes 1 and 2, different names under different numbers stay two rows.
    for (int mode : {1, 2}) {
        QList<Row> distinct{original.at(0), original.at(2)};
        mergeRows(distinct, mode);
        QCOMPARE(distinct.size(), 2);
        QVERIFY(!distinct.at(0).merged && !distinct.at(1).merged);
    }
}

void TestMerge::missingNumberIsFilledAndMerged() {
    const QList<Row> original{payment("AHMET YILMAZ", tcknA, "2026-03-01", 100000),
                              payment("AHMET YILMAZ", 0, "2026-03-05", 250000)};
    QList<Row> rows = original;
    // In mode 1 the row without a number takes tcknA from the same name and merges. The amounts
    // 100000 + 250000 give 350000, and the later date, the 5th, is kept.
    mergeRows(rows, 1);
    QCOMPARE(rows.size(), 1);
    const Row &merged = rows.first();
    QCOMPARE(merged.date, QByteArray("2026-03-05"));
    QCOMPARE(merged.amount, 350000);
    QCOMPARE(merged.tckn, tcknA);
    // Source lines are joined with a newline in the rows' order.
    QCOMPARE(merged.sourceLine, QByteArray("2026-03-01|AHMET YILMAZ\n2026-03-05|AHMET YILMAZ"));
    QVERIFY(merged.merged && !merged.removed);

    rows = original;
    // Mode 2 lends no number, so the row with 0 stays separate and keeps its 0.
    mergeRows(rows, 2);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).tckn, 0);
    QCOMPARE(rows.at(1).amount, 250000);
}

void TestMerge::laterRowWithNumberAbsorbsEarlier() {
    QList<Row> rows{payment("X", tcknB, "2026-02-01"), payment("AHMET YILMAZ", 0, "2026-03-01"),
                    payment("AHMET YILMAZ", tcknA, "2026-03-05")};
    // A distinct sourceLine shows which row survives the merge.
    rows[2].sourceLine = "later";
    mergeRows(rows, 1);
    QCOMPARE(rows.size(), 2);
    // The merged row holds the later row's line first and the absorbed row's after it, while the
    // unrelated X row stays at index 0.
    QCOMPARE(rows.at(1).sourceLine, QByteArray("later\n2026-03-01|AHMET YILMAZ"));
    QCOMPARE(rows.at(1).date, QByteArray("2026-03-05"));
}

void TestMerge::namesDifferingInSpacesNeedEqualNumbers() {
    // Names equal but for a space stay apart under different numbers. Under the same number they
    // merge and keep the longer spelling.
    QList<Row> rows{payment("AHMET YILMAZ", tcknA), payment("AHMETYILMAZ", tcknB)};
    mergeRows(rows, 2);
    QCOMPARE(rows.size(), 2);
    rows = {payment("AHMET YILMAZ", tcknA), payment("AHMETYILMAZ", tcknA)};
    mergeRows(rows, 2);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().names.first(), QByteArray("AHMET YILMAZ")); // the longer name
}

void TestMerge::businessesWithDifferentVknsStayApart() {
    QList<Row> rows{payment("ORNEK KUYUMCULUK LTD", tcknA, "2026-03-02", 100000, 50),
                    payment("ORNEK KUYUMCULUK LTD", 0, "2026-03-02", 100000, 50)};
    // Different tax numbers keep the two apart, although mode 1 still lends the second row the
    // first row's identity number.
    rows[0].vkn = vknA;
    rows[1].vkn = vknB;
    mergeRows(rows, 1);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).tckn, tcknA); // the number taken stays with the row
}

void TestMerge::closeNames_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("merged");
    QTest::addColumn<QByteArray>("name");
    // Each pair shares tcknA and is merged in mode 2. Up to two differing letters, counting added
    // or missing ones, still merge, but three do not. The longer name is kept, and of two names of
    // equal length the first.
    QTest::newRow("one difference")
        << QByteArray("ABCDEF") << QByteArray("ABXDEF") << true << QByteArray("ABCDEF");
    QTest::newRow("shorter name") << QByteArray("ABCDEF") << QByteArray("ABCD") << true
                                  << QByteArray("ABCDEF");
    QTest::newRow("longer second name wins")
        << QByteArray("ABCD") << QByteArray("ABCDEF") << true << QByteArray("ABCDEF");
    QTest::newRow("one byte too many") << QByteArray("AHMET YILMAZ") << QByteArray("AHMMET YILMAZ")
                                       << true << QByteArray("AHMMET YILMAZ");
    QTest::newRow("two differences") << QByteArray("AHMET YILMAZ") << QByteArray("AHMAT YILMAS")
                                     << true << QByteArray("AHMET YILMAZ");
    QTest::newRow("three differences")
        << QByteArray("AHMET YILMAZ") << QByteArray("MEHMET YILDIZ") << false << QByteArray();
}

void TestMerge::closeNames() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QList<Row> rows{payment(first, tcknA, "2026-03-02", 100000),
                    payment(second, tcknA, "2026-03-02", 200000)};
    mergeRows(rows, 2);
    QFETCH(bool, merged);
    QCOMPARE(rows.size(), merged ? 1 : 2);
    if (merged) {
        // The merged amount is 100000 + 200000.
        QCOMPARE(rows.first().amount, 300000);
        QTEST(rows.first().names.first(), "name");
    }
}

void TestMerge::farNamesMergeThroughCandidates() {
    QList<Row> rows{payment("AHMET YILMAZ", tcknA), payment("MEHMET YILDIZ", tcknA)};
    // The second row's extra candidate name equals the first row's name, so the two merge although
    // their main names differ by three or more letters. The merged row keeps only that name with
    // the first row's score 44, not the candidate's 33.
    rows[1].names.append("AHMET YILMAZ");
    rows[1].nameScores.append(33);
    rows[0].nameScores = {44};
    mergeRows(rows, 2);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().names, QByteArrayList{"AHMET YILMAZ"});
    QCOMPARE(rows.first().nameScores, QList<int>{44});
}

void TestMerge::emptyNameJoinsFirstRowOfItsNumber() {
    QList<Row> rows{payment("ZEYNEP KAYA", tcknA), payment("AHMET KAYA", tcknA, "2026-03-02", 1),
                    payment("", tcknA, "2026-03-02", 7)};
    rows[1].names = {"AHMET KAYA", "X"}; // keeps the two apart
    rows[1].nameScores = {0, 0};
    mergeRows(rows, 2);
    // Filed under the number: AHMET KAYA and ZEYNEP KAYA (3+ differences, no
    // candidate in common), so the empty name goes to the first by name.
    QCOMPARE(rows.size(), 2);
    // AHMET KAYA sorts before ZEYNEP KAYA, so the empty-named row's 7 joins its 1 to make 8, and
    // ZEYNEP KAYA keeps its 100000.
    QCOMPARE(rows.at(1).amount, 8);
    QCOMPARE(rows.at(0).amount, 100000);
}

// A sender's rows under several tax numbers: a row without one takes the
// greatest number held by an earlier row of the name, whichever came first,
// also when that row got its number from a later one.
void TestMerge::missingNumberFromTheGreatestNumberHeld() {
    QList<Row> rows{payment("AHMET YILMAZ", 0, "2026-03-02", 100000),
                    payment("AHMET YILMAZ", 0, "2026-03-02", 200000),
                    payment("AHMET YILMAZ", 0, "2026-03-02", 7)};
    // Rows 0 and 1 differ in tax number, so they stay apart. Row 2 has no number and joins row 0,
    // whose vknB is greater than vknA, adding 7 to its 100000.
    rows[0].vkn = vknB;
    rows[1].vkn = vknA;
    mergeRows(rows, 1);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).amount, 100007);
    QCOMPARE(rows.at(1).amount, 200000);

    // The first row has no number and is filed under 0; the second gives it
    // its own on merging, and the third, without one, joins them.
    rows = {payment("AHMET YILMAZ", 0, "2026-03-02", 100000),
            payment("AHMET YILMAZ", tcknA, "2026-03-02", 200000),
            payment("AHMET YILMAZ", 0, "2026-03-02", 7)};
    mergeRows(rows, 1);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().amount, 300007);
    QCOMPARE(rows.first().tckn, tcknA);
}

// 65 names under one number, each ten letters or more from every other: a
// row close to one of the first 64 in name order joins it, a row close to the
// 65th stays a row of its own.
void TestMerge::aNumbersFirstNamesAreCompared() {
    QList<Row> rows;
    // Row i is ten copies of letter i % 26 followed by ten of letter i / 26, so any two names
    // differ in at least ten places; row 0 is twenty A.
    for (int i = 0; i < 65; ++i)
        rows.append(payment(QByteArray(10, char('A' + i % 26)) + QByteArray(10, char('A' + i / 26)),
                            tcknA));
    // Name order: the last is the 52nd row, ten Z and ten B.
    rows.append(payment(QByteArray(19, 'A') + 'C', tcknA, "2026-03-02", 7));
    // This name is one letter from row 51, which is 65th in name order and so is not compared; the
    // row stays alone with its 9.
    rows.append(payment(QByteArray(10, 'Z') + QByteArray(9, 'B') + 'C', tcknA, "2026-03-02", 9));
    mergeRows(rows, 2);
    // 67 rows go in and one merge happens, leaving 66.
    QCOMPARE(rows.size(), 66);
    QCOMPARE(rows.first().amount, 100007);
    QCOMPARE(rows.last().amount, 9);
}

void TestMerge::rowsSetAsideTakeNoPart() {
    QList<Row> rows{payment("AHMET YILMAZ", tcknA), payment("AHMET YILMAZ", tcknA),
                    payment("AHMET YILMAZ", tcknA), payment("AHMET YILMAZ", tcknA)};
    // With three rows set aside only one remains eligible, so nothing merges and no row is marked
    // merged.
    rows[0].removed = true; // deleted by the user
    rows[1].invalid = true;
    // A row whose invoice has an ettn is set aside as well.
    rows[2].invoice.edit().ettn = "draft";
    mergeRows(rows, 1);
    QCOMPARE(rows.size(), 4);
    for (const Row &row : rows)
        QVERIFY(!row.merged);
}

void TestMerge::senderFilter_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("filtered");
    // Filter words match whole words only: bounded by spaces or the ends of the name, in the same
    // case. A later whole occurrence counts even when an earlier one sits inside a longer word.
    QTest::newRow("the word") << QByteArray("ORNEK") << true;
    QTest::newRow("starts with it") << QByteArray("ORNEK KUYUMCULUK") << true;
    QTest::newRow("ends with it") << QByteArray("AHMET ORNEK") << true;
    QTest::newRow("between spaces") << QByteArray("AHMET ORNEK KAYA") << true;
    QTest::newRow("second occurrence whole") << QByteArray("ORNEKLER ORNEK") << true;
    QTest::newRow("part of a word") << QByteArray("ORNEKLER") << false;
    QTest::newRow("inside a word") << QByteArray("KORNEK") << false;
    QTest::newRow("other case") << QByteArray("Ornek") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestMerge::senderFilter() {
    QFETCH(QByteArray, name);
    QList<Row> rows{payment(name, tcknA)};
    // ZZZ matches none of these names, so the outcome depends on ORNEK alone.
    applySenderFilter(rows, {"ZZZ", "ORNEK"});
    QFETCH(bool, filtered);
    QCOMPARE(rows.first().removed, filtered);
    QCOMPARE(rows.first().filtered, filtered);
    // An empty filter list does not undo earlier filtering: filtered keeps its value.
    applySenderFilter(rows, {});
    QCOMPARE(rows.first().filtered, filtered);
}

void TestMerge::filterWordsOfSeveralPieces_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("filtered");
    // A filter of several words must match whole words at both ends, and the name is searched at
    // every occurrence of its first piece, not only the first.
    QTest::newRow("two words inside") << QByteArray("AHMET ORNEK KAYA") << "ORNEK KAYA" << true;
    QTest::newRow("two words, the last longer")
        << QByteArray("AHMET ORNEK KAYAL") << "ORNEK KAYA" << false;
    QTest::newRow("two words, the first longer")
        << QByteArray("AHMET KORNEK KAYA") << "ORNEK KAYA" << false;
    QTest::newRow("the whole name") << QByteArray("ORNEK KAYA") << "ORNEK KAYA" << true;
    QTest::newRow("a longer word's beginning")
        << QByteArray("AHMET ORNEK KAYA") << "ORNEK KAYA ALI" << false;
    QTest::newRow("the second run of the first piece")
        << QByteArray("ORNEK AHMET ORNEK KAYA") << "ORNEK KAYA" << true;
    // A filter's leading space must follow a space in the name. An empty filter matches after a
    // space that is followed by another space or the end of the name, and not at the start.
    QTest::newRow("a leading space") << QByteArray("AHMET ORNEK") << " ORNEK" << false;
    QTest::newRow("after two spaces") << QByteArray("AHMET  ORNEK") << " ORNEK" << true;
    QTest::newRow("empty between two spaces") << QByteArray("AHMET  ORNEK") << "" << true;
    QTest::newRow("empty after a last space") << QByteArray("ORNEK ") << "" << true;
    QTest::newRow("empty before a first space") << QByteArray(" ORNEK") << "" << false;
    QTest::newRow("empty in a plain name") << QByteArray("AHMET ORNEK") << "" << false;
    // Several words ('|' between them) whose runs overlap in the name.
    QTest::newRow("a word repeating its first piece")
        << QByteArray("ORNEK ORNEK ORNEK KAYA") << "ORNEK ORNEK KAYA" << true;
    // The longer word matches only its beginning before failing at ALI, and the shorter word must
    // still be found in the same stretch of the name.
    QTest::newRow("a word after a longer one's beginning")
        << QByteArray("AHMET ORNEK KAYA DEMIR") << "ORNEK KAYA ALI|KAYA DEMIR" << true;
    QTest::newRow("a word at the end of a longer one's beginning")
        << QByteArray("ALI ORNEK KAYA AHMET") << "ALI ORNEK KAYA DEMIR|ORNEK KAYA" << true;
    QTest::newRow("two longer words' beginnings")
        << QByteArray("ALI ORNEK KAYA AHMET") << "ALI ORNEK KAYA DEMIR|ORNEK KAYA AHMET SAHIN"
        << false;
}

void TestMerge::filterWordsOfSeveralPieces() {
    QFETCH(QByteArray, name);
    QFETCH(QString, word);
    QList<Row> rows{payment(name, tcknA)};
    // Splitting at '|' gives several filter words from one row, placed behind ZZZ, which matches
    // none of these names.
    applySenderFilter(rows, QStringList{QStringLiteral("ZZZ")} + word.split(u'|'));
    QTEST(rows.first().filtered, "filtered");
}

void TestMerge::filterLeavesRowsSetAside() {
    QList<Row> rows{payment("ORNEK", tcknA), payment("ORNEK", tcknA), payment("ORNEK", tcknA),
                    payment("ORNEK", tcknA)};
    rows[0].removed = true; // deleted by the user: not filtered again
    rows[1].invalid = true;
    rows[2].invoice.edit().ettn = "draft";
    // A second candidate name also keeps a row out of the filter, as do removed, invalid and
    // ettn-carrying rows.
    rows[3].names.append("OTHER");
    rows[3].nameScores.append(0);
    applySenderFilter(rows, {"ORNEK"});
    for (const Row &row : rows)
        QVERIFY(!row.filtered);
    // The removed flag set by the user stays set.
    QVERIFY(rows.at(0).removed);
}

QTEST_GUILESS_MAIN(TestMerge)
#include "tst_merge.moc"
