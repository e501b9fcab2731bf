/*
 * Runs the tablelib reader over raw bytes and compares the Table it returns with an expected one.
 * Most cases go through parse(). readInStretches instead calls read_delimited_rows, build_table
 * and tableOf with a chosen number of stretches, and frees the result once it has been converted.
 * The helpers build the inputs: UTF-16 text with or without a byte-order mark, records whose
 * delimiters run into the thousands, and seeded random records that mix quotes, blank fields and
 * every kind of line end. The slots cover delimiter choice, record splitting, trimming, decoding,
 * HTML detection and the bounds a table must stay within.
 */
#include "build_table.h"
#include "delimited_reader.h"
#include "parse_rows.h"
#include "table_helpers.h"

#include <QRandomGenerator>
#include <QTest>

#include <iterator>
#include <optional>

namespace {

// Writes each UTF-16 code unit as two bytes, high byte first when bigEndian, after the matching
// byte-order mark when bom is set. For example, 'a' (0x0061) becomes the bytes 61 00 in
// little-endian order. Surrogate pairs pass through one unit at a time.
QByteArray utf16(const QString &text, bool bigEndian, bool bom) {
    QByteArray out;
    if (bom)
        out += bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1}
                         : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

// One quoted field of `quoted` bytes, then `delimiters` delimiters: the
// delimiter wins by one over the quoted byte when it is counted in full.
QByteArray countedRecord(char quoted, char delimiter, int count) {
    // With count 2, '|' quoted and ';' as the delimiter, this gives "||" in quotes followed by
    // ";;;" and a line end: one field holding "||" and three empty fields.
    return '"' + QByteArray(count, quoted) + '"' + QByteArray(count + 1, delimiter) + '\n';
}

Table countedTable(char quoted, int count) {
    // count + 1 delimiters split the record into count + 2 fields. Only the first field holds the
    // quoted bytes; the others stay default-constructed, matching the empty fields.
    QStringList row(count + 2);
    row[0] = QString(count, QLatin1Char(quoted));
    return {row};
}

// The table read from the text in `stretches` stretches; null when none.
std::optional<Table> readInStretches(const QByteArray &bytes, size_t stretches) {
    // The same Workers object goes to both the reading call and build_table, so it must outlive
    // both.
    tablelib::Workers workers(stretches);
    tablelib::RowSink sink;
    tablelib::read_delimited_rows(std::string_view(bytes.constData(), size_t(bytes.size())), sink,
                                  workers, stretches);
    ParsedTable t = tablelib::build_table(sink, workers);
    // A null cells pointer stands for a refused or empty read. It becomes nullopt so that a
    // refusal can be compared across stretch counts like any other result.
    if (!t.cells)
        return std::nullopt;
    // The Qt table is built before free_table releases t, and t is not touched afterwards.
    Table out = tableOf(t);
    free_table(t);
    return out;
}

// Records of fields that trip a reading started after the wrong line end:
// quoted line ends, doubled quotes, stray quotes and blank lines.
QByteArray mixedRecords(int records, quint32 seed) {
    static const char *fields[] = {"a",           "",      " x ",         "\"q;\nq\"",
                                   "\"\"\"\"",    "ab\"c", "\"x\r\ny\"z", "\xC5\x9F",
                                   "\"\n\n;\n\"", "12.50"};
    static const char *ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
    QRandomGenerator random(seed);
    QByteArray out;
    for (int r = 0; r < records; ++r) {
        // bounded(9) returns 0 to 8, so each record has 1 to 9 fields. The fixed seed makes each
        // data row the same on every run.
        const int count = 1 + int(random.bounded(9));
        for (int f = 0; f < count; ++f)
            out += QByteArray(f ? ";" : "") + fields[random.bounded(int(std::size(fields)))];
        out += ends[random.bounded(int(std::size(ends)))];
    }
    return out;
}

} // namespace

