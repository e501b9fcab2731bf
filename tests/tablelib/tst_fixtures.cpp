// Every fixture statement read back whole.
#include "table_helpers.h"

#include <QDate>
#include <QTest>

namespace {

// Four transactions with ISO dates and point decimals. The other helpers derive each fixture's
// expected rows from these.
const QString kStatementRows[] = {
    "2024-03-05|FAST - AYŞE ÖRNEKOĞLU TCKN 12345678950 BİLEZİK|28000.00|128000.00",
    "2024-03-05|EFT - DENEME KUYUMCULUK LTD. ŞTİ. VKN 1234567890|15250.75|143250.75",
    "2024-03-06|HAVALE - MEHMET UYDURMACI 98765432110 ÇEYREK ALTIN|4875.50|148126.25",
    "2024-03-07|KART ÖDEMESİ İADE|-120.00|148006.25",
};

// Appends suffix to every row; a suffix that starts with '|' adds columns.
QStringList withSuffix(const QString &suffix) {
    QStringList out;
    for (const QString &row : kStatementRows)
        out << row + suffix;
    return out;
}

// Text fixtures keep the statement's own number and date texts.
QStringList textRows(const QString &descriptionTail) {
    // The same four transactions, with day.month.year dates, dot thousands and comma decimals.
    // descriptionTail is appended to each description, and the identity number is added as a last
    // column.
    return {
        "05.03.2024|FAST - AYŞE ÖRNEKOĞLU TCKN 12345678950 BİLEZİK" + descriptionTail +
            "|28.000,00|128.000,00|12345678950",
        "05.03.2024|EFT - DENEME KUYUMCULUK LTD. ŞTİ. VKN 1234567890" + descriptionTail +
            "|15.250,75|143.250,75|12345678950",
        "06.03.2024|HAVALE - MEHMET UYDURMACI 98765432110 ÇEYREK ALTIN" + descriptionTail +
            "|4.875,50|148.126,25|12345678950",
        "07.03.2024|KART ÖDEMESİ İADE" + descriptionTail + "|-120,00|148.006,25|12345678950",
    };
}

// The page writes its dates as the bank does.
QStringList htmlRows() {
    QStringList rows = withSuffix("");
    // The first ten characters, the ISO date, are rewritten as dd.MM.yyyy. mid(10) keeps the
    // following '|' and the rest of the row unchanged.
    for (QString &row : rows)
        row = QDate::fromString(row.left(10), Qt::ISODate).toString("dd.MM.yyyy") + row.mid(10);
    return rows;
}

} // namespace

class TestFixtures : public QObject {
    Q_OBJECT
private slots:
    void readBack_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Table>("expected");
        // The first row of several fixtures holds only this name, followed by empty cells.
        const QString bank = QString::fromUtf8("ÖRNEK BANK A.Ş. (uydurma)");

