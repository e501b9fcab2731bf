// Which lines of a statement are lira, in every format the reader takes: the
// words of a lira payment (its description, its sender, a wrapped line) and
// the holder's name never make an account foreign, while an account's own
// heading, column titles or currency cells still do.
#include "drawnpdf.h"
#include "parsersetup.h"
#include "statement/statementfiles.h"
#include "statement/statementmoney.h"
#include "statement/statementreader.h"
#include "tablebuilder.h"

#include <QBuffer>
#include <QFile>
#include <QStringEncoder>
#include <QTest>

namespace {

using Rows = QList<QStringList>;

const QStringList titles{"Tarih", "Gönderen", "Açıklama", "Tutar", "Bakiye"};

// Four lira payments under a holder's heading; where names the first
// payment's cell, or the line wrapped after it, that carries the word.
Rows liraStatement(const QString &where, const QString &word) {
    const QString holder =
        where == "holder" ? word + QStringLiteral(" KUYUMCULUK") : QStringLiteral("ALTINKAYA");
    const QString sender =
        where == "sender" ? QStringLiteral("AHMET ") + word : QStringLiteral("AYŞE KAYA");
    const QString description =
        where == "description" ? QStringLiteral("20 ") + word : QStringLiteral("KOLYE");
    Rows rows{{"ÖRNEK BANKASI A.Ş. - Hesap Hareketleri"},
              {"Hesap No", "1001"},
              {"Hesap Sahibi", holder},
              titles,
              {"01.02.2024", sender, description, "1.250,00", "11.250,00"}};
    if (where.contains(QLatin1String("%1")))
        rows.append({"", "", where.arg(word), "", ""});
    rows += Rows{{"02.02.2024", "MEHMET ÖRNEK", "BİLEZİK", "2.000,00", "13.250,00"},
                 {"05.02.2024", "ŞULE DEMİR", "KÜPE", "750,00", "14.000,00"},
                 {"06.02.2024", "ALİ VELİ", "YÜZÜK", "3.000,00", "17.000,00"}};
    return rows;
}

// A dollar account: its heading, its column titles, two lines.
Rows dollarAccount() {
    return {{"Hesap", "Vadesiz USD 1002"},
            titles,
            {"07.02.2024", "JOHN SMITH", "SWIFT", "1.000,00", "5.000,00"},
            {"08.02.2024", "MARY JONES", "SWIFT", "500,00", "5.500,00"}};
}

QByteArray delimited(const Rows &rows, QChar separator) {
    QStringList lines;
    for (const QStringList &row : rows)
        lines.append(row.join(separator));
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray utf16(const QByteArray &utf8) {
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return encoder(QString::fromUtf8(utf8));
}

QByteArray html(const Rows &rows) {
    QString text = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
    for (const QStringList &row : rows)
        text += QStringLiteral("<tr><td>") + row.join(QStringLiteral("</td><td>")) +
                QStringLiteral("</td></tr>");
    return (text + QStringLiteral("</table></body></html>")).toUtf8();
}

// The rows drawn as the lines of a PDF page, cells apart.
QByteArray pdf(const Rows &rows) {
    QStringList lines;
    for (const QStringList &row : rows)
        lines.append(row.join(QStringLiteral("   ")));
    return drawnPdf({lines});
}

QByteArray readBytes(QByteArray bytes, StatementNotes *notes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readStatement(&buffer, notes);
}

// The statement text of the rows written in a format: a workbook's sheet
// comes to the reader as the table the rows make.
QByteArray readAs(const QString &format, const Rows &rows, StatementNotes *notes) {
    if (format == "sheet") {
        TableBuilder builder(rows);
        return statementFromTable(builder.table, notes);
    }
    if (format == "csv")
        return readBytes(delimited(rows, QLatin1Char(';')), notes);
    if (format == "tab")
        return readBytes(utf16(delimited(rows, QLatin1Char('\t'))), notes);
    if (format == "html")
        return readBytes(html(rows), notes);
    return readBytes(pdf(rows), notes);
}

const QStringList formats{"sheet", "csv", "tab", "html", "pdf"};

QByteArrayList records(const QByteArray &text) {
    QByteArrayList lines = text.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// A lira account whose notes carry amounts of their own: a coded amount, a
// weight, an exchange rate. Each line's date, note, amount and balance, the
// balance running on from 200.000,00.
const Rows notedLines{
    {"03.02.2024", "FAST GELEN YUSUF ŞAR TCKN:37104925854 AÇIKLAMA: 1.000,00 USD", "23.700,00",
     "223.700,00"},
    {"04.02.2024", "HAVALE AHMET KAYA AÇIKLAMA: 300,00 USD", "5.000,00", "228.700,00"},
    {"05.02.2024", "EFT MEHMET ÖRNEK BİLEZİK 12,50 GR", "30.000,00", "258.700,00"},
    {"06.02.2024", "FAST ŞULE DEMİR KOLYE € 100,00", "4.000,00", "262.700,00"},
    {"07.02.2024", "HAVALE ALİ VELİ 500 USD", "15.000,00", "277.700,00"},
    {"08.02.2024", "ETSY.COM 45,00 USD Kur: 34,8967", "-1.570,35", "276.129,65"},
    {"09.02.2024", "25,99 USD, işlem kuru 34,2541 TL", "-890,27", "275.239,38"},
    {"10.02.2024", "Altın alış / 10,00 GR / Kur: 2.945,10", "-29.451,00", "245.788,38"},
    {"12.02.2024", "ALTIN ALIŞ 20,00 GR KUR 2.929,50", "-58.590,00", "187.198,38"},
};

Rows notedStatement() {
    return Rows{{"ÖRNEK BANKASI A.Ş. - Hesap Hareketleri"},
                {"Döviz Cinsi", "TL"},
                {"Devreden Bakiye", "200.000,00"},
                {"Tarih", "Açıklama", "Tutar", "Bakiye"}} +
           notedLines;
}

// The amount of a line as the parser gives it, in hundredths.
qint64 hundredths(QString amount) {
    amount.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    return qRound64(amount.toDouble() * 100);
}

} // namespace

class TestStatementMoney : public QObject {
    Q_OBJECT
private slots:
    void liraWordsKeepEveryLine_data();
    void liraWordsKeepEveryLine();
    void foreignAccountsStayOut_data();
    void foreignAccountsStayOut();
    void accountNamedLikeACode_data();
    void accountNamedLikeACode();
    void onlyAForeignAccountIsNotedAlone();
    void bankLayoutKeepsEveryLine_data();
    void bankLayoutKeepsEveryLine();
    void cellMoney_data();
    void cellMoney();
    void notesNeverDecideTheAmount_data();
    void notesNeverDecideTheAmount();
};

void TestStatementMoney::liraWordsKeepEveryLine_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("word");
    // Every word the rule knows, and codes that are Turkish words or names
    // or fold to one.
    const QStringList words{"USD",   "EUR", "EURO",  "GBP",    "CHF",   "SAR",
                            "ŞAR",   "CAD", "NOK",   "SEK",    "AUD",   "DKK",
                            "RUB",   "CNY", "AED",   "KWD",    "QAR",   "JPY",
                            "XAG",   "XPT", "DOLAR", "DOLARI", "AVRO",  "STERLİN",
                            "GR",    "GRM", "GRAM",  "GRAMI",  "ALTIN", "ALTIN HESABI",
                            "DÖVİZ", "XAU", "DTH",   "IBAN",   "HESAP", "TL",
                            "$",     "€",   "£"};
    const QStringList places{"description",
                             "sender",
                             "holder",
                             "HESAPTAN 300 %1 KARŞILIĞI",
                             "GÖNDEREN IBAN TR12 0006 AÇIKLAMA 10 %1 BİLEZİK",
                             "HESABINA 5 %1 BİLEZİK ÖDEMESİ",
                             "%1 HESABI İÇİN ÖDEME"};
    for (const QString &format : formats) {
        for (const QString &where : places) {
            for (const QString &word : words) {
                QTest::addRow("%s, %s: %s", qPrintable(format), qPrintable(where), qPrintable(word))
                    << format << where << word;
            }
        }
    }
}

// A lira statement gives every payment, whatever its words.
void TestStatementMoney::liraWordsKeepEveryLine() {
    QFETCH(QString, format);
    QFETCH(QString, where);
    QFETCH(QString, word);
    StatementNotes notes;
    const QByteArrayList lines = records(readAs(format, liraStatement(where, word), &notes));
    QCOMPARE(lines.size(), 4);
    const QByteArrayList dates{"1.02.2024", "2.02.2024", "5.02.2024", "6.02.2024"};
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).startsWith("0" + dates.at(i)), lines.at(i).constData());
    QVERIFY(!notes.foreignAccount);
}

