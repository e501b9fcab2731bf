#pragma once

// The buyer blocks of UBL-TR invoices, read back from what a client wrote:
// one document, or a load envelope carrying several (Uyumsoft writes them
// inline; EDM's are base64, see SoapStandIn::edmContents).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>

struct DocumentBuyer {
    QString ident;   // the number the document names, its scheme aside
    QString name;    // a company's party name, or a person's given and family names
    QString address; // the street (Uyumsoft) or building (EDM) line

    bool operator==(const DocumentBuyer &) const = default;
};

// Every AccountingCustomerParty of the XML, in document order.
inline QList<DocumentBuyer> documentBuyers(const QByteArray &xml) {
    QList<DocumentBuyer> buyers;
    QXmlStreamReader reader(xml);
    bool inBuyer = false;
    bool inPartyName = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isEndElement()) {
            inBuyer = inBuyer && name != u"AccountingCustomerParty";
            inPartyName = inPartyName && name != u"PartyName";
        }
        if (!reader.isStartElement())
            continue;
        if (name == u"AccountingCustomerParty") {
            inBuyer = true;
            buyers.append(DocumentBuyer());
        }
        if (!inBuyer)
            continue;
        DocumentBuyer &buyer = buyers.last();
        if (name == u"PartyName")
            inPartyName = true;
        else if (name == u"ID" && reader.attributes().hasAttribute(QStringLiteral("schemeID")))
            buyer.ident = reader.readElementText();
        else if (name == u"StreetName" || name == u"BuildingName")
            buyer.address = reader.readElementText();
        else if (name == u"Name" && inPartyName)
            buyer.name = reader.readElementText();
        else if (name == u"FirstName")
            buyer.name = reader.readElementText();
        else if (name == u"FamilyName")
            buyer.name += u' ' + reader.readElementText();
    }
    return buyers;
}
