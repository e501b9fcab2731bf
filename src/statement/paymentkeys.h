#pragma once

#include "statement/row.h"

#include <QByteArrayList>
#include <QList>

// Gives each row of one statement file's text the identity of its payment
// (RowInvoice::payments): its statement line as read, with the date, time,
// amount, the sender's number or IBAN and the bank's reference wherever the
// line prints them, and its place among identical lines of the file. The
// same line read again, from this file or from another statement that
// covers its day, has the same identity, while two identical payments of one
// statement stay two. Nothing the clerk edits later is part of it.
void keyPayments(QList<Row> &rows);

// The identities of the payments a row stands for: its own, or those of the
// rows a merge folded into it; none for a row that no statement line gave.
QByteArrayList paymentKeys(const Row &row);

// The sender's identity or tax number as the line prints it masked
// ("678*****594"): its digits where shown and '*' where hidden; empty when
// the line shows no masked number of that length.
QByteArray maskedNumber(const QByteArray &line);

// Whether the row's statement line prints its number ident, rather than the
// clerk or the saved customers giving it afterwards; a row no line gave
// (made by hand) stands by the number it was made with.
bool printsNumber(const Row &row, qint64 ident);
