#pragma once

#include <QString>

class QXmlStreamWriter;

// The parts of a SOAP 1.1 envelope that every integrator writes alike.

// Sets up the writer (indented by four) and opens the document and the
// s:Envelope element with its SOAP namespace; further envelope attributes
// may follow.
void startSoapEnvelope(QXmlStreamWriter &writer);

// Opens the s:Body element and the operation's element in the tempuri.org
// namespace.
void startSoapBody(QXmlStreamWriter &writer, const char *operation);

// Closes the operation, s:Body and s:Envelope elements and the document.
void endSoapEnvelope(QXmlStreamWriter &writer);

// The text form of an envelope's end: s:Body with the operation's element
// around content (taken as it is), then the closing s:Envelope tag.
QString soapTextBody(const char *operation, const QString &content);

// The envelope with the texts of its password and session elements masked,
// fit to be shown or stored.
QString withoutCredentials(const QString &xml);
