// The buyer's name and number on the shipped word groups and dictionary: what
// goes on the legal invoice is the sender's name alone, whatever the bank
// prints around it, and never the receiver's number.

#include "statementformats.h"
#include "statementtruth.h"

#include "config/usersettings.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTest>

class TestBuyerName : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void names_data();
    void names();
    void senderLabels_data();
    void senderLabels();
    void receiverNumberIsNoBuyers_data();
    void receiverNumberIsNoBuyers();
    void labelBeforeTheNameColumn_data();
    void labelBeforeTheNameColumn();
    void nameLabelWordsAreNoName_data();
    void nameLabelWordsAreNoName();
    void labelOnTheNamesNextLine_data();
    void labelOnTheNamesNextLine();
    void tradeNameWhole_data();
    void tradeNameWhole();
    void wrappedTradeName();

private:
    std::unique_ptr<ShippedRoad> road;
};

namespace {

// A one-line CSV export with the description as the bank wrote it.
QByteArray statement(const QByteArray &description) {
    return "Tarih;Açıklama;Tutar;Bakiye\n01.02.2024;" + description + ";2.500,00;10.000,00\n";
}

} // namespace

void TestBuyerName::initTestCase() {
    road = std::make_unique<ShippedRoad>();
    QVERIFY(road->isValid());
}

