#include "invoice/amountinwords.h"
#include "invoice/ubldocument.h"
#include "testinvoice.h"
#include "xmlcheck.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamWriter>

namespace {

const QString cac =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
const QString cbc =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
const QString ds = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString ext =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2");
const QString xades = QStringLiteral("http://uri.etsi.org/01903/v1.3.2#");
const QString xsi = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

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

// The Invoice element that the EDM writer (for a registered buyer) or the
// Uyumsoft writer makes of the invoice, into root; root stays null when the
// document does not parse. An EDM document must also satisfy the schema.
void readWrittenInvoice(const Invoice &invoice, bool edm, XmlElement &root) {
    const QByteArray bytes = edm ? edmDocument(invoice, true) : uyumsoftFragment(invoice);
    if (edm)
        QCOMPARE(ublSchemaErrors(bytes), QString());
    const XmlDocument parsed = XmlDocument::parseXml(bytes);
    QVERIFY2(parsed.isValid(), qPrintable(parsed.error));
    root = edm ? parsed.root() : parsed.root().at("InvoiceInfo/Invoice");
}

// UUID and time change with every document; only their form is fixed.
QByteArray normalised(QByteArray document) {
    static const QRegularExpression uuid(QStringLiteral(
        "<cbc:UUID>[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}</cbc:UUID>"));
    static const QRegularExpression time(
        QStringLiteral("<cbc:IssueTime>([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]</cbc:IssueTime>"));
    QString text = QString::fromUtf8(document);
    text.replace(uuid, QStringLiteral("<cbc:UUID>UUID</cbc:UUID>"));
    text.replace(time, QStringLiteral("<cbc:IssueTime>TIME</cbc:IssueTime>"));
    return text.toUtf8();
}

QByteArray golden(const QString &name) {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/invoice/golden/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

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

QStringList uyumsoftRootChildren(int lines) {
    QStringList names{"cbc:ProfileID",
                      "cbc:CopyIndicator",
                      "cbc:IssueDate",
                      "cbc:IssueTime",
                      "cbc:InvoiceTypeCode",
                      "cbc:Note",
                      "cbc:Note",
                      "cbc:DocumentCurrencyCode",
                      "cbc:LineCountNumeric",
                      "cbc:UBLVersionID",
                      "cbc:CustomizationID",
                      "cac:AccountingSupplierParty",
                      "cac:AccountingCustomerParty",
                      "cac:TaxTotal",
                      "cac:TaxTotal"};
    for (int i = 0; i < lines; ++i)
        names << "cac:InvoiceLine";
    names << "cac:LegalMonetaryTotal";
    return names;
}

// The ID texts of the invoice lines and the tax total each one carries.
void checkLines(const XmlElement &root, const Invoice &invoice, bool withGold) {
    const int count = withGold ? 2 : 1;
    QCOMPARE(root.child("cbc:LineCountNumeric").text(), QString::number(count));
    QVERIFY(root.child("cac:InvoiceLine", count).isNull());
    const XmlElement labor = root.child("cac:InvoiceLine", count - 1);
    QCOMPARE(labor.child("cbc:ID").text(), QString::number(count));
    QCOMPARE(labor.at("cac:Item/cbc:Name").text(), invoice.carat.laborName);
    QCOMPARE(labor.at("cac:TaxTotal/cac:TaxSubtotal/cbc:Percent").text(), QStringLiteral("20"));
    QVERIFY(labor.at("cac:TaxTotal/cac:TaxSubtotal/cbc:TaxableAmount").isNull());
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
    void edmBuyer_data();
    void edmBuyer();
    void taxNumberKeepsItsLeadingZero();
    void edmIsOneBareElement();
    void edmFreshUuid();
    void amountsAndQuantities_data();
    void amountsAndQuantities();
    void uyumsoftGolden();
    void uyumsoftBuyer_data();
    void uyumsoftBuyer();
    void markupAndTurkishLetters_data();
    void markupAndTurkishLetters();
    void charactersXmlCannotCarry_data();
    void charactersXmlCannotCarry();
};

// A document out of the schema's order must be refused, or every other
// check below proves nothing.
void TestUblDocument::schemaCheckIsLive() {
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
    const QByteArray expected = golden(QStringLiteral("edm_invoice.xml")).trimmed();
    QVERIFY2(!expected.isEmpty(), "golden EDM document missing");
    QCOMPARE(QString::fromUtf8(normalised(document)), QString::fromUtf8(expected));
}

// A tax number beginning with 0 is held as nine digits and written as ten.
void TestUblDocument::taxNumberKeepsItsLeadingZero() {
    Invoice invoice = sampleInvoice();
    invoice.customer.ident = 123456789;
    const XmlDocument parsed = XmlDocument::parseXml(edmDocument(invoice, true));
    const XmlElement id =
        parsed.root().at("cac:AccountingCustomerParty/cac:Party/cac:PartyIdentification/cbc:ID");
    QCOMPARE(id.attribute("schemeID"), QStringLiteral("VKN"));
    QCOMPARE(id.text(), QStringLiteral("0123456789"));
}

void TestUblDocument::edmBuyer_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<qint64>("productPrice");
    QTest::addColumn<QString>("note");
    // expectations
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("partyName"); // null: no cac:PartyName
    QTest::addColumn<QString>("firstName"); // null: no cac:Person
    QTest::addColumn<QString>("familyName");

    const QString none;
    QTest::newRow("registered, one word")
        << "AHMET" << qint64(1234567890) << true << qint64(1000000) << "NOT"
        << "TEMELFATURA"
        << "VKN"
        << "AHMET " << none << none;
    QTest::newRow("registered, identity number")
        << "AYŞE KAYA" << qint64(10000000146) << true << qint64(1000000) << "NOT"
        << "TEMELFATURA"
        << "VKN"
        << "AYŞE KAYA" << none << none;
    QTest::newRow("unregistered, three words, ten digits")
        << "MEHMET ALİ ÖZTÜRK" << qint64(1234567890) << false << qint64(1000000) << "NOT"
        << "EARSIVFATURA"
        << "TCKN" << none << "MEHMET ALİ"
        << "ÖZTÜRK";
    QTest::newRow("unregistered, one word")
        << "AHMET" << qint64(10000000146) << false << qint64(1000000) << "NOT"
        << "EARSIVFATURA"
        << "TCKN" << none << "AHMET"
        << "";
    QTest::newRow("unregistered, double space")
        << "AHMET  YILMAZ" << qint64(10000000146) << false << qint64(1000000) << "NOT"
        << "EARSIVFATURA"
        << "TCKN" << none << "AHMET "
        << "YILMAZ";
    QTest::newRow("ident 0, labour only, no note") << "" << qint64(0) << false << qint64(0) << ""
                                                   << "EARSIVFATURA"
                                                   << "TCKN" << none << ""
                                                   << "";
    QTest::newRow("registered, labour only")
        << "AHMET YILMAZ" << qint64(1234567890) << true << qint64(0) << "NOT"
        << "TEMELFATURA"
        << "VKN"
        << "AHMET YILMAZ" << none << none;
}

void TestUblDocument::edmBuyer() {
    QFETCH(QString, name);
    QFETCH(qint64, ident);
    QFETCH(bool, registered);
    QFETCH(qint64, productPrice);
    QFETCH(QString, note);
    QFETCH(QString, profile);
    QFETCH(QString, scheme);
    QFETCH(QString, partyName);
    QFETCH(QString, firstName);
    QFETCH(QString, familyName);

    Invoice invoice = sampleInvoice();
    invoice.customer.name = name;
    invoice.customer.ident = ident;
    invoice.note = note;
    invoice.line.productPrice = productPrice;
    const QByteArray document = edmDocument(invoice, registered);
    QCOMPARE(ublSchemaErrors(document), QString());

    const XmlDocument parsed = XmlDocument::parseXml(document);
    const XmlElement root = parsed.root();
    const bool withGold = productPrice > 0;
    const int notes = note.isEmpty() ? 1 : 2;
    QCOMPARE(root.childNames(), edmRootChildren(notes, withGold ? 2 : 1));
    QCOMPARE(root.child("cbc:ProfileID").text(), profile);
    QCOMPARE(root.child("cbc:Note").text(), amountInWords(invoice.payableText()));
    if (!note.isEmpty())
        QCOMPARE(root.child("cbc:Note", 1).text(), note);
    checkLines(root, invoice, withGold);

    const XmlElement party = root.at("cac:AccountingCustomerParty/cac:Party");
    QStringList children{"cac:PartyIdentification"};
    if (!partyName.isNull())
        children << "cac:PartyName";
    children << "cac:PostalAddress"
             << "cac:PartyTaxScheme";
    if (!firstName.isNull())
        children << "cac:Person";
    QCOMPARE(party.childNames(), children);

    const XmlElement id = party.at("cac:PartyIdentification/cbc:ID");
    QCOMPARE(id.attribute("schemeID"), scheme);
    QCOMPARE(id.text(), QString::number(ident));
    if (!partyName.isNull())
        QCOMPARE(party.at("cac:PartyName/cbc:Name").text(), partyName);
    if (!firstName.isNull()) {
        QCOMPARE(party.at("cac:Person").childNames(),
                 QStringList({"cbc:FirstName", "cbc:FamilyName"}));
        QCOMPARE(party.at("cac:Person/cbc:FirstName").text(), firstName);
        QCOMPARE(party.at("cac:Person/cbc:FamilyName").text(), familyName);
    }
    QCOMPARE(party.at("cac:PostalAddress").childNames(),
             QStringList(
                 {"cbc:BuildingName", "cbc:CitySubdivisionName", "cbc:CityName", "cac:Country"}));
    QCOMPARE(party.at("cac:PostalAddress/cbc:BuildingName").text(), invoice.customer.address);
}

void TestUblDocument::edmIsOneBareElement() {
    const QByteArray document = edmDocument(sampleInvoice(), true);
    QVERIFY(document.startsWith("<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:"
                                "Invoice-2\" xmlns:cac="));
    QVERIFY(!document.contains('\n'));
    QVERIFY(document.endsWith("</Invoice>"));

    const XmlElement root = XmlDocument::parseXml(document).root();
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

    QTest::newRow("grams") << qint64(123456) << qint64(3909) << 1 << qint64(250) << "1234.56"
                           << "39.09"
                           << "GRM"
                           << "2.50";
    QTest::newRow("pieces") << qint64(5) << qint64(0) << 0 << qint64(300) << "0.05"
                            << "0.00"
                            << "NIU"
                            << "3";
    QTest::newRow("part of a piece") << qint64(0) << qint64(1) << 0 << qint64(250) << "0.00"
                                     << "0.01"
                                     << "NIU"
                                     << "2";
    QTest::newRow("negative") << qint64(-50) << qint64(-120000) << 1 << qint64(-75) << "-0.50"
                              << "-1200.00"
                              << "GRM"
                              << "-0.75";
    QTest::newRow("large") << qint64(123456789012345) << qint64(0) << 1 << qint64(100)
                           << "1234567890123.45"
                           << "0.00"
                           << "GRM"
                           << "1.00";
}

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
    for (const char *name : {"cbc:PayableAmount", "cbc:TaxInclusiveAmount"}) {
        QCOMPARE(total.child(name).text(), payable);
        QCOMPARE(total.child(name).attribute("currencyID"), QStringLiteral("TRY"));
    }
    QCOMPARE(root.at("cac:TaxTotal").child("cbc:TaxAmount").text(), QStringLiteral("0"));
    QCOMPARE(root.child("cac:TaxTotal", 1).child("cbc:TaxAmount").text(), taxText);
    for (int i = 0; i < 2; ++i) {
        const XmlElement q = root.child("cac:InvoiceLine", i).child("cbc:InvoicedQuantity");
        QCOMPARE(q.attribute("unitCode"), unit);
        QCOMPARE(q.text(), quantityText);
    }
}