void TestStatementMoney::foreignAccountsStayOut_data() {
    QTest::addColumn<QString>("format");
    for (const QString &format : formats)
        QTest::newRow(qPrintable(format)) << format;
}

// A dollar account after a lira statement whose lines carry foreign words:
// its lines alone are left out, and noted.
void TestStatementMoney::foreignAccountsStayOut() {
    QFETCH(QString, format);
    StatementNotes notes;
    const Rows rows = liraStatement("HESAPTAN 300 %1 KARŞILIĞI", "USD") + dollarAccount();
    const QByteArrayList lines = records(readAs(format, rows, &notes));
    QCOMPARE(lines.size(), 4);
    QVERIFY(!lines.last().contains("SWIFT"));
    QVERIFY(notes.foreignAccount);
}

void TestStatementMoney::accountNamedLikeACode_data() {
    foreignAccountsStayOut_data();
}

// An account's heading that names its holder with a word that folds to a
// code, as the PDF writes it or the table holds it.
void TestStatementMoney::accountNamedLikeACode() {
    QFETCH(QString, format);
    Rows rows = liraStatement("sender", "ŞAR");
    rows[1] = QStringList{"Hesap:", "AHMET ŞAR - Vadesiz 1001"};
    StatementNotes notes;
    QCOMPARE(records(readAs(format, rows, &notes)).size(), 4);
    QVERIFY(!notes.foreignAccount);
}