void TestBuyerName::names_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("name");

    // Identity labels and other labels beside the name.
    QTest::newRow("TCKN label") << QByteArray("FAST GELEN ZEYNEP SARIGÜL TCKN:52837461950")
                                << QByteArray("ZEYNEP SARIGUL");
    QTest::newRow("TC label") << QByteArray("DİLEK ALTINTAŞ TC 52837461950")
                              << QByteArray("DILEK ALTINTAS");
    QTest::newRow("VKN label after a trade name")
        << QByteArray("EFT MAVİKENT ALTIN LTD ŞTİ VKN 3819462750")
        << QByteArray("MAVIKENT ALTIN LTD STI");
    // After a sender label the whole cell is offered, labels and all.
    QTest::newRow("TCKN label after GONDEREN:")
        << QByteArray("GÖNDEREN: ZEYNEP SARIGÜL TCKN: 52837461950") << QByteArray("ZEYNEP SARIGUL");
    QTest::newRow("TC label after GONDEREN:")
        << QByteArray("GÖNDEREN: DİLEK ALTINTAŞ TC: 52837461950") << QByteArray("DILEK ALTINTAS");
    QTest::newRow("VKN label after GONDEREN:")
        << QByteArray("GÖNDEREN: MAVİKENT ALTIN LTD ŞTİ VKN: 3819462750")
        << QByteArray("MAVIKENT ALTIN LTD STI");
    QTest::newRow("short description label after GONDEREN:")
        << QByteArray("GÖNDEREN: İLKER BOZKURT AÇK: KOLYE") << QByteArray("ILKER BOZKURT");
    QTest::newRow("bank before the name after GONDEREN:")
        << QByteArray("GÖNDEREN: ÖNCÜ BANKASI NURİ ALTIN") << QByteArray("NURI ALTIN");
    QTest::newRow("description label")
        << QByteArray("İLKER BOZKURT AÇIKLAMA: BİLEZİK") << QByteArray("ILKER BOZKURT");
    QTest::newRow("short description label")
        << QByteArray("İLKER BOZKURT AÇK: KOLYE") << QByteArray("ILKER BOZKURT");
    QTest::newRow("sender label after the name")
        << QByteArray("FAST İLKER BOZKURT GÖNDEREN") << QByteArray("ILKER BOZKURT");
    QTest::newRow("ablative suffix")
        << QByteArray("SALİH TEKİN'DEN BİLEZİK") << QByteArray("SALIH TEKIN");
    QTest::newRow("credit word, bank and short sender label before one word")
        << QByteArray("ALACAK YAKAMOZ KATILIM GÖND: AKÇINAR") << QByteArray("AKCINAR");
    QTest::newRow("credit word, bank and short sender label")
        << QByteArray("ALACAK YAKAMOZ KATILIM GÖND: SERAP ÇINAR") << QByteArray("SERAP CINAR");
    // The sender's bank printed before the name.
    QTest::newRow("bank before a person")
        << QByteArray("FAST ÖNCÜ BANKASI NURİ ALTIN") << QByteArray("NURI ALTIN");
    QTest::newRow("bank of three words before a trade name")
        << QByteArray("EGE KREDİ BANKASI KARAPINARLI MÜCEVHERAT LTD ŞTİ")
        << QByteArray("KARAPINARLI MUCEVHERAT LTD STI");
    QTest::newRow("participation bank before a name")
        << QByteArray("YAKAMOZ KATILIM AKÇINAR") << QByteArray("AKCINAR");
    // Channel words.
    QTest::newRow("internet channel")
        << QByteArray("HAVALE GELEN İNTERNET AYŞE KAYA") << QByteArray("AYSE KAYA");
    QTest::newRow("branch channel")
        << QByteArray("HAVALE GELEN ŞUBE AYŞE KAYA") << QByteArray("AYSE KAYA");
    // The note.
    QTest::newRow("note after the account owner")
        << QByteArray("MEHMET TÜRKMEN HESABINDAN BİLEZİK BEDELİ DOLAR")
        << QByteArray("MEHMET TURKMEN");
    QTest::newRow("rate note after the account owner")
        << QByteArray("KEMAL GÜMÜŞ HESABINDAN XAU FİYAT FARKI") << QByteArray("KEMAL GUMUS");
    QTest::newRow("wedding note") << QByteArray("FAST AYŞE KAYA DÜĞÜN ALIŞVERİŞİ")
                                  << QByteArray("AYSE KAYA");
    // Names the statement marks.
    QTest::newRow("marked with GONDEREN:")
        << QByteArray("GÖNDEREN: AYŞE KAYA AÇIKLAMA: KOLYE") << QByteArray("AYSE KAYA");
    QTest::newRow("marked with GOND:")
        << QByteArray("EFT GÖND: SERAP ÇINAR KOLYE BEDELİ") << QByteArray("SERAP CINAR");
    QTest::newRow("marked with TARAFINDAN")
        << QByteArray("SERAP ÇINAR TARAFINDAN GÖNDERİLEN BİLEZİK BEDELİ")
        << QByteArray("SERAP CINAR");
    QTest::newRow("marked with 'DAN GELEN")
        << QByteArray("NURİ ALTIN'DAN GELEN HAVALE") << QByteArray("NURI ALTIN");
    // Trade names that begin with a channel word keep it.
    QTest::newRow("trade name beginning with Fast")
        << QByteArray("EFT - Fast Gıda Pazarlama Ltd. Şti.")
        << QByteArray("FAST GIDA PAZARLAMA LTD STI");
    QTest::newRow("trade name beginning with Havale")
        << QByteArray("GELEN EFT - Havale Lojistik") << QByteArray("HAVALE LOJISTIK");
    // A trade name ending in a company form keeps a channel word it begins
    // with, whatever stands between; "A.Ş." is one word.
    QTest::newRow("FAST ... LTD. ŞTİ.") << QByteArray("FAST KARGO TAŞIMACILIK LTD. ŞTİ.")
                                        << QByteArray("FAST KARGO TASIMACILIK LTD STI");
    QTest::newRow("FAST ... LTD. ŞTİ. after EFT")
        << QByteArray("EFT FAST KARGO TAŞIMACILIK LTD. ŞTİ.")
        << QByteArray("FAST KARGO TASIMACILIK LTD STI");
    QTest::newRow("HAVALE ... LTD. ŞTİ.") << QByteArray("HAVALE TURİZM SEYAHAT LTD. ŞTİ.")
                                          << QByteArray("HAVALE TURIZM SEYAHAT LTD STI");
    QTest::newRow("GELEN ... TİC. A.Ş.")
        << QByteArray("GELEN KUYUMCULUK TİC. A.Ş.") << QByteArray("GELEN KUYUMCULUK TIC AS");
    QTest::newRow("HAVALE ... A.Ş. after FAST") << QByteArray("FAST HAVALE KIYMETLİ MADENLER A.Ş.")
                                                << QByteArray("HAVALE KIYMETLI MADENLER AS");
    QTest::newRow("ÖDEME ... A.Ş.")
        << QByteArray("ÖDEME SİSTEMLERİ A.Ş.") << QByteArray("ODEME SISTEMLERI AS");
    QTest::newRow("ÖDEME ... LTD. ŞTİ. after FAST")
        << QByteArray("FAST ÖDEME KUYUMCULUK LTD. ŞTİ.") << QByteArray("ODEME KUYUMCULUK LTD STI");
    // A channel word before a person's name that begins the trade name, or
    // one that is only ever a channel, is no part of it.
    QTest::newRow("HAVALE before a person's trade name")
        << QByteArray("HAVALE AYŞE KAYA KUYUMCULUK LTD. ŞTİ.")
        << QByteArray("AYSE KAYA KUYUMCULUK LTD STI");
    QTest::newRow("EFT before a trade name")
        << QByteArray("EFT ANADOLU DERİ SANAYİ A.Ş.") << QByteArray("ANADOLU DERI SANAYI AS");
    // The account after the name.
    QTest::newRow("IBAN after the name")
        << QByteArray("GÖNDEREN: NAZLI FAİZOĞLU IBAN: TR41 0006 4000 0011 2345 6789 01")
        << QByteArray("NAZLI FAIZOGLU");
    QTest::newRow("IBAN run into the number")
        << QByteArray("NAZLI FAİZOĞLU IBAN TR410006400000112345678901")
        << QByteArray("NAZLI FAIZOGLU");
    QTest::newRow("IBAN after a name in lower case")
        << QByteArray("Gönderen: Nazlı Faizoğlu IBAN: TR41 0006 4000 0011 2345 6789 01")
        << QByteArray("NAZLI FAIZOGLU");
    QTest::newRow("IBAN after a trade name")
        << QByteArray("MAVİKENT ALTIN LTD ŞTİ IBAN TR410006400000112345678901")
        << QByteArray("MAVIKENT ALTIN LTD STI");
    // What was bought or paid for, after a complete name.
    QTest::newRow("one-word note")
        << QByteArray("İLKER ÖZDEMİR BİLEZİK") << QByteArray("ILKER OZDEMIR");
    QTest::newRow("one-word note after GONDEREN:")
        << QByteArray("GÖNDEREN: EMİNE YILMAZ KOLYE") << QByteArray("EMINE YILMAZ");
    QTest::newRow("two-word note")
        << QByteArray("HATİCE ŞEYMA KILIÇ ÖN ÖDEME") << QByteArray("HATICE SEYMA KILIC");
    QTest::newRow("notes after a trade name")
        << QByteArray("AKÇINAR MÜCEVHERAT LTD ŞTİ ÖDEME MAL BEDELİ")
        << QByteArray("AKCINAR MUCEVHERAT LTD STI");
    QTest::newRow("one-word note after a trade name")
        << QByteArray("AKÇINAR MÜCEVHERAT LTD ŞTİ YÜZÜK")
        << QByteArray("AKCINAR MUCEVHERAT LTD STI");
    // A note word that is a surname too stays after a given name alone.
    QTest::newRow("surname that is a note word")
        << QByteArray("FAST NURİ ALTIN") << QByteArray("NURI ALTIN");
    // A channel typed before the description is no part of the trade name
    // after it, and the name's company form stays whole.
    QTest::newRow("trade name after EFT Gelen")
        << QByteArray("EFT Gelen Zirvetaş Gıda San. ve Tic. Ltd. Şti.")
        << QByteArray("ZIRVETAS GIDA SAN VE TIC LTD STI");
}

