#pragma once

#include "invoice/integration.h"
#include "invoice/sendjournal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What became of one invoice of a journaled send.
struct InvoiceSend {
    QString ettn;
    QString invoiceNumber;
    SendOutcome outcome = SendOutcome::Unknown;
    // An earlier send whose answer was lost had delivered it already.
    bool alreadyThere = false;
    // The journal had it accepted before this send: it was issued earlier,
    // and nothing left now.
    bool sentBefore = false;
    // The invoice the integrator holds for the row was made from another
    // document than the one given now; it was not replaced.
    bool differs = false;
};

// The answer of sendJournaled.
struct JournaledSend {
    QList<InvoiceSend> invoices; // in the order they were given
    LoadResult load;             // the integrator's answer to the load, if one was posted
    // No load document could be made, so nothing left.
    bool documentFailed = false;
    // The send could not be recorded, so nothing left.
    bool journalFailed = false;
    // The user's send lock was not taken (SendJournal::Exclusive), so
    // nothing was looked up or sent: why, empty when another send held it.
    std::optional<QString> lockFailure;

    bool allAccepted() const;
    bool anyUnknown() const;
    bool anySentBefore() const;
    bool anyDiffers() const;
};

// Sends the invoices in the mode (0 draft, 1 final) through the client so
// that no row gets a second invoice, whatever fails on the way:
// - the whole send holds the journal's lock of the user (exclusive), so
//   that two sends of the same rows at once give one invoice per row;
// - each invoice's row identity (rowIdentities of the same list) is looked up
//   in the journal: a row whose latest send in this mode was accepted takes
//   that invoice without a request (marked differs when it was made from
//   another document than the one given now); one whose latest send has no known
//   outcome is first looked up at the integrator by its ETTN, and when the
//   integrator holds it the row takes that invoice; otherwise it goes again
//   under the same ETTN and time of issue, and so does one that was refused;
//   a row without a send, or whose draft was cancelled, goes under a new
//   ETTN;
// - the sends are recorded before the load document leaves, and their
//   outcome once the answer tells it; an answer lost, late, too large or
//   cancelled leaves it unknown;
// - a refused load is checked by ETTN for the rows sent before, and for all
//   when the client made the load twice (a session renewal between): an
//   integrator that already holds one ("this ETTN exists") delivered it
//   earlier.
// parent, when given, is the window for the load's busy indicator.
JournaledSend sendJournaled(Integration &client, SendJournal &journal, int mode,
                            QList<Invoice> invoices, const QStringList &rowKeys,
                            QWidget *parent = nullptr);
