#pragma once

#include "invoice/sendjournal.h"
#include "rows/totals.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct Row;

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

// What two lines of one payment share, in the form compared, and where the
// line was read.
struct PaymentFace {
    QByteArray date; // "yyyy-MM-dd"
    qint64 amount = 0;
    // The buyer's identity or tax number as the statement printed it; 0
    // when unknown: none, the unnamed consumer's placeholder or a masked one.
    qint64 ident = 0;
    // An unknown number's digits the line shows ("678*****594"), '*' where
    // hidden (maskedNumber); empty when it shows none.
    QByteArray mask;
    // The number a row carries that its line does not print: typed, chosen
    // or filled from the saved customers since; 0 for none.
    qint64 claimed = 0;
    // The sender's name candidates (comparableText), empty ones left out.
    QStringList names;
    // The statement file the line was read from, and the account it
    // printed (statementAccount); empty when not known.
    QString file;
    QString account;
};
PaymentFace paymentFace(const Row &row);
PaymentFace paymentFace(const SentInvoice &sent);

// The same day and amount, and the same buyer number where both are
// printed; where one is unknown, a name in common and the digits shown fit
// the other's, or the number it was given since is the other's. Lines of
// two statements that print different accounts are different payments.
bool samePayment(const PaymentFace &a, const PaymentFace &b);

// Why a row is held, and where the line it may repeat is: a statement
// file, or an invoice of the journal.
struct HeldPayment {
    SamePayment why = SamePayment::None;
    QString where;
};
// By payment (paymentKeys).
using HeldPayments = QHash<QByteArray, HeldPayment>;

// What one import read: each statement a file of its own, by number.
struct ImportedStatements {
    // The statement of each payment just added as a row.
    QHash<QByteArray, int> statementOf;
    // The file of each statement, by number; its rows carry the account it
    // prints (RowInvoice::account).
    QStringList files;
    // By statement: the payments of the table that its lines read again, so
    // that they added no row.
    QHash<int, QByteArrayList> readAgain;
};

// An invoice of the send journal, as it left.
struct JournalInvoice {
    SentInvoice sent;
    QByteArray ettn;
    QByteArray number;
    // The payments it carried (the send's row key, one a line).
    QByteArrayList payments;
};

// The payments of the rows just imported that may be payments known from
// another statement line, why, and where that line is. A new row is compared
// with the rows of earlier statements (in the table before, or earlier in
// the import) and with invoiced, the journal's invoices of its days; rows of
// one statement never with each other, so that identical payments of a
// statement stay two. Each earlier line or invoice can be the same payment
// as one line of a statement at most: identical payments are paired by
// count, and a line of the statement that read a payment of the table again
// is that payment's pair already. An invoice held by a row of the table is
// that row. Rows that hold an invoice, invalid rows and debits are never
// held. The new rows are compared as read, before any merge; an earlier row
// by the faces its payments had as read (asRead, by paymentKeys), where it
// has them all: a merged row's sum is the payment of neither line.
HeldPayments findSamePayments(const QList<Row> &rows, const ImportedStatements &imported,
                              const QList<JournalInvoice> &invoiced,
                              const QHash<QByteArray, PaymentFace> &asRead = {});

// The rows of list, about to be sent, that may be payments of invoiced (the
// journal's invoices of their days), paired by count as findSamePayments
// pairs them. Rows that hold an invoice, and invoices that rows of the
// table hold, are left out. The rows of renumbered, whose number changed
// since they were compared, also meet the table's rows of other statements
// (by asRead's files and accounts) and the invoices those hold, but rows
// held already: their pair is known.
HeldPayments findInvoicedPayments(const QList<Row> &rows, const QList<int> &list,
                                  const QList<JournalInvoice> &invoiced,
                                  const QList<int> &renumbered = {},
                                  const QHash<QByteArray, PaymentFace> &asRead = {},
                                  const HeldPayments &held = {});

// What each payment's row was last compared with: the journal's invoices
// of its day and the number it carried. A row is compared again when its
// day holds an invoice it has not met (another window's send) or its number
// changed since (typed, chosen or filled from the saved customers).
class ComparedPayments {
public:
    struct Again {
        QList<int> unmet;      // whose day holds an invoice they have not met
        QList<int> renumbered; // whose number changed
    };
    // The rows of list to compare again with invoiced, the journal's
    // invoices of their days now; every row of list counts as compared now.
    Again compareNow(const QList<Row> &rows, const QList<int> &list,
                     const QList<JournalInvoice> &invoiced);

private:
    struct Met {
        QByteArray day;
        qsizetype invoices = 0; // of the day's, in the order below
        qint64 number = 0;
    };
    // By day: each invoice's place in the order the window met them.
    QHash<QByteArray, QHash<QByteArray, qsizetype>> order;
    QHash<QByteArray, Met> met; // by payment (RowInvoice::payments)
};

// The days of the payments of statementOf among rows, for the journal's
// look-up.
QList<QByteArray> paymentDays(const QList<Row> &rows, const QHash<QByteArray, int> &statementOf);
// The days of the rows of list that may still be held.
QList<QByteArray> paymentDays(const QList<Row> &rows, const QList<int> &list);

// Why the row is held: SamePayment::None when it holds an invoice or none
// of its payments is in held.
SamePayment heldAsSame(const Row &row, const HeldPayments &held);
// Where the line that the held row may repeat is; empty when it is not held.
QString heldWhere(const Row &row, const HeldPayments &held);

// The rows of list held as possibly the same payment as another.
QList<int> rowsHeldAsSame(const QList<Row> &rows, const QList<int> &list, const HeldPayments &held);
// Forgets the holds of the rows of list: the clerk confirmed them.
void confirmSamePayments(const QList<Row> &rows, const QList<int> &list, HeldPayments &held);

// The status line of the row, state as it would read unheld, when it is
// held for why, the other line being where: a ready row waits for the
// clerk's confirmation, a row that lacks something says both.
StateMessage withSamePayment(const StateMessage &state, const Row &row, SamePayment why,
                             const QString &where = {});
// The status bar after an import found the rows of found; empty when none.
QString samePaymentsFoundMessage(const QList<Row> &rows, const HeldPayments &found);
// The question before a send of list that takes held rows; others tells
// whether it takes other rows too. Each row is named with its own file and
// account (its line in asRead, by paymentKeys) beside the other line's.
QString samePaymentsQuestion(const QList<Row> &rows, const QList<int> &list,
                             const HeldPayments &held, bool others,
                             const QHash<QByteArray, PaymentFace> &asRead = {});
// Why count rows held as possibly the same payment were not sent, and what
// settles them.
QString samePaymentsHeldMessage(int count);
