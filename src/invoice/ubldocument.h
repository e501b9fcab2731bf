#pragma once

#include "invoice/checkuserresult.h"

#include <QString>

class QXmlStreamWriter;
struct Invoice;

// The UBL-TR 2.1 Invoice element of the EDM integrator, written bare (no
// document start) on a writer of its own. The buyer's registration decides
// the profile; in both variants the kind of number decides whether the buyer
// is a company (VKN) or a person (TCKN), and a buyer without a number is the
// unnamed consumer 11111111111.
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
