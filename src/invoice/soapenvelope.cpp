/*
 * Writes the fixed frame of SOAP 1.1 requests, either through a QXmlStreamWriter or as text, and
 * masks the texts of credential elements in an envelope. With a writer the calls go in this order:
 * startSoapEnvelope, any further envelope attributes or children, startSoapBody, the operation's
 * content, then endSoapEnvelope, which closes exactly three elements. soapTextBody is the text
 * form of startSoapBody plus endSoapEnvelope, for an envelope whose opening was written as text.
 */
#include "invoice/soapenvelope.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

void startSoapEnvelope(QXmlStreamWriter &writer) {
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("s:Envelope"));
    writer.writeAttribute(QStringLiteral("xmlns:s"),
                          QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"));
}

void startSoapBody(QXmlStreamWriter &writer, const char *operation) {
    writer.writeStartElement(QStringLiteral("s:Body"));
    writer.writeAttribute(QStringLiteral("xmlns:xsi"),
                          QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    writer.writeAttribute(QStringLiteral("xmlns:xsd"),
                          QStringLiteral("http://www.w3.org/2001/XMLSchema"));
    writer.writeStartElement(QString::fromLatin1(operation));
    writer.writeAttribute(QStringLiteral("xmlns"), QStringLiteral("http://tempuri.org/"));
}

void endSoapEnvelope(QXmlStreamWriter &writer) {
    writer.writeEndElement(); // operation
    writer.writeEndElement(); // s:Body
    writer.writeEndElement(); // s:Envelope
    writer.writeEndDocument();
}

QString soapTextBody(const char *operation, const QString &content) {
    return QStringLiteral(
               "\n\t\t<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
               "\n\t\t<%1 xmlns=\"http://tempuri.org/\">%2</%1></s:Body></s:Envelope>\n\t")
        .arg(QLatin1String(operation), content);
}

QString withoutCredentials(const QString &xml) {
    // Static, so it is compiled once. It matches an opening password or session_id tag (any
    // prefix, any attributes, any case), the text up to the next '<', and the start of the closing
    // tag; groups 1 and 2 keep the tags. Example: <ns:Password a="1">secret</ns:Password> becomes
    // <ns:Password a="1">********</ns:Password>.
    static const QRegularExpression credential(
        QStringLiteral("(<(?:[\\w.-]+:)?(?:password|session_id)\\b[^>]*>)[^<]*(</)"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = xml;
    // Every match is replaced, so each such element is masked, and an empty one gets the stars
    // too.
    masked.replace(credential, QStringLiteral("\\1********\\2"));
    return masked;
}
