/*
 * Checks the UBL invoice documents that the two writers make of an Invoice. One is the edm
 * variant, a single unindented Invoice element that must pass the UBL 2.1 schema check; the other
 * is an indented fragment wrapped in invoices and InvoiceInfo elements. Helpers write a document,
 * parse it into an XmlElement tree and list the expected child orders. The tests then compare
 * element order, texts and attributes, and the golden tests compare whole documents after
 * normalised masks the UUID and issue time. Most tests start from sampleInvoice, change only the
 * fields under test, and run once per variant through a bool data column.
 */
#include "invoice/amountinwords.h"
#include "invoice/ubldocument.h"
#include "testinvoice.h"
#include "xmlcheck.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamWriter>

namespace {

// Namespace URIs the writers are expected to declare, joined with their prefixes as "prefix=uri"
// to match namespaceDeclarations.
const QString cac =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
const QString cbc =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
const QString ds = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString ext =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2");
const QString xades = QStringLiteral("http://uri.etsi.org/01903/v1.3.2#");
const QString xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// When registered, the check result carries the customer's ident as identifier, an alias and the
// registered flag; otherwise it stays default-built. The buyer test shows that this flag decides
// only the profile.
QByteArray edmDocument(const Invoice &invoice, bool registered) {
    CheckUserResult check;
    if (registered) {
        check.identifier = QString::number(invoice.customer.ident);
        check.alias = QStringLiteral("urn:mail:defaultpk@example.com");
        check.registered = true;
    }
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writeEdmInvoice(writer, invoice, check);
    return bytes;
}

// As the load envelope holds it: indented, inside the invoices element.
QByteArray uyumsoftFragment(const Invoice &invoice) {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.writeStartElement(QStringLiteral("invoices"));
    writeUyumsoftInvoice(writer, invoice);
    writer.writeEndElement();
    return bytes;
}

// The Invoice element that the EDM writer or the Uyumsoft writer makes of the
// invoice, into root; root stays null when the document does not parse. An
// EDM document must also satisfy the UBL 2.1 schema; the Uyumsoft variant,
// with its own header order and no ID, never does.
void readWrittenInvoice(const Invoice &invoice, bool edm, XmlElement &root,
                        bool registered = true) {
    const QByteArray bytes = edm ? edmDocument(invoice, registered) : uyumsoftFragment(invoice);
    // QCOMPARE and QVERIFY return from this helper, not from the test, and leave root null, which
    // is why every caller checks root.isNull() afterwards.
    if (edm)
        QCOMPARE(ublSchemaErrors(bytes), QString());
    const XmlDocument parsed = XmlDocument::parseXml(bytes);
    QVERIFY2(parsed.isValid(), qPrintable(parsed.error));
    // The fragment's top element is invoices, so its Invoice sits two levels down.
    root = edm ? parsed.root() : parsed.root().at("InvoiceInfo/Invoice");
}

// UUID and time change with every document; only their form is fixed.
QByteArray normalised(QByteArray document) {
    // Only a lowercase hex UUID of the 8-4-4-4-12 form and a valid 24-hour time are masked; any
    // other form stays in the text and fails the golden comparison.
    static const QRegularExpression uuid(QStringLiteral(
        "<cbc:UUID>[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}</cbc:UUID>"));
    static const QRegularExpression time(
        QStringLiteral("<cbc:IssueTime>([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]</cbc:IssueTime>"));
    QString text = QString::fromUtf8(document);
    text.replace(uuid, QStringLiteral("<cbc:UUID>UUID</cbc:UUID>"));
    text.replace(time, QStringLiteral("<cbc:IssueTime>TIME</cbc:IssueTime>"));
    return text.toUtf8();
}

// Returns an empty array when the file cannot be opened, which the golden tests turn into a named
// failure.
QByteArray golden(const QString &name) {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/invoice/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Expected top-level order of the edm variant: header elements including ID, the notes, the
// parties and totals, and the lines last. With two notes and two lines that is 9 + 2 + 7 + 2 = 20
// names.
QStringList edmRootChildren(int notes, int lines) {
    QStringList names{"cbc:UBLVersionID", "cbc:CustomizationID", "cbc:ProfileID",
                      "cbc:ID",           "cbc:CopyIndicator",   "cbc:UUID",
                      "cbc:IssueDate",    "cbc:IssueTime",       "cbc:InvoiceTypeCode"};
    for (int i = 0; i < notes; ++i)
        names << "cbc:Note";
    names << "cbc:DocumentCurrencyCode"
          << "cbc:LineCountNumeric"
          << "cac:AccountingSupplierParty"
          << "cac:AccountingCustomerParty"
          << "cac:TaxTotal"
          << "cac:TaxTotal"
          << "cac:LegalMonetaryTotal";
    for (int i = 0; i < lines; ++i)
        names << "cac:InvoiceLine";
    return names;
}

// The fragment variant's order: no ID, UBLVersionID and CustomizationID after LineCountNumeric,
// and LegalMonetaryTotal after the lines. Two notes and two lines give 5 + 2 + 8 + 2 + 1 = 18
// names.
QStringList uyumsoftRootChildren(int notes, int lines) {
    QStringList names{"cbc:ProfileID", "cbc:CopyIndicator", "cbc:IssueDate", "cbc:IssueTime",
                      "cbc:InvoiceTypeCode"};
    for (int i = 0; i < notes; ++i)
        names << "cbc:Note";
    names << "cbc:DocumentCurrencyCode"
          << "cbc:LineCountNumeric"
          << "cbc:UBLVersionID"
          << "cbc:CustomizationID"
          << "cac:AccountingSupplierParty"
          << "cac:AccountingCustomerParty"
          << "cac:TaxTotal"
          << "cac:TaxTotal";
    for (int i = 0; i < lines; ++i)
        names << "cac:InvoiceLine";
    names << "cac:LegalMonetaryTotal";
    return names;
}

// The ID texts of the invoice lines and the tax total each one carries.
void checkLines(const XmlElement &root, const Invoice &invoice, bool withGold) {
    // A gold line comes first when present, so the labour line is the last one and its ID equals
    // the count: 2 with gold, 1 without.
    const int count = withGold ? 2 : 1;
    QCOMPARE(root.child("cbc:LineCountNumeric").text(), QString::number(count));
    // No line past the counted ones may exist.
    QVERIFY(root.child("cac:InvoiceLine", count).isNull());
    const XmlElement labor = root.child("cac:InvoiceLine", count - 1);
    QCOMPARE(labor.child("cbc:ID").text(), QString::number(count));
    QCOMPARE(labor.at("cac:Item/cbc:Name").text(), invoice.carat.laborName);
    QCOMPARE(labor.at("cac:TaxTotal/cac:TaxSubtotal/cbc:Percent").text(), invoice.taxPercentText());
    if (withGold) {
        const XmlElement gold = root.child("cac:InvoiceLine");
        QCOMPARE(gold.child("cbc:ID").text(), QStringLiteral("1"));
        QCOMPARE(gold.at("cac:Item/cbc:Name").text(), invoice.carat.productName);
        QCOMPARE(gold.at("cac:TaxTotal/cac:TaxSubtotal/cac:TaxCategory/cbc:TaxExemptionReasonCode")
                     .text(),
                 QStringLiteral("805"));
    }
    // The exempt gold total stays at document level even without a gold line.
    QCOMPARE(root.child("cac:TaxTotal")
                 .at("cac:TaxSubtotal/cac:TaxCategory/cbc:TaxExemptionReasonCode")
                 .text(),
             QStringLiteral("805"));
}

} // namespace

class TestUblDocument : public QObject {
    Q_OBJECT
private slots:
    void schemaCheckIsLive();
    void edmGolden();
    void buyer_data();
    void buyer();
    void edmIsOneBareElement();
    void edmFreshUuid();
    void amountsAndQuantities_data();
    void amountsAndQuantities();
    void taxSubtotals_data();
    void taxSubtotals();
    void uyumsoftGolden();
    void uyumsoftFrame();
    void markupAndTurkishLetters_data();
    void markupAndTurkishLetters();
    void charactersXmlCannotCarry_data();
    void charactersXmlCannotCarry();
};

// A document out of the schema's order must be refused, or every other
// check below proves nothing.
void TestUblDocument::schemaCheckIsLive() {
    // Moving CustomizationID in front of UBLVersionID must turn an empty error list into a
    // non-empty one, which shows that ublSchemaErrors checks element order.
    QByteArray document = edmDocument(sampleInvoice(), false);
    QCOMPARE(ublSchemaErrors(document), QString());
    document.replace("<cbc:CustomizationID>TR1.2</cbc:CustomizationID>", "");
    document.replace("<cbc:UBLVersionID>2.1</cbc:UBLVersionID>",
                     "<cbc:CustomizationID>TR1.2</cbc:CustomizationID>"
                     "<cbc:UBLVersionID>2.1</cbc:UBLVersionID>");
    QVERIFY(!ublSchemaErrors(document).isEmpty());
}

void TestUblDocument::edmGolden() {
    const QByteArray document = edmDocument(sampleInvoice(), false);
    QCOMPARE(ublSchemaErrors(document), QString());
    // The golden file is trimmed of surrounding whitespace, and the written document is compared
    // after its UUID and time are masked.
    const QByteArray expected = golden(QStringLiteral("edm_invoice.xml")).trimmed();
    QVERIFY2(!expected.isEmpty(), "golden EDM document missing");
    QCOMPARE(QString::fromUtf8(normalised(document)), QString::fromUtf8(expected));
}

namespace {

// One buyer of the table, written by either integrator.
struct BuyerCase {
    const char *label;
    qint64 ident;
    bool registered; // only EDM asks
    const char *name;
    qint64 productPrice;
    const char *note;
    // expectations
    const char *scheme;
    const char *idText;
    const char *partyName; // null: a cac:Person instead
    const char *firstName;
    const char *familyName;
};

// Numbers of up to ten digits get scheme VKN, padded to ten digits (123456789 becomes 0123456789),
// and a party name; eleven digits get TCKN and a person, and a zero ident is written as
// 11111111111. As the table expects, the person name splits at the last space, so a double space
// leaves one on the first name and a one-word name has an empty family name; a one-word VKN party
// name then ends with a space.
const BuyerCase buyerCases[] = {
    {"VKN registered", 1234567890, true, "AHMET YILMAZ", 1000000, "NOT", "VKN", "1234567890",
     "AHMET YILMAZ", nullptr, nullptr},
    {"VKN with a leading 0", 123456789, true, "AHMET YILMAZ", 1000000, "NOT", "VKN", "0123456789",
     "AHMET YILMAZ", nullptr, nullptr},
    {"VKN not registered", 1234567890, false, "MEHMET ALİ ÖZTÜRK", 1000000, "NOT", "VKN",
     "1234567890", "MEHMET ALİ ÖZTÜRK", nullptr, nullptr},
    {"TCKN registered", 10000000146, true, "AYŞE KAYA", 1000000, "NOT", "TCKN", "10000000146",
     nullptr, "AYŞE", "KAYA"},
    {"TCKN not registered", 10000000146, false, "MEHMET ALİ ÖZTÜRK", 1000000, "NOT", "TCKN",
     "10000000146", nullptr, "MEHMET ALİ", "ÖZTÜRK"},
    {"no number", 0, false, "AHMET YILMAZ", 1000000, "NOT", "TCKN", "11111111111", nullptr, "AHMET",
     "YILMAZ"},
    {"unnamed consumer number", 11111111111, false, "AHMET YILMAZ", 1000000, "NOT", "TCKN",
     "11111111111", nullptr, "AHMET", "YILMAZ"},
    {"VKN, one word", 1234567890, true, "AHMET", 1000000, "NOT", "VKN", "1234567890", "AHMET ",
     nullptr, nullptr},
    {"TCKN, one word", 10000000146, false, "AHMET", 1000000, "NOT", "TCKN", "10000000146", nullptr,
     "AHMET", ""},
    {"TCKN, double space", 10000000146, false, "AHMET  YILMAZ", 1000000, "NOT", "TCKN",
     "10000000146", nullptr, "AHMET ", "YILMAZ"},
    {"no number, labour only, no note", 0, false, "AHMET YILMAZ", 0, "", "TCKN", "11111111111",
     nullptr, "AHMET", "YILMAZ"},
    {"VKN registered, labour only", 1234567890, true, "AHMET YILMAZ", 0, "NOT", "VKN", "1234567890",
     "AHMET YILMAZ", nullptr, nullptr},
};

} // namespace

void TestUblDocument::buyer_data() {
    QTest::addColumn<bool>("edm");
    QTest::addColumn<int>("index");
    // Rows carry an index into buyerCases rather than the struct, so no metatype is needed; every
    // case runs for both variants, 24 rows in all.
    for (const bool edm : {true, false})
        for (int i = 0; i < int(std::size(buyerCases)); ++i)
            QTest::addRow("%s, %s", edm ? "EDM" : "Uyumsoft", buyerCases[i].label) << edm << i;
}

// The number decides the scheme and the kind of party in both variants; EDM's
// registration decides only the profile.
void TestUblDocument::buyer() {
    QFETCH(bool, edm);
    QFETCH(int, index);
    const BuyerCase &c = buyerCases[index];

    Invoice invoice = sampleInvoice();
    invoice.customer.ident = c.ident;
    invoice.customer.name = QString::fromUtf8(c.name);
    invoice.note = QString::fromUtf8(c.note);
    invoice.line.productPrice = c.productPrice;
    XmlElement root;
    readWrittenInvoice(invoice, edm, root, c.registered);
    QVERIFY(!root.isNull());

    const bool withGold = c.productPrice > 0;
    // The amount in words is always the first note; the invoice's own note adds a second only when
    // non-empty.
    const int notes = invoice.note.isEmpty() ? 1 : 2;
    QCOMPARE(root.childNames(), edm ? edmRootChildren(notes, withGold ? 2 : 1)
                                    : uyumsoftRootChildren(notes, withGold ? 2 : 1));
    // The fragment variant always writes TEMELFATURA; the edm variant does so only for a
    // registered buyer and writes EARSIVFATURA otherwise.
    const bool temel = !edm || c.registered;
    QCOMPARE(root.child("cbc:ProfileID").text(),
             temel ? QStringLiteral("TEMELFATURA") : QStringLiteral("EARSIVFATURA"));
    QCOMPARE(root.child("cbc:Note").text(), amountInWords(invoice.payableText()));
    if (notes == 2)
        QCOMPARE(root.child("cbc:Note", 1).text(), invoice.note);
    checkLines(root, invoice, withGold);

    const XmlElement party = root.at("cac:AccountingCustomerParty/cac:Party");
    const QString nameElement = c.partyName ? "cac:PartyName" : "cac:Person";
    // The edm variant puts cac:Person after the tax scheme and writes no contact; the fragment
    // variant keeps the name element second and adds cac:Contact.
    const QStringList children =
        edm ? (c.partyName ? QStringList{"cac:PartyIdentification", "cac:PartyName",
                                         "cac:PostalAddress", "cac:PartyTaxScheme"}
                           : QStringList{"cac:PartyIdentification", "cac:PostalAddress",
                                         "cac:PartyTaxScheme", "cac:Person"})
            : QStringList{"cac:PartyIdentification", nameElement, "cac:PostalAddress",
                          "cac:PartyTaxScheme", "cac:Contact"};
    QCOMPARE(party.childNames(), children);

    const XmlElement id = party.at("cac:PartyIdentification/cbc:ID");
    QCOMPARE(id.attribute("schemeID"), QString::fromLatin1(c.scheme));
    QCOMPARE(id.text(), QString::fromLatin1(c.idText));
    if (c.partyName) {
        QCOMPARE(party.at("cac:PartyName/cbc:Name").text(), QString::fromUtf8(c.partyName));
    } else {
        QCOMPARE(party.at("cac:Person").childNames(),
                 QStringList({"cbc:FirstName", "cbc:FamilyName"}));
        QCOMPARE(party.at("cac:Person/cbc:FirstName").text(), QString::fromUtf8(c.firstName));
        QCOMPARE(party.at("cac:Person/cbc:FamilyName").text(), QString::fromUtf8(c.familyName));
    }
    // The street address goes into a different element in each variant, but its text is the
    // customer's address in both.
    const QString street = edm ? "cbc:BuildingName" : "cbc:StreetName";
    QCOMPARE(party.at("cac:PostalAddress").childNames(),
             QStringList({street, "cbc:CitySubdivisionName", "cbc:CityName", "cac:Country"}));
    QCOMPARE(party.at("cac:PostalAddress").child(street).text(), invoice.customer.address);
    if (!edm)
        QCOMPARE(party.at("cac:Contact/cbc:Telephone").text(), invoice.customer.phone);
}

void TestUblDocument::edmIsOneBareElement() {
    const QByteArray document = edmDocument(sampleInvoice(), true);
    // The document starts directly at the Invoice element, so no XML declaration precedes it, and
    // it holds no line break.
    QVERIFY(document.startsWith("<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:"
                                "Invoice-2\" xmlns:cac="));
    QVERIFY(!document.contains('\n'));
    QVERIFY(document.endsWith("</Invoice>"));

    const XmlElement root = XmlDocument::parseXml(document).root();
    // The default namespace comes first, shown with an empty prefix, then the prefixed ones in
    // this fixed order.
    QCOMPARE(root.namespaceDeclarations(),
             QStringList({QStringLiteral("=urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"),
                          "cac=" + cac, "cbc=" + cbc, "ds=" + ds, "ext=" + ext, "xades=" + xades,
                          "xsi=" + xsi}));
    QCOMPARE(root.attribute("schemaLocation"),
             QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:Invoice-2 "
                            "UBL-Invoice-2.1.xsd"));
}