// A file of a foreign account alone gives no text, and says so by the note
// alone: it has dated lines.
void TestStatementMoney::onlyAForeignAccountIsNotedAlone() {
    const Rows rows = Rows{{"ÖRNEK BANKASI A.Ş."}} + dollarAccount();
    for (const QByteArray &bytes : {pdf(rows), delimited(rows, QLatin1Char(';'))}) {
        const FileReading reading = readStatementBytes(bytes);
        QCOMPARE(reading.failure, ReadFailure::None);
        QVERIFY(reading.notes.foreignAccount);
        QVERIFY(reading.text.isEmpty());
    }
}

void TestStatementMoney::bankLayoutKeepsEveryLine_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("a holder named like a currency")
        << QByteArray("Müşteri;ALTINKAYA KUYUMCULUK;;;;;\r\n")
        << QByteArray("Hesap Sahibi;EURO KUYUMCULUK;;;;;\r\n");
    QTest::newRow("a holder's name that folds to a code")
        << QByteArray("Müşteri;ALTINKAYA KUYUMCULUK;;;;;\r\n")
        << QByteArray("Hesap Sahibi;AHMET ŞAR;;;;;\r\n");
    QTest::newRow("a description of grams")
        << QByteArray("GÖNDEREN: OSMAN TEKİN - KİMLİK/VERGİ NO: 37104925854 - AÇIKLAMA: ÇEYREK "
                      "ALTIN 2. TAKSİT")
        << QByteArray("20 GR");
}