void TestBuyerName::names() {
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, name);
    const QList<Row> rows = road->fileRows(statement(description));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().names.value(0), name);
}

Q_DECLARE_METATYPE(StatementFormat)

void TestBuyerName::senderLabels_data() {
    QTest::addColumn<StatementFormat>("format");
    QTest::newRow("csv") << StatementFormat::Csv;
    QTest::newRow("html") << StatementFormat::Html;
    QTest::newRow("xlsx") << StatementFormat::Xlsx;
    QTest::newRow("pdf") << StatementFormat::Pdf;
}

// A label after "Gönderen" labels the sender's account or number: the name
// is the one the line writes elsewhere, in every format.
void TestBuyerName::senderLabels() {
    QFETCH(StatementFormat, format);
    const QList<QStringList> lines{
        {"Tarih", "Açıklama", "Tutar", "Bakiye"},
        {"07.12.2026", "FAST Gelen Gönderen IBAN: TR330006100519786457841326 Ayşe Yılmaz",
         "1.250,00", "11.250,00"},
        {"07.12.2026", "EFT Gönderen TCKN: 10000000146 Mehmet Kaya", "2.000,00", "13.250,00"},
        {"08.12.2026", "Havale Gönderen IBAN No: TR330006100519786457841326 Zeynep Acar", "500,00",
         "13.750,00"},
        {"08.12.2026", "Gönderen VKN: 3819462750 Mavikent Altın Ltd. Şti.", "3.000,00",
         "16.750,00"},
        {"09.12.2026", "Gönderen Hesap No: 1234567 Serap Polat Gönderen Şube: Kadıköy", "750,00",
         "17.500,00"},
    };
    const struct {
        QByteArray name;
        qint64 tckn, vkn;
    } expected[] = {{"AYSE YILMAZ", 0, 0},
                    {"MEHMET KAYA", 10000000146, 0},
                    {"ZEYNEP ACAR", 0, 0},
                    {"MAVIKENT ALTIN LTD STI", 0, 3819462750},
                    {"SERAP POLAT", 0, 0}};
    const QList<Row> rows = road->fileRows(statementFile(format, lines));
    QCOMPARE(rows.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i).names.value(0), expected[i].name);
        QCOMPARE(rows.at(i).tckn, expected[i].tckn);
        QCOMPARE(rows.at(i).vkn, expected[i].vkn);
    }
}

