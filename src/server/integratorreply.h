#pragma once

#include <QString>

// What a client can show of an integrator's SOAP reply.
struct IntegratorReply {
    QString html;  // the invoice page, empty when the reply holds none
    QString error; // readable error text, empty when the reply reports none
};

// Reads the invoice page and the error text out of a SOAP reply. A reply that
// is not well formed yields what was read before the fault.
IntegratorReply parseIntegratorResponse(const QString &replyXml);