void TestUblDocument::edmFreshUuid() {
    const Invoice invoice = sampleInvoice();
    const QByteArray first = edmDocument(invoice, false);
    const QByteArray second = edmDocument(invoice, false);
    const QString uuid1 = XmlDocument::parseXml(first).root().child("cbc:UUID").text();
    const QString uuid2 = XmlDocument::parseXml(second).root().child("cbc:UUID").text();
    // 36 characters is the hyphenated UUID form; two documents of one invoice differ in the UUID
    // and are otherwise identical once it and the issue time are masked.
    QCOMPARE(uuid1.size(), 36);
    QVERIFY(uuid1 != uuid2);
    QCOMPARE(normalised(first), normalised(second));
}

void TestUblDocument::amountsAndQuantities_data() {
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<qint64>("tax");
    QTest::addColumn<int>("quantityType");
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<QString>("payable");
    QTest::addColumn<QString>("taxText");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("quantityText");

    // Paid, tax and quantity are hundredths: 123456 becomes 1234.56, and a grams quantity of 250
    // becomes 2.50.
    QTest::newRow("grams") << qint64(123456) << qint64(3909) << 1 << qint64(250) << "1234.56"
                           << "39.09"
                           << "GRM"
                           << "2.50";
    QTest::newRow("pieces") << qint64(5) << qint64(0) << 0 << qint64(300) << "0.05"
                            << "0.00"
                            << "NIU"
                            << "3";
    // A pieces quantity of 250 drops its fraction and becomes 2, while a tax of one hundredth
    // still shows as 0.01.
    QTest::newRow("part of a piece") << qint64(0) << qint64(1) << 0 << qint64(250) << "0.00"
                                     << "0.01"
                                     << "NIU"
                                     << "2";
    // Negative amounts and quantities must keep their sign and still pass the schema check.
    QTest::newRow("negative") << qint64(-50) << qint64(-120000) << 1 << qint64(-75) << "-0.50"
                              << "-1200.00"
                              << "GRM"
                              << "-0.75";
    // 123456789012345 hundredths must come out digit for digit as 1234567890123.45.
    QTest::newRow("large") << qint64(123456789012345) << qint64(0) << 1 << qint64(100)
                           << "1234567890123.45"
                           << "0.00"
                           << "GRM"
                           << "1.00";
}

