// HTML pages give the tables they gave when they were read through a whole
// document tree, as browsers build it: each page's table (or group of
// pages' tables) is recorded as a digest.
#include "html_pages.h"
#include "table_helpers.h"

#include <QCryptographicHash>
#include <QHash>
#include <QTest>

namespace {

// Expected digests, keyed by the page names that htmlPages() gives, which sameTables_data looks
// up. Several entries share a digest, which only means those pages or page groups give the same
// rows.
const QHash<QString, QByteArray> kDigests = {
    {"tables/nested.html", "2c4d100ccfd4217f"},
    {"tables/statement_1254.html", "fd67270112e2fc72"},
    {"tables/statement_utf16.html", "1f18d650d205d71d"},
    {"statements/denizkosk-katilim.html", "bdbec575e7602899"},
    {"statements/kayisi-bankasi.html", "3691d5b0b88c998f"},
    {"statements/pusula-bankasi.html", "cc5b92f1f750ddb1"},
    {"statements/sedir-bankasi.html", "529b7cd918f74c00"},
    {"statements/lacivert-bankasi.html", "2dc1670b295b3945"},
    {"tables/fuzz-findings/slow-unit-368366013fdab4850f5fb3c85e35473657382a9d", "d6651b3ce592ed2f"},
    {"tables/fuzz-findings/slow-unit-44978b36a650fcf1544d63a4ddfca9b2f34b0b4a", "5f1cdd4b92ad2303"},
    {"tables/fuzz-findings/slow-unit-95dff2fa9125d856525d9d45274fb7910bd7ba00", "d6651b3ce592ed2f"},
    {"tables/fuzz-findings/timeout-7b2265e98ba0951b09ffcdb7c03c16887345f34f", "e1177e8ee8cb5d2a"},
    {"tables/fuzz-findings/timeout-158ad3189990eed87c7df5a8313e40b08bf3bd2c", "1f18d650d205d71d"},
    {"tables/fuzz-findings/timeout-2e24e360d6e2cc6fa26ecc19bd05378382f8ac2d", "1f18d650d205d71d"},
    {"tables/fuzz-findings/timeout-31a046f52d951561a341de2708c3dc4adb7d34e0", "1f18d650d205d71d"},
    {"tables/fuzz-findings/timeout-61d145909b68143a938688b5621ffd19655d369d", "1f18d650d205d71d"},
    {"tables/fuzz-findings/timeout-b63b113dc258c4caf6f81b4e972b0d16452acc0d", "1f18d650d205d71d"},
    {"tables/fuzz-findings/timeout-e8af7c66aedc9126a59849b90bed92e04921f62f", "1f18d650d205d71d"},
    {"statement page of 1 rows", "c7a8ded671daf213"},
    {"sloppy page of 1 rows", "db3d8d8dadeb0e7e"},
    {"statement page of 100 rows", "e107a5d8e6e6e587"},
    {"sloppy page of 100 rows", "2f67ad6c7ce163fa"},
    {"statement page of 5000 rows", "c66e33182aa28ef8"},
    {"sloppy page of 5000 rows", "bca4dd76750c447b"},
    {"2 nested tables", "bd86902b4bd0476f"},
    {"3 nested tables", "069b71bea55be562"},
    {"30 nested tables", "7011aa626dfbf1ca"},
    {"120 nested tables", "2575282454994040"},
    {"formatting reopened in many paragraphs", "1f18d650d205d71d"},
    {"formatting reopened in a few paragraphs", "71c3f0d5c500dd22"},
    {"tables nested in captions", "1f18d650d205d71d"},
    {"random pages 0", "7eed532777074abe"},
    {"random pages 1", "e98a1d4ac6fb56d5"},
    {"random pages 2", "6438b0828d9b3b7a"},
    {"random pages 3", "a062c55e8afab73f"},
    {"random pages 4", "57babe86d019bca9"},
    {"random pages 5", "b4618e2756801d47"},
    {"random pages 6", "f1c3be2be0915cf0"},
    {"random pages 7", "b28e51d2e40d7d11"},
    {"random pages 8", "8d84045d34fcb689"},
    {"random pages 9", "c81cb19e7377a650"},
    {"random pages 10", "9d462d966ccce825"},
    {"random pages 11", "2ca97fe6abeec1b5"},
    {"random pages 12", "39bfb696c438796b"},
    {"random pages 13", "ac897d959f1955b4"},
    {"random pages 14", "c00404f5d2a53940"},
    {"random pages 15", "db79b47127e2028e"},
    {"random pages 16", "272ee66e1c3aeb00"},
    {"random pages 17", "9a997e189b2d58c8"},
    {"random pages 18", "4f4b71989de8bcb3"},
    {"random pages 19", "2a7eb35a00f1476d"},
    {"random pages 20", "38875825accb78df"},
    {"random pages 21", "047f6b00705a2af9"},
    {"random pages 22", "1372c0d45fcbef05"},
    {"random pages 23", "83b6b2123a83bc3b"},
    {"random pages 24", "07cb96aee6b011cf"},
    {"random pages 25", "485fb9031802d60b"},
    {"random pages 26", "0e81eb0cab4af42e"},
    {"random pages 27", "5875b1c54eb344c8"},
    {"random pages 28", "323fefdddff23a7b"},
    {"random pages 29", "c69ed4a887f5239b"},
    {"random pages 30", "e6a1b72afa2c06c0"},
    {"random pages 31", "9fe44660a6c94143"},
    {"random pages 32", "4fc8cce5bd6b2c15"},
    {"random pages 33", "9bc5982351443804"},
    {"random pages 34", "ef812f28cda83369"},
    {"random pages 35", "270b1bbc5bef9a5c"},
    {"random pages 36", "3a8ccdb6b4d33b80"},
    {"random pages 37", "d29c7a1b45cd669b"},
    {"random pages 38", "cc6f0745585fbdd5"},
    {"random pages 39", "71a8a677e21cce21"},
};

// Hashes every page's rows in order with SHA-256, so one digest stands for a whole group of pages.
// Cells are joined by 0x1F, each row ends in 0x1E and each page ends in 0x1D. Without these marks
// a row of one cell "ab" and a row of cells "a","b" would hash alike, as would a row moved from
// the end of one page to the start of the next.
QByteArray digestOf(const QList<QByteArray> &pages) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &page : pages) {
        for (const QStringList &row : parse(page))
            hash.addData(row.join(QChar(0x1F)).toUtf8() + '\x1E');
        hash.addData("\x1D");
    }
    // The 32-byte hash gives 64 hex characters; only the first 16 are kept, the length of every
    // entry in kDigests.
    return hash.result().toHex().left(16);
}

} // namespace

