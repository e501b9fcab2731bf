// Statement lines as more banks write them, on the shipped word groups and
// dictionary: a word that drops the rest of a table's cell leaves the cells
// after it alone, a card settlement's wording with a suffix is filtered, and
// the incoming payments that name no one are counted for the file's note.

#include "conditionwait.h"
#include "parsersetup.h"
#include "statementtruth.h"
#include "xlsx_builder.h"

#include "config/usersettings.h"
#include "statement/filterphrases.h"
#include "statement/statementparser.h"
#include "statement/statementparsing.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

class TestStatementCells : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void senderAfterAReference();
    void tableAndPdfLines_data();
    void tableAndPdfLines();
    void suffixes_data();
    void suffixes();
    void cardSettlements_data();
    void cardSettlements();
    void userPhrases_data();
    void userPhrases();
    void namelessPaymentsAreCounted();
    void daySpannedDates_data();
    void daySpannedDates();
    void undatedAmountsAreCounted();

private:
    // The file and a plain one after it, read and parsed as an import does
    // them: the rows, and each file's reading.
    QList<Row> parsed(const QByteArray &file, QList<FileReading> &readings);

    std::unique_ptr<ShippedRoad> road;
};

namespace {

// One incoming line of a four-column export.
QByteArray statement(const QByteArray &description) {
    return "Tarih;Açıklama;Tutar;Bakiye\n01.02.2024;" + description + ";2.500,00;10.000,00\n";
}

// The valid rows' names, in order.
QByteArrayList validNames(const QList<Row> &rows) {
    QByteArrayList names;
    for (const Row &row : rows) {
        if (!row.invalid)
            names.append(row.names.value(0));
    }
    return names;
}

} // namespace

void TestStatementCells::initTestCase() {
    road = std::make_unique<ShippedRoad>();
    QVERIFY(road->isValid());
}

// The sender's column after a description that ends in a reference number
// ("Sorgu No: 7228174"), a receiver's name or a note: the sender's cell is
// no part of the label's value.
void TestStatementCells::senderAfterAReference() {
    const QByteArray file =
        "Tarih;Açıklama;Gönderen;Tutar;Bakiye\n"
        "01.02.2024;EFT Gelen - Gönd.Banka: ÖNCÜ BANKASI - Sorgu No: 7228174;"
        "ÇINARALTI MÜCEVHERAT LTD. ŞTİ.;25.000,00;125.000,00\n"
        "02.02.2024;FAST Gelen - Sorgu No: 5512093 - TCKN 52837461950;AYŞE KAYA;"
        "2.500,00;127.500,00\n"
        "03.02.2024;Havale - Alıcı: MAVİKENT KUYUMCULUK LTD ŞTİ;SERAP ÇINAR;4.000,00;131.500,00\n"
        "05.02.2024;EFT Gelen - Açıklama: KOLYE BEDELİ;MEHMET YILMAZ;1.750,00;133.250,00\n";
    const QList<Row> rows = road->fileRows(file);
    QCOMPARE(validNames(rows), (QByteArrayList{"CINARALTI MUCEVHERAT LTD STI", "AYSE KAYA",
                                               "SERAP CINAR", "MEHMET YILMAZ"}));
    QCOMPARE(rows.at(1).tckn, 52837461950);
}

// The same line as a table's and as a PDF's: in a PDF line the word drops
// the rest of the line, as a PDF has no cells.
void TestStatementCells::tableAndPdfLines_data() {
    QTest::addColumn<bool>("table");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("table") << true << QByteArray("AYSE KAYA");
    QTest::newRow("PDF") << false << QByteArray();
}

void TestStatementCells::tableAndPdfLines() {
    QFETCH(bool, table);
    QFETCH(QByteArray, name);
    StatementParser parser(&road->user());
    parser.setTableLines(table);
    const QList<Row> rows =
        parser.parse("01.02.2024|FAST Gelen - Sorgu No|5512093|AYSE KAYA|2.500,00|12.500,00\n");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().invalid, name.isEmpty());
    if (!name.isEmpty())
        QCOMPARE(rows.first().names.value(0), name);
}

void TestStatementCells::suffixes_data() {
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<bool>("suffix");
    QTest::newRow("plural possessive") << QByteArray("LARI") << QByteArray("SATIS") << true;
    QTest::newRow("possessive") << QByteArray("I") << QByteArray("SATIS") << true;
    QTest::newRow("locative") << QByteArray("TA") << QByteArray("SATIS") << true;
    QTest::newRow("plural possessive ablative")
        << QByteArray("LARINDAN") << QByteArray("SATIS") << true;
    QTest::newRow("possessive after a vowel") << QByteArray("SI") << QByteArray("KIRA") << true;
    QTest::newRow("dative after a vowel") << QByteArray("YA") << QByteArray("KIRA") << true;
    QTest::newRow("possessive locative") << QByteArray("SINDE") << QByteArray("ODEME") << true;
    QTest::newRow("back ending after E") << QByteArray("SINDA") << QByteArray("ODEME") << false;
    QTest::newRow("front plural") << QByteArray("LERI") << QByteArray("IADE") << true;
    QTest::newRow("back plural after E") << QByteArray("LARI") << QByteArray("IADE") << false;
    QTest::newRow("short word") << QByteArray("TA") << QByteArray("POS") << false;
    QTest::newRow("another word") << QByteArray("VERIS") << QByteArray("ALIS") << false;
    QTest::newRow("derivation") << QByteArray("LIK") << QByteArray("KIRA") << false;
    QTest::newRow("nothing") << QByteArray() << QByteArray("SATIS") << false;
}