// The other fields of sampleInvoice are kept; only the four line fields change, and the document
// must still pass the schema.
void TestUblDocument::amountsAndQuantities() {
    QFETCH(qint64, paid);
    QFETCH(qint64, tax);
    QFETCH(int, quantityType);
    QFETCH(qint64, quantity);
    QFETCH(QString, payable);
    QFETCH(QString, taxText);
    QFETCH(QString, unit);
    QFETCH(QString, quantityText);

    Invoice invoice = sampleInvoice();
    invoice.line.paid = paid;
    invoice.line.tax = tax;
    invoice.line.quantityType = qint8(quantityType);
    invoice.line.quantity = quantity;
    const QByteArray document = edmDocument(invoice, false);
    QCOMPARE(ublSchemaErrors(document), QString());

    const XmlElement root = XmlDocument::parseXml(document).root();
    const XmlElement total = root.child("cac:LegalMonetaryTotal");
    // Payable and tax-inclusive amounts both equal the paid amount, each in TRY.
    for (const char *name : {"cbc:PayableAmount", "cbc:TaxInclusiveAmount"}) {
        QCOMPARE(total.child(name).text(), payable);
        QCOMPARE(total.child(name).attribute("currencyID"), QStringLiteral("TRY"));
    }
    // The first document-level tax total is the exempt gold one, written as a bare 0; the second
    // carries the line's tax.
    QCOMPARE(root.at("cac:TaxTotal").child("cbc:TaxAmount").text(), QStringLiteral("0"));
    QCOMPARE(root.child("cac:TaxTotal", 1).child("cbc:TaxAmount").text(), taxText);
    // Both lines are read and must carry the same unit and quantity text.
    for (int i = 0; i < 2; ++i) {
        const XmlElement q = root.child("cac:InvoiceLine", i).child("cbc:InvoicedQuantity");
        QCOMPARE(q.attribute("unitCode"), unit);
        QCOMPARE(q.text(), quantityText);
    }
}

