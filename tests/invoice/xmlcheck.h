#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <libxml/tree.h>

#include <memory>

// The reasons why an Invoice document breaks the OASIS UBL 2.1 schema; empty
// when it is valid. A schema that cannot be found or read is itself a reason,
// so a test can never pass without the check.
QString ublSchemaErrors(const QByteArray &xml);

// A read-only view of one element of a parsed document; it keeps the
// document alive.
class XmlElement {
public:
    XmlElement() = default;
    XmlElement(xmlNode *element, std::shared_ptr<xmlDoc> owner)
        : node(element)
        , doc(std::move(owner)) {}

    bool isNull() const { return node == nullptr; }
    // The name as written: "prefix:local" or "local".
    QString name() const;
    QStringList childNames() const;
    // The index-th child element of that name; a null element when missing.
    XmlElement child(const QString &name, int index = 0) const;
    // Walks child names separated by '/'.
    XmlElement at(const QString &path) const;
    QString attribute(const QString &name) const;
    // All descendant text, concatenated.
    QString text() const;
    // Names of this element and every descendant element, document order.
    QStringList descendantNames() const;
    // Every descendant text node on its own.
    QStringList textNodes() const;
    QString namespaceUri() const;
    // The namespace declarations on this element, "prefix=uri" ("=uri" for
    // the default one), in the order written.
    QStringList namespaceDeclarations() const;

private:
    xmlNode *node = nullptr;
    std::shared_ptr<xmlDoc> doc;
};

// A parsed XML or HTML document; error is set when parsing failed.
class XmlDocument {
public:
    static XmlDocument parseXml(const QByteArray &xml);
    static XmlDocument parseHtml(const QByteArray &html);

    bool isValid() const { return doc != nullptr; }
    XmlElement root() const;
    xmlDoc *handle() const { return doc.get(); }
    QString error;

private:
    std::shared_ptr<xmlDoc> doc;
};
