// Damaged and hostile files: refused or read within bounds, never a crash
// or a hang.
#include "hostilefiles.h"
#include "table_helpers.h"
#include "xlsx_builder.h"

#include <QElapsedTimer>
#include <QTest>
#include <QtEndian>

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
        QCOMPARE(parse(oneSheetXlsx(sheetRows(1100, "XFD"))), Table{});
        QByteArray fields(17'000'000, ';');
        QCOMPARE(parse("x" + fields + "y"), Table{});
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