// %% writes a literal percent sign in the row name. The 1/8 ratio expects 12.5 with no trailing
// zero, and a zero ratio expects 0.
void TestUblDocument::taxSubtotals_data() {
    QTest::addColumn<bool>("edm");
    QTest::addColumn<Fraction>("ratio");
    QTest::addColumn<qint64>("productPrice");
    QTest::addColumn<QString>("percent");
    for (const bool edm : {true, false}) {
        const char *writer = edm ? "EDM" : "Uyumsoft";
        QTest::addRow("%s, 20 %%", writer) << edm << Fraction(1, 5) << qint64(1000000) << "20";
        QTest::addRow("%s, 18 %%", writer) << edm << Fraction(9, 50) << qint64(1000000) << "18";
        QTest::addRow("%s, 10 %%, labour only", writer)
            << edm << Fraction(1, 10) << qint64(0) << "10";
        QTest::addRow("%s, 12.5 %%", writer) << edm << Fraction(1, 8) << qint64(1000000) << "12.5";
        QTest::addRow("%s, none", writer) << edm << Fraction(0, 1) << qint64(1000000) << "0";
    }
}

// Each subtotal names the rate and the amount its tax was computed on: the
// labour fee at the user's ratio, the gold amount at the exempt 0.
void TestUblDocument::taxSubtotals() {
    QFETCH(bool, edm);
    QFETCH(Fraction, ratio);
    QFETCH(qint64, productPrice);
    QFETCH(QString, percent);

    Invoice invoice = sampleInvoice();
    invoice.taxRatio = ratio;
    invoice.line.productPrice = productPrice;
    XmlElement root;
    readWrittenInvoice(invoice, edm, root);
    QVERIFY(!root.isNull());

    // Reads the taxable amount, tax amount and percent, in that order, from a total's first
    // subtotal.
    const QString fields[] = {"cbc:TaxableAmount", "cbc:TaxAmount", "cbc:Percent"};
    const auto subtotal = [&fields](const XmlElement &total) {
        const XmlElement sub = total.child("cac:TaxSubtotal");
        QStringList values;
        for (const QString &field : fields)
            values << sub.child(field).text();
        return values;
    };
    // The labour subtotal expects 1000.00 and 200.00 for every ratio, and only its percent follows
    // taxRatio. The gold subtotal is the gold amount, or 0.00 when productPrice is 0, at tax 0 and
    // percent 0.
    const QStringList labor{"1000.00", "200.00", percent};
    const QStringList gold{productPrice > 0 ? "10000.00" : "0.00", "0", "0"};
    QCOMPARE(subtotal(root.child("cac:TaxTotal", 0)), gold);
    QCOMPARE(subtotal(root.child("cac:TaxTotal", 1)), labor);
    // Without gold there is a single line, the labour one, so its index is lines - 1.
    const int lines = productPrice > 0 ? 2 : 1;
    QCOMPARE(subtotal(root.child("cac:InvoiceLine", lines - 1).child("cac:TaxTotal")), labor);
    if (productPrice > 0)
        QCOMPARE(subtotal(root.child("cac:InvoiceLine", 0).child("cac:TaxTotal")), gold);
    // The schema order of a subtotal: the amounts and percent come before the tax category.
    QCOMPARE(root.child("cac:TaxTotal", 1).at("cac:TaxSubtotal").childNames(),
             QStringList({"cbc:TaxableAmount", "cbc:TaxAmount", "cbc:Percent", "cac:TaxCategory"}));
}

