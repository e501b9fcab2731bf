// The tables of the spreadsheet and text fixtures, of workbooks written here
// and of damaged copies of all of them, held as digests: a change in any cell
// of any of them shows here. `tst_recorded -print` prints the digests anew.
#include "damaged_copies.h"
#include "table_helpers.h"
#include "xlsx_builder.h"

#include <QCryptographicHash>
#include <QTest>

namespace {

// Row and column counts, then every cell: null, or its length and bytes.
void addTable(QCryptographicHash &hash, const std::string &bytes) {
    // Parses one copy and feeds the hash its counts as two qint64 in memory byte order, then each
    // cell as a qint64 length followed by its bytes. A length of -1 marks a null cell, so null and
    // "" differ, and the length prefix keeps "ab","c" apart from "a","bc".
    ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    const qint64 counts[] = {t.rows, t.cols};
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(counts), sizeof counts));
    for (int r = 0; r < t.rows; ++r) {
        for (int c = 0; c < t.cols; ++c) {
            const char *text = t.cells[r][c];
            const qint64 size = text ? qint64(std::strlen(text)) : -1;
            hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
            if (text)
                hash.addData(QByteArrayView(text, size));
        }
    }
    free_table(t);
}

// One hash runs over the tables of every copy that eachCopy hands over, in that order. The first
// 32 hex digits, 16 of the 32 digest bytes, are what the recorded table holds.
QByteArray digestOfCopies(const QByteArray &bytes) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    damaged::eachCopy(bytes.toStdString(),
                      [&hash](const std::string &copy) { addTable(hash, copy); });
    return hash.result().toHex().left(32);
}

// Only worksheet and sheetData get the prefix; workbooks() carries it to rows, cells and values by
// replacing text.
QByteArray sheet(const QByteArray &sheetData, const QByteArray &prefix = {}) {
    return "<" + prefix + "worksheet " + xlsxNamespaces + "><" + prefix + "sheetData>" + sheetData +
           "</" + prefix + "sheetData></" + prefix + "worksheet>";
}

// Cells of every kind the reader knows, in the ways writers spell them.
QByteArray mixedRows(int rows) {
    QByteArray data;
    for (int i = 1; i <= rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        data += "<row r=\"" + n + "\" spans=\"1:9\">";
        data +=
            "<c r=\"A" + n + "\" s=\"1\"><v>" + QByteArray::number(45292 + i % 900) + "</v></c>";
        data += "<c r=\"B" + n + "\" t=\"s\"><v>" + QByteArray::number(i % 5) + "</v></c>";
        data += "<c r=\"C" + n + "\" t=\"inlineStr\"><is><t>AYŞE &amp; ÖRNEK &#" +
                QByteArray::number(64 + i % 60) + "; " + n + "</t></is></c>";
        data +=
            "<c r=\"D" + n + "\" s=\"2\"><v>" + QByteArray::number(i * 12.25, 'g', 17) + "</v></c>";
        // No r attribute here; the text runs from "-3.5" to "3.5" as i % 7 goes round.
        data += "<c s=\"3\"><v>" + QByteArray::number(i % 7 - 3) + ".5</v></c>";
        if (i % 3 == 0)
            data += "<c r=\"H" + n + "\" t=\"b\"><v>" + QByteArray::number(i % 2) + "</v></c>";
        if (i % 4 == 0)
            data += "<c r=\"G" + n + "\" t=\"str\"><f>A1</f><v> formül " + n + " </v></c>";
        if (i % 5 == 0)
            data += "<c r=\"I" + n + "\" t=\"e\"><v>#DIV/0!</v></c>";
        data += "</row>";
    }
    return data;
}

// Two sheets; cellXfs and strings are what stands after those elements'
// start tags, left unclosed when they do not close themselves.
QByteArray twoSheets(const QByteArray &first, const QByteArray &second, const QByteArray &cellXfs,
                     const QByteArray &strings) {
    // The archive is built here, not with oneSheetWorkbook, so that it can hold two sheets. rId1
    // names the workbook in the package relationships and the first sheet in the workbook's own,
    // each in its own file. styles.xml and sharedStrings.xml get only what the caller passes after
    // their start tags.
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const QByteArray relationships =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    auto relation = [&](const char *id, const char *type, const char *target) {
        return QByteArray("<Relationship Id=\"") + id + "\" Type=\"" + rel + type + "\" Target=\"" +
               target + "\"/>";
    };
    return zipArchive({
        {"_rels/.rels", relationships + relation("rId1", "officeDocument", "xl/workbook.xml") +
                            "</Relationships>"},
        {"xl/workbook.xml", "<workbook " + xlsxNamespaces +
                                "><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet "
                                "name=\"B\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         relationships + relation("rId1", "worksheet", "worksheets/sheet1.xml") +
             relation("rId2", "worksheet", "worksheets/sheet2.xml") +
             relation("rId3", "styles", "styles.xml") +
             relation("rId4", "sharedStrings", "sharedStrings.xml") + "</Relationships>"},
        {"xl/styles.xml", "<styleSheet " + xlsxNamespaces + "><cellXfs>" + cellXfs},
        {"xl/sharedStrings.xml", "<sst " + xlsxNamespaces + ">" + strings},
        {"xl/worksheets/sheet1.xml", first},
        {"xl/worksheets/sheet2.xml", second},
    });
}

