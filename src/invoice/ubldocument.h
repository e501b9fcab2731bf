#pragma once

#include "invoice/checkuserresult.h"

#include <QString>

class QXmlStreamWriter;
struct Invoice;

// The UBL-TR 2.1 Invoice element of the EDM integrator, written bare (no
// document start) on a writer of its own. The buyer's registration decides
// the profile and whether the buyer is a party name or a person.
void writeEdmInvoice(QXmlStreamWriter &writer, const Invoice &invoice,
                     const CheckUserResult &check);

// One InvoiceInfo element holding the Uyumsoft variant of the Invoice, written
// into the load envelope's stream where it stands.
void writeUyumsoftInvoice(QXmlStreamWriter &writer, const Invoice &invoice);

// Leaves in the cbc prefix: plain text, a TRY amount, a quantity with its unit.
void writeCbc(QXmlStreamWriter &writer, const QString &name, const QString &text);
void writeAmount(QXmlStreamWriter &writer, const QString &name, const QString &amount);
void writeQuantity(QXmlStreamWriter &writer, const QString &name, const QString &unitCode,
                   const QString &quantity);

// The local time of day as "HH:mm:ss".
QString issueTimeText();
