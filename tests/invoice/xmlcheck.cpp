/*
 * Wraps libxml2 for tests so they can parse invoices and previews and inspect them by the element
 * names as written. A parse yields an XmlDocument that owns the libxml tree through a shared_ptr
 * freed by xmlFreeDoc, and every XmlElement taken from it holds that same pointer, so elements
 * stay usable after the document object is gone. ublSchemaErrors parses the UBL 2.1 schema once,
 * then validates each document against it and gathers libxml's messages into one text.
 */
#include "xmlcheck.h"

#include <QFile>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace {

QString fromXml(const xmlChar *text) {
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

// Structured-error callback for libxml; sink is the QStringList handed over as user data, and each
// error becomes "line N: message", trimmed to drop libxml's trailing newline.
void collectError(void *sink, xmlErrorPtr error) {
    static_cast<QStringList *>(sink)->append(QStringLiteral("line %1: %2")
                                                 .arg(error->line)
                                                 .arg(QString::fromUtf8(error->message).trimmed()));
}

// The parsed schema lives for the whole test run: parsing it takes a while.
struct UblSchema {
    // Null when the file is missing or could not be parsed; error then carries the reason.
    xmlSchemaPtr schema = nullptr;
    QString error;

    UblSchema() {
        const QString path = QStringLiteral(ORVANTIS_UBL_DIR "/xsd/maindoc/UBL-Invoice-2.1.xsd");
        if (!QFile::exists(path)) {
            error =
                QStringLiteral("UBL 2.1 schema not found at '%1' (set ORVANTIS_UBL_DIR)").arg(path);
            return;
        }
        QStringList errors;
        // Messages raised while parsing land in errors; the parser context is freed right after,
        // since the parsed schema does not need it.
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(path.toUtf8().constData());
        xmlSchemaSetParserStructuredErrors(parser, collectError, &errors);
        schema = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
        if (!schema)
            error = QStringLiteral("UBL 2.1 schema could not be read: ") + errors.join(u'\n');
    }
};

bool isElement(const xmlNode *node) {
    return node && node->type == XML_ELEMENT_NODE;
}

// Matching works on the written prefix, not the namespace URI: an element ID bound to prefix cbc
// is "cbc:ID", while one in an unprefixed default namespace is just "ID".
QString nodeName(const xmlNode *node) {
    const QString local = fromXml(node->name);
    if (node->ns && node->ns->prefix)
        return fromXml(node->ns->prefix) + u':' + local;
    return local;
}

// Pre-order walk, the element itself first, so the list follows document order.
void collectNames(const xmlNode *node, QStringList &names) {
    names << nodeName(node);
    for (const xmlNode *c = node->children; c; c = c->next)
        if (isElement(c))
            collectNames(c, names);
}

// Only text and CDATA nodes are kept; comments, processing instructions and attributes are
// skipped.
void collectTexts(const xmlNode *node, QStringList &texts) {
    for (const xmlNode *c = node->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            texts << fromXml(c->content);
        else if (isElement(c))
            collectTexts(c, texts);
    }
}

} // namespace

QString ublSchemaErrors(const QByteArray &xml) {
    // Built on the first call only, so later calls reuse the parsed schema; a missing or
    // unreadable schema is returned on every call.
    static const UblSchema ubl;
    if (!ubl.schema)
        return ubl.error;

    // A document that is not well-formed never reaches the validator.
    const XmlDocument document = XmlDocument::parseXml(xml);
    if (!document.isValid())
        return document.error;

    QStringList errors;
    xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(ubl.schema);
    xmlSchemaSetValidStructuredErrors(validator, collectError, &errors);
    // Zero means valid; a nonzero result with no collected message still yields a non-empty answer
    // through the fallback below.
    const int result = xmlSchemaValidateDoc(validator, document.handle());
    xmlSchemaFreeValidCtxt(validator);
    if (result != 0 && errors.isEmpty())
        errors << QStringLiteral("validation failed (code %1)").arg(result);
    return errors.join(u'\n');
}

QString XmlElement::name() const {
    return node ? nodeName(node) : QString();
}

QStringList XmlElement::childNames() const {
    QStringList names;
    if (node)
        for (xmlNode *c = node->children; c; c = c->next)
            if (isElement(c))
                names << nodeName(c);
    return names;
}

// index counts only the children that match; it is decremented on each match, so
// child("cac:InvoiceLine", 1) skips the first match and returns the second.
XmlElement XmlElement::child(const QString &name, int index) const {
    if (node)
        for (xmlNode *c = node->children; c; c = c->next)
            if (isElement(c) && nodeName(c) == name && index-- == 0)
                return XmlElement(c, doc);
    return XmlElement();
}

// Each step takes the first child of that name; once a step misses, the element is null and every
// further step stays null.
XmlElement XmlElement::at(const QString &path) const {
    XmlElement e = *this;
    for (const QString &step : path.split(u'/'))
        e = e.child(step);
    return e;
}

QString XmlElement::attribute(const QString &name) const {
    if (!node)
        return {};
    // xmlGetProp hands back a caller-owned copy, which is why it is freed after conversion.
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name.toUtf8().constData()));
    const QString text = value ? fromXml(value) : QString();
    xmlFree(value);
    return text;
}

QString XmlElement::text() const {
    if (!node)
        return {};
    // xmlNodeGetContent joins the text of all descendants into one caller-owned string.
    xmlChar *content = xmlNodeGetContent(node);
    const QString text = content ? fromXml(content) : QString();
    xmlFree(content);
    return text;
}

QStringList XmlElement::descendantNames() const {
    QStringList names;
    if (node)
        collectNames(node, names);
    return names;
}

QStringList XmlElement::textNodes() const {
    QStringList texts;
    if (node)
        collectTexts(node, texts);
    return texts;
}

QString XmlElement::namespaceUri() const {
    return node && node->ns ? fromXml(node->ns->href) : QString();
}

// nsDef lists only declarations written on this element, not those inherited from ancestors.
QStringList XmlElement::namespaceDeclarations() const {
    QStringList declarations;
    if (node)
        for (xmlNs *ns = node->nsDef; ns; ns = ns->next)
            declarations << (ns->prefix ? fromXml(ns->prefix) : QString()) + u'=' +
                                fromXml(ns->href);
    return declarations;
}

XmlDocument XmlDocument::parseXml(const QByteArray &xml) {
    XmlDocument document;
    // NONET stops libxml from fetching anything over the network; with NOERROR and NOWARNING it
    // prints nothing, so the message is read back through xmlGetLastError.
    xmlDoc *doc = xmlReadMemory(xml.constData(), int(xml.size()), "invoice.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) {
        document.doc.reset(doc, xmlFreeDoc);
    } else {
        const xmlError *last = xmlGetLastError();
        document.error = QStringLiteral("not well-formed XML: ") +
                         (last ? QString::fromUtf8(last->message).trimmed() : QString());
    }
    return document;
}

XmlDocument XmlDocument::parseHtml(const QByteArray &html) {
    XmlDocument document;
    // Same flags for the lenient HTML parser; it reports no detail, so only a fixed message is
    // stored.
    xmlDoc *doc = htmlReadMemory(html.constData(), int(html.size()), "preview.html", "UTF-8",
                                 HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    if (doc)
        document.doc.reset(doc, xmlFreeDoc);
    else
        document.error = QStringLiteral("HTML could not be parsed");
    return document;
}

XmlElement XmlDocument::root() const {
    // An unparsed document gives a null element, on which every accessor returns empty results.
    return XmlElement(doc ? xmlDocGetRootElement(doc.get()) : nullptr, doc);
}