void TestUblDocument::uyumsoftGolden() {
    const QByteArray fragment = uyumsoftFragment(sampleInvoice());
    const QByteArray expected = golden(QStringLiteral("uyumsoft_invoice.xml"));
    QVERIFY2(!expected.isEmpty(), "golden Uyumsoft fragment missing");
    // Both sides are trimmed because the auto-formatted fragment and the file may differ in
    // surrounding whitespace.
    QCOMPARE(QString::fromUtf8(normalised(fragment)).trimmed(),
             QString::fromUtf8(expected).trimmed());
}

// Parses the raw fragment so that the invoices and InvoiceInfo wrappers can be checked too.
void TestUblDocument::uyumsoftFrame() {
    const Invoice invoice = sampleInvoice();
    const XmlDocument parsed = XmlDocument::parseXml(uyumsoftFragment(invoice));
    QVERIFY2(parsed.isValid(), qPrintable(parsed.error));

    const XmlElement info = parsed.root().child("InvoiceInfo");
    // The wrapper elements declare no namespaces, and the Invoice element has no default namespace
    // and no schemaLocation, only prefixed declarations in this order.
    QCOMPARE(parsed.root().childNames(), QStringList{"InvoiceInfo"});
    QCOMPARE(info.childNames(), QStringList{"Invoice"});
    QCOMPARE(info.namespaceDeclarations(), QStringList());
    const XmlElement root = info.child("Invoice");
    QCOMPARE(root.namespaceDeclarations(),
             QStringList({"ds=" + ds, "ext=" + ext, "xsi=" + xsi, "xades=" + xades, "cac=" + cac,
                          "cbc=" + cbc}));
    QCOMPARE(root.attribute("schemaLocation"), QString());
    QCOMPARE(root.namespaceUri(), QString());

    const XmlElement supplier = root.at("cac:AccountingSupplierParty/cac:Party");
    QCOMPARE(supplier.childNames(),
             QStringList({"cac:PartyIdentification", "cac:PartyIdentification",
                          "cac:PartyIdentification", "cac:PartyIdentification", "cac:PartyName",
                          "cac:PostalAddress", "cac:PartyTaxScheme", "cac:Person"}));
    // The four identifications come in this scheme order, and the third is written empty.
    const QStringList schemes{"VKN", "MERSISNO", "HIZMETNO", "TICARETSICILNO"};
    const QStringList ids{invoice.supplier.taxNo, invoice.supplier.mersisNo, QString(),
                          invoice.supplier.sicilNo};
    for (int i = 0; i < 4; ++i) {
        const XmlElement id = supplier.child("cac:PartyIdentification", i).child("cbc:ID");
        QCOMPARE(id.attribute("schemeID"), schemes.at(i));
        QCOMPARE(id.text(), ids.at(i));
    }
    QCOMPARE(supplier.at("cac:Person/cbc:FirstName").text(), invoice.supplier.firstName);
    QCOMPARE(supplier.at("cac:Person/cbc:FamilyName").text(), invoice.supplier.lastName);
}

