/*
 * Checks parse_table, which turns raw bytes into a ParsedTable of rows, cols and a grid of C
 * strings, and free_table, which each test calls on every table once its cells are read. Inputs
 * holding no table give a 0 by 0 table with null cells. The large tests build a 70000 by 9
 * delimited file and workbook into one growing buffer. bigTableFault then reports only the first
 * differing cell, so a failure names one cell rather than printing two huge tables.
 */
#include "table_helpers.h"
#include "xls_builder.h"
#include "xlsx_builder.h"

#include <QTest>

#include <cstdio>

namespace {

// Large enough that the table's buffers take several huge pages and are
// given back piece by piece while the next stage is written. Built and
// checked without an allocation per cell, which a sanitizer makes slow.
constexpr int kBigRows = 70000;
// Columns are lettered 'A' + c in bigXlsx, so this holds only up to 26; 9 gives A to I.
constexpr int kBigCols = 9;

// Every cell its own text "r<row>c<col>".
void appendBigText(QByteArray &out, int r, int c) {
    // The longest text, "r69999c8", is 8 characters plus the terminator. snprintf returns the
    // count without the terminator, and that count is what gets appended.
    char buf[32];
    out.append(buf, std::snprintf(buf, sizeof buf, "r%dc%d", r, c));
}

// In a delimited file every seventh row is short; in a workbook every
// fifth row misses one cell.
bool bigCellMissing(int r, int c, bool workbook) {
    // In a workbook, row 10 loses only the cell in column 10 % 9 = 1. In a delimited file, rows 3,
    // 10, 17, ... keep columns 0 to 3 and lose 4 to 8, so the missing cells there are always a
    // tail of the row.
    return workbook ? r % 5 == 0 && c == r % kBigCols : r % 7 == 3 && c >= 4;
}

QByteArray bigCsv() {
    QByteArray out;
    for (int r = 0; r < kBigRows; ++r) {
        // Stopping at the first missing cell is enough, because delimited rows lose only their
        // tail and a short row ends after its fourth field.
        for (int c = 0; c < kBigCols && !bigCellMissing(r, c, false); ++c) {
            if (c)
                out += ';';
            appendBigText(out, r, c);
        }
        out += "\r\n";
    }
    return out;
}

// Odd columns show shared strings; reversed lists the rows last to first.
QByteArray bigXlsx(bool reversed) {
    QByteArray sheet, strings;
    // Counts the shared strings written so far, so each string's index is its place in the list;
    // with reversed, the last row's strings come first, from index 0.
    int shared = 0;
    char buf[64];
    for (int i = 0; i < kBigRows; ++i) {
        // With reversed, i = 0 gives r = 69999, written as row r="70000", so rows must be placed
        // by their r attribute rather than by their order.
        const int r = reversed ? kBigRows - 1 - i : i;
        sheet.append(buf, std::snprintf(buf, sizeof buf, "<row r=\"%d\">", r + 1));
        for (int c = 0; c < kBigCols; ++c) {
            if (bigCellMissing(r, c, true))
                continue;
            if (c % 2) {
                strings += "<si><t>";
                appendBigText(strings, r, c);
                strings += "</t></si>";
                sheet.append(buf, std::snprintf(buf, sizeof buf, "<c r=\"%c%d\" t=\"s\"><v>%d",
                                                'A' + c, r + 1, shared++));
                sheet += "</v></c>";
            } else {
                sheet.append(buf,
                             std::snprintf(buf, sizeof buf, "<c r=\"%c%d\" t=\"inlineStr\"><is><t>",
                                           'A' + c, r + 1));
                appendBigText(sheet, r, c);
                sheet += "</t></is></c>";
            }
        }
        sheet += "</row>";
    }
    return oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/>", strings,
                            "<worksheet " + xlsxNamespaces + "><sheetData>" + sheet +
                                "</sheetData></worksheet>");
}

// The first cell that differs from the big table, or an empty text.
QString bigTableFault(const ParsedTable &t, bool workbook) {
    if (t.rows != kBigRows || t.cols != kBigCols)
        return QStringLiteral("%1 x %2 cells").arg(t.rows).arg(t.cols);
    QByteArray expected;
    for (int r = 0; r < kBigRows; ++r) {
        for (int c = 0; c < kBigCols; ++c) {
            expected.clear();
            if (!bigCellMissing(r, c, workbook))
                appendBigText(expected, r, c);
            const char *text = t.cells[r][c];
            // A delimited short row must end in null pointers. A cell missing inside a workbook
            // row must be a non-null empty text, since expected stays empty there.
            const bool null = !workbook && bigCellMissing(r, c, workbook);
            if (null ? text != nullptr : !text || expected != text)
                return QStringLiteral("row %1 column %2: %3")
                    .arg(r)
                    .arg(c)
                    .arg(text ? text : "null");
        }
    }
    return {};
}

} // namespace

class TestParseTable : public QObject {
    Q_OBJECT
private slots:
    void recordIs16Bytes() { QCOMPARE(sizeof(ParsedTable), size_t(16)); }

