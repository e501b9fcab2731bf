// Tables nested in a layout table's cells, as older web-banking pages are
// built: the row that holds a nested table is no record, and each nested row
// is read once, under its own table.

#include "statement/statementreader.h"

#include <QBuffer>
#include <QTest>

namespace {

QByteArray readBytes(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readStatement(&buffer);
}

const QByteArray titles = "<tr><th>Tarih</th><th>Açıklama</th><th>Tutar</th><th>Bakiye</th></tr>";
const QByteArray firstLine = "<tr><td>01.03.2024</td><td>FAST GELEN AYSE KAYA</td>"
                             "<td>12.500,00</td><td>62.500,00</td></tr>";
const QByteArray secondLine = "<tr><td>05.03.2024</td><td>HAVALE GELEN ALI VELI</td>"
                              "<td>7.000,00</td><td>69.500,00</td></tr>";
const QByteArray movements = "<table>" + titles + firstLine + secondLine + "</table>";
const QByteArray account = "<table><tr><td>Müşteri</td><td>GÜLSOY MÜCEVHERAT</td></tr>"
                           "<tr><td>Dönem</td><td>01.03.2024 - 31.03.2024</td></tr></table>";
const QByteArray summary = "<table><tr><td>Toplam Alacak</td><td>19.500,00</td></tr></table>";
const QByteArray twoLines = "01.03.2024|FAST GELEN AYSE KAYA|12.500,00|62.500,00\n"
                            "05.03.2024|HAVALE GELEN ALI VELI|7.000,00|69.500,00\n";

QByteArray page(const QByteArray &body) {
    return "<!DOCTYPE html><html><body>" + body + "</body></html>";
}

} // namespace

class TestNestedTables : public QObject {
    Q_OBJECT
private slots:
    void eachLineOnce_data();
    void eachLineOnce();
};

void TestNestedTables::eachLineOnce_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("tables in rows of their own")
        << page("<table><tr><td>PUSULA BANKASI</td></tr><tr><td>" + account + "</td></tr><tr><td>" +
                movements + "</td></tr><tr><td>" + summary + "</td></tr></table>")
        << twoLines;
    QTest::newRow("account and movements side by side")
        << page("<table><tr><td>" + account + "</td><td>Hareketler " + movements +
                "</td></tr></table>")
        << twoLines;
    QTest::newRow("two layout tables deep")
        << page("<table><tr><td><table><tr><td>" + account + "</td></tr><tr><td>" + movements +
                "</td></tr></table></td></tr></table>")
        << twoLines;
    // Tables left open in each other's last cell, as the fuzzer writes them:
    // before, 5 lines gave 9 rows.
    QByteArray open;
    QByteArray openLines;
    for (int level = 1; level <= 5; ++level) {
        const QByteArrayList cells{QByteArray::number(level) + ".03.2024",
                                   "EFT " + QByteArray::number(level) + " AHMET YILMAZ", "1.250,00",
                                   "9.000,00"};
        open += "<table><tr><td>" + cells.join("</td><td>") + "</td></tr><tr><td>d<td>";
        openLines += cells.join('|') + '\n';
    }
    QTest::newRow("tables left open in each other's last cell") << page(open) << openLines;
    // Read under its own table, the nested one keeps its spanned titles:
    // the debit column stays a debit.
    QTest::newRow("spanned titles in the nested table")
        << page("<table><tr><td><table>"
                "<tr><th rowspan=\"2\">Tarih</th><th rowspan=\"2\">Açıklama</th>"
                "<th colspan=\"2\">Tutar (TL)</th><th rowspan=\"2\">Bakiye</th></tr>"
                "<tr><th>Borç</th><th>Alacak</th></tr>"
                "<tr><td>01.03.2024</td><td>GİDEN EFT</td><td>4.000,00</td><td></td>"
                "<td>46.000,00</td></tr>"
                "<tr><td>02.03.2024</td><td>FAST GELEN AYSE KAYA</td><td></td>"
                "<td>12.500,00</td><td>58.500,00</td></tr>"
                "</table></td></tr></table>")
        << QByteArray("01.03.2024|GIDEN EFT|-4.000,00|46.000,00\n"
                      "02.03.2024|FAST GELEN AYSE KAYA|12.500,00|58.500,00\n");
    // A line's last cells repeated on the row below, and written in its
    // description too, are no nested table: a nested row stands once more
    // under its own table.
    QTest::newRow("amount repeated below its line")
        << QByteArray("Tarih;Aciklama;Tutar;Bakiye\n"
                      "01.03.2024;FAST GELEN AYSE KAYA 12.500,00;12.500,00;62.500,00\n"
                      ";;;62.500,00\n"
                      "05.03.2024;HAVALE GELEN ALI VELI;7.000,00;69.500,00\n")
        << QByteArray("01.03.2024|FAST GELEN AYSE KAYA 12 500 00|12.500,00|62.500,00\n"
                      "05.03.2024|HAVALE GELEN ALI VELI|7.000,00|69.500,00\n");
    QTest::newRow("amount and balance repeated below their line")
        << QByteArray("Tarih;Aciklama;Tutar;Bakiye\n"
                      "01.03.2024;FAST GELEN AYSE KAYA 12.500,00 62.500,00;12.500,00;62.500,00\n"
                      ";;12.500,00;62.500,00\n"
                      "05.03.2024;HAVALE GELEN ALI VELI;7.000,00;69.500,00\n")
        << QByteArray("01.03.2024|FAST GELEN AYSE KAYA 12 500 00 62 500 00|12.500,00|62.500,00\n"
                      "05.03.2024|HAVALE GELEN ALI VELI|7.000,00|69.500,00\n");
}

void TestNestedTables::eachLineOnce() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, text);
    QCOMPARE(readBytes(file), text);
}

QTEST_GUILESS_MAIN(TestNestedTables)
#include "tst_nestedtables.moc"
