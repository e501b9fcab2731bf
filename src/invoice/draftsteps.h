#pragma once

#include "invoice/integration.h"
#include "invoice/sendjournal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What an issue or deletion of drafts did with one ETTN.
enum class DraftFate {
    Done,    // issued, or deleted, as asked
    Final,   // an issued invoice: issued before, or not a draft to delete
    Draft,   // still a draft: the integrator did not do it
    Gone,    // no draft there any more
    Unknown, // no answer tells; kept so that nothing new is made for it
};

// The answer of stepDrafts.
struct DraftSteps {
    QList<DraftFate> fates; // by position of the drafts given
    // The ETTNs whose step was refused before anything left: for a deletion
    // the issued invoices, for an issue the drafts of payments that already
    // have another final invoice.
    QStringList refused;
    // The step could not be recorded, so nothing left.
    bool journalFailed = false;
    // The user's send lock was not taken, so nothing was looked up or sent:
    // why, empty when another send held it.
    std::optional<QString> lockFailure;
    // The integrator was asked and confirmed.
    bool confirmed = false;

    int count(DraftFate fate) const { return int(fates.count(fate)); }
};

// What the integrator's status says became of an issue or deletion
// (action) of a draft that was not confirmed.
DraftFate fateByStatus(HeldAs held, int action);

// What the journal's send of a draft says became of an issue or deletion
// (action) of it.
DraftFate fateOf(const SendRecord &send, int action);

// Whether the send is an issue or deletion of a draft whose answer was lost.
bool isPending(const SendRecord &send);

// Settles a send left by an issue or deletion whose answer was lost
// (Issuing, Deleting) by what the integrator's status says of its ETTN:
// issued, still a draft or gone; nothing usable leaves it as it was, and so
// does a draft for an issue, which may still be under way. Other sends are
// answered as they are.
SendRecord settlePending(Integration &client, SendJournal &journal, const SendRecord &send);

// Issues (Integration::SendDrafts) or deletes (CancelDrafts) the drafts of
// the ETTNs so that no payment gets a second invoice and no issued invoice
// is taken for a draft:
// - an ETTN the journal knows as issued is not sent: an issue takes it as
//   done before, a deletion is refused; so is the issue of a draft whose
//   payment has another final invoice, and then nothing leaves at all;
// - the step is recorded and synced before the request leaves (Issuing in
//   mode 1, Deleting in mode 0; ETTNs the journal lacks in its form of them,
//   under their row keys, or under the ETTN for a draft made elsewhere);
//   when that fails nothing leaves;
// - a draft whose issue left stays so until its status tells it issued or
//   gone: its payment gets no other invoice, its issue may go again and it
//   is not deleted;
// - post makes the request for the ETTNs and answers what the integrator
//   said; unless it confirmed, each ETTN is settled by its status
//   (settlePending). A step refused outright did not start: unless its
//   status tells otherwise, its draft is a plain draft again, which may be
//   issued, deleted or replaced. A refusal of a step whose earlier answer
//   was lost tells nothing of that earlier one.
DraftSteps stepDrafts(Integration &client, SendJournal &journal, int action,
                      const QList<SendRecord> &drafts,
                      const std::function<StepAnswer(const QStringList &)> &post);