// Checks parse() against exact expected tables on hand-written pages, and against recorded digests
// on the pages from htmlPages(); spansOf() is checked alongside parse() where cells span rows.
class TestHtmlTables : public QObject {
    Q_OBJECT
private slots:
    // How browsers place what a sloppy page leaves open or misplaces.
    void browserRules_data() {
        // In the expected tables, a row shorter than the widest shows <null> in each slot it
        // lacks, as "c|<null>" does here, while a slot that exists but holds no text shows as
        // empty.
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<Table>("expected");
        QTest::newRow("cells and rows left open")
            << QByteArray("<table><tr><td>a<td>b<tr><td>c</table><p>x</td></tr>")
            << rowsOf({"a|b", "c|<null>"});
        // &copy2024 and &notit; are read as the old names copy and not without their ';', giving
        // ©2024 and ¬it;, &#150; becomes the windows-1252 en dash, and &#0; becomes U+FFFD.
        QTest::newRow("references, old ones without ';', numbers as windows-1252")
            << QByteArray("<table><tr><td>A &amp; B &copy2024 &notit; &#x41;&#150;&#0;</td></tr>"
                          "</table>")
            << rowsOf({"A & B ©2024 ¬it; A–\uFFFD"});
        // Script text is kept raw up to </script>, so its "</td><td>" stays text and starts no
        // cell; the comment's text is dropped, leaving "4 5".
        QTest::newRow("script, style and comments")
            << QByteArray("<table><tr><td>1<script>x</td><td>y</script>2</td><td><style>td{}"
                          "</style>3</td><td>4<!-- </td><td> -->5</td></tr></table>")
            << rowsOf({"1 x</td><td>y 2|td{} 3|4 5"});
        // The outer cell holds the nested table's text, text misplaced in a
        // table goes before it, and the nested rows come once more.
        QTest::newRow("nested table with misplaced text")
            << QByteArray("<table><tr><td>out<table>lost<tr><td>in</td></tr>after</table>end"
                          "</td></tr></table>")
            << rowsOf({"out lost after in end|in", "in|<null>", "in|<null>"});
        // Text on either side of an element is joined by one space, so "x " + "bold" + " y" gives
        // two spaces on each side; the stray </span> and </font> split nothing, giving "pq" and
        // "rs".
        QTest::newRow("texts joined by a space, stray end tags ignored")
            << QByteArray("<table><tr><td>x <b>bold</b> y</td><td>p</span>q</td><td>r</font>s"
                          "</td></tr></table>")
            << rowsOf({"x  bold  y|pq|rs"});
        // One newline right after <pre> or <textarea> is dropped, the textarea's &lt; is still
        // read as a reference, and both \r\n and a lone \r become \n.
        QTest::newRow("line ends")
            << QByteArray("<table><tr><td><pre>\nkept</pre></td><td><textarea>\nt&lt;</textarea>"
                          "</td><td>a\r\nb\rc</td></tr></table>")
            << rowsOf({"kept|t<|a\nb\nc"});
        // The colspan=3 cell puts b in its first slot and leaves two empty slots, th counts as a
        // cell, and the caption after the rows adds no row.
        QTest::newRow("header cells, spans and a late caption")
            << QByteArray("<table><tr><td>a<td colspan=3>b</td><th>c</th></tr><caption>cap"
                          "</caption></table>")
            << rowsOf({"a|b|||c"});
        // The two paragraphs' texts are joined by a space, and the font and b left open in the
        // second cell give the third cell nothing.
        QTest::newRow("paragraphs and formatting left open")
            << QByteArray("<table><tr><td><p>one<p>two</td><td><font size=2><b>x</td><td>y</td>"
                          "</tr></table>")
            << rowsOf({"one two|x|y"});
    }
    // The whole table is compared, so a change of width, a missing <null> or an extra row fails
    // here.
    void browserRules() {
        QFETCH(QByteArray, page);
        QFETCH(Table, expected);
        QCOMPARE(parse(page), expected);
    }