void TestUblDocument::uyumsoftGolden() {
    const QByteArray fragment = uyumsoftFragment(sampleInvoice());
    const QByteArray expected = golden(QStringLiteral("uyumsoft_invoice.xml"));
    QVERIFY2(!expected.isEmpty(), "golden Uyumsoft fragment missing");
    QCOMPARE(QString::fromUtf8(normalised(fragment)).trimmed(),
             QString::fromUtf8(expected).trimmed());
}

void TestUblDocument::uyumsoftBuyer_data() {
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<qint64>("productPrice");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("asPartyName");

    QTest::newRow("tax number") << qint64(1234567890) << qint64(1000000) << "VKN" << true;
    QTest::newRow("identity number") << qint64(10000000146) << qint64(1000000) << "TCKN" << false;
    QTest::newRow("ident 0, labour only") << qint64(0) << qint64(0) << "VKN" << true;
}

void TestUblDocument::uyumsoftBuyer() {
    QFETCH(qint64, ident);
    QFETCH(qint64, productPrice);
    QFETCH(QString, scheme);
    QFETCH(bool, asPartyName);

    Invoice invoice = sampleInvoice();
    invoice.customer.ident = ident;
    invoice.line.productPrice = productPrice;
    const XmlDocument parsed = XmlDocument::parseXml(uyumsoftFragment(invoice));
    QVERIFY2(parsed.isValid(), qPrintable(parsed.error));

    const XmlElement info = parsed.root().child("InvoiceInfo");
    QCOMPARE(parsed.root().childNames(), QStringList{"InvoiceInfo"});
    QCOMPARE(info.childNames(), QStringList{"Invoice"});
    QCOMPARE(info.namespaceDeclarations(), QStringList());
    const XmlElement root = info.child("Invoice");
    QCOMPARE(root.namespaceDeclarations(),
             QStringList({"ds=" + ds, "ext=" + ext, "xsi=" + xsi, "xades=" + xades, "cac=" + cac,
                          "cbc=" + cbc}));
    QCOMPARE(root.attribute("schemaLocation"), QString());
    QCOMPARE(root.namespaceUri(), QString());

    const bool withGold = productPrice > 0;
    QCOMPARE(root.childNames(), uyumsoftRootChildren(withGold ? 2 : 1));
    QCOMPARE(root.child("cbc:ProfileID").text(), QStringLiteral("TEMELFATURA"));
    checkLines(root, invoice, withGold);

    const XmlElement supplier = root.at("cac:AccountingSupplierParty/cac:Party");
    QCOMPARE(supplier.childNames(),
             QStringList({"cac:PartyIdentification", "cac:PartyIdentification",
                          "cac:PartyIdentification", "cac:PartyIdentification", "cac:PartyName",
                          "cac:PostalAddress", "cac:PartyTaxScheme", "cac:Person"}));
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

    const XmlElement buyer = root.at("cac:AccountingCustomerParty/cac:Party");
    QCOMPARE(buyer.childNames(),
             QStringList({"cac:PartyIdentification", asPartyName ? "cac:PartyName" : "cac:Person",
                          "cac:PostalAddress", "cac:PartyTaxScheme", "cac:Contact"}));
    QCOMPARE(buyer.at("cac:PartyIdentification/cbc:ID").attribute("schemeID"), scheme);
    QCOMPARE(buyer.at("cac:PartyIdentification/cbc:ID").text(), QString::number(ident));
    if (asPartyName) {
        QCOMPARE(buyer.at("cac:PartyName/cbc:Name").text(), invoice.customer.name);
    } else {
        QCOMPARE(buyer.at("cac:Person/cbc:FirstName").text(), QStringLiteral("MEHMET ALİ"));
        QCOMPARE(buyer.at("cac:Person/cbc:FamilyName").text(), QStringLiteral("ÖZTÜRK"));
    }
    QCOMPARE(
        buyer.at("cac:PostalAddress").childNames(),
        QStringList({"cbc:StreetName", "cbc:CitySubdivisionName", "cbc:CityName", "cac:Country"}));
    QCOMPARE(buyer.at("cac:PostalAddress/cbc:StreetName").text(), invoice.customer.address);
    QCOMPARE(buyer.at("cac:Contact/cbc:Telephone").text(), invoice.customer.phone);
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
    QVERIFY(!root.descendantNames().contains("b"));
    QVERIFY(!root.descendantNames().contains("script"));

    const XmlElement buyer = root.at("cac:AccountingCustomerParty/cac:Party");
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
    markupAndTurkishLetters_data();
}

// A JSON row may carry any code unit; the document must stay well-formed.
void TestUblDocument::charactersXmlCannotCarry() {
    QFETCH(bool, edm);

    Invoice invoice = sampleInvoice();
    invoice.customer.ident = 1234567890;
    invoice.customer.name = QStringLiteral("AB\x01"
                                           "C") +
                            QChar(0xD800) + QStringLiteral("D\u00A0💍") + QChar(0xFFFE);
    invoice.note = QStringLiteral("x\x0by") + QChar(0xDC00);

    XmlElement root;
    readWrittenInvoice(invoice, edm, root);
    QVERIFY(!root.isNull());
    QCOMPARE(root.at("cac:AccountingCustomerParty/cac:Party/cac:PartyName/cbc:Name").text(),
             QStringLiteral("ABCD\u00A0💍 ")); // one word: an empty family name
    QCOMPARE(root.child("cbc:Note", 1).text(), QStringLiteral("xy"));
    QCOMPARE(root.child("cac:LegalMonetaryTotal").child("cbc:PayableAmount").text(),
             QStringLiteral("11200.00"));
}

QTEST_APPLESS_MAIN(TestUblDocument)
#include "tst_ubldocument.moc"