namespace {

const char *const givenNames[] = {"MEHMET", "ZEYNEP", "SULTAN", "KEMAL", "HASAN", "SERAP",
                                  "AHMET",  "MURAT",  "EMRE",   "CEREN", "SELIN", "OKAN"};
const char *const surnames[] = {"KAYA",  "YILMAZ", "KARACA", "AKAR",   "POLAT",
                                "ERDEM", "ACAR",   "KURT",   "ARSLAN", "DOGAN"};

// The name of person i of 120, as the statement prints it.
QByteArray person(int i) {
    return QByteArray(givenNames[i % 12]) + ' ' + surnames[i / 12];
}

// A month of FAST payments from 120 people, two of whom pay twice, each line
// also printing the receiver's tax number in the way the layout labels it.
QByteArray receiverStatement(const QByteArray &heading, const QByteArray &receiver) {
    QByteArray file = heading + "Tarih;Açıklama;Tutar;Bakiye\n";
    for (int line = 0; line < 122; ++line) {
        const int payer = line < 120 ? line : line - 120;
        file += QByteArray::number(line % 28 + 1) + ".02.2024;FAST-GELEN " + person(payer) + ' ' +
                receiver + ";" + QByteArray::number(1000 + line) + ",00;500.000,00\n";
    }
    return file;
}

} // namespace