    // Spanning cells take their slots as browsers lay the table out; a
    // cell's text goes in its first slot, as a workbook's merged cell's does,
    // and the table tells the rows each one spans.
    void spans_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<Table>("expected");
        // Each spanned entry reads "row,column,rows" for a cell whose rowspan is over 1: "0,0,2"
        // is A, in row 0 and column 0, spanning 2 rows. Cells that only span columns are not
        // listed.
        QTest::addColumn<QStringList>("spanned");
        // Every page ends "</td></tr></table>", which makes it HTML.
        QTest::newRow("across and down")
            << QByteArray("<table><tr><td rowspan=2>A<td colspan=2>B<td>C<tr><td>b1<td>b2<td>c2"
                          "</td></tr></table>")
            << rowsOf({"A|B||C", "|b1|b2|c2"}) << QStringList{"0,0,2"};
        // Tutar (TL) spans two columns, so Bakiye stands in column 4 and is listed as "0,4,2",
        // while Borç and Alacak fill columns 2 and 3 of row 1.
        QTest::newRow("titles over debit and credit")
            << QByteArray("<table><tr><th rowspan=2>Tarih<th rowspan=2>Açıklama<th colspan=2>"
                          "Tutar (TL)<th rowspan=2>Bakiye<tr><th>Borç<th>Alacak<tr><td>02.02.2024"
                          "<td>EFT ÜCRETİ<td>12,45<td><td>11.237,55</td></tr></table>")
            << rowsOf({"Tarih|Açıklama|Tutar (TL)||Bakiye", "||Borç|Alacak|<null>",
                       "02.02.2024|EFT ÜCRETİ|12,45||11.237,55"})
            << QStringList{"0,0,2", "0,1,2", "0,4,2"};
        // h asks for 3 rows but the thead has only 2, so it spans 2; r's rowspan=0 runs to the end
        // of the tbody, rows 2 to 4, giving "2,1,3".
        QTest::newRow("down to the end of the row group, rowspan 0 to it")
            << QByteArray("<table><thead><tr><th rowspan=3>h<th>x<tr><th>y</thead><tbody><tr>"
                          "<td>z<td rowspan=0>r<td>s<tr><td>t<td>u<tr><td>v</td></tr></table>")
            << rowsOf({"h|x|<null>", "|y|<null>", "z|r|s", "t||u", "v|<null>|<null>"})
            << QStringList{"0,0,2", "2,1,3"};
        // x's colspan=3 covers columns 0 to 2 although b's rowspan holds column 1, so y falls in
        // column 3 and b's span is still listed.
        QTest::newRow("across the slot of a cell from above")
            << QByteArray(
                   "<table><tr><td>a<td rowspan=2>b<td>c<tr><td colspan=3>x<td>y</td></tr></table>")
            << rowsOf({"a|b|c|<null>", "x|||y"}) << QStringList{"0,1,2"};
        // colspan 0, -1, z and "" are read as 1, " +2x" as 2 (space and '+' skipped, digits read
        // up to the x), and the upper-case COLSPAN counts, so the first row fills 9 slots.
        // rowspan=-2 gives 1 and " 2px" gives 2; row numbers run across both tables, so i is in
        // row 1, giving "1,1,2".
        QTest::newRow("values read as browsers read them")
            << QByteArray("<table><tr><td colspan=0>a<td colspan=\" +2x\">b<td colspan=-1>c"
                          "<td colspan=z>d<td colspan=\"\">e<td COLSPAN=2>f<td>g</table>"
                          "<table><tr><td rowspan=-2>h<td rowspan=\" 2px\">i<td>j<tr><td>k<td>l"
                          "</td></tr></table>")
            << rowsOf({"a|b||c|d|e|f||g", "h|i|j|<null>|<null>|<null>|<null>|<null>|<null>",
                       "k||l|<null>|<null>|<null>|<null>|<null>|<null>"})
            << QStringList{"1,1,2"};
        // A nested table's rows and cells, read among the outer table's,
        // leave its slots as they are.
        QTest::newRow("nested table in a spanned row")
            << QByteArray("<table><tr><td rowspan=2>a<td>b</td><td>c<table><tr><td colspan=2>n"
                          "<td>m</table></td></tr><tr><td>d</td></tr></table>")
            << rowsOf({"a|b|c n m|n|m", "n|m|<null>|<null>|<null>", "|d|<null>|<null>|<null>",
                       "n||m|<null>|<null>"})
            << QStringList{"0,0,3"};
        // The nested table's row is read among the outer rows, so x stands in row 2 rather than
        // row 1 and is listed as "2,0,2".
        QTest::newRow("spans after a nested table")
            << QByteArray("<table><tr><td><table><tr><td>i</table></td></tr><tr><td rowspan=2>x"
                          "<td>y<tr><td>z</td></tr></table>")
            << rowsOf({"i|i", "i|<null>", "x|y", "|z", "i|<null>"}) << QStringList{"2,0,2"};
    }
    // QTEST compares spansOf() with the spanned column of the current row without a QFETCH.
    void spans() {
        QFETCH(QByteArray, page);
        QFETCH(Table, expected);
        QCOMPARE(parse(page), expected);
        QTEST(spansOf(page), "spanned");
    }

    void sameTables_data() {
        QTest::addColumn<QList<QByteArray>>("pages");
        QTest::addColumn<QByteArray>("digest");
        const QList<HtmlPage> pages = htmlPages();
        // A page added to htmlPages() without a digest, or a digest left after its page was
        // dropped, makes the counts differ and fails here before any row runs.
        QCOMPARE(pages.size(), kDigests.size());
        for (const HtmlPage &page : pages)
            QTest::newRow(qPrintable(page.name)) << page.pages << kDigests.value(page.name);
    }
    void sameTables() {
        QFETCH(QList<QByteArray>, pages);
        QFETCH(QByteArray, digest);
        // Any change in a cell's text, where rows break, or the order of pages in a group changes
        // the digest.
        QCOMPARE(digestOf(pages), digest);
    }
};

QTEST_APPLESS_MAIN(TestHtmlTables)
#include "tst_htmltables.moc"
