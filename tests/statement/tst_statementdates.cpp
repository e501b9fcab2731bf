// Which lines of a statement are movements, and the dates they carry: a
// table's date cells that span rows (a day's date over its movements, one
// movement printed over two rows), dates written with two-digit years, and a
// PDF whose text begins with a movement.

#include "drawnpdf.h"
#include "statementtruth.h"
#include "xls_builder.h"
#include "xlsx_builder.h"

#include <QTest>

namespace {

// Each row that is a payment as "date amount number name", in order.
QStringList payments(const QList<Row> &rows) {
    QStringList found;
    for (const Row &row : rows) {
        if (!row.invalid)
            found.append(QStringLiteral("%1 %2 %3 %4")
                             .arg(QString::fromLatin1(row.date))
                             .arg(row.amount)
                             .arg(row.tckn ? row.tckn : row.vkn)
                             .arg(QString::fromLatin1(row.names.value(0))));
    }
    return found;
}

// A statement table whose cells may span rows: "^" is a slot that the cell
// above it covers (an HTML rowspan, a workbook's merged range).
using SpannedTable = QList<QStringList>;

const QString covered = QStringLiteral("^");

// How many rows the cell at (row, column) spans.
int spanAt(const SpannedTable &table, qsizetype row, qsizetype column) {
    int rows = 1;
    while (row + rows < table.size() && table.at(row + rows).at(column) == covered)
        ++rows;
    return rows;
}

QByteArray rowspanHtml(const SpannedTable &table) {
    QByteArray page = "<html><body><table>";
    for (qsizetype row = 0; row < table.size(); ++row) {
        page += "<tr>";
        for (qsizetype column = 0; column < table.at(row).size(); ++column) {
            const QString &cell = table.at(row).at(column);
            if (cell == covered)
                continue;
            page += "<td rowspan=\"" + QByteArray::number(spanAt(table, row, column)) + "\">" +
                    cell.toUtf8() + "</td>";
        }
        page += "</tr>\n";
    }
    return page + "</table></body></html>";
}

QByteArray mergedXlsx(const SpannedTable &table) {
    QByteArray rows;
    QByteArray merges;
    int mergeCount = 0;
    for (qsizetype row = 0; row < table.size(); ++row) {
        rows += "<row r=\"" + QByteArray::number(row + 1) + "\">";
        for (qsizetype column = 0; column < table.at(row).size(); ++column) {
            const QString &cell = table.at(row).at(column);
            if (cell == covered || cell.isEmpty())
                continue;
            const QByteArray name = QByteArray(1, char('A' + column));
            rows += "<c r=\"" + name + QByteArray::number(row + 1) + "\" t=\"inlineStr\"><is><t>" +
                    cell.toUtf8() + "</t></is></c>";
            if (const int span = spanAt(table, row, column); span > 1) {
                merges += "<mergeCell ref=\"" + name + QByteArray::number(row + 1) + ":" + name +
                          QByteArray::number(row + span) + "\"/>";
                ++mergeCount;
            }
        }
        rows += "</row>";
    }
    return oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/>", {},
                            "<worksheet " + xlsxNamespaces + "><sheetData>" + rows +
                                "</sheetData><mergeCells count=\"" +
                                QByteArray::number(mergeCount) + "\">" + merges +
                                "</mergeCells></worksheet>");
}

QByteArray mergedXls(const SpannedTable &table) {
    QByteArray cells;
    QByteArray merges;
    for (qsizetype row = 0; row < table.size(); ++row) {
        for (qsizetype column = 0; column < table.at(row).size(); ++column) {
            const QString &cell = table.at(row).at(column);
            if (cell == covered || cell.isEmpty())
                continue;
            // A LABEL of UTF-16 characters: the Turkish letters are not Latin-1.
            QByteArray characters;
            for (const QChar c : cell)
                characters += le16(c.unicode());
            cells += biffRecord(0x0204, le16(quint16(row)) + le16(quint16(column)) + le16(0) +
                                            le16(quint16(cell.size())) + QByteArray(1, '\1') +
                                            characters);
            if (const int span = spanAt(table, row, column); span > 1)
                merges += biffMerge(quint16(row), quint16(column), quint16(row + span - 1));
        }
    }
    return oneSheetXls(cells + merges);
}

// A day's date over its movements, and movements printed over two rows,
// their date, amount and balance merged down and the second row holding the
// rest of the description.
const SpannedTable spannedStatement{
    {"Tarih", "Açıklama", "Tutar", "Bakiye"},
    {"07.12.2026", "FAST Gelen Ayşe Yılmaz", "1.000,00", "11.000,00"},
    {covered, "FAST Gelen Mehmet Kaya", "2.000,00", "13.000,00"},
    {"08.12.2026", "EFT Gelen Zeynep Acar", "3.000,00", "16.000,00"},
    {covered, "TCKN 71034383100 BİLEZİK", covered, covered},
    {"08.12.2026", "KREDİ", "250.000,00", "266.000,00"},
    {covered, "TAKSİTLİ TİCARİ KREDİ KULLANDIRIMI", covered, covered},
    {"09.12.2026", "Havale Serap Polat", "4.000,00", "270.000,00"},
    {covered, "VKN:6945709095 TR32 0001 0009 0100 0000 0100 01 MAL BEDELİ", covered, covered},
    // A day whose first movement goes on in a row of its own, unmerged.
    {"10.12.2026", "FAST Gelen Kemal Akar", "5.000,00", "275.000,00"},
    {covered, "TCKN 71034383100 KOLYE", "", ""},
    {covered, "FAST Gelen Elif Şahin", "6.000,00", "281.000,00"},
};

} // namespace