QList<QPair<QByteArray, QByteArray>> workbooks() {
    // Five strings, indices 0 to 4, each used by mixedRows through i % 5: a plain one, one with
    // kept spaces, rich text runs with a phonetic run, entities, and a CDATA section.
    const QByteArray strings =
        "<si><t>paylaşılan</t></si><si><t xml:space=\"preserve\"> boşluk </t>"
        "</si><si><r><t>zengin</t></r><r><rPr><b/></rPr><t> metin</t></r>"
        "<rPh><t>okunuş</t></rPh></si><si><t>a&lt;b&gt;c&quot;&apos;</t>"
        "</si><si><t><![CDATA[<ham> & veri]]></t></si>";
    // Cell styles s="1" to s="3" pick these by index; the last uses custom format 164 from fmts.
    const QByteArray xfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"4\"/>"
                           "<xf numFmtId=\"164\"/>";
    const QByteArray fmts = "<numFmts count=\"1\"><numFmt numFmtId=\"164\" "
                            "formatCode=\"#,##0.00\\ &quot;TL&quot;\"/></numFmts>";
    auto book = [&](const QByteArray &sheetXml, const QByteArray &pr = {}) {
        return oneSheetWorkbook("S", pr, fmts, xfs, strings, sheetXml);
    };
    QList<QPair<QByteArray, QByteArray>> out;
    out << qMakePair(QByteArray("mixed"), book(sheet(mixedRows(40))));
    out << qMakePair(QByteArray("mixed, 1904"),
                     book(sheet(mixedRows(20)), "<workbookPr date1904=\"true\"/>"));
    // Past the size of a slice, so that rows are cut between reads.
    out << qMakePair(QByteArray("large"), book(sheet(mixedRows(6000))));
    // The replacements carry the x: prefix to rows, cells and values. "<c " with its space matches
    // every cell, since each cell in mixedRows carries attributes; the inline <is> and <t> stay
    // unprefixed.
    QByteArray prefixed = sheet(mixedRows(10), "x:");
    prefixed.replace("<row", "<x:row").replace("</row", "</x:row");
    prefixed.replace("<c ", "<x:c ").replace("</c>", "</x:c>");
    prefixed.replace("<v>", "<x:v>").replace("</v>", "</x:v>");
    out << qMakePair(QByteArray("prefixed"), book(prefixed));
    // Markup the reader must pass over or decide on: a declaration and a comment, row 2 before row
    // 1, a repeated A2, a comment inside a value, blank and hex values, an r with no row number,
    // and an s with a space. It also holds a NUL reference, malformed character references, and a
    // row inside an unknown element; the digest records whatever table comes out.
    out << qMakePair(
        QByteArray("markup between cells"),
        book("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" +
             sheet("<!-- yorum --><row r=\"2\">\r\n  <c r=\"B2\" t=\"s\"><v>3</v></c>\r\n"
                   "  <c r=\"A2\" t=\"s\"><v> 4 </v></c><c r=\"A2\"><v>9</v></c><c r=\"C2\" "
                   "t='inlineStr'><is><t>satır\r\nsonu\r</t></is></c><c r=\"D2\"><v>1<!--x-->2</v>"
                   "</c><c r=\"E2\"><v>  </v></c><c r=\"F2\" t=\"inlineStr\"><is> <r><t>a</t></r>"
                   "<t>b</t></is></c></row><row><c><v>&#x31;&#50;</v></c><c t=\"s\"><v>0x2</v>"
                   "</c><c s=\" 2\"><v>7</v></c><c r=\"ZZ\"><v>8</v></c></row><row r=\"1\">"
                   "<c r=\"D1\" t=\"d\"><v>2024-03-05T10:00:00</v></c><c t=\"inlineStr\"><is><t>"
                   "s&#0;on</t></is></c><c t=\"inlineStr\"><is><t>&#xC4;&amp&nbsp;&#;&#x;&#12a;"
                   "</t></is></c></row><other><row r=\"9\"><c><v>5</v></c></row></other>")));
    out << qMakePair(QByteArray("mismatched tag"),
                     book(sheet("<row r=\"1\"><c><v>1</v></c></row><row r=\"2\"><c><v>2</v></x>"
                                "</row>")));
    out << qMakePair(QByteArray("unclosed comment"),
                     book(sheet("<row r=\"1\"><c><v>1</v></c></row><!-- yorum")));
    out << qMakePair(QByteArray("cut short"),
                     book("<worksheet><sheetData><row r=\"1\"><c><v>1</v></c></row><row r=\"2\">"
                          "<c><v>2</v></c></row><row r=\"3\"><c><v>3</v>"));
    out << qMakePair(QByteArray("no sheet data"), book("<worksheet><sheetData/></worksheet>"));
    // A sheet that is cut short or goes wrong after a sheet that was read;
    // formats and strings cut short.
    const QByteArray first = sheet(mixedRows(3));
    // Each damaged second sheet follows a first sheet of three well-formed rows.
    for (const auto &[name, second] : QList<QPair<QByteArray, QByteArray>>{
             {"second sheet cut", "<worksheet><sheetData><row r=\"1\"><c><v>7</v></c></row><row>"
                                  "<c><v>8</v></c></row><row r=\"5\"/><row><c><v>9</v>"},
             {"second sheet wrong after its rows",
              "<worksheet><sheetData><row r=\"1\"><c><v>7</v></c></row><c a=b>"},
             {"second sheet wrong before a row",
              "<worksheet><sheetData><row r=\"1\"><c><v>7</v></c></row><c a=b><row/></row>"},
             {"second sheet nested row",
              "<worksheet><sheetData><x><row r=\"1\"><c><v>7</v></c></row>"},
             {"second sheet closed oddly", "<worksheet><sheetData></shee]]>tData></worksheet>"}})
        out << qMakePair(QByteArray(name), twoSheets(first, second, xfs, strings));
    // Here cellXfs stops inside an xf tag. In the next case it stops in an unfinished tag after
    // closed xf elements, and in strings cut the list ends inside an open si.
    out << qMakePair(
        QByteArray("formats cut"),
        twoSheets(first, first, "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf/", strings));
    out << qMakePair(
        QByteArray("formats closed"),
        twoSheets(first, first, "<xf numFmtId=\"0\"></xf><xf numFmtId=\"14\"></xf><x", strings));
    out << qMakePair(
        QByteArray("strings cut"),
        twoSheets(first, first, xfs, "<si><t>bir</t></si><si><t>iki</t></si><si/><si><t>"));
    // An attribute value without quotes.
    out << qMakePair(QByteArray("bad attribute"),
                     book(sheet("<row r=\"1\"><c r=A1><v>1</v></c></row>")));
    return out;
}

