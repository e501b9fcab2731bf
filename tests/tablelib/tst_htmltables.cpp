// HTML pages give the tables they gave when they were read through a whole
// document tree, as browsers build it: each page's table (or group of
// pages' tables) is recorded as a digest.
#include "html_pages.h"
#include "table_helpers.h"

#include <QCryptographicHash>
#include <QHash>
#include <QTest>

namespace {

const QHash<QString, QByteArray> kDigests = {
    {"tables/nested.html", "2c4d100ccfd4217f"},
    {"tables/statement_1254.html", "fd67270112e2fc72"},
    {"tables/statement_utf16.html", "1f18d650d205d71d"},
    {"statements/denizkosk-katilim.html", "bdbec575e7602899"},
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
    {"statement page of 1 rows", "173cd1aeea43fbf7"},
    {"sloppy page of 1 rows", "db3d8d8dadeb0e7e"},
    {"statement page of 100 rows", "fafebb9ce660830e"},
    {"sloppy page of 100 rows", "2f67ad6c7ce163fa"},
    {"statement page of 5000 rows", "e6307a58982a6bf4"},
    {"sloppy page of 5000 rows", "bca4dd76750c447b"},
    {"2 nested tables", "bd86902b4bd0476f"},
    {"3 nested tables", "069b71bea55be562"},
    {"30 nested tables", "7011aa626dfbf1ca"},
    {"120 nested tables", "2575282454994040"},
    {"formatting reopened in many paragraphs", "1f18d650d205d71d"},
    {"formatting reopened in a few paragraphs", "71c3f0d5c500dd22"},
    {"tables nested in captions", "1f18d650d205d71d"},
    {"random pages 0", "5043fe4285b478ce"},
    {"random pages 1", "90d57cacc1e6da10"},
    {"random pages 2", "80994be7b24abd12"},
    {"random pages 3", "4f438c5ae8143be1"},
    {"random pages 4", "31505c2fe856cfce"},
    {"random pages 5", "b766d14915080fc4"},
    {"random pages 6", "6ebd40dc6e75db93"},
    {"random pages 7", "fb5f8e95b01dc56a"},
    {"random pages 8", "874aeeb2a90e370e"},
    {"random pages 9", "eeb13465008b071c"},
    {"random pages 10", "1a5000937d03b76d"},
    {"random pages 11", "6840e2f206ecd9b6"},
    {"random pages 12", "2ed0b523fe98218a"},
    {"random pages 13", "373de2669a0fee60"},
    {"random pages 14", "f00415bd1df71ac3"},
    {"random pages 15", "788546e3c5fe2e57"},
    {"random pages 16", "062bdfaff2fcfb79"},
    {"random pages 17", "0d56d0d5bd039f5c"},
    {"random pages 18", "7d09b06cb36b6ebb"},
    {"random pages 19", "f913ed53b65a3a61"},
    {"random pages 20", "c1221bca4de2df62"},
    {"random pages 21", "52aa154205b9525a"},
    {"random pages 22", "1dd83654086d1118"},
    {"random pages 23", "08853c3c2f89a8e5"},
    {"random pages 24", "8346cf346520baf5"},
    {"random pages 25", "8a409e1ca8132c95"},
    {"random pages 26", "0f37417ec847db72"},
    {"random pages 27", "df4819bfe3f394b7"},
    {"random pages 28", "0a21e319071adc12"},
    {"random pages 29", "27c6b6172476eb11"},
    {"random pages 30", "21cc796a5daa6c98"},
    {"random pages 31", "eba4397c500c148b"},
    {"random pages 32", "cea86bbd6ddfc643"},
    {"random pages 33", "312b60c6c01a93f7"},
    {"random pages 34", "32c33d9810c5faa9"},
    {"random pages 35", "7d586473e2997e4a"},
    {"random pages 36", "f53e34c921fc4493"},
    {"random pages 37", "51859c0df4e3e252"},
    {"random pages 38", "36d0b78212c90100"},
    {"random pages 39", "ca8a663505ddf04d"},
};

QByteArray digestOf(const QList<QByteArray> &pages) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &page : pages) {
        for (const QStringList &row : parse(page))
            hash.addData(row.join(QChar(0x1F)).toUtf8() + '\x1E');
        hash.addData("\x1D");
    }
    return hash.result().toHex().left(16);
}

} // namespace

class TestHtmlTables : public QObject {
    Q_OBJECT
private slots:
    // How browsers place what a sloppy page leaves open or misplaces.
    void browserRules_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<Table>("expected");
        QTest::newRow("cells and rows left open")
            << QByteArray("<table><tr><td>a<td>b<tr><td>c</table><p>x</td></tr>")
            << rowsOf({"a|b", "c|<null>"});
        QTest::newRow("references, old ones without ';', numbers as windows-1252")
            << QByteArray("<table><tr><td>A &amp; B &copy2024 &notit; &#x41;&#150;&#0;</td></tr>"
                          "</table>")
            << rowsOf({"A & B ©2024 ¬it; A–\uFFFD"});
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
        QTest::newRow("texts joined by a space, stray end tags ignored")
            << QByteArray("<table><tr><td>x <b>bold</b> y</td><td>p</span>q</td><td>r</font>s"
                          "</td></tr></table>")
            << rowsOf({"x  bold  y|pq|rs"});
        QTest::newRow("line ends")
            << QByteArray("<table><tr><td><pre>\nkept</pre></td><td><textarea>\nt&lt;</textarea>"
                          "</td><td>a\r\nb\rc</td></tr></table>")
            << rowsOf({"kept|t<|a\nb\nc"});
        QTest::newRow("header cells, spans and a late caption")
            << QByteArray("<table><tr><td>a<td colspan=3>b</td><th>c</th></tr><caption>cap"
                          "</caption></table>")
            << rowsOf({"a|b|c"});
        QTest::newRow("paragraphs and formatting left open")
            << QByteArray("<table><tr><td><p>one<p>two</td><td><font size=2><b>x</td><td>y</td>"
                          "</tr></table>")
            << rowsOf({"one two|x|y"});
    }
    void browserRules() {
        QFETCH(QByteArray, page);
        QFETCH(Table, expected);
        QCOMPARE(parse(page), expected);
    }

    void sameTables_data() {
        QTest::addColumn<QList<QByteArray>>("pages");
        QTest::addColumn<QByteArray>("digest");
        const QList<HtmlPage> pages = htmlPages();
        QCOMPARE(pages.size(), kDigests.size());
        for (const HtmlPage &page : pages)
            QTest::newRow(qPrintable(page.name)) << page.pages << kDigests.value(page.name);
    }
    void sameTables() {
        QFETCH(QList<QByteArray>, pages);
        QFETCH(QByteArray, digest);
        QCOMPARE(digestOf(pages), digest);
    }
};

QTEST_APPLESS_MAIN(TestHtmlTables)
#include "tst_htmltables.moc"
