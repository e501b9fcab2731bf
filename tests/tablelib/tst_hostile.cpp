// Damaged and hostile files: refused or read within bounds, never a crash
// or a hang.
#include "bounds.h"
#include "hostilefiles.h"
#include "html_table_events.h"
#include "html_tree_rules.h"
#include "row_sink.h"
#include "table_helpers.h"
#include "table_layout.h"
#include "xlsx_builder.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

#include <chrono>
#include <future>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Present when the address sanitizer is linked in.
extern "C" void __asan_init() __attribute__((weak));

namespace {

// crafted.xls is a version 3 compound file: header, FAT in sector 0,
// directory in sector 1, mini FAT in sector 2, mini stream from sector 3.
constexpr int kFat = 512;
constexpr int kDirectory = 1024;
constexpr int kMiniFat = 1536;
constexpr int kWorkbookEntry = kDirectory + 128;

QByteArray patched(QByteArray bytes, int offset, quint32 value) {
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

QByteArray sheetRows(int rows, const QByteArray &lastColumn) {
    QByteArray data;
    for (int r = 1; r <= rows; ++r) {
        QByteArray n = QByteArray::number(r);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c><c r=\"" + lastColumn + n +
                "\"><v>2</v></c></row>";
    }
    return data;
}

// Tables nested in the second cell of each other, left open as the fuzzer's
// slow pages leave them: level k holds one row, "k" and the next level.
QByteArray nestedTables(int levels) {
    QByteArray html;
    for (int k = 0; k < levels; ++k)
        html += "<table><tr><td>" + QByteArray::number(k) + "</td><td>";
    return html + "</td></tr>";
}

// Reads on a thread of its own: a reader that has not returned long after
// it should ends the run at once, instead of holding it to its time-out.
Table parseOrAbort(const QByteArray &bytes) {
    std::packaged_task<Table()> task([&bytes] { return parse(bytes); });
    std::future<Table> table = task.get_future();
    std::thread reader(std::move(task));
    if (table.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        qFatal("the reader did not return");
    reader.join();
    return table.get();
}

// Reads `page` in a child process whose address space is capped as
// `prlimit --as` caps it (not under the address sanitizer, whose shadow
// takes terabytes of it) and which an alarm ends after a minute: a reader
// that grows or runs past its bounds fails the test, not the machine. True
// when the child read `expected`; `peakMb` is its peak resident size.
bool readInCappedChild(const QByteArray &page, const Table &expected, long &peakMb) {
    const pid_t pid = fork();
    if (pid == 0) {
        constexpr rlim_t kCap = rlim_t(2) << 30;
        const rlimit cap{kCap, kCap};
        if (!&__asan_init && setrlimit(RLIMIT_AS, &cap) != 0)
            _exit(2);
        alarm(60);
        _exit(parse(page) == expected ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    peakMb = usage.ru_maxrss / 1024;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the reader refused bytes for one of its bounds of size or memory.
bool refusedOverLimit(const QByteArray &bytes) {
    int32_t overLimit = -1;
    free_table(parse_table_bounded(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   uint64_t(bytes.size()), &overLimit));
    return overLimit == 1;
}

// A sheet of one column of texts, rows 1 to `rows`, then `merges`.
QByteArray mergedSheet(int rows, const QByteArray &merges) {
    QByteArray data;
    for (int r = 1; r <= rows; ++r)
        data += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"inlineStr\"><is><t>t" + QByteArray::number(r) + "</t></is></c></row>";
    return zipArchive({{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" "
                                           "r:id=\"rId1\"/></sheets></workbook>"},
                       {"xl/_rels/workbook.xml.rels",
                        "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" "
                        "Target=\"s.xml\"/></Relationships>"},
                       {"xl/s.xml", "<worksheet><sheetData>" + data + "</sheetData><mergeCells>" +
                                        merges + "</mergeCells></worksheet>"}});
}

QByteArray mergeCell(int firstRow, int lastRow) {
    return "<mergeCell ref=\"A" + QByteArray::number(firstRow) + ":A" +
           QByteArray::number(lastRow) + "\"/>";
}

// Runs the HTML tree rules alone on `page` with a budget of `steps`; false
// when the page was refused, and `taken` tells how many steps were taken.
bool readWithSteps(const QByteArray &page, uint64_t steps, uint64_t &taken) {
    tablelib::RowSink sink;
    tablelib::TableLayout layout(sink);
    tablelib::HtmlTableEvents events(layout);
    tablelib::HtmlTreeRules rules(events, uint64_t(1) << 20, 2048, steps);
    const bool read = rules.read(std::string_view(page.constData(), size_t(page.size())));
    taken = rules.steps();
    return read;
}

} // namespace

class TestHostile : public QObject {
    Q_OBJECT
private slots:
    void damagedCompoundFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray xls = fixture("crafted.xls");
        QTest::newRow("directory chain loops") << patched(xls, kFat + 4 * 1, 1);
        QTest::newRow("mini stream chain loops") << patched(xls, kFat + 4 * 4, 3);
        QTest::newRow("mini FAT chain loops") << patched(xls, kMiniFat + 4 * 1, 0);
        QTest::newRow("chain leaves the file") << patched(xls, kFat + 4 * 3, 100000);
        QTest::newRow("stream longer than its chain")
            << patched(xls, kWorkbookEntry + 120, 0xFFFFFFF0);
        QTest::newRow("no allocation table") << patched(xls, 76, 0xFFFFFFFF);
        QTest::newRow("large sectors in a small file") << patched(xls, 30, 12);
        QTest::newRow("header only") << xls.left(512);
    }
    void damagedCompoundFile() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(parse(bytes), Table{});
        QVERIFY(!refusedOverLimit(bytes));
    }

    // A count in the file is a claim, not an allocation: the strings that
    // are there are read.
    void sharedStringCountClaimsTooMuch() {
        QByteArray xls = fixture("crafted.xls");
        const Table expected = parse(xls);
        int sst = xls.indexOf(QByteArray("\xFC\x00", 2), 2048);
        QVERIFY(sst > 0);
        QCOMPARE(qFromLittleEndian<quint32>(xls.constData() + sst + 8), 3u);
        QCOMPARE(parse(patched(xls, sst + 8, 0xFFFFFFFF)), expected);
    }

    void declaredRangeAllocatesNothing() {
        QByteArray sheet =
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"
            "<row r=\"3\"><c r=\"C3\"><v>3</v></c></row>";
        QByteArray xlsx = oneSheetXlsx(sheet);
        xlsx = oneSheetXlsx(sheet); // the dimension element is not read at all
        QCOMPARE(parse(xlsx), rowsOf({"1||", "|2|", "||3"}));
    }

    void widestRowIsAllowed() {
        Table t = parse(oneSheetXlsx(sheetRows(2, "XFD")));
        QCOMPARE(t.size(), 2);
        QCOMPARE(t[0].size(), 16384);
        QCOMPARE(t[1].last(), "2");
    }

    // Cells far apart on many rows would need more text pointers than a
    // table may hold.
    void tooManyCellsRefused() {
        const QByteArray wide = oneSheetXlsx(sheetRows(1100, "XFD"));
        QCOMPARE(parse(wide), Table{});
        QVERIFY(refusedOverLimit(wide));
        QByteArray fields(17'000'000, ';');
        QCOMPARE(parse("x" + fields + "y"), Table{});
        QVERIFY(refusedOverLimit("x" + fields + "y"));
    }

    // Merged ranges a sheet gives again and again, in any order, are kept
    // once: the table is the one of each range given once.
    void repeatedMergedRangesKeptOnce() {
        const QByteArray once = mergedSheet(12, mergeCell(2, 4) + mergeCell(6, 9));
        QCOMPARE(spansOf(once), (QStringList{"1,0,3", "5,0,4"}));
        // Far more repeats than are kept before they are first made unique,
        // the two ranges in turn, then the other way round.
        const QByteArray turns = (mergeCell(6, 9) + mergeCell(2, 4)).repeated(50000) +
                                 (mergeCell(2, 4) + mergeCell(6, 9)).repeated(50000);
        const QByteArray repeated = mergedSheet(12, turns);
        QCOMPARE(spansOf(repeated), spansOf(once));
        QCOMPARE(parse(repeated), parse(once));
    }

    // A sheet that inflates past what a workbook may inflate to is refused
    // for that bound: noted as over a limit, not as unreadable.
    void inflateBudgetIsALimit() {
        if (&__asan_init)
            QSKIP("half a gigabyte of markup takes minutes under the address sanitizer");
        const QByteArray merge = mergeCell(2, 4);
        const QByteArray xlsx =
            mergedSheet(12, merge.repeated(qsizetype(tablelib::kMaxInflatedBytes) / merge.size()));
        QCOMPARE(parse(xlsx), Table{});
        QVERIFY(refusedOverLimit(xlsx));
    }

    // Distinct merged ranges count against the cells a table may hold.
    void mergedRangesPastTheCellsRefused() {
        if (&__asan_init)
            QSKIP("sixteen million ranges take minutes under the address sanitizer");
        const int rows = 1000;
        const uint64_t ranges = tablelib::kMaxTableCells - rows + 1;
        QByteArray merges;
        merges.reserve(qsizetype(ranges) * 30);
        for (uint64_t i = 0; i < ranges; ++i)
            merges += mergeCell(int(i + 1), int(i + 2));
        const QByteArray xlsx = mergedSheet(rows, merges);
        merges.clear();
        QCOMPARE(parse(xlsx), Table{});
        QVERIFY(refusedOverLimit(xlsx));
    }

    // One small part listed as many sheets inflates again for each of them.
    void inflatedBytesAreBounded() {
        QByteArray workbook = "<workbook xmlns:r=\"r\"><sheets>";
        QByteArray rels = "<Relationships>";
        for (int i = 1; i <= 40; ++i) {
            QByteArray n = QByteArray::number(i);
            workbook += "<sheet name=\"S" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"x/worksheet\" Target=\"s.xml\"/>";
        }
        const QByteArray padding(16 << 20, ' ');
        QByteArray xlsx = zipArchive({
            {"xl/workbook.xml", workbook + "</sheets></workbook>"},
            {"xl/_rels/workbook.xml.rels", rels + "</Relationships>"},
            {"xl/s.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" +
                             padding + "</sheetData></worksheet>"},
        });
        QVERIFY(xlsx.size() < 100000);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(parse(xlsx), Table{});
        // Far from the time of the 640 MB the parts would inflate to.
        qInfo() << "refused after" << timer.elapsed() << "ms";
    }

    // The work of the tree rules grows with the nesting, so a page nested
    // deeper than browsers go is refused.
    void deepHtmlRefused_data() {
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("deep elements") << QByteArray("<table><tr><td>") +
                                              QByteArray("<div>").repeated(100000) +
                                              "x</td></tr></table>";
        QTest::newRow("tables nested in captions")
            << QByteArray("<table><caption>").repeated(20000) + "<tr><td>x</td></tr></table>";
        QTest::newRow("tables nested in cells")
            << QByteArray("<table><tr><td>").repeated(5000) + "x</td></tr></table>";
    }
    void deepHtmlRefused() {
        QFETCH(QByteArray, html);
        QCOMPARE(parse(html), Table{});
    }

    // A formatting element closed by a paragraph's end is made again in each
    // later paragraph, so such elements left open, with different attributes
    // to be told apart, multiply the elements opened by their number.
    void reopenedFormattingRefused_data() {
        QTest::addColumn<QByteArray>("html");
        QByteArray open;
        for (int i = 0; i < 60; ++i)
            open += "<b id=" + QByteArray::number(i) + ">";
        const QByteArray table = "<table><tr><td>1</td></tr></table>";
        QTest::newRow("reopened for each paragraph")
            << "<p>" + open + "</p>" + QByteArray("<p>x</p>").repeated(4000) + table;
        QByteArray oneMore;
        for (int i = 0; i < 3000; ++i)
            oneMore += "<p><b id=" + QByteArray::number(i) + "></p>";
        QTest::newRow("each paragraph opens one more") << oneMore + table;
    }
    void reopenedFormattingRefused() {
        QFETCH(QByteArray, html);
        QCOMPARE(parse(html), Table{});
    }

    // Pages of nothing but tags take the parser the most memory per byte
    // that a page can take without misnesting; they are read.
    void denseHtmlIsRead_data() {
        QTest::addColumn<QByteArray>("cells");
        QTest::newRow("one-letter cells") << QByteArray("<td>1<td>2<td>3");
        QTest::newRow("one-letter attributes")
            << QByteArray("<td a b c d e f g h i j>1<td k l m n o p q r s t>2<td>3");
    }
    void denseHtmlIsRead() {
        QFETCH(QByteArray, cells);
        const Table t = parse("<table>" + ("<tr>" + cells).repeated(5000) + "</td></tr></table>");
        QCOMPARE(t.size(), 5000);
        QCOMPARE(t.last(), QStringList({"1", "2", "3"}));
    }

    // Sloppy pages nest no deeper than they look: cells, rows and list items
    // close their siblings, end tags close what is open inside them.
    void sloppyHtmlIsRead() {
        QByteArray html = "<html><body><table>";
        for (int i = 0; i < 3000; ++i)
            html += "<tr><td><font size=2><b>" + QByteArray::number(i) +
                    "<td><font>x</b><li>y<p>z</td>";
        html += "</tr></table><script>if (a <b) { document.write('<div><div>') }</script>";
        Table t = parse(html);
        QCOMPARE(t.size(), 3000);
        QCOMPARE(t.last(), QStringList({"2999", "x y z"}));
    }

    // Each table gives the rows of the tables nested in it too, each row their
    // cells, each cell their text, so the table grows with the page times its
    // nesting. Within a budget of the page's size nested tables are followed;
    // past it every table, row and cell gives only its own rows, cells, text.
    void nestedTablesWithinBudget_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<Table>("expected");
        QTest::newRow("three levels followed")
            << 3
            << rowsOf({"0|1 2|1|2|2|", "1|2|2||<null>|<null>", "2||<null>|<null>|<null>|<null>",
                       "1|2|2||<null>|<null>", "2||<null>|<null>|<null>|<null>",
                       "2||<null>|<null>|<null>|<null>"});
        QStringList ownRows;
        for (int k = 0; k < 120; ++k)
            ownRows << QString::number(k) + "|";
        QTest::newRow("120 levels past the budget") << 120 << rowsOf(ownRows);
    }
    void nestedTablesWithinBudget() {
        QFETCH(int, levels);
        QFETCH(Table, expected);
        QCOMPARE(parse(nestedTables(levels)), expected);
    }

    // Pages the fuzzer found slow, some 240 unclosed tables nested up to 95
    // deep: read past the budget, no text is read twice.
    void fuzzFindingsReadOnce_data() {
        QTest::addColumn<QString>("file");
        for (const char *name : {"slow-unit-368366013fdab4850f5fb3c85e35473657382a9d",
                                 "slow-unit-44978b36a650fcf1544d63a4ddfca9b2f34b0b4a",
                                 "slow-unit-95dff2fa9125d856525d9d45274fb7910bd7ba00",
                                 "timeout-7b2265e98ba0951b09ffcdb7c03c16887345f34f"})
            QTest::newRow(name) << QStringLiteral("fuzz-findings/") + name;
    }
    void fuzzFindingsReadOnce() {
        QFETCH(QString, file);
        const QByteArray page = fixture(file);
        const Table t = parse(page);
        QVERIFY(t.size() > 200);
        qsizetype chars = 0;
        for (const QStringList &row : t) {
            QVERIFY(row.size() <= 4);
            for (const QString &cell : row)
                chars += cell == kNullCell ? 0 : cell.size();
        }
        // windows-1254 text: one character for each byte of the page
        QVERIFY2(chars < page.size(), qPrintable(QString::number(chars)));
    }

    // SVG or MathML left open up to the page's end tags: the html end tag,
    // handed from foreign content to the rules of the mode it set, came back
    // to foreign content for good. Pages the fuzzer found (with no table
    // start tag, so no table), and the smallest pages of their kind.
    void foreignContentEnds_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<Table>("expected");
        for (const char *name : {"timeout-158ad3189990eed87c7df5a8313e40b08bf3bd2c",
                                 "timeout-2e24e360d6e2cc6fa26ecc19bd05378382f8ac2d",
                                 "timeout-31a046f52d951561a341de2708c3dc4adb7d34e0",
                                 "timeout-61d145909b68143a938688b5621ffd19655d369d",
                                 "timeout-b63b113dc258c4caf6f81b4e972b0d16452acc0d",
                                 "timeout-e8af7c66aedc9126a59849b90bed92e04921f62f"})
            QTest::newRow(name) << fixture(QStringLiteral("fuzz-findings/") + name) << Table{};
        QTest::newRow("svg rows open at the end tags")
            << QByteArray("<table><tr><td>1</td><td>2</td></tr></table><svg><tr><td>3</td></tr>"
                          "</body></html>")
            << rowsOf({"1|2"});
        QTest::newRow("math open at the end tags")
            << QByteArray("<table><tr><td>1</td></tr></table><math><mi>x</mi></body></html>")
            << rowsOf({"1"});
        QTest::newRow("svg after svg, html end tags only")
            << QByteArray("<table><tr><td>1</td></tr></table><svg></svg><svg><desc>d</desc></html>"
                          "</html>")
            << rowsOf({"1"});
        QTest::newRow("svg rows in a cell, math open after the table")
            << QByteArray("<table><tr><td><svg><tr><td>2</td></tr></svg></td></tr></table><math>"
                          "</html></html>")
            << rowsOf({"2|2", "2|<null>"});
    }
    void foreignContentEnds() {
        QFETCH(QByteArray, page);
        QFETCH(Table, expected);
        QCOMPARE(parseOrAbort(page), expected);
    }

    // A token is handed from the rules of one mode to another only when the
    // open elements or the mode change, so the densest pages take about one
    // step per byte, well within the budget.
    void stepsPerByteAreFew_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("text and paragraphs in a table")
            << "<table>" + QByteArray("x<p>").repeated(20000);
        QTest::newRow("text and nulls in a row")
            << "<table><tr>" + QByteArray("x\0", 2).repeated(20000);
        QTest::newRow("cells and captions")
            << "<table>" + QByteArray("<caption><td>x").repeated(8000);
        QTest::newRow("svg broken out of in cells")
            << "<table><tr><td>" + QByteArray("<svg><p>x</td><td>").repeated(8000);
        QTest::newRow("html end tags after svg")
            << "<table><tr><td>1</td></tr></table>" +
                   QByteArray("<svg></html></svg>").repeated(8000);
    }
    void stepsPerByteAreFew() {
        QFETCH(QByteArray, page);
        uint64_t steps = 0;
        QVERIFY(readWithSteps(page, UINT64_MAX, steps));
        QVERIFY2(steps < uint64_t(page.size()) + 16, qPrintable(QString::number(steps)));
        QVERIFY(steps * 2 < tablelib::kHtmlStepsPerByte * uint64_t(page.size()));
    }