void TestStatementCells::suffixes() {
    QFETCH(QByteArray, rest);
    QFETCH(QByteArray, word);
    QFETCH(bool, suffix);
    QCOMPARE(isSuffixOf(rest, word), suffix);
}

// The card acquirer's settlement is the shop's own money, in whatever form
// the filter's "POS SATIS" takes; a payment beside similar words is kept.
void TestStatementCells::cardSettlements_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<bool>("payment");
    QTest::newRow("plural possessive")
        << QByteArray("POS SATIŞLARI ALACAK KAYDI / ÜYE NO 893146494") << false;
    QTest::newRow("lower case") << QByteArray("Pos Satışları Alacak Kaydı / Üye No 893146494")
                                << false;
    QTest::newRow("run together") << QByteArray("POSSATIŞLARI 893146494") << false;
    QTest::newRow("ablative after other words")
        << QByteArray("ÜYE İŞYERİ POS SATIŞLARINDAN 893146494") << false;
    QTest::newRow("possessive") << QByteArray("POS SATIŞI 893146494") << false;
    QTest::newRow("a payment") << QByteArray("FAST AYŞE KAYA POS CİHAZI BEDELİ") << true;
}

void TestStatementCells::cardSettlements() {
    QFETCH(QByteArray, description);
    QFETCH(bool, payment);
    QCOMPARE(validNames(road->fileRows(statement(description))).size(), payment ? 1 : 0);
}

// A user's filter phrase, also one held to a cell's start or end, takes a
// suffix on its last word alike.
void TestStatementCells::userPhrases_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<bool>("filtered");
    QTest::newRow("anywhere") << QByteArray("KART SATIS") << QByteArray("AYSE KAYA KART SATISLARI")
                              << true;
    QTest::newRow("at the start") << QByteArray("KART SATIS*")
                                  << QByteArray("KART SATISLARI AYSE KAYA") << true;
    QTest::newRow("at the end") << QByteArray("*KART SATIS")
                                << QByteArray("AYSE KAYA KART SATISINDAN") << true;
    QTest::newRow("alone") << QByteArray("*KART SATIS") << QByteArray("KART SATISI") << true;
    QTest::newRow("start only, at the end")
        << QByteArray("KART SATIS*") << QByteArray("AYSE KAYA KART SATISLARI") << false;
    QTest::newRow("another word") << QByteArray("KART SATIS*")
                                  << QByteArray("KART SATISCISI AYSE KAYA") << false;
}

void TestStatementCells::userPhrases() {
    QFETCH(QByteArray, entry);
    QFETCH(QByteArray, cell);
    QFETCH(bool, filtered);
    const ParserSetup setup = ParserSetup::bank().words(FilterWord, {entry});
    const QList<Row> rows = setup.parser()->parse("01.02.2024|" + cell + "|2.500,00|10.000,00\n");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().invalid, filtered);
}

QList<Row> TestStatementCells::parsed(const QByteArray &file, QList<FileReading> &readings) {
    const QList<StatementFile> files{{QStringLiteral("ekstre.csv"), file},
                                     {QStringLiteral("diger.csv"), statement("FAST AYŞE KAYA")}};
    QThreadPool pool;
    StatementParsing parsing(files, {60000}, std::make_unique<StatementParser>(&road->user()),
                             &pool);
    QSignalSpy finished(&parsing, &StatementParsing::finished);
    parsing.start();
    if (!finished.wait(kConditionWaitMs))
        return {};
    readings = parsing.readings();
    return parsing.takeRows();
}

// Incoming payments with neither a sender nor a number are counted per
// file; a filtered line and an outgoing one are not.
void TestStatementCells::namelessPaymentsAreCounted() {
    const QByteArray nameless = "Tarih;Açıklama;Tutar;Bakiye\n"
                                "01.02.2024;FAST AYŞE KAYA;2.500,00;12.500,00\n"
                                "01.02.2024;FAST Gelen - Sorgu No: 1234567;1.000,00;13.500,00\n"
                                "02.02.2024;HAVALE;3.000,00;16.500,00\n"
                                "02.02.2024;POS SATIŞLARI ALACAK KAYDI;4.000,00;20.500,00\n"
                                "03.02.2024;EFT;-500,00;20.000,00\n";
    QList<FileReading> readings;
    const QList<Row> rows = parsed(nameless, readings);
    QCOMPARE(readings.size(), 2);
    QCOMPARE(readings.at(0).notes.namelessPayments, 2);
    QCOMPARE(readings.at(1).notes.namelessPayments, 0);
    QCOMPARE(validNames(rows), (QByteArrayList{"AYSE KAYA", "AYSE KAYA"}));
}

