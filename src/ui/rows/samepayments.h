#pragma once

#include "rows/totals.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct Row;
struct SentInvoice;

// One payment downloaded twice, in two formats or layouts (a PDF and a
// workbook of the same days), prints its statement lines otherwise: the
// window cannot tell it by its line, only by what the lines share. Such a
// row is held until the clerk confirms it at a send or deletes it.

// Why a row may be a payment the window knows already from another
// statement line.
enum class SamePayment {
    None,
    InTable,  // a row of another statement in the table
    Invoiced, // an invoice of the send journal
};

// What two lines of one payment share, in the form compared.
struct PaymentFace {
    QByteArray date; // "yyyy-MM-dd"
    qint64 amount = 0;
    // The buyer's identity or tax number; 0 for none (also the unnamed
    // consumer's placeholder).
    qint64 ident = 0;
    // The sender's name candidates (comparableText), empty ones left out.
    QStringList names;
};
PaymentFace paymentFace(const Row &row);
PaymentFace paymentFace(const SentInvoice &sent);

// The same day and amount, and the same buyer number, or a name in common
// where neither has a number.
bool samePayment(const PaymentFace &a, const PaymentFace &b);

// The payments (paymentKeys) of the rows just imported that may be payments
// known from another statement line, and why. statementOf gives the
// statement (a file of the import, by number) of each payment just read;
// the rows holding none of them were in the table before. A new row is
// compared with the rows of earlier statements and with invoiced, the
// journal's invoices of its days; rows of one statement never with each
// other, so that identical payments of a statement stay two. Rows that hold
// an invoice, invalid rows and debits are left out. The new rows are
// compared as read, before any merge; an earlier row by the faces its
// payments had as read (asRead, by paymentKeys), where it has them all: a
// merged row's sum is the payment of neither line.
QHash<QByteArray, SamePayment> findSamePayments(const QList<Row> &rows,
                                                const QHash<QByteArray, int> &statementOf,
                                                const QList<SentInvoice> &invoiced,
                                                const QHash<QByteArray, PaymentFace> &asRead = {});

// The days of the payments of statementOf among rows, for the journal's
// look-up.
QList<QByteArray> paymentDays(const QList<Row> &rows, const QHash<QByteArray, int> &statementOf);

// Why the row is held: SamePayment::None when it holds an invoice or none
// of its payments is in held.
SamePayment heldAsSame(const Row &row, const QHash<QByteArray, SamePayment> &held);

// The rows of list held as possibly the same payment as another.
QList<int> rowsHeldAsSame(const QList<Row> &rows, const QList<int> &list,
                          const QHash<QByteArray, SamePayment> &held);
// Forgets the holds of the rows of list: the clerk confirmed them.
void confirmSamePayments(const QList<Row> &rows, const QList<int> &list,
                         QHash<QByteArray, SamePayment> &held);

// The status line of the row, state as it would read unheld, when it is
// held for why: a ready row waits for the clerk's confirmation, a row that
// lacks something says both.
StateMessage withSamePayment(const StateMessage &state, const Row &row, SamePayment why);
// The status bar after an import found the rows of found; empty when none.
QString samePaymentsFoundMessage(const QList<Row> &rows,
                                 const QHash<QByteArray, SamePayment> &found);
// The question before a send of list that takes held rows; others tells
// whether it takes other rows too.
QString samePaymentsQuestion(const QList<Row> &rows, const QList<int> &list,
                             const QHash<QByteArray, SamePayment> &held, bool others);
// Why count rows held as possibly the same payment were not sent, and what
// settles them.
QString samePaymentsHeldMessage(int count);
