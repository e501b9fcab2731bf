/*
 * Compiles the UBL 2.1 Invoice schema once in the constructor and checks documents against it in
 * validate(). libxml2 reports the errors and warnings of both steps through collect, which appends
 * each message to the QString passed as context. A load failure therefore lands in error, and a
 * validation failure lands in a string made fresh for each call.
 */
#include "ublschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

namespace {

// Collects libxml2's messages of one operation.
void collect(void *context, const char *format, ...) {
    // vsnprintf cuts a message longer than the buffer to 1023 bytes instead of overflowing it.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    static_cast<QString *>(context)->append(QString::fromUtf8(buffer));
}

} // namespace

UblSchema::UblSchema()
    : UblSchema(QStringLiteral(ORVANTIS_UBL_DIR)) {}

UblSchema::UblSchema(const QString &schemaDir) {
    const QString path =
        QDir(schemaDir).filePath(QStringLiteral("xsd/maindoc/UBL-Invoice-2.1.xsd"));
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("schema not found: ") + path;
        return;
    }
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(QFile::encodeName(path).constData());
    xmlSchemaSetParserErrors(parser, collect, collect, &error);
    schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    // A failed parse that reported nothing still leaves a non-empty error for loadError().
    if (!schema && error.isEmpty())
        error = QStringLiteral("schema could not be parsed: ") + path;
}

UblSchema::~UblSchema() {
    if (schema)
        xmlSchemaFree(schema);
}

QString UblSchema::validate(const QByteArray &document) const {
    if (!schema)
        return error;
    // XML_PARSE_NONET keeps the reader from fetching anything over the network while it reads the
    // document.
    xmlDocPtr doc = xmlReadMemory(document.constData(), int(document.size()), "invoice.xml",
                                  nullptr, XML_PARSE_NONET);
    if (!doc)
        return QStringLiteral("document is not well-formed XML");
    QString messages;
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidErrors(context, collect, collect, &messages);
    const int result = xmlSchemaValidateDoc(context, doc);
    xmlSchemaFreeValidCtxt(context);
    xmlFreeDoc(doc);
    if (result != 0 && messages.isEmpty())
        messages = QStringLiteral("validation failed (%1)").arg(result);
    return messages;
}