// The shop's own number beside every payment addressed every invoice to the
// shop, and merged different people's payments under it.
void TestBuyerName::receiverNumberIsNoBuyers_data() {
    QTest::addColumn<QByteArray>("heading");
    QTest::addColumn<QByteArray>("receiver");
    QTest::addColumn<QString>("ownNumber");
    QTest::newRow("ALICI VKN") << QByteArray() << QByteArray("ALICI VKN 7485260575") << QString();
    QTest::newRow("ALICI VKN/TCKN:")
        << QByteArray() << QByteArray("ALICI VKN/TCKN: 7485260575") << QString();
    // The heading never reaches the parser; its number printed on every line
    // is every sender's alike.
    QTest::newRow("the heading's number on every line")
        << QByteArray("Hesap Sahibi;MAVİKENT KUYUMCULUK LTD ŞTİ;VKN;7485260575\n")
        << QByteArray("7485260575") << QString();
    QTest::newRow("the account holder's own number")
        << QByteArray() << QByteArray("VKN 7485260575") << QStringLiteral("7485260575");
}

void TestBuyerName::receiverNumberIsNoBuyers() {
    QFETCH(QByteArray, heading);
    QFETCH(QByteArray, receiver);
    QFETCH(QString, ownNumber);
    UserSettings &user = road->user();
    const QString shopNumber = user.company.taxNo;
    user.company.taxNo = ownNumber;
    const QByteArray file = receiverStatement(heading, receiver);

    QList<Row> rows = road->fileRows(file);
    QCOMPARE(rows.size(), 122);
    for (int line = 0; line < 122; ++line) {
        const Row &row = rows.at(line);
        QCOMPARE(row.amount, (1000 + line) * 100);
        QCOMPARE(row.names, QByteArrayList{person(line < 120 ? line : line - 120)});
        QCOMPARE(row.vkn, 0);
        QCOMPARE(row.tckn, 0);
    }

    // Merged, only the two who paid twice become one row each.
    user.combine = 1;
    rows = road->fileRows(file);
    user.combine = 0;
    user.company.taxNo = shopNumber;
    QCOMPARE(rows.size(), 120);
}

namespace {

void addCsvAndPdf() {
    QTest::addColumn<StatementFormat>("format");
    QTest::newRow("csv") << StatementFormat::Csv;
    QTest::newRow("pdf") << StatementFormat::Pdf;
}

struct Party {
    QByteArray name;
    qint64 tckn = 0;
};

// The rows' first names and numbers, one per line after the titles: no
// payment may go missing.
void compareParties(const QList<Row> &rows, const QList<Party> &expected) {
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i).names.value(0), expected.at(i).name);
        QCOMPARE(rows.at(i).tckn, expected.at(i).tckn);
    }
}

} // namespace

void TestBuyerName::labelBeforeTheNameColumn_data() {
    QTest::addColumn<StatementFormat>("format");
    QTest::addColumn<bool>("tight");
    QTest::newRow("csv") << StatementFormat::Csv << false;
    QTest::newRow("pdf") << StatementFormat::Pdf << false;
    QTest::newRow("pdf, cells 3 pt apart") << StatementFormat::Pdf << true;
}

namespace {

// A PDF table set tight, as report engines draw one: each cell drawn on its
// own, in a proportional font, 3 pt after the cell before it.
QByteArray tightTablePdf(const QList<QStringList> &rows) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    const QFont font(QStringLiteral("DejaVu Sans"), 8);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    qreal y = 60;
    for (const QStringList &row : rows) {
        qreal x = 30;
        for (const QString &cell : row) {
            painter.drawText(QPointF(x, y), cell);
            x += metrics.horizontalAdvance(cell) + 3;
        }
        y += 14;
    }
    painter.end();
    return buffer.data();
}

} // namespace