void TestUblDocument::markupAndTurkishLetters_data() {
    QTest::addColumn<bool>("edm");
    QTest::newRow("EDM") << true;
    QTest::newRow("Uyumsoft") << false;
}

void TestUblDocument::markupAndTurkishLetters() {
    QFETCH(bool, edm);

    Invoice invoice = sampleInvoice();
    invoice.customer.ident = 1234567890; // named as a party by both writers
    // The texts mix markup, ampersands, quotes, a CDATA end marker and Turkish letters; each must
    // come back as the same text, with no element made from it.
    invoice.customer.name = QStringLiteral("ŞÜKRÜ & OĞUZ <b>GÜL</b>");
    invoice.customer.address = QStringLiteral("Işık Sk. \"A\" & 'B' <C>");
    invoice.customer.taxOffice = QStringLiteral("Çankaya]]>");
    invoice.supplier.company = QStringLiteral("Kuyumcu <Altın> & Ğ");
    invoice.carat.productName = QStringLiteral("Çeyrek & Yarım <Altın>");
    invoice.carat.laborName = QStringLiteral("İşçilik </cbc:Name>");
    invoice.note = QStringLiteral("Not: <script>alert('x')</script> & ü");

    XmlElement root;
    readWrittenInvoice(invoice, edm, root);
    QVERIFY(!root.isNull());
    // The tags inside the texts must not become elements anywhere in the tree.
    QVERIFY(!root.descendantNames().contains("b"));
    QVERIFY(!root.descendantNames().contains("script"));

    const XmlElement buyer = root.at("cac:AccountingCustomerParty/cac:Party");
    // The comparison is made on text read back through the parser, so escaping is checked by what
    // the reader gets rather than by the raw bytes.
    QCOMPARE(buyer.at("cac:PartyName/cbc:Name").text(), invoice.customer.name);
    QCOMPARE(
        buyer.at("cac:PostalAddress").child(edm ? "cbc:BuildingName" : "cbc:StreetName").text(),
        invoice.customer.address);
    QCOMPARE(buyer.at("cac:PartyTaxScheme/cac:TaxScheme/cbc:Name").text(),
             invoice.customer.taxOffice);
    QCOMPARE(root.at("cac:AccountingSupplierParty/cac:Party/cac:PartyName/cbc:Name").text(),
             invoice.supplier.company);
    QCOMPARE(root.child("cac:InvoiceLine", 0).at("cac:Item/cbc:Name").text(),
             invoice.carat.productName);
    QCOMPARE(root.child("cac:InvoiceLine", 1).at("cac:Item/cbc:Name").text(),
             invoice.carat.laborName);
    QCOMPARE(root.child("cbc:Note", 1).text(), invoice.note);
}

