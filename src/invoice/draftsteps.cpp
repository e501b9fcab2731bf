/*
 * Carries an issue or deletion of drafts through the send journal and the integrator, and maps
 * journal records or integrator statuses to a DraftFate. stepDrafts holds the journal's exclusive
 * lock throughout. It resolves each draft's record and settles lost answers by status through
 * settlePending. It refuses the whole step when that would finalise a second invoice for a payment
 * or delete an issued one. It records the leaving sends as pending before post is called, then
 * records a confirmed outcome or settles each send by status.
 */
#include "invoice/draftsteps.h"

namespace {

bool isFinal(const SendRecord &send) {
    // A pending Issuing record in mode 1 also counts as final, which keeps its payment from
    // getting another invoice while that answer is lost.
    return send.mode == 1 && send.outcome != SendOutcome::Refused;
}

// Whether the payment of the draft has a final invoice under another ETTN.
bool paymentHasFinal(const SendJournal &journal, const SendRecord &draft) {
    if (draft.rowKey.isEmpty())
        return false;
    // The latest mode-1 record of the payment; a record under the draft's own ETTN is excluded so
    // that it cannot block its own issue.
    const std::optional<SendRecord> final = journal.latest(draft.rowKey, 1);
    return final && final->ettn != draft.ettn && isFinal(*final);
}

} // namespace

DraftFate fateOf(const SendRecord &send, int action) {
    if (isPending(send))
        return DraftFate::Unknown;
    // For example, a mode-1 Accepted send is Done for SendDrafts and Final for CancelDrafts; a
    // Cancelled one is Done for CancelDrafts and Gone for an issue.
    if (send.mode == 1 && send.outcome == SendOutcome::Accepted)
        return action == Integration::SendDrafts ? DraftFate::Done : DraftFate::Final;
    if (send.outcome == SendOutcome::Cancelled)
        return action == Integration::CancelDrafts ? DraftFate::Done : DraftFate::Gone;
    return DraftFate::Draft;
}

DraftFate fateByStatus(HeldAs held, int action) {
    // Every action other than SendDrafts is read as a deletion, so Absent is Done for it and Gone
    // for an issue.
    const bool issue = action == Integration::SendDrafts;
    switch (held) {
    case HeldAs::Final:
        return issue ? DraftFate::Done : DraftFate::Final;
    case HeldAs::Draft:
        return DraftFate::Draft;
    case HeldAs::Absent:
        return issue ? DraftFate::Gone : DraftFate::Done;
    case HeldAs::Unknown:
        break;
    }
    return DraftFate::Unknown;
}

bool isPending(const SendRecord &send) {
    return send.outcome == SendOutcome::Issuing || send.outcome == SendOutcome::Deleting;
}

SendRecord settlePending(Integration &client, SendJournal &journal, const SendRecord &send) {
    if (!isPending(send))
        return send;
    SendRecord settled = send;
    // Final means the draft was issued; Draft after a deletion means the deletion did not happen;
    // Absent means the draft is gone.
    switch (client.heldAs(send.ettn)) {
    case HeldAs::Final:
        settled.mode = 1;
        settled.outcome = SendOutcome::Accepted;
        break;
    case HeldAs::Draft:
        // An issue may still be under way while the draft reads as one:
        // only the issue of that draft may finalise its payment.
        if (send.outcome == SendOutcome::Issuing)
            return send;
        settled.mode = 0;
        settled.outcome = SendOutcome::Accepted;
        break;
    case HeldAs::Absent:
        settled.mode = 0;
        settled.outcome = SendOutcome::Cancelled;
        break;
    case HeldAs::Unknown:
        return send;
    }
    // When the settlement cannot be recorded, the pending send is returned unchanged and keeps
    // counting as pending.
    return journal.mark({settled}) ? settled : send;
}

