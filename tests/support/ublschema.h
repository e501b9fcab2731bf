#pragma once

#include <QByteArray>
#include <QString>

// Validates documents against the UBL 2.1 Invoice schema with libxml2.
class UblSchema {
public:
    // Loads maindoc/UBL-Invoice-2.1.xsd (and what it imports) below the
    // schema directory; isValid() tells whether that worked.
    explicit UblSchema(const QString &schemaDir);
    // The schema directory found at configure time.
    UblSchema();
    ~UblSchema();
    UblSchema(const UblSchema &) = delete;
    UblSchema &operator=(const UblSchema &) = delete;

    bool isValid() const { return schema != nullptr; }
    QString loadError() const { return error; }

    // Empty when the document is a valid UBL 2.1 Invoice, else the
    // validator's messages.
    QString validate(const QByteArray &document) const;

private:
    struct _xmlSchema *schema = nullptr;
    QString error;
};