    void nothingGivesEmptyTable_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("PK text") << QByteArray("PK;a;b;c;d;e;f;g\n1;2;3;4;5;6;7\n");
        QTest::newRow("OLE signature only") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        QTest::newRow("five semicolons") << QByteArray("a;b;c\nd;e;f\n");
        // The explicit length keeps the NUL byte and the bytes after it; without it the text would
        // stop at the NUL.
        QTest::newRow("NUL in a cell") << QByteArray("a;b\0c;d;e;f;g;h\n", 16);
        QTest::newRow("blank fields only") << QByteArray(";;;  ;\t;;;\n");
    }
    void nothingGivesEmptyTable() {
        QFETCH(QByteArray, bytes);
        ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    uint64_t(bytes.size()));
        QCOMPARE(t.rows, 0);
        QCOMPARE(t.cols, 0);
        QVERIFY(t.cells == nullptr);
        free_table(t);
    }

    void nullOrEmptyInput() {
        const uint8_t byte = 'a';
        // A null pointer with a nonzero size must still give an empty table.
        for (ParsedTable t :
             {parse_table(nullptr, 0), parse_table(nullptr, 10), parse_table(&byte, 0)}) {
            QCOMPARE(t.rows, 0);
            QVERIFY(t.cells == nullptr);
        }
        free_table(ParsedTable{0, 0, nullptr});
    }

    void largeTablesKeepEveryCell_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("workbook");
        QTest::newRow("delimited") << bigCsv() << false;
        QTest::newRow("workbook") << bigXlsx(false) << true;
        QTest::newRow("workbook, rows last to first") << bigXlsx(true) << true;
    }
    void largeTablesKeepEveryCell() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, workbook);
        ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    uint64_t(bytes.size()));
        // The fault text is taken before free_table and compared after it, because a failing
        // QCOMPARE returns from the test and the table would otherwise not be freed.
        const QString fault = bigTableFault(t, workbook);
        free_table(t);
        QCOMPARE(fault, QString());
    }

    void shortRowsEndInNullPointers() {
        // 18 is the byte count: 8 for "a;b;c;d\n", 4 for "e;f\n" and 6 for "g;h;i\n". The widest
        // row sets cols to 4.
        ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>("a;b;c;d\ne;f\ng;h;i\n"), 18);
        QCOMPARE(t.rows, 3);
        QCOMPARE(t.cols, 4);
        QCOMPARE(t.cells[1][0], "e");
        QCOMPARE(t.cells[1][1], "f");
        QVERIFY(t.cells[1][2] == nullptr);
        QVERIFY(t.cells[1][3] == nullptr);
        QCOMPARE(t.cells[2][2], "i");
        QVERIFY(t.cells[2][3] == nullptr);
        free_table(t);
    }

    // A worksheet's merged ranges span the table's rows they cover, its rows
    // without text left out; the covered cells stay empty. A range of one
    // row, or one whose first cell is empty, spans none.
    void mergedRangesSpanRows_data() {
        QTest::addColumn<QByteArray>("book");
        // Rows 1 to 5 and 7 (from 1) of columns A and B.
        const QList<QList<QByteArray>> cells{{"Tarih", "Aciklama"},
                                             {"07.12.2026", "a"},
                                             {{}, "b"},
                                             {{}, "c"},
                                             {"08.12.2026", "d"},
                                             {{}, {}},
                                             {{}, "e"}};
        QByteArray rows;
        QByteArray records;
        for (qsizetype r = 0; r < cells.size(); ++r) {
            // Sheet row 6, with both texts empty, is written as no row at all, so the table holds
            // six rows.
            if (cells.at(r).at(1).isEmpty())
                continue;
            rows += "<row r=\"" + QByteArray::number(r + 1) + "\">";
            for (qsizetype c = 0; c < 2; ++c) {
                const QByteArray &text = cells.at(r).at(c);
                if (text.isEmpty())
                    continue;
                rows += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r + 1) +
                        "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
                records += biffLabel(quint16(r), quint16(c), text);
            }
            rows += "</row>";
        }
        // A2:A4 covers table rows 1 to 3, giving "1,0,3". A5:A7 covers sheet rows 5 to 7; row 6 is
        // absent, so it covers table rows 4 and 5, giving "4,0,2". A1:B1 is one row and C2:C3
        // starts on an empty cell, so neither spans. The second range also carries a prefix and
        // single quotes.
        const QByteArray merges = "<mergeCells count=\"4\"><mergeCell ref=\"A2:A4\"/>"
                                  "<x:mergeCell ref='A5:A7'/><mergeCell ref=\"A1:B1\"/>"
                                  "<mergeCell ref=\"C2:C3\"/></mergeCells>";
        QTest::newRow("xlsx") << oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/>", {},
                                                  "<worksheet " + xlsxNamespaces + "><sheetData>" +
                                                      rows + "</sheetData>" + merges +
                                                      "</worksheet>");
        // The same four ranges for the binary format, counted from 0. By the expected spans, the
        // arguments line up with the xlsx ranges as first row, column and last row.
        QTest::newRow("xls") << oneSheetXls(records + biffMerge(1, 0, 3) + biffMerge(4, 0, 6) +
                                            biffMerge(0, 0, 0) + biffMerge(1, 2, 2));
    }
    void mergedRangesSpanRows() {
        QFETCH(QByteArray, book);
        QCOMPARE(parse(book),
                 rowsOf({"Tarih|Aciklama", "07.12.2026|a", "|b", "|c", "08.12.2026|d", "|e"}));
        QCOMPARE(spansOf(book), (QStringList{"1,0,3", "4,0,2"}));
    }
};

QTEST_APPLESS_MAIN(TestParseTable)
#include "tst_parsetable.moc"