void TestUblDocument::charactersXmlCannotCarry_data() {
    // Runs the same two variants as the markup test.
    markupAndTurkishLetters_data();
}

// A JSON row may carry any code unit; the document must stay well-formed.
void TestUblDocument::charactersXmlCannotCarry() {
    QFETCH(bool, edm);

    Invoice invoice = sampleInvoice();
    invoice.customer.ident = 1234567890;
    // The name mixes a control character, a lone high surrogate and the noncharacter U+FFFE with a
    // no-break space and a character written as a surrogate pair; the note holds a vertical tab
    // and a lone low surrogate.
    invoice.customer.name = QStringLiteral("AB\x01"
                                           "C") +
                            QChar(0xD800) + QStringLiteral("D\u00A0💍") + QChar(0xFFFE);
    invoice.note = QStringLiteral("x\x0by") + QChar(0xDC00);

    XmlElement root;
    readWrittenInvoice(invoice, edm, root);
    QVERIFY(!root.isNull());
    // The characters that XML cannot carry are gone, while the no-break space and the paired
    // character stay.
    QCOMPARE(root.at("cac:AccountingCustomerParty/cac:Party/cac:PartyName/cbc:Name").text(),
             QStringLiteral("ABCD\u00A0💍 ")); // one word: an empty family name
    QCOMPARE(root.child("cbc:Note", 1).text(), QStringLiteral("xy"));
    // The payable amount is still the sample's, so the stray characters left the numbers
    // untouched.
    QCOMPARE(root.child("cac:LegalMonetaryTotal").child("cbc:PayableAmount").text(),
             QStringLiteral("11200.00"));
}

QTEST_APPLESS_MAIN(TestUblDocument)
#include "tst_ubldocument.moc"
