/*
 * Writes an invoice as a UBL-TR 2.1 Invoice element into a QXmlStreamWriter, in one of two layouts
 * chosen by Dialect. writeEdmInvoice writes it with the UBL default namespace and a schema
 * location, and writeUyumsoftInvoice wraps it in InvoiceInfo without a default namespace. Both
 * call writeBody, which writes the header, supplier, customer, both tax totals, the monetary total
 * and the lines. The dialects differ in where the version elements and the monetary total fall and
 * in which optional parts appear. Every element text goes through xmlText, and all amounts are in
 * TRY. A document has a labour line always, and a gold line before it only when the product price
 * is positive.
 */
#include "invoice/ubldocument.h"

#include "config/clock.h"
#include "invoice/amountinwords.h"
#include "invoice/invoice.h"

#include <QTime>
#include <QUuid>
#include <QXmlStreamWriter>

namespace {

// Namespace URIs bound to the cac, cbc, ds, ext, xades and xsi prefixes; the element names below
// use these prefixes literally.
const QString invoiceNs = QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:Invoice-2");
const QString cacNs =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
const QString cbcNs =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
const QString dsNs = QStringLiteral("http://www.w3.org/2000/09/xmldsig#");
const QString extNs =
    QStringLiteral("urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2");
const QString xadesNs = QStringLiteral("http://uri.etsi.org/01903/v1.3.2#");
const QString xsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

// Selects element order and optional parts in writeHeader, writeSupplier, writeCustomer and
// writeBody.
enum class Dialect { Edm, Uyumsoft };

// Drops what XML 1.0 cannot carry (control characters, unpaired surrogates,
// U+FFFE/U+FFFF): the stream writer would otherwise leave the element, or
// after a lone surrogate the rest of the document, malformed.
QString xmlText(const QString &text) {
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows.
        const bool allowed = (u >= 0x20 || u == 0x9 || u == 0xA || u == 0xD) && !c.isSurrogate() &&
                             u != 0xFFFE && u != 0xFFFF;
        if (allowed)
            clean += c;
    }
    return clean;
}

// Given names are everything before the last space, the family name the rest.
struct PersonName {
    QString given;
    QString family;

    explicit PersonName(const QString &name) {
        // Example: "Ann Mary Lee" gives the given names "Ann Mary" and the family name "Lee"; a
        // name without a space is all given names.
        const qsizetype space = name.lastIndexOf(u' ');
        if (space < 0) {
            given = name;
        } else {
            given = name.left(space);
            family = name.mid(space + 1);
        }
    }
    QString full() const { return given + u' ' + family; }
};

QString lineCount(const Invoice &invoice) {
    // Also the labour line's ID, so it must keep the same condition as writeLines: 2 when a gold
    // line comes first, else 1.
    return invoice.line.productPrice > 0 ? QStringLiteral("2") : QStringLiteral("1");
}

void writeIdentification(QXmlStreamWriter &w, const QString &scheme, const QString &id) {
    // Written even for an empty id, giving an empty cbc:ID that holds only its scheme.
    w.writeStartElement(QStringLiteral("cac:PartyIdentification"));
    w.writeStartElement(QStringLiteral("cbc:ID"));
    w.writeAttribute(QStringLiteral("schemeID"), scheme);
    w.writeCharacters(xmlText(id));
    w.writeEndElement();
    w.writeEndElement();
}

void writePartyName(QXmlStreamWriter &w, const QString &name) {
    w.writeStartElement(QStringLiteral("cac:PartyName"));
    writeCbc(w, QStringLiteral("Name"), name);
    w.writeEndElement();
}

void writePerson(QXmlStreamWriter &w, const QString &first, const QString &family) {
    w.writeStartElement(QStringLiteral("cac:Person"));
    writeCbc(w, QStringLiteral("FirstName"), first);
    writeCbc(w, QStringLiteral("FamilyName"), family);
    w.writeEndElement();
}