DraftSteps stepDrafts(Integration &client, SendJournal &journal, int action,
                      const QList<SendRecord> &drafts,
                      const std::function<StepAnswer(const QStringList &)> &post) {
    const Integration::CallScope scope(&client);
    const auto exclusive = journal.exclusive();
    const bool issue = action == Integration::SendDrafts;
    DraftSteps steps;
    if (!exclusive.held()) {
        steps.lockFailure = exclusive.problem();
        steps.fates.fill(DraftFate::Draft, drafts.size());
        return steps;
    }
    QList<SendRecord> sends;
    for (const SendRecord &draft : drafts) {
        // A draft the journal does not know starts as a plain accepted draft in mode 0, under the
        // journal's form of its ETTN.
        SendRecord send = draft;
        send.mode = 0;
        send.outcome = SendOutcome::Accepted;
        if (const std::optional<SendRecord> known = journal.ofEttn(draft.ettn))
            send = settlePending(client, journal, *known);
        else
            send.ettn = journalEttn(draft.ettn);
        // A draft made elsewhere stands for a payment of its own.
        if (send.rowKey.isEmpty())
            send.rowKey = send.ettn;
        if (send.invoiceNumber.isEmpty())
            send.invoiceNumber = draft.invoiceNumber;
        // The step is refused for an issue of a draft whose payment already has another final
        // invoice, or for a deletion of a settled final invoice. One refusal stops the whole step,
        // with the fates left as computed.
        if ((issue && send.mode == 0 && paymentHasFinal(journal, send)) ||
            (!issue && isFinal(send) && !isPending(send)))
            steps.refused.append(send.ettn);
        sends.append(send);
        steps.fates.append(fateOf(send, action));
    }
    if (!steps.refused.isEmpty())
        return steps;

    // Only the drafts leave; an issue also sends again the ones that may be
    // issued, which the integrator does not issue twice.
    QList<qsizetype> leaving;
    QList<SendRecord> marks;
    for (qsizetype i = 0; i < sends.size(); ++i) {
        // A deletion whose answer was lost may go again; an issue that may
        // have happened is never deleted.
        const DraftFate fate = steps.fates.at(i);
        // An Unknown fate from a lost Issuing answer goes again for an issue but is kept back from
        // a deletion; a lost Deleting answer may go again for either action.
        const bool again =
            fate == DraftFate::Unknown && (issue || sends.at(i).outcome == SendOutcome::Deleting);
        if (fate != DraftFate::Draft && !again)
            continue;
        leaving.append(i);
        SendRecord mark = sends.at(i);
        mark.mode = issue ? 1 : 0;
        mark.outcome = issue ? SendOutcome::Issuing : SendOutcome::Deleting;
        marks.append(mark);
    }
    if (leaving.isEmpty())
        return steps;
    // All marks are recorded in one call before anything leaves; if that fails, the fates stay as
    // computed above.
    if (!journal.mark(marks)) {
        steps.journalFailed = true;
        return steps;
    }
    QStringList sent;
    for (const SendRecord &mark : std::as_const(marks))
        sent.append(mark.ettn);
    const StepAnswer answer = post(sent);
    steps.confirmed = answer == StepAnswer::Confirmed;
    for (qsizetype k = 0; k < leaving.size(); ++k) {
        SendRecord settled = marks.at(k);
        if (steps.confirmed) {
            settled.mode = issue ? 1 : 0;
            settled.outcome = issue ? SendOutcome::Accepted : SendOutcome::Cancelled;
            // If the confirmed outcome cannot be recorded, the pending mark stays, and fateOf then
            // reports Unknown.
            if (!journal.mark({settled}))
                settled = marks.at(k);
        } else {
            settled = settlePending(client, journal, settled);
            const SendRecord &before = sends.at(leaving.at(k));
            // A refusal restores the earlier record only when status leaves the send pending and
            // it was not pending before this step.
            if (answer == StepAnswer::Refused && isPending(settled) && !isPending(before) &&
                journal.mark({before}))
                settled = before;
        }
        steps.fates[leaving.at(k)] = fateOf(settled, action);
    }
    return steps;
}