// A bank's lira layout with one cell changed gives every line it gave before.
void TestStatementMoney::bankLayoutKeepsEveryLine() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/mercan-bank.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains(from));
    StatementNotes notes;
    const QByteArray text = readBytes(QByteArray(bytes).replace(from, to), &notes);
    QCOMPARE(records(text).size(), records(readBytes(bytes, nullptr)).size());
    QCOMPARE(records(text).size(), 13);
    QVERIFY(!notes.foreignAccount);
}

void TestStatementMoney::cellMoney_data() {
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<Money>("amount");
    QTest::addColumn<Money>("code");
    QTest::newRow("amount in lira") << QByteArray("1.250,00 TL") << Money::Lira << Money::Unnamed;
    QTest::newRow("amount in dollars")
        << QByteArray("1.000,00 USD") << Money::Foreign << Money::Unnamed;
    QTest::newRow("code in brackets after an amount")
        << QByteArray("1.000,00 (EUR)") << Money::Foreign << Money::Unnamed;
    QTest::newRow("weight") << QByteArray("10,00 gr") << Money::Foreign << Money::Unnamed;
    QTest::newRow("sign before") << QByteArray("$ 45.00") << Money::Foreign << Money::Unnamed;
    QTest::newRow("a count of grams") << QByteArray("20 GR") << Money::Unnamed << Money::Unnamed;
    QTest::newRow("code alone") << QByteArray("USD") << Money::Unnamed << Money::Foreign;
    QTest::newRow("code in brackets") << QByteArray("(XAU)") << Money::Unnamed << Money::Foreign;
    QTest::newRow("lira code") << QByteArray("TRY") << Money::Unnamed << Money::Lira;
    QTest::newRow("folds to a code") << QByteArray("ŞAR") << Money::Unnamed << Money::Unnamed;
    QTest::newRow("a word") << QByteArray("HAVALE") << Money::Unnamed << Money::Unnamed;
    QTest::newRow("a description")
        << QByteArray("500 EUR KARSILIGI") << Money::Unnamed << Money::Unnamed;
}

// What a cell states on its own: an amount with its code, or a code alone.
void TestStatementMoney::cellMoney() {
    QFETCH(QByteArray, cell);
    QFETCH(Money, amount);
    QFETCH(Money, code);
    QCOMPARE(amountMoney(cell), amount);
    QCOMPARE(codeMoney(cell), code);
}

void TestStatementMoney::notesNeverDecideTheAmount_data() {
    foreignAccountsStayOut_data();
}

// Every line of a lira account is read, whatever amounts, codes or rates its
// note carries, and its amount is the amount column's: a payment keeps its
// own, and a card or gold purchase never becomes a payment of its rate.
void TestStatementMoney::notesNeverDecideTheAmount() {
    QFETCH(QString, format);
    StatementNotes notes;
    const QByteArray text = readAs(format, notedStatement(), &notes);
    QVERIFY(!notes.foreignAccount);
    QCOMPARE(records(text).size(), notedLines.size());
    const QList<Row> rows = ParserSetup::bank().parser()->parse(text);
    for (const QStringList &line : notedLines) {
        const QString date =
            QDate::fromString(line.at(0), QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate);
        const qint64 amount = hundredths(line.at(2));
        qsizetype found = 0;
        for (const Row &row : rows) {
            if (QString::fromLatin1(row.date) != date)
                continue;
            ++found;
            QVERIFY2(row.amount == amount || (amount < 0 && row.amount <= 0),
                     qPrintable(QStringLiteral("%1: %2").arg(line.at(1)).arg(row.amount)));
        }
        QVERIFY2(amount < 0 || found == 1, qPrintable(line.at(1)));
    }
}

QTEST_MAIN(TestStatementMoney)
#include "tst_statementmoney.moc"
