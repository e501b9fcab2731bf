/*
 * Checks how Invoice turns its stored integers into display texts and how Invoice::fromJson fills
 * a record from a JSON row. Amounts and quantities are held in hundredths and formatted through
 * the invoice's locale. Each data row therefore sets a locale and one field, then compares the
 * text a formatter returns. The JSON cases build objects with the json helper, pass a null second
 * argument to fromJson and read back the customer, line and carat fields. Each slot builds a fresh
 * Invoice, so no state passes between cases.
 */
#include "invoice/invoice.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

namespace {

// Groups thousands with '.' and writes ',' before the decimals, so it shows the grouping and
// decimal-comma rules that the C locale, which groups nothing, does not.
const QLocale turkish(QLocale::Turkish, QLocale::Turkey);

// Parses the text and returns its top object; on malformed text or a non-object top value
// QJsonDocument yields an empty object, which fromJson then reads as a row with no keys.
QJsonObject json(const char *text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestInvoiceTexts : public QObject {
    Q_OBJECT
private slots:
    void amount_data();
    void amount();
    void quantity_data();
    void quantity();
    void eachFormatterReadsItsField();
    void newRecord();
    void jsonIdent_data();
    void jsonIdent();
    void jsonLineAndItems();
    void jsonCustomerObject();
};

// Amounts are hundredths: 123456 becomes 1234.56, and 5 becomes 0.05 with its leading zero and
// both decimals kept. The extreme rows check that the qint64 minimum, whose magnitude has no
// positive qint64, still formats to the right digits with its minus sign.
void TestInvoiceTexts::amount_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<QString>("text");

    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    QTest::newRow("C") << QLocale::c() << qint64(123456) << "1234.56";
    QTest::newRow("C, cents") << QLocale::c() << qint64(5) << "0.05";
    QTest::newRow("C, zero") << QLocale::c() << qint64(0) << "0.00";
    QTest::newRow("C, negative cents") << QLocale::c() << qint64(-50) << "-0.50";
    QTest::newRow("C, millions") << QLocale::c() << qint64(123456789) << "1234567.89";
    QTest::newRow("C, largest") << QLocale::c() << max << "92233720368547758.07";
    QTest::newRow("C, smallest") << QLocale::c() << min << "-92233720368547758.08";
    QTest::newRow("Turkish") << turkish << qint64(123456) << "1.234,56";
    QTest::newRow("Turkish, millions") << turkish << qint64(123456789) << "1.234.567,89";
    QTest::newRow("Turkish, negative") << turkish << qint64(-123456) << "-1.234,56";
    // The sign stays even though the whole part is zero: -7 gives -0,07.
    QTest::newRow("Turkish, negative cents") << turkish << qint64(-7) << "-0,07";
}

void TestInvoiceTexts::amount() {
    QFETCH(QLocale, locale);
    QFETCH(qint64, paid);
    QFETCH(QString, text);
    Invoice invoice;
    invoice.locale = locale;
    invoice.line.paid = paid;
    QCOMPARE(invoice.payableText(), text);
}

// Quantities are hundredths too. Type 0 (pieces) shows only the whole part, cut toward zero: 250
// gives 2, -250 gives -2, and 123400 gives 1234 with no grouping even in Turkish. Type 1 (grams)
// keeps two decimals with locale grouping, and each type has its own unit code.
void TestInvoiceTexts::quantity_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("quantityType");
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");

    QTest::newRow("pieces") << QLocale::c() << 0 << qint64(250) << "2"
                            << "NIU";
    QTest::newRow("pieces, Turkish, no grouping") << turkish << 0 << qint64(123400) << "1234"
                                                  << "NIU";
    QTest::newRow("pieces, negative") << QLocale::c() << 0 << qint64(-250) << "-2"
                                      << "NIU";
    QTest::newRow("grams") << QLocale::c() << 1 << qint64(250) << "2.50"
                           << "GRM";
    QTest::newRow("grams, Turkish") << turkish << 1 << qint64(123456) << "1.234,56"
                                    << "GRM";
    QTest::newRow("grams, negative") << QLocale::c() << 1 << qint64(-5) << "-0.05"
                                     << "GRM";
}