        // Whole amounts in a money format keep two decimals; the identity
        // number in General format keeps its digits. The hidden sheet
        // follows, the chart sheet and the empty sheet give nothing.
        QTest::newRow("xlsx by openpyxl")
            << "statement.xlsx"
            << rowsOf(QStringList{bank + "||||", "Hesap No|TR00 0000 0000 0000 0000 0000 01|||",
                                  "Tarih|Açıklama|Tutar|Bakiye|Kimlik No"} +
                      withSuffix("|12345678950") +
                      QStringList{"Gizli not|iç kullanım|<null>|<null>|<null>"});
        QTest::newRow("xlsx made by hand")
            << "crafted.xlsx"
            << rowsOf({"Tarih|Açıklama|Tutar|Bakiye",
                       "2024-03-05|EFT - AYŞE ÖRNEKOĞLU TCKN 12345678950|28000.00|128000.00",
                       "2024-03-06|HAVALE - DENEME LTD VKN 1234567890|-1500.50|12345678950",
                       "true|#DIV/0!|#DIV/0!|false", "boşluklu|0.50|3000|7.00", "sırasız|||1",
                       "1900-01-01|1900-02-28|1900-02-28|1900-03-01", "||10000000.00|",
                       "Gizli not|iç|<null>|<null>", "önekli|<null>|<null>|<null>"});
        QTest::newRow("xlsx in the 1904 date system")
            << "date1904.xlsx" << rowsOf({"1904-01-01|2024-03-05|2024-03-05|43895.00"});
        QTest::newRow("xls by xlwt")
            << "statement.xls"
            << rowsOf(QStringList{bank + "|||||", "Tarih|Açıklama|Tutar|Bakiye|Kimlik No|Onaylı"} +
                      QStringList{
                          withSuffix("|12345678950|true")[0], withSuffix("|12345678950|false")[1],
                          withSuffix("|12345678950|true")[2], withSuffix("|12345678950|false")[3]} +
                      QStringList{"|#N/A||||", "Gizli not|42|<null>|<null>|<null>|<null>"});
        // Split shared string, RK and MULRK numbers, cached formula results
        // of every kind, a chart sheet and a hidden sheet.
        const QStringList craftedXls{
            "Açıklama|Tutar|Kimlik No|",
            "2024-03-05|EFT - ŞAHİN ÖRNEKÇİ VKN 1234567890|-1500.00|12345678950",
            "28000.00|28000|1234.56|",
            "true|#DIV/0!|12.00|HAVALE - DENEME LTD",
            "true|#N/A|3000|1900-02-28",
            "|-0.50||",
            "Gizli not|<null>|<null>|<null>"};
        QTest::newRow("xls made by hand") << "crafted.xls" << rowsOf(craftedXls);
        // The same crafted workbook in the 1904 date system: only the two date cells change, so
        // only rows 1 and 4 are rewritten.
        QStringList xls1904 = craftedXls;
        xls1904[1].replace("2024-03-05", "2028-03-06");
        xls1904[4].replace("1900-02-28", "1904-03-01");
        QTest::newRow("xls in the 1904 date system") << "date1904.xls" << rowsOf(xls1904);

        // The two text fixtures differ only in the tail each description carries.
        QTest::newRow("windows-1254 csv")
            << "statement_1254.csv"
            << rowsOf(QStringList{bank + "||||", "Tarih|Açıklama|Tutar|Bakiye|Kimlik No"} +
                      textRows("; açıklama"));
        QTest::newRow("UTF-16 tab-separated text")
            << "statement_utf16.txt"
            << rowsOf(QStringList{bank + "||||", "Tarih|Açıklama|Tutar|Bakiye|Kimlik No"} +
                      textRows("\t açıklama"));
        // A row of blank cells stays; text nodes are joined by one space.
        QTest::newRow("windows-1254 html")
            << "statement_1254.html"
            << rowsOf(
                   QStringList{"Tarih|Açıklama|Tutar|Bakiye"} + htmlRows() +
                   QStringList{"|||", QString::fromUtf8(
                                          "Toplam\u00A0:|Ali & Veli  Örnek Kuyum|<null>|<null>")});
        // Without the single-byte markers it is text, and five semicolons
        // of entities are not enough.
        QTest::newRow("UTF-16 html") << "statement_utf16.html" << Table{};
        // An outer cell holds the joined text of its nested table, and each nested row follows as
        // a row of its own.
        QTest::newRow("nested tables")
            << "nested.html"
            << rowsOf({"dış 1|iç A iç B iç C|iç A|iç B|iç C", "iç A|iç B|<null>|<null>|<null>",
                       "iç C|<null>|<null>|<null>|<null>", "dış 2|son|<null>|<null>|<null>",
                       "iç A|iç B|<null>|<null>|<null>", "iç C|<null>|<null>|<null>|<null>",
                       "ikinci|<null>|<null>|<null>|<null>"});
    }
    void readBack() {
        QFETCH(QString, file);
        QFETCH(Table, expected);
        // fixture(file) loads the bytes, and the whole table must match, row by row and cell by
        // cell.
        QCOMPARE(parse(fixture(file)), expected);
    }
};

QTEST_APPLESS_MAIN(TestFixtures)
#include "tst_fixtures.moc"