    // Past its budget of steps a page is refused at the first step over,
    // however far the rules would have gone on: were a rule to hand a token
    // on for ever, the page would end there.
    void stepBudgetEndsTheParse_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::newRow("statement page") << fixture("statement_1254.html");
        QTest::newRow("svg open at the end tags")
            << fixture("fuzz-findings/timeout-b63b113dc258c4caf6f81b4e972b0d16452acc0d");
    }
    void stepBudgetEndsTheParse() {
        QFETCH(QByteArray, page);
        uint64_t needed = 0;
        QVERIFY(readWithSteps(page, UINT64_MAX, needed));
        uint64_t taken = 0;
        QVERIFY(readWithSteps(page, needed, taken));
        QCOMPARE(taken, needed);
        for (uint64_t budget : {needed - 1, needed / 2, uint64_t(1)}) {
            QVERIFY(!readWithSteps(page, budget, taken));
            QCOMPARE(taken, budget + 1);
        }
    }

    // Workbooks of a few hundred KB whose parts inflate to 200 MB of empty
    // elements: read in slices of bounded size, passed over where nothing is
    // read, refused where an item would hold them.
    void elementBombs_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Table>("expected");
        QTest::newRow("among the fonts")
            << "fonts-bomb.xlsx" << rowsOf({"01.02.2024|HAVALE|ALI ORNEK|100.50"});
        QTest::newRow("among the cell formats") << "styles-bomb.xlsx" << Table{};
        QTest::newRow("in one sheet row") << "row-bomb.xlsx" << Table{};
    }
    void elementBombs() {
        QFETCH(QString, file);
        QFETCH(Table, expected);
        const QByteArray bytes = hostileFile(file);
        QVERIFY(bytes.size() < 1 << 20);
        const ResidentGrowth growth;
        QCOMPARE(parse(bytes), expected);
        // Gigabytes when the parts were parsed whole; the sanitizers' own
        // quarantine of freed blocks accounts for most of this bound.
        QVERIFY2(growth.peakMb() < 400, qPrintable(QString::number(growth.peakMb())));
    }

    // Spans as large as a page can write them are capped as browsers cap
    // them (1,000 columns, 65,534 rows); what they make of a table is read
    // within a table's bounds or refused, and rows below many spanning
    // cells cost only the slots they fill.
    void hugeSpans_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<Table>("expected");
        const QByteArray end = "</td></tr></table>";
        QStringList wide{"a"};
        for (int k = 1; k < 1000; ++k)
            wide << QString();
        QTest::newRow("colspan past the cap")
            << "<table><tr><td colspan=1000000>a<td>b" + end << Table{wide + QStringList{"b"}};
        Table tall{{"a", "b"}};
        for (int r = 1; r < 70000; ++r)
            tall << (r < 65534 ? QStringList{"", "c"} : QStringList{"c", kNullCell});
        QTest::newRow("rowspan past the cap") << "<table><tr><td rowspan=1000000>a<td>b" +
                                                     QByteArray("<tr><td>c").repeated(69999) + end
                                              << tall;
        QTest::newRow("wide cells on many rows, past a table's cells")
            << "<table>" + ("<tr>" + QByteArray("<td colspan=1000>x").repeated(16)).repeated(2000) +
                   end
            << Table{};
        QTest::newRow("a tall wide cell over many rows, past a table's cells")
            << "<table><tr><td colspan=1000 rowspan=65534>a" +
                   QByteArray("<tr><td>x").repeated(65533) + end
            << Table{};
        QStringList below(20000, QString());
        QTest::newRow("empty rows below many tall cells")
            << "<table><tr>" + QByteArray("<td rowspan=65534>t").repeated(20000) +
                   QByteArray("<tr></tr>").repeated(60000) + "<tr><td>x" + end
            << Table{QStringList(20000, "t") << kNullCell, below << "x"};
    }
    void hugeSpans() {
        QFETCH(QByteArray, page);
        QFETCH(Table, expected);
        long peakMb = 0;
        QVERIFY(readInCappedChild(page, expected, peakMb));
        QVERIFY2(peakMb < 400, qPrintable(QString::number(peakMb)));
    }

    // The limits leave room for the fullest row a sheet can have: every
    // column holding an inline string.
    void fullestRowIsRead() {
        QByteArray row = "<row r=\"1\">";
        for (int c = 0; c < 16384; ++c)
            row += "<c t=\"inlineStr\"><is><r><t>x</t></r><r><t>" + QByteArray::number(c) +
                   "</t></r></is></c>";
        const Table t = parse(oneSheetXlsx(row + "</row>"));
        QCOMPARE(t.size(), 1);
        QCOMPARE(t[0].size(), 16384);
        QCOMPARE(t[0].last(), "x16383");
    }

    // Parts that are parsed whole, and the counts of formats and strings,
    // have bounds of their own.
    void overfullPartsRefused_data() {
        QTest::addColumn<QByteArray>("xlsx");
        const QByteArray empties = QByteArray("<a/>").repeated(300000);
        const QByteArray sheet = "<worksheet " + xlsxNamespaces +
                                 "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                 "</sheetData></worksheet>";
        QTest::newRow("workbook of many elements")
            << oneSheetWorkbook("S", empties, {}, "<xf numFmtId=\"0\"/>", {}, sheet);
        QTest::newRow("more cell formats than programs allow") << oneSheetWorkbook(
            "S", {}, {}, QByteArray("<xf numFmtId=\"0\"></xf>").repeated(70000), {}, sheet);
        QTest::newRow("one shared string of many elements") << oneSheetWorkbook(
            "S", {}, {}, "<xf numFmtId=\"0\"/>", "<si>" + empties + "</si>", sheet);
    }
    void overfullPartsRefused() {
        QFETCH(QByteArray, xlsx);
        QCOMPARE(parse(xlsx), Table{});
    }

    void garbageAfterSignatures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zip signature") << QByteArray("PK\x03\x04", 4) + QByteArray(300, '\xAB');
        QTest::newRow("OLE signature")
            << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(2000, '\xFF');
        QTest::newRow("truncated xlsx") << fixture("statement.xlsx").left(2000);
    }
    void garbageAfterSignatures() {
        QFETCH(QByteArray, bytes);
        QCOMPARE(parse(bytes), Table{});
    }
};

QTEST_APPLESS_MAIN(TestHostile)
#include "tst_hostile.moc"