class TestDelimited : public QObject {
    Q_OBJECT
private slots:
    // Strings given to rowsOf are split on '|'. Rows whose cells contain a '|' are written out as
    // Table literals instead.
    void delimiterAndRecords_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Table>("expected");
        QTest::newRow("semicolons")
            << QByteArray("a;b;c;d\n1;2;3;4\n") << rowsOf({"a|b|c|d", "1|2|3|4"});
        // Six semicolons with no line end still give seven fields. Text with fewer delimiters is
        // shown later to give an empty table.
        QTest::newRow("six semicolons suffice")
            << QByteArray("a;b;c;d;e;f;g") << rowsOf({"a|b|c|d|e|f|g"});
        QTest::newRow("tab over fewer semicolons")
            << QByteArray("a\tb;c\td\te\tf\tg\th\n") << rowsOf({"a|b;c|d|e|f|g|h"});
        // Six semicolons and six tabs: the semicolon wins, so the tabs stay inside the last field.
        QTest::newRow("semicolon wins a tie with tab")
            << QByteArray("a;b;c;d;e;f;g\t1\t2\t3\t4\t5\t6\n")
            << Table{{"a", "b", "c", "d", "e", "f", "g\t1\t2\t3\t4\t5\t6"}};
        QTest::newRow("bar when it leads")
            << QByteArray("a|b|c|d|e|f|g;h\n") << rowsOf({"a|b|c|d|e|f|g;h"});
        QTest::newRow("bar tied with semicolon loses")
            << QByteArray("a;b;c;d;e;f;g|h|i|j|k|l|m\n")
            << Table{{"a", "b", "c", "d", "e", "f", "g|h|i|j|k|l|m"}};
        // The five quoted semicolons count toward choosing the delimiter but remain data inside
        // the second field.
        QTest::newRow("delimiters inside quotes count")
            << QByteArray("x;\";;;;;\"\n") << Table{{"x", ";;;;;"}};
        QTest::newRow("quoted delimiters, line breaks and doubled quotes")
            << QByteArray("\"a;b\";\"line\r\nbreak\";\"say \"\"hi\"\"\";;;;\n")
            << Table{{"a;b", "line\r\nbreak", "say \"hi\"", "", "", "", ""}};
        QTest::newRow("quote inside a field is data")
            << QByteArray("ab\"c;d;e;f;g;h;i\n") << Table{{"ab\"c", "d", "e", "f", "g", "h", "i"}};
        QTest::newRow("text after a closing quote is kept")
            << QByteArray("\"ab\"cd;e;f;g;h;i;j\n")
            << Table{{"abcd", "e", "f", "g", "h", "i", "j"}};
        // Without a closing quote, the line end and everything after it belong to the last field.
        QTest::newRow("unclosed quote runs to the end")
            << QByteArray("a;b;c;d;e;f;\"g\nh") << Table{{"a", "b", "c", "d", "e", "f", "g\nh"}};
        QTest::newRow("CR, LF and CR LF end records; empty lines hold none")
            << QByteArray("a;b;c\r1;2;3\r\n\r\n4;5;6\n\n") << rowsOf({"a|b|c", "1|2|3", "4|5|6"});
        // Shorter records are padded with kNullCell up to the widest record. Empty fields inside a
        // record stay "".
        QTest::newRow("records of any length")
            << QByteArray("a;b;c;d;e\nf\ng;h;i\n")
            << Table{{"a", "b", "c", "d", "e"},
                     {"f", kNullCell, kNullCell, kNullCell, kNullCell},
                     {"g", "h", "i", kNullCell, kNullCell}};
        // " ; \t;" and ";;" contain only blank fields, so they are dropped as records.
        QTest::newRow("blank records dropped, blank fields kept")
            << QByteArray("a;;c\n ; \t;\n;b;\n;;\n") << rowsOf({"a||c", "|b|"});
        QTest::newRow("UTF-8 byte-order mark skipped")
            << QByteArray("\xEF\xBB\xBF\"a\";b;c;d;e;f;g\n") << rowsOf({"a|b|c|d|e|f|g"});
        QTest::newRow("fields of every length, beside Turkish letters")
            << QByteArray("a;bb;ccc;dddd;eeeee;ffffff;ggggggg;hhhhhhhh;iiiiiiiii\r\n"
                          "\xC5\x9F;\xC4\x9F\xC4\x9F;x\xC3\xBC\r\n;;;;;;;;y")
            << Table{{"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "ggggggg", "hhhhhhhh",
                      "iiiiiiiii"},
                     {"ş", "ğğ", "xü", kNullCell, kNullCell, kNullCell, kNullCell, kNullCell,
                      kNullCell},
                     {"", "", "", "", "", "", "", "", "y"}};
        // Thousands of each, past what a byte of a running count holds.
        QTest::newRow("semicolons counted in full")
            << countedRecord('|', ';', 5000) << countedTable('|', 5000);
        QTest::newRow("bars counted in full")
            << countedRecord(';', '|', 5000) << countedTable(';', 5000);
        QTest::newRow("tabs counted in full")
            << countedRecord(';', '\t', 3000) << countedTable(';', 3000);
        // Here the markup is read as delimited text: the tags stay inside the first and last
        // cells.
        QTest::newRow("HTML with mixed-case row tags")
            << QByteArray("<table><Tr><td>a;b;c;d;e;f;g</td></Tr></table>")
            << rowsOf({"<table><Tr><td>a|b|c|d|e|f|g</td></Tr></table>"});
        QTest::newRow("HTML cell tags without a row tag")
            << QByteArray("<td>a;b;c;d;e;f;g</td>") << rowsOf({"<td>a|b|c|d|e|f|g</td>"});
    }
    void delimiterAndRecords() {
        QFETCH(QByteArray, bytes);
        QFETCH(Table, expected);
        QCOMPARE(parse(bytes), expected);
    }

    // Any number of stretches reads the table that one stretch reads.
    void stretchesReadAsOne_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("mixed records") << mixedRecords(400, 1);
        QTest::newRow("other mixed records") << mixedRecords(400, 2);
        QTest::newRow("windows-1254") << mixedRecords(300, 3).replace("\xC5\x9F", "\xFE");
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + mixedRecords(300, 4);
        QByteArray spanning = mixedRecords(100, 5);
        // 2000 line ends inside one quoted field, so stretch boundaries fall inside the quotes.
        spanning += "a;\"" + QByteArray(2000, '\n') + "\";b\n" + mixedRecords(100, 6);
        QTest::newRow("a quoted field across stretches") << spanning;
        QTest::newRow("an unclosed quote")
            << mixedRecords(200, 7) + "a;\"b\n" + mixedRecords(50, 8);
        // The explicit length keeps the NUL byte instead of ending the C string there.
        QTest::newRow("a NUL in a late record") << mixedRecords(300, 9) + QByteArray("x;\0;y\n", 6);
    }
    // The one-stretch result is the reference, even when it is nullopt. QVERIFY2 names the stretch
    // count that differs.
    void stretchesReadAsOne() {
        QFETCH(QByteArray, bytes);
        const std::optional<Table> whole = readInStretches(bytes, 1);
        for (size_t stretches : {2, 3, 7, 16, 64}) {
            const std::optional<Table> table = readInStretches(bytes, stretches);
            QVERIFY2(table == whole, qPrintable(QString("%1 stretches").arg(stretches)));
        }
    }

    // A large file is looked at for HTML end tags in parts: a tag across
    // two parts still makes it a page.
    void endTagAcrossParts() {
        constexpr qsizetype kPart = qsizetype(1) << 20;
        QByteArray page = "<table><tr><td>a;b;c;d;e;f;g</td>";
        // The end tag starts at offset 2^20 − 1, so only its '<' lies in the first part and the
        // rest lies in the second.
        page += QByteArray(kPart - 1 - page.size(), ' ') + "</tr></table>";
        // Pads to exactly four parts, 4 MiB.
        page += QByteArray(4 * kPart - page.size(), ' ');
        tablelib::Workers workers(4);
        tablelib::RowSink sink;
        tablelib::parse_rows(std::string_view(page.constData(), size_t(page.size())), sink,
                             workers);
        ParsedTable t = tablelib::build_table(sink, workers);
        // A single cell with its semicolons kept shows the text was read as a page rather than as
        // delimited text.
        QCOMPARE(tableOf(t), Table({{"a;b;c;d;e;f;g"}}));
        free_table(t);
    }

    // The start of the text suggests a delimiter to read with while the rest
    // is counted; the whole text decides.
    void delimiterOfTheWholeText() {
        QByteArray bytes;
        // Each "a\tb\tc\n" is 6 bytes, so 10,000 of them fill the first 60,000 bytes.
        for (int i = 0; i < 10000; ++i)
            bytes += "a\tb\tc\n"; // 20,000 tabs in the first 60 KB
        for (int i = 0; i < 5000; ++i)
            bytes += "d;e;f;g;h;i\n"; // 25,000 semicolons
        // Semicolons outnumber tabs over the whole text, so each tab record becomes one cell. That
        // gives 15,000 rows, the last with six fields.
        for (size_t stretches : {1, 4}) {
            const std::optional<Table> table = readInStretches(bytes, stretches);
            QVERIFY(table.has_value());
            QCOMPARE(table->size(), 15000);
            QCOMPARE(table->front().front(), QString("a\tb\tc"));
            QCOMPARE(table->back(), QStringList({"d", "e", "f", "g", "h", "i"}));
        }
    }

    // A stretch that starts inside a quoted field and reads it as a row too
    // wide for the rows after it is read again from the right start.
    void wrongStartPastTheBounds() {
        QByteArray back;
        for (int i = 0; i < 4095; ++i)
            back += "b;c;d;e;f;g;h\n";
        // If the opening quote is missed, "w" and the 4097 semicolons read as a row of 4098
        // fields.
        const QByteArray middle = "\"\nw" + QByteArray(4097, ';') + "\nx\"\n";
        // Two stretches: the second starts after the line end that follows
        // the opening quote.
        const qsizetype half = middle.size() + back.size();
        QByteArray front;
        while (front.size() + back.left(14).size() < half - 1)
            front += back.left(14);
        // Spaces and a line end make front exactly half bytes long. Since middle plus back is also
        // half, the midpoint of bytes falls on middle's opening quote.
        front += QByteArray(half - front.size() - 1, ' ') + '\n';
        const QByteArray bytes = front + middle + back;
        const std::optional<Table> whole = readInStretches(bytes, 1);
        QVERIFY(whole.has_value());
        QCOMPARE(readInStretches(bytes, 2), whole);
    }

    // Rows and cells past a table's bounds fail a table read in stretches as
    // they fail one read whole, though no stretch passes them on its own.
    void stretchesShareTheBounds() {
        // "a" and 4096 semicolons make the first row 4097 columns wide, and every later row is
        // padded to that width.
        QByteArray wide = "a" + QByteArray(1 << 12, ';') + "\n";
        QByteArray rows;
        for (int i = 0; i < 4100; ++i)
            rows += "b;c;d;e;f;g;h\n";
        QCOMPARE(readInStretches(wide + rows, 1), std::nullopt);
        QCOMPARE(readInStretches(wide + rows, 8), std::nullopt);
        // rows.left(size / 2) keeps 2050 rows, so 2051 rows of 4097 cells are expected to be read.
        QVERIFY(readInStretches(wide + rows.left(rows.size() / 2), 8).has_value());
    }

    // Leading and trailing blanks of the listed kinds are removed; U+FEFF and inner spaces stay.
    void trimming_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ASCII blanks") << QString(" \t\v\f x y \t") << QString("x y");
        QTest::newRow("no-break and ideographic spaces")
            << QString::fromUtf16(u"\u00A0\u3000x\u2007\u202F\u205F") << QString("x");
        QTest::newRow("next line, separators, ogham")
            << QString::fromUtf16(u"\u0085\u2028\u1680x\u2029") << QString("x");
        QTest::newRow("zero-width no-break space stays")
            << QString::fromUtf16(u"\uFEFFx\uFEFF") << QString::fromUtf16(u"\uFEFFx\uFEFF");
        QTest::newRow("inner white space stays")
            << QString::fromUtf16(u"a\u00A0 b") << QString::fromUtf16(u"a\u00A0 b");
        QTest::newRow("Turkish letters")
            << QString::fromUtf16(u" ŞİĞÜÖÇışğ ") << QString::fromUtf16(u"ŞİĞÜÖÇışğ");
    }
    void trimming() {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // The field goes seventh, after six semicolons, so the semicolon is chosen. value(6)
        // yields an empty string rather than failing when the column is missing.
        Table t = parse(QByteArray("a;b;c;d;e;f;") + field.toUtf8() + "\n");
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].value(6), expected);
    }

    void decoding_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lastCell");
        const QString turkish = QString::fromUtf16(u"ŞİĞÜÖÇışğüöç €");
        QTest::newRow("windows-1254 Turkish letters")
            << QByteArray("a;b;c;d;e;f;\xDE\xDD\xD0\xDC\xD6\xC7\xFD\xFE\xF0\xFC\xF6\xE7 \x80")
            << turkish;
        QTest::newRow("windows-1254 unassigned bytes map to C1 controls")
            << QByteArray("a;b;c;d;e;f;\x81\x8D\x8E\x8F\x90\x9D\x9E")
            << QString::fromUtf16(u"\u0081\u008D\u008E\u008F\u0090\u009D\u009E");
        QTest::newRow("UTF-16LE with mark")
            << utf16(QString("a;b;c;d;e;f;") + turkish, false, true) << turkish;
        QTest::newRow("UTF-16BE with mark")
            << utf16(QString("a;b;c;d;e;f;") + turkish, true, true) << turkish;
        // A trailing odd byte cannot complete a code unit, so it decodes to U+FFFD.
        QTest::newRow("UTF-16 odd last byte")
            << utf16("a;b;c;d;e;f;x", false, true) + 'y' << QString::fromUtf16(u"x\uFFFD");
        QTest::newRow("UTF-16 lone surrogate")
            << utf16("a;b;c;d;e;f;x", false, true) + QByteArray("\x00\xD8z\x00", 4)
            << QString::fromUtf16(u"x\uFFFDz");
        QTest::newRow("UTF-8 mark with malformed bytes")
            << QByteArray("\xEF\xBB\xBF"
                          "a;b;c;d;e;f;x\xC3(\xE2\x82y\xF0\x9F\x98")
            << QString::fromUtf16(u"x\uFFFD(\uFFFDy\uFFFD");
        QTest::newRow("valid UTF-8 stays")
            << (QByteArray("a;b;c;d;e;f;") + turkish.toUtf8()) << turkish;
        // Without a mark, bytes that are not valid UTF-8 are read one character per byte.
        QTest::newRow("overlong UTF-8 without mark is windows-1254")
            << QByteArray("a;b;c;d;e;f;\xC0\xAF") << QString::fromUtf16(u"\u00C0\u00AF");
    }
    void decoding() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lastCell);
        Table t = parse(bytes);
        // Every case must give exactly one row of seven cells, so a wrong delimiter or a split
        // record fails here.
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].size(), 7);
        QCOMPARE(t[0][6], lastCell);
    }

    void utf16WithoutMarkHoldsNulBytes() {
        // Little-endian UTF-16 without a mark gives an empty table.
        QCOMPARE(parse(utf16("a;b;c;d;e;f;g\n", false, false)), Table{});
    }

    void utf16HtmlIsDelimitedText() {
        QByteArray html = utf16("<table><tr><td>A&amp;B</td><td>x</td></tr></table>", false, true);
        // Only the entity's semicolon counts: fewer than six, so nothing.
        QCOMPARE(parse(html), Table{});
        // Six entities give six semicolons, so the markup splits at each one into seven fields.
        html =
            utf16("<table><tr><td>&amp;&amp;&amp;&amp;&amp;&amp;</td></tr></table>", false, true);
        QCOMPARE(parse(html), Table({{"<table><tr><td>&amp", "&amp", "&amp", "&amp", "&amp", "&amp",
                                      "</td></tr></table>"}}));
    }
};

// Qt Test main without an application object.
QTEST_APPLESS_MAIN(TestDelimited)
#include "tst_delimited.moc"