QList<QPair<QByteArray, QByteArray>> texts() {
    // Text with a byte order mark and a header. Each of the 300 rows has a quoted field holding
    // doubled quotes and a CRLF, text after its closing quote, and a CR then LF ending. For i = 0,
    // 7, 14, ... a blank line and a row " ; ;" follow; i = 0 gives "01.03.2024;"FAST ""0""\r\n;
    // ÖDEME" x;0,50\r\n\n ; ;\n".
    QByteArray csv = "\xEF\xBB\xBFTarih;Açıklama;Tutar\r\n";
    for (int i = 0; i < 300; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "0" + QByteArray::number(1 + i % 9) + ".03.2024;\"FAST \"\"" + n +
               "\"\"\r\n; ÖDEME\" x;" + n + ",50\r" + (i % 7 ? "\n" : "\n\n ; ;\n");
    }
    return {
        qMakePair(QByteArray("semicolons"), csv),
        qMakePair(QByteArray("tabs"), QByteArray(csv).replace(';', '\t')),
        qMakePair(QByteArray("windows-1254"), QByteArray("a;b;c;\xDE\xFD\xF0;\xD0;e;f\n\"x;y\";z")),
        qMakePair(QByteArray("open quote"), QByteArray("a;b;c\n\"d;e;f;g\nh;i"))};
}

// Every input with its name.
template <typename Visit> void eachInput(Visit visit) {
    // Fixture names are used as recorded keys as they stand; built inputs get "xlsx " or "text "
    // before their names to match theirs.
    for (const char *file :
         {"statement.xlsx", "crafted.xlsx", "date1904.xlsx", "statement.xls", "crafted.xls",
          "date1904.xls", "statement_1254.csv", "statement_utf16.txt"})
        visit(QByteArray(file), fixture(file));
    for (const auto &[name, bytes] : workbooks())
        visit("xlsx " + name, bytes);
    for (const auto &[name, bytes] : texts())
        visit("text " + name, bytes);
}

} // namespace