namespace {

// Two days of payments, each day's date written once for all its lines.
const QList<QByteArrayList> dayLines{
    {"07.12.2026", "FAST Gelen Ayşe Yılmaz", "1.000,00", "11.000,00"},
    {"07.12.2026", "FAST Gelen Mehmet Kaya", "2.000,00", "13.000,00"},
    {"07.12.2026", "EFT Gelen Zeynep Acar", "3.000,00", "16.000,00"},
    {"08.12.2026", "Havale Serap Polat", "4.000,00", "20.000,00"},
    {"08.12.2026", "FAST Gelen Kemal Akar", "5.000,00", "25.000,00"},
};

// The day table as HTML: the date cell spans its day's rows.
QByteArray rowspanDays() {
    QByteArray page = "<html><body><table><tr><th>Tarih</th><th>Açıklama</th><th>Tutar</th>"
                      "<th>Bakiye</th></tr>";
    for (qsizetype i = 0; i < dayLines.size(); ++i) {
        const QByteArrayList &line = dayLines.at(i);
        page += "<tr>";
        if (i == 0 || dayLines.at(i - 1).first() != line.first())
            page += "<td rowspan=\"" + QByteArray::number(line.first() == "07.12.2026" ? 3 : 2) +
                    "\">" + line.first() + "</td>";
        page += "<td>" + line.at(1) + "</td><td>" + line.at(2) + "</td><td>" + line.at(3) +
                "</td></tr>";
    }
    return page + "</table></body></html>";
}

// The day table as a workbook: the date cell merged down over its day.
QByteArray mergedDays() {
    const auto cell = [](char column, qsizetype row, const QByteArray &text) {
        return "<c r=\"" + QByteArray(1, column) + QByteArray::number(row) +
               "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    QByteArray rows = "<row r=\"1\">" + cell('A', 1, "Tarih") + cell('B', 1, "Açıklama") +
                      cell('C', 1, "Tutar") + cell('D', 1, "Bakiye") + "</row>";
    for (qsizetype i = 0; i < dayLines.size(); ++i) {
        const QByteArrayList &line = dayLines.at(i);
        const qsizetype row = i + 2;
        rows += "<row r=\"" + QByteArray::number(row) + "\">";
        if (i == 0 || dayLines.at(i - 1).first() != line.first())
            rows += cell('A', row, line.first());
        rows += cell('B', row, line.at(1)) + cell('C', row, line.at(2)) +
                cell('D', row, line.at(3)) + "</row>";
    }
    return oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/>", {},
                            "<worksheet " + xlsxNamespaces + "><sheetData>" + rows +
                                "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"A2:A4\"/>"
                                "<mergeCell ref=\"A5:A6\"/></mergeCells></worksheet>");
}

} // namespace

void TestStatementCells::daySpannedDates_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("html rowspan") << rowspanDays();
    QTest::newRow("merged workbook cells") << mergedDays();
}

// A date cell that spans its day's rows dates each of them.
void TestStatementCells::daySpannedDates() {
    QFETCH(QByteArray, file);
    const QList<Row> rows = road->fileRows(file);
    QCOMPARE(rows.size(), dayLines.size());
    const QByteArrayList names{"AYSE YILMAZ", "MEHMET KAYA", "ZEYNEP ACAR", "SERAP POLAT",
                               "KEMAL AKAR"};
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i).date, i < 3 ? QByteArray("2026-12-07") : QByteArray("2026-12-08"));
        QCOMPARE(rows.at(i).amount, 100000 * (i + 1));
        QCOMPARE(rows.at(i).names.value(0), names.at(i));
    }
}

// Lines between dated lines that hold an amount and no date give no row
// and are counted per file; a total after the last dated line is not.
void TestStatementCells::undatedAmountsAreCounted() {
    const QByteArray undated = "Tarih;Açıklama;Tutar;Bakiye\n"
                               "01.02.2024;FAST AYŞE KAYA;2.500,00;12.500,00\n"
                               ";FAST MEHMET KAYA;1.000,00;13.500,00\n"
                               ";FAST KEMAL AKAR;500,00;14.000,00\n"
                               "02.02.2024;FAST SERAP POLAT;3.000,00;17.000,00\n"
                               "Toplam;;7.000,00;\n";
    QList<FileReading> readings;
    const QList<Row> rows = parsed(undated, readings);
    QCOMPARE(readings.size(), 2);
    QCOMPARE(readings.at(0).notes.undatedAmounts, 2);
    QCOMPARE(readings.at(1).notes.undatedAmounts, 0);
    QCOMPARE(validNames(rows), (QByteArrayList{"AYSE KAYA", "SERAP POLAT", "AYSE KAYA"}));
}

QTEST_GUILESS_MAIN(TestStatementCells)
#include "tst_statementcells.moc"