void writeAddress(QXmlStreamWriter &w, const QString &streetLeaf, const QString &street,
                  const QString &district, const QString &city, const QString &country) {
    w.writeStartElement(QStringLiteral("cac:PostalAddress"));
    // streetLeaf names the street element: StreetName for the supplier and the Uyumsoft buyer,
    // BuildingName for the Edm buyer.
    writeCbc(w, streetLeaf, street);
    writeCbc(w, QStringLiteral("CitySubdivisionName"), district);
    writeCbc(w, QStringLiteral("CityName"), city);
    w.writeStartElement(QStringLiteral("cac:Country"));
    writeCbc(w, QStringLiteral("Name"), country);
    w.writeEndElement();
    w.writeEndElement();
}

void writePartyTaxScheme(QXmlStreamWriter &w, const QString &taxOffice) {
    w.writeStartElement(QStringLiteral("cac:PartyTaxScheme"));
    w.writeStartElement(QStringLiteral("cac:TaxScheme"));
    writeCbc(w, QStringLiteral("Name"), taxOffice);
    w.writeEndElement();
    w.writeEndElement();
}

void writeKdvScheme(QXmlStreamWriter &w) {
    w.writeStartElement(QStringLiteral("cac:TaxScheme"));
    writeCbc(w, QStringLiteral("Name"), QStringLiteral("KDV"));
    writeCbc(w, QStringLiteral("TaxTypeCode"), QStringLiteral("0015"));
    w.writeEndElement();
}

void writeHeader(QXmlStreamWriter &w, const Invoice &invoice, Dialect dialect, bool registered) {
    // The version pair comes first in the Edm dialect and after LineCountNumeric in the Uyumsoft
    // one, so it is a lambda called at either place.
    const auto version = [&w] {
        writeCbc(w, QStringLiteral("UBLVersionID"), QStringLiteral("2.1"));
        writeCbc(w, QStringLiteral("CustomizationID"), QStringLiteral("TR1.2"));
    };
    if (dialect == Dialect::Edm) {
        version();
        writeCbc(w, QStringLiteral("ProfileID"),
                 registered ? QStringLiteral("TEMELFATURA") : QStringLiteral("EARSIVFATURA"));
        // The integrator assigns the real number on load.
        writeCbc(w, QStringLiteral("ID"), QStringLiteral("ABC2009123456789"));
        writeCbc(w, QStringLiteral("CopyIndicator"), QStringLiteral("false"));
        // With no ETTN on the invoice, each write draws a fresh random UUID, so two writes of the
        // same invoice differ.
        writeCbc(w, QStringLiteral("UUID"),
                 invoice.ettn.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                        : invoice.ettn);
    } else {
        // The Uyumsoft dialect always declares the basic profile and writes no ID.
        writeCbc(w, QStringLiteral("ProfileID"), QStringLiteral("TEMELFATURA"));
        writeCbc(w, QStringLiteral("CopyIndicator"), QStringLiteral("false"));
        // Uyumsoft gives an ETTN itself unless the document brings one.
        if (!invoice.ettn.isEmpty())
            writeCbc(w, QStringLiteral("UUID"), invoice.ettn);
    }
    writeCbc(w, QStringLiteral("IssueDate"), invoice.issueDate);
    // The current time of day from Clock, as HH:mm:ss, when the invoice has no issue time.
    writeCbc(w, QStringLiteral("IssueTime"),
             invoice.issueTime.isEmpty() ? issueTimeText() : invoice.issueTime);
    writeCbc(w, QStringLiteral("InvoiceTypeCode"), QStringLiteral("OZELMATRAH"));
    // The first Note always holds the payable amount in words; the invoice's own note, when it has
    // one, follows as a second Note.
    writeCbc(w, QStringLiteral("Note"), amountInWords(invoice.payableText()));
    if (!invoice.note.isEmpty())
        writeCbc(w, QStringLiteral("Note"), invoice.note);
    writeCbc(w, QStringLiteral("DocumentCurrencyCode"), QStringLiteral("TRY"));
    writeCbc(w, QStringLiteral("LineCountNumeric"), lineCount(invoice));
    if (dialect == Dialect::Uyumsoft)
        version();
}