// A label that drops what follows it, at the end of the description cell, and
// the sender in the column beside it: the label's reach ends at its cell, in
// a PDF line as in a table, and what follows it in its own cell stays out.
void TestBuyerName::labelBeforeTheNameColumn() {
    QFETCH(StatementFormat, format);
    QList<QStringList> lines{
        {"Tarih", "Açıklama", "Karşı Taraf", "Tutar", "Bakiye"},
        {"07.12.2026", "EFT Sorgu No:1309391832", "MEHMET ÖZTÜRK", "1.250,00", "11.250,00"},
        {"07.12.2026", "FAST Referans No 4410021", "AYŞE KAYA 10000000146", "2.000,00",
         "13.250,00"},
        {"08.12.2026", "Havale Dekont No: 5512", "ZEYNEP ACAR", "500,00", "13.750,00"},
        {"08.12.2026", "EFT İşlem No 99812", "HASAN POLAT", "3.000,00", "16.750,00"},
        {"09.12.2026", "Açıklama: bilezik", "AHMET YILMAZ", "750,00", "17.500,00"},
        {"09.12.2026", "Açk: kolye", "SERAP ERDEM", "900,00", "18.400,00"},
        {"10.12.2026", "FAST İşlem Referansı 77120", "MURAT KURT", "1.100,00", "19.500,00"},
        {"10.12.2026", "Alıcı: ORHAN SEDEF", "CEREN DOĞAN", "1.200,00", "20.700,00"},
    };
    // In the PDF the amount stands a space after a label, its balance in the
    // next column.
    if (format == StatementFormat::Pdf)
        lines.append({"11.12.2026", "OKAN KURT", "Açk: kolye 1.300,00", "22.000,00"});
    else
        lines.append({"11.12.2026", "Açk: kolye", "OKAN KURT", "1.300,00", "22.000,00"});
    QFETCH(bool, tight);
    const QList<Row> rows =
        road->fileRows(tight ? tightTablePdf(lines) : statementFile(format, lines));
    QList<qint64> amounts;
    for (const Row &row : rows)
        amounts.append(row.amount);
    QCOMPARE(amounts,
             (QList<qint64>{125000, 200000, 50000, 300000, 75000, 90000, 110000, 120000, 130000}));
    compareParties(rows, {{"MEHMET OZTURK"},
                          {"AYSE KAYA", 10000000146},
                          {"ZEYNEP ACAR"},
                          {"HASAN POLAT"},
                          {"AHMET YILMAZ"},
                          {"SERAP ERDEM"},
                          {"MURAT KURT"},
                          {"CEREN DOGAN"},
                          {"OKAN KURT"}});
}

void TestBuyerName::nameLabelWordsAreNoName_data() {
    senderLabels_data();
}

// "Unvan" is part of the label before the sender's name, never the name.
void TestBuyerName::nameLabelWordsAreNoName() {
    QFETCH(StatementFormat, format);
    const QList<QStringList> lines{
        {"Tarih", "Açıklama", "Tutar", "Bakiye"},
        {"07.12.2026", "FAST Gönderen Ad Soyad / Unvan: AYŞE KAYA TCKN: 10000000146", "1.250,00",
         "11.250,00"},
        {"07.12.2026", "EFT Gönderen Ad Soyad /Unvan: MEHMET KAYA", "2.000,00", "13.250,00"},
        {"08.12.2026", "Gönderen Adı Soyadı / Unvanı: Zeynep Acar", "500,00", "13.750,00"},
        {"08.12.2026", "Havale Gönderen Adı / Ünvanı: SERAP POLAT", "750,00", "14.500,00"},
    };
    compareParties(road->fileRows(statementFile(format, lines)),
                   {{"AYSE KAYA", 10000000146}, {"MEHMET KAYA"}, {"ZEYNEP ACAR"}, {"SERAP POLAT"}});
}

void TestBuyerName::labelOnTheNamesNextLine_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("branch") << QStringLiteral("Gönderen Şube: Kadıköy");
    QTest::newRow("account") << QStringLiteral("Gönderen Hesap: 12345678");
}