void TestInvoiceTexts::quantity() {
    QFETCH(QLocale, locale);
    QFETCH(int, quantityType);
    QFETCH(qint64, quantity);
    QFETCH(QString, text);
    QFETCH(QString, unit);
    Invoice invoice;
    invoice.locale = locale;
    // The data column is an int for QTest while the line holds a qint8; the narrowing is exact for
    // the 0 and 1 used here.
    invoice.line.quantityType = qint8(quantityType);
    invoice.line.quantity = quantity;
    QCOMPARE(invoice.quantityText(), text);
    QCOMPARE(invoice.unitCode(), unit);
}

// Each field gets a distinct value, so a formatter that reads a neighbouring field produces a
// wrong text instead of passing by coincidence.
void TestInvoiceTexts::eachFormatterReadsItsField() {
    Invoice invoice;
    InvoiceLine &l = invoice.line;
    l.paid = 101;
    l.productRate = 202;
    l.productPrice = 303;
    l.laborPerUnit = 404;
    l.laborFee = 505;
    l.tax = 606;
    l.net = 707;
    QCOMPARE(invoice.payableText(), QStringLiteral("1.01"));
    QCOMPARE(invoice.goldPriceText(), QStringLiteral("2.02"));
    QCOMPARE(invoice.goldAmountText(), QStringLiteral("3.03"));
    QCOMPARE(invoice.laborPriceText(), QStringLiteral("4.04"));
    QCOMPARE(invoice.laborAmountText(), QStringLiteral("5.05"));
    QCOMPARE(invoice.taxText(), QStringLiteral("6.06"));
    QCOMPARE(invoice.netTotalText(), QStringLiteral("7.07"));
}

// Pins the defaults of a record built without input: C locale, zero ident and paid amount, empty
// texts, carat enabled with type and id 0, and objective at the largest int.
void TestInvoiceTexts::newRecord() {
    const Invoice invoice;
    QCOMPARE(invoice.locale, QLocale::c());
    QCOMPARE(invoice.customer.ident, 0);
    QVERIFY(invoice.issueDate.isEmpty() && invoice.note.isEmpty() &&
            invoice.customer.name.isEmpty());
    QCOMPARE(invoice.carat.enabled, quint8(1));
    QCOMPARE(invoice.carat.type, quint8(0));
    QCOMPARE(invoice.carat.id, qint8(0));
    QCOMPARE(invoice.line.objective, 2147483647);
    QCOMPARE(invoice.line.paid, 0);
}

// The ident comes from "tn" when that is a nonzero number, otherwise from "nn". A value given as a
// JSON string does not count as a number, so a text "tn" falls back to "nn" and two texts give 0;
// a fractional number and a missing key also give 0.
void TestInvoiceTexts::jsonIdent_data() {
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<qint64>("ident");

    QTest::newRow("nn when tn is 0")
        << QByteArray(R"({"tn":0,"nn":10000000146})") << qint64(10000000146);
    QTest::newRow("tn wins") << QByteArray(R"({"tn":1234567890,"nn":10000000146})")
                             << qint64(1234567890);
    QTest::newRow("tn as text") << QByteArray(R"({"tn":"1234567890","nn":10000000146})")
                                << qint64(10000000146);
    QTest::newRow("both texts") << QByteArray(R"({"tn":"1234567890","nn":"10000000146"})")
                                << qint64(0);
    QTest::newRow("fraction") << QByteArray(R"({"nn":12.5})") << qint64(0);
    QTest::newRow("none") << QByteArray("{}") << qint64(0);
}

void TestInvoiceTexts::jsonIdent() {
    QFETCH(QByteArray, row);
    QFETCH(qint64, ident);
    QCOMPARE(Invoice::fromJson(json(row), nullptr).customer.ident, ident);
}