void writeSupplier(QXmlStreamWriter &w, const CompanyInfo &supplier, Dialect dialect) {
    w.writeStartElement(QStringLiteral("cac:AccountingSupplierParty"));
    w.writeStartElement(QStringLiteral("cac:Party"));
    // The supplier's identifications come in a fixed order. The Edm dialect adds an empty
    // TICARETSICILNO, and the Uyumsoft one an empty HIZMETNO and then sicilNo under
    // TICARETSICILNO.
    writeIdentification(w, QStringLiteral("VKN"), supplier.taxNo);
    writeIdentification(w, QStringLiteral("MERSISNO"), supplier.mersisNo);
    if (dialect == Dialect::Edm) {
        writeIdentification(w, QStringLiteral("TICARETSICILNO"), QString());
    } else {
        writeIdentification(w, QStringLiteral("HIZMETNO"), QString());
        writeIdentification(w, QStringLiteral("TICARETSICILNO"), supplier.sicilNo);
    }
    writePartyName(w, supplier.company);
    writeAddress(w, QStringLiteral("StreetName"), supplier.address, supplier.district,
                 supplier.cityName, QStringLiteral("Türkiye"));
    writePartyTaxScheme(w, supplier.taxOffice);
    // Only the Uyumsoft dialect names the supplier's person.
    if (dialect == Dialect::Uyumsoft)
        writePerson(w, supplier.firstName, supplier.lastName);
    w.writeEndElement();
    w.writeEndElement();
}

// The kind of number names the buyer: a VKN is a company with a party name,
// a TCKN a person. Registration for e-invoices has no say in it.
void writeCustomer(QXmlStreamWriter &w, const Invoice &invoice, Dialect dialect) {
    const Customer &customer = invoice.customer;
    const PersonName name(customer.name);
    // One test picks both the schemeID (VKN or TCKN) and whether a party name or a person is
    // written.
    const bool asCompany = invoice.buyerIsCompany();

    w.writeStartElement(QStringLiteral("cac:AccountingCustomerParty"));
    w.writeStartElement(QStringLiteral("cac:Party"));
    writeIdentification(w, asCompany ? QStringLiteral("VKN") : QStringLiteral("TCKN"),
                        identText(invoice.buyerIdent()));
    // In the Uyumsoft dialect the name or person precedes the address and a telephone Contact ends
    // the party. In the Edm one the party name precedes the address and the person follows the tax
    // scheme.
    if (dialect == Dialect::Uyumsoft) {
        if (asCompany)
            writePartyName(w, name.full());
        else
            writePerson(w, name.given, name.family);
        writeAddress(w, QStringLiteral("StreetName"), customer.address, customer.district,
                     customer.city, customer.country);
        writePartyTaxScheme(w, customer.taxOffice);
        w.writeStartElement(QStringLiteral("cac:Contact"));
        writeCbc(w, QStringLiteral("Telephone"), customer.phone);
        w.writeEndElement();
    } else {
        if (asCompany)
            writePartyName(w, name.full());
        writeAddress(w, QStringLiteral("BuildingName"), customer.address, customer.district,
                     customer.city, customer.country);
        writePartyTaxScheme(w, customer.taxOffice);
        if (!asCompany)
            writePerson(w, name.given, name.family);
    }
    w.writeEndElement();
    w.writeEndElement();
}