class TestRecorded : public QObject {
    Q_OBJECT
private slots:
    void tables_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("digest");
        // Four inputs share one digest, so every copy of each gives the same tables. A name
        // missing here gets an empty digest from value(), so a new input fails until its line,
        // printed by -print, is added.
        const QHash<QByteArray, QByteArray> recorded = {
            {"statement.xlsx", "164e73f3f39805be482616fefc118882"},
            {"crafted.xlsx", "6863119e9ad74297c71792d33d170b5e"},
            {"date1904.xlsx", "f3aab34facd790d73a54dc1efad762db"},
            {"statement.xls", "29aa5667826565dc81b8de9abb2b4634"},
            {"crafted.xls", "1fb6be2faaa779454965cdebd43c25b6"},
            {"date1904.xls", "2443bb4d8bddab61b750b5e49d304814"},
            {"statement_1254.csv", "72940f44d6ad469c5542f1b56091f1ab"},
            {"statement_utf16.txt", "5d2a122789981e5762ae79284854e1fa"},
            {"xlsx mixed", "7669451d2c443b5c41d2d23689f8d8fc"},
            {"xlsx mixed, 1904", "45edd21fcedaf2345fb98375b0588da6"},
            {"xlsx large", "879ac349a63163f2f1d85ed84dad6040"},
            {"xlsx prefixed", "f01fbb9285c33910fa34898da0f57b4b"},
            {"xlsx markup between cells", "17023745959f9f820451977ec2a30c6a"},
            {"xlsx mismatched tag", "accbbd5b1d011687769150ed2455578f"},
            {"xlsx unclosed comment", "accbbd5b1d011687769150ed2455578f"},
            {"xlsx cut short", "47f51b113d8dd6f3caf72baecba9305b"},
            {"xlsx no sheet data", "accbbd5b1d011687769150ed2455578f"},
            {"xlsx second sheet cut", "c4a70bb95bcb660f688d016f817818c9"},
            {"xlsx second sheet wrong after its rows", "82d17b5e63818c47ab2a36ba649388df"},
            {"xlsx second sheet wrong before a row", "9eddf929f44c64b1ce15149679215666"},
            {"xlsx second sheet nested row", "e17cb440cc32321be158aeac38605254"},
            {"xlsx second sheet closed oddly", "e92467acad38b068101f4c1fd8bc58ec"},
            {"xlsx formats cut", "c34fe5878cd4c771a3882d3b291b5ced"},
            {"xlsx formats closed", "f6e82a221f69dec1a238f50529f98d66"},
            {"xlsx strings cut", "175fb94edabbd514ead3b46e19bbef22"},
            {"xlsx bad attribute", "accbbd5b1d011687769150ed2455578f"},
            {"text semicolons", "1cdfe3d8ac5dc56d47d304da1ff4f4a7"},
            {"text tabs", "ac10652e16e4403549a0d1d280e9babf"},
            {"text windows-1254", "e567e8b173545b6ce155ed506b3bc505"},
            {"text open quote", "13804fcfabd152e96a521c488444edcb"},
        };
        eachInput([&](const QByteArray &name, const QByteArray &bytes) {
            QTest::newRow(name.constData()) << bytes << recorded.value(name);
        });
    }
    void tables() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, digest);
        QCOMPARE(digestOfCopies(bytes), digest);
    }

    // Each sheet's rows are as wide as its used range, empty inside it and
    // null past it; the last sheet is read into the table another way.
    void sheetsOfOtherWidths() {
        auto sheet = [](const QByteArray &rows) {
            return "<worksheet " + xlsxNamespaces + "><sheetData>" + rows +
                   "</sheetData></worksheet>";
        };
        // The first sheet uses A1 to C1, so its row is three wide: B1 reads as empty and the
        // fourth column as null.
        const QByteArray first =
            sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>"
                  "<c r=\"C1\"><v>3</v></c></row>");
        // The second sheet uses B2 to E2 and D4, four columns starting at B, so B2 lands in column
        // 0 and E2 in column 3. Sheet row 3, with no cells, gives no table row, and D4 lands in
        // column 2.
        const QByteArray second =
            sheet("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c>"
                  "<c r=\"C2\" t=\"s\"><v>0</v></c><c r=\"E2\"><v>5</v></c></row>"
                  "<row r=\"4\"><c r=\"D4\"><v>7</v></c></row>");
        const QByteArray bytes =
            twoSheets(first, second, "<xf numFmtId=\"0\"/></cellXfs></styleSheet>",
                      "<si><t>paylaşılan</t></si></sst>");
        ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    uint64_t(bytes.size()));
        QCOMPARE(
            tableOf(t),
            Table({{"a", "", "3", kNullCell}, {"x", "paylaşılan", "", "5"}, {"", "", "7", ""}}));
        free_table(t);
    }
};

// Runs the tests, or, given the single argument -print, prints each input's digest as a line of
// the recorded table, ready to paste in place of the old ones.
int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "-print") == 0) {
        eachInput([](const QByteArray &name, const QByteArray &bytes) {
            std::printf("            {\"%s\", \"%s\"},\n", name.constData(),
                        digestOfCopies(bytes).constData());
        });
        return 0;
    }
    TestRecorded t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_recorded.moc"