// One row covering the line's numeric keys, the texts and the carat names; the carat names fall
// back to defaults when "pn" and "ln" are absent, and the second record shows they are taken as
// given when present.
void TestInvoiceTexts::jsonLineAndItems() {
    const Invoice invoice = Invoice::fromJson(
        json(R"({"dt":"2025-03-07","description":"NOT","name":"AYŞE KAYA","ci":3,"ct":1,
                 "at":250,"pc":"123456","pp":100000,"rt":400000,"pr":500000,"lp":10000,
                 "lt":2000,"lu":4000,"np":110000})"),
        nullptr);
    // The locale stays at its C default after a row is read.
    QCOMPARE(invoice.locale, QLocale::c());
    QCOMPARE(invoice.issueDate, QStringLiteral("2025-03-07"));
    QCOMPARE(invoice.note, QStringLiteral("NOT"));
    QCOMPARE(invoice.customer.name, QStringLiteral("AYŞE KAYA"));
    QCOMPARE(invoice.line.paid, 0); // a text is no number
    // caratId stays 0 although the row carries "ci":3.
    QCOMPARE(invoice.line.caratId, qint8(0));
    QCOMPARE(invoice.line.quantityType, qint8(1));
    QCOMPARE(invoice.line.quantity, 250);
    QCOMPARE(invoice.line.productPrice, 100000);
    QCOMPARE(invoice.line.productRate, 400000);
    QCOMPARE(invoice.line.fineRate, 500000);
    QCOMPARE(invoice.line.laborFee, 10000);
    QCOMPARE(invoice.line.tax, 2000);
    QCOMPARE(invoice.line.laborPerUnit, 4000);
    QCOMPARE(invoice.line.net, 110000);
    QCOMPARE(invoice.carat.productName, QStringLiteral("Altın"));
    QCOMPARE(invoice.carat.laborName, QStringLiteral("İşçilik"));

    const Invoice named = Invoice::fromJson(json(R"({"pn":"Bilezik","ln":"Emek"})"), nullptr);
    QCOMPARE(named.carat.productName, QStringLiteral("Bilezik"));
    QCOMPARE(named.carat.laborName, QStringLiteral("Emek"));
}

// Top-level "tn" and "name" win over the ident and name inside the "customer" object, whose
// address fields fill the rest. A numeric phone is dropped, and the country defaults to Türkiye
// unless the object gives one; the second record keeps a given country and leaves absent fields
// empty.
void TestInvoiceTexts::jsonCustomerObject() {
    const Invoice given =
        Invoice::fromJson(json(R"({"tn":1234567890,"name":"KAYA LTD","customer":{"city":"Ankara",
                 "district":"Çankaya","taxoffice":"Maltepe","address":"Cad. 1","phone":5,
                 "name":"OTHER","ident":99}})"),
                          nullptr);
    QCOMPARE(given.customer.ident, 1234567890);
    QCOMPARE(given.customer.name, QStringLiteral("KAYA LTD"));
    QCOMPARE(given.customer.city, QStringLiteral("Ankara"));
    QCOMPARE(given.customer.district, QStringLiteral("Çankaya"));
    QCOMPARE(given.customer.taxOffice, QStringLiteral("Maltepe"));
    QCOMPARE(given.customer.address, QStringLiteral("Cad. 1"));
    QCOMPARE(given.customer.phone, QString()); // a number is no text
    QCOMPARE(given.customer.country, QStringLiteral("Türkiye"));

    const Invoice withCountry =
        Invoice::fromJson(json(R"({"customer":{"country":"Almanya"}})"), nullptr);
    QCOMPARE(withCountry.customer.country, QStringLiteral("Almanya"));
    QCOMPARE(withCountry.customer.city, QString());
}

QTEST_APPLESS_MAIN(TestInvoiceTexts)
#include "tst_invoicetexts.moc"