// The gold part: exempt under code 805, taxed at 0 on the gold amount.
void writeExemptTaxTotal(QXmlStreamWriter &w, const Invoice &invoice) {
    const QString zero = QStringLiteral("0");
    w.writeStartElement(QStringLiteral("cac:TaxTotal"));
    // The total's TaxAmount is 0, the same as its only subtotal's.
    writeAmount(w, QStringLiteral("TaxAmount"), zero);
    w.writeStartElement(QStringLiteral("cac:TaxSubtotal"));
    writeAmount(w, QStringLiteral("TaxableAmount"), invoice.goldAmountText());
    writeAmount(w, QStringLiteral("TaxAmount"), zero);
    writeCbc(w, QStringLiteral("Percent"), zero);
    w.writeStartElement(QStringLiteral("cac:TaxCategory"));
    // The exemption code and reason go inside TaxCategory, before its TaxScheme.
    writeCbc(w, QStringLiteral("TaxExemptionReasonCode"), QStringLiteral("805"));
    writeCbc(w, QStringLiteral("TaxExemptionReason"),
             QStringLiteral("805 Altından mamül veya altın ihtiva eden ziynet eşyaları ile "
                            "sikke altınların teslim ve ithali"));
    writeKdvScheme(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

// The labour part: KDV at the user's ratio on the labour fee.
void writeLaborTaxTotal(QXmlStreamWriter &w, const Invoice &invoice) {
    w.writeStartElement(QStringLiteral("cac:TaxTotal"));
    // The total and the subtotal carry the same tax text, since the labour part is the only taxed
    // part.
    writeAmount(w, QStringLiteral("TaxAmount"), invoice.taxText());
    w.writeStartElement(QStringLiteral("cac:TaxSubtotal"));
    writeAmount(w, QStringLiteral("TaxableAmount"), invoice.laborAmountText());
    writeAmount(w, QStringLiteral("TaxAmount"), invoice.taxText());
    writeCbc(w, QStringLiteral("Percent"), invoice.taxPercentText());
    w.writeStartElement(QStringLiteral("cac:TaxCategory"));
    writeKdvScheme(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

void writeMonetaryTotal(QXmlStreamWriter &w, const Invoice &invoice) {
    w.writeStartElement(QStringLiteral("cac:LegalMonetaryTotal"));
    writeAmount(w, QStringLiteral("LineExtensionAmount"), invoice.netTotalText());
    writeAmount(w, QStringLiteral("TaxExclusiveAmount"), invoice.goldAmountText());
    writeAmount(w, QStringLiteral("TaxInclusiveAmount"), invoice.payableText());
    // No discounts are written: the allowance total is always 0.
    writeAmount(w, QStringLiteral("AllowanceTotalAmount"), QStringLiteral("0"));
    writeAmount(w, QStringLiteral("PayableAmount"), invoice.payableText());
    w.writeEndElement();
}

enum class LineKind { Gold, Labor };

void writeLine(QXmlStreamWriter &w, const Invoice &invoice, LineKind kind) {
    const bool gold = kind == LineKind::Gold;
    w.writeStartElement(QStringLiteral("cac:InvoiceLine"));
    // The labour line is numbered last: 1 alone, 2 after the gold line.
    writeCbc(w, QStringLiteral("ID"), gold ? QStringLiteral("1") : lineCount(invoice));
    // Both lines carry the same quantity and unit code.
    writeQuantity(w, QStringLiteral("InvoicedQuantity"), invoice.unitCode(),
                  invoice.quantityText());
    writeAmount(w, QStringLiteral("LineExtensionAmount"),
                gold ? invoice.goldAmountText() : invoice.laborAmountText());
    if (gold)
        writeExemptTaxTotal(w, invoice);
    else
        writeLaborTaxTotal(w, invoice);
    w.writeStartElement(QStringLiteral("cac:Item"));
    // Item names come from the carat record: productName for gold, laborName for labour.
    writeCbc(w, QStringLiteral("Name"), gold ? invoice.carat.productName : invoice.carat.laborName);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("cac:Price"));
    writeAmount(w, QStringLiteral("PriceAmount"),
                gold ? invoice.goldPriceText() : invoice.laborPriceText());
    w.writeEndElement();
    w.writeEndElement();
}

void writeLines(QXmlStreamWriter &w, const Invoice &invoice) {
    // The gold line is written only for a positive product price, and the labour line in every
    // case.
    if (invoice.line.productPrice > 0)
        writeLine(w, invoice, LineKind::Gold);
    writeLine(w, invoice, LineKind::Labor);
}

void writeBody(QXmlStreamWriter &w, const Invoice &invoice, Dialect dialect, bool registered) {
    writeHeader(w, invoice, dialect, registered);
    writeSupplier(w, invoice.supplier, dialect);
    writeCustomer(w, invoice, dialect);
    // Both document-level tax totals are written whether or not the gold line is.
    writeExemptTaxTotal(w, invoice);
    writeLaborTaxTotal(w, invoice);
    // The monetary total goes before the lines in the Edm dialect and after them in the Uyumsoft
    // one.
    if (dialect == Dialect::Edm)
        writeMonetaryTotal(w, invoice);
    writeLines(w, invoice);
    if (dialect == Dialect::Uyumsoft)
        writeMonetaryTotal(w, invoice);
}

} // namespace

void writeCbc(QXmlStreamWriter &writer, const QString &name, const QString &text) {
    // The element is written even when the filtered text is empty.
    writer.writeTextElement(QStringLiteral("cbc:") + name, xmlText(text));
}

void writeAmount(QXmlStreamWriter &writer, const QString &name, const QString &amount) {
    writer.writeStartElement(QStringLiteral("cbc:") + name);
    // The currency is always TRY.
    writer.writeAttribute(QStringLiteral("currencyID"), QStringLiteral("TRY"));
    writer.writeCharacters(xmlText(amount));
    writer.writeEndElement();
}

void writeQuantity(QXmlStreamWriter &writer, const QString &name, const QString &unitCode,
                   const QString &quantity) {
    writer.writeStartElement(QStringLiteral("cbc:") + name);
    writer.writeAttribute(QStringLiteral("unitCode"), unitCode);
    writer.writeCharacters(xmlText(quantity));
    writer.writeEndElement();
}

QString issueTimeText() {
    // The time of day from Clock::now, on a 24-hour clock to the second.
    return Clock::now().time().toString(QStringLiteral("HH:mm:ss"));
}

void writeEdmInvoice(QXmlStreamWriter &writer, const Invoice &invoice,
                     const CheckUserResult &check) {
    // Only the Invoice element is written; the document start and anything around it are left to
    // the caller.
    writer.writeStartElement(QStringLiteral("Invoice"));
    // The default namespace puts the unprefixed Invoice in UBL's namespace, and the prefixes
    // declared here cover the whole body.
    writer.writeDefaultNamespace(invoiceNs);
    writer.writeNamespace(cacNs, QStringLiteral("cac"));
    writer.writeNamespace(cbcNs, QStringLiteral("cbc"));
    writer.writeNamespace(dsNs, QStringLiteral("ds"));
    writer.writeNamespace(extNs, QStringLiteral("ext"));
    writer.writeNamespace(xadesNs, QStringLiteral("xades"));
    writer.writeNamespace(xsiNs, QStringLiteral("xsi"));
    writer.writeAttribute(QStringLiteral("xsi:schemaLocation"),
                          invoiceNs + QStringLiteral(" UBL-Invoice-2.1.xsd"));
    // check.registered picks TEMELFATURA over EARSIVFATURA in the header.
    writeBody(writer, invoice, Dialect::Edm, check.registered);
    writer.writeEndElement();
}

void writeUyumsoftInvoice(QXmlStreamWriter &writer, const Invoice &invoice) {
    // Neither InvoiceInfo nor Invoice gets a default namespace here, so both are unqualified
    // unless an enclosing element declares one.
    writer.writeStartElement(QStringLiteral("InvoiceInfo"));
    writer.writeStartElement(QStringLiteral("Invoice"));
    writer.writeNamespace(dsNs, QStringLiteral("ds"));
    writer.writeNamespace(extNs, QStringLiteral("ext"));
    writer.writeNamespace(xsiNs, QStringLiteral("xsi"));
    writer.writeNamespace(xadesNs, QStringLiteral("xades"));
    writer.writeNamespace(cacNs, QStringLiteral("cac"));
    writer.writeNamespace(cbcNs, QStringLiteral("cbc"));
    // registered is passed as false, and the Uyumsoft header does not read it.
    writeBody(writer, invoice, Dialect::Uyumsoft, false);
    // Closes Invoice and then InvoiceInfo.
    writer.writeEndElement();
    writer.writeEndElement();
}