class TestStatementDates : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void spannedMovements_data();
    void spannedMovements();
    void twoDigitYears_data();
    void twoDigitYears();
    void pdfBeginningWithAMovement();

private:
    std::unique_ptr<ShippedRoad> road;
};

void TestStatementDates::initTestCase() {
    road = std::make_unique<ShippedRoad>();
    QVERIFY(road->isValid());
}

void TestStatementDates::spannedMovements_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("html rowspan") << rowspanHtml(spannedStatement);
    QTest::newRow("xlsx merged cells") << mergedXlsx(spannedStatement);
    QTest::newRow("xls merged cells") << mergedXls(spannedStatement);
}

// A day's date dates each of its movements; a row under a spanning date
// without an amount of its own continues the movement above, so its number
// is that payment's, and the loan's second row keeps it from being one.
void TestStatementDates::spannedMovements() {
    QFETCH(QByteArray, file);
    const QList<Row> rows = road->fileRows(file);
    QCOMPARE(payments(rows), (QStringList{
                                 "2026-12-07 100000 0 AYSE YILMAZ",
                                 "2026-12-07 200000 0 MEHMET KAYA",
                                 "2026-12-08 300000 71034383100 ZEYNEP ACAR",
                                 "2026-12-09 400000 6945709095 SERAP POLAT",
                                 "2026-12-10 500000 71034383100 KEMAL AKAR",
                                 "2026-12-10 600000 0 ELIF SAHIN",
                             }));
    for (const Row &row : rows)
        QVERIFY2(row.amount != 25000000 || row.invalid, row.sourceLine.constData());
}

void TestStatementDates::twoDigitYears_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");
    const QStringList both{"2026-12-09 1250000 0 AYSE KAYA", "2026-12-16 200000 0 MEHMET KAYA"};
    QTest::newRow("csv, slashes") << QByteArray("Tarih;Açıklama;Tutar;Bakiye\n"
                                                "09/12/26;FAST AYŞE KAYA;12.500,00;22.500,00\n"
                                                "16/12/26;FAST MEHMET KAYA;2.000,00;24.500,00\n")
                                  << both;
    QTest::newRow("html, dots and a time")
        << QByteArray("<table><tr><td>Tarih</td><td>Açıklama</td><td>Tutar</td><td>Bakiye</td>"
                      "</tr><tr><td>09.12.26 10:15</td><td>FAST AYŞE KAYA</td><td>12.500,00</td>"
                      "<td>22.500,00</td></tr><tr><td>16.12.26 14:35</td><td>FAST MEHMET KAYA"
                      "</td><td>2.000,00</td><td>24.500,00</td></tr></table>")
        << both;
    // A heading's date of four digits does not outweigh the movements'.
    QTest::newRow("pdf under a heading's date")
        << drawnPdf({{"01.12.2026 - 31.12.2026 HESAP HAREKETLERI",
                      "Tarih     Aciklama                  Tutar       Bakiye",
                      "09.12.26  FAST AYSE KAYA            12.500,00   22.500,00",
                      "16.12.26  FAST MEHMET KAYA           2.000,00   24.500,00"}})
        << both;
    // Where dates have four digits, a line beginning with a short one is text.
    QTest::newRow("pdf of four-digit years")
        << drawnPdf({{"Tarih       Aciklama                  Tutar       Bakiye",
                      "09.12.2026  FAST AYSE KAYA            12.500,00   22.500,00",
                      "05.12.26 TARIHLI FATURA",
                      "16.12.2026  FAST MEHMET KAYA           2.000,00   24.500,00"}})
        << both;
}

// Dates with two-digit years are the twenty-first century's when the file's
// movements carry them; the amounts beside them stay amounts.
void TestStatementDates::twoDigitYears() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    QCOMPARE(payments(road->fileRows(file)), expected);
}

// A page saved without its heading: its very first line is a payment.
void TestStatementDates::pdfBeginningWithAMovement() {
    QStringList lines;
    QStringList expected;
    const QStringList names{"AYSE KAYA", "MEHMET OZTURK", "SULE DEMIR", "ALI VELIOGLU",
                            "FATMA CELIK"};
    int balance = 10;
    for (int i = 0; i < names.size(); ++i) {
        balance += i + 1;
        lines.append(QStringLiteral("0%1.12.2026  FAST GELEN %2   %3.000,00   %4.000,00")
                         .arg(i + 1)
                         .arg(names.at(i), -20)
                         .arg(i + 1)
                         .arg(balance));
        expected.append(QStringLiteral("2026-12-0%1 %2 0 %3")
                            .arg(i + 1)
                            .arg(100000 * (i + 1))
                            .arg(names.at(i)));
    }
    QCOMPARE(payments(road->fileRows(drawnPdf({lines}))), expected);
}

QTEST_MAIN(TestStatementDates)
#include "tst_statementdates.moc"