// A PDF cell of the sender's name in capitalised words, the line's last, and
// on its next line a label of the sender's account: the line break ends the
// name.
void TestBuyerName::labelOnTheNamesNextLine() {
    QFETCH(QString, label);
    const QByteArray pdf = drawnPdf({{
        QStringLiteral("Tarih       Tutar     Bakiye     Açıklama"),
        QStringLiteral("07.12.2026  1.250,00  11.250,00  Gönderen: Şeyma Özkan"),
        QStringLiteral("                                 ") + label,
        QStringLiteral("08.12.2026  2.000,00  13.250,00  EFT Gönderen Okan Kurt"),
        QStringLiteral("                                 ") + label,
    }});
    compareParties(road->fileRows(pdf), {{"SEYMA OZKAN"}, {"OKAN KURT"}});
}

void TestBuyerName::tradeNameWhole_data() {
    addCsvAndPdf();
}

// A trade name keeps its legal form however it is capitalised; capital
// initials after a person's name stay out of it.
void TestBuyerName::tradeNameWhole() {
    QFETCH(StatementFormat, format);
    const QList<QStringList> lines{
        {"Tarih", "Açıklama", "Tutar", "Bakiye"},
        {"07.12.2026", "EFT Gelen Sedefli Kuyum Tic. A.Ş.", "1.250,00", "11.250,00"},
        {"07.12.2026", "EFT Gelen Yıldız Kuyumculuk Ltd. Şti.", "2.000,00", "13.250,00"},
        {"08.12.2026", "FAST GELEN SEDEFLİ KUYUM TİC. A.Ş.", "500,00", "13.750,00"},
        {"08.12.2026", "EFT Sedefli Kuyumculuk San. ve Tic. A.Ş.", "750,00", "14.500,00"},
        {"09.12.2026", "Havale Ayşe Kaya T.C. 10000000146", "900,00", "15.400,00"},
    };
    compareParties(road->fileRows(statementFile(format, lines)),
                   {{"SEDEFLI KUYUM TIC AS"},
                    {"YILDIZ KUYUMCULUK LTD STI"},
                    {"SEDEFLI KUYUM TIC AS"},
                    {"SEDEFLI KUYUMCULUK SAN VE TIC AS"},
                    {"AYSE KAYA", 10000000146}});
}

// A trade name too long for its cell goes on in the cell's next line, below
// the name and after the amounts in reading order: the name keeps both lines.
void TestBuyerName::wrappedTradeName() {
    const QString indent(12, QLatin1Char(' '));
    const QByteArray pdf = drawnPdf({{
        QStringLiteral(
            "Tarih       Açıklama                                        Tutar     Bakiye"),
        QStringLiteral("07.12.2026  KUZEYIŞIK KUYUMCULUK MÜCEVHERAT ALTIN İTHALAT  5.000,00  "
                       "16.250,00"),
        indent + QStringLiteral("İHRACAT SANAYİ VE TİCARET ANONİM ŞİRKETİ"),
        QStringLiteral("08.12.2026  Sedefli Kuyum Mücevherat Altın Dış Ticaret    2.000,00  "
                       "18.250,00"),
        indent + QStringLiteral("Limited Şirketi"),
        QStringLiteral("09.12.2026  AYŞE KAYA                                       750,00  "
                       "19.000,00"),
        indent + QStringLiteral("ALTIN BEDELİ"),
    }});
    compareParties(
        road->fileRows(pdf),
        {{"KUZEYISIK KUYUMCULUK MUCEVHERAT ALTIN ITHALAT IHRACAT SANAYI VE TICARET ANONIM SIRKETI"},
         {"SEDEFLI KUYUM MUCEVHERAT ALTIN DIS TICARET LIMITED SIRKETI"},
         {"AYSE KAYA"}});
}

QTEST_MAIN(TestBuyerName)
#include "tst_buyername.moc"
