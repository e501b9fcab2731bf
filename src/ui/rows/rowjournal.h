#pragma once

#include "invoice/draftsteps.h"
#include "invoice/sendjournal.h"
#include "rows/samepayments.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

struct Row;
class UserSettings;

// The user's send journal (user.db "sends", shared with the server) as the
// window's rows meet it. A row's identity is the payment its statement line
// gave it when it was read (paymentKeys), so a row that comes back with a
// later import, another statement or a start finds what became of its sends
// whatever the clerk changed on it, and two identical payments of a
// statement stay two invoices. Without a user of a store nothing is read or
// written.
class RowJournal {
public:
    explicit RowJournal(UserSettings *user);

    bool isOpen() const { return journal.has_value(); }
    // The user's send lock, taken only when it is free now
    // (SendJournal::tryExclusive): the window waits for it before a send
    // (waitForSendLock), never inside one. None without a journal.
    [[nodiscard]] std::optional<SendJournal::Exclusive> exclusive() const;

    // The identity of each row of list: its payments, one a line; for a row
    // that no statement line gave, its payment and place among identical
    // payments of all rows.
    static QStringList keys(const QList<Row> &rows, const QList<int> &list);

    // The rows from first on, just read, take what the journal knows of
    // their payments: an accepted final invoice, else an accepted draft,
    // else a load of either mode without a known outcome; also under the
    // identities older versions gave payments. Rows that took one invoice
    // are one row again, as it was sent. Answers how many rows took one.
    int restore(QList<Row> &rows, qsizetype first) const;
    // The row of that identity takes its latest send in the mode when it was
    // accepted or has no known outcome, with the buyer and line that send
    // carried; answers whether it did.
    bool take(Row &row, const QString &key, int mode) const;
    // The accepted final invoice of the payment of that identity, if any.
    std::optional<SendRecord> invoiceOf(const QString &key) const;

    // The invoices, as they left, of the payment days that the integrator
    // may hold: every send that was not refused nor deleted, drafts and
    // sends without a known outcome included; none of sends that kept no
    // invoice or no day.
    QList<JournalInvoice> invoicedOn(const QList<QByteArray> &days) const;

    // What the journal keeps of each row's invoice as it leaves
    // (SentInvoice::toText), by position.
    static QStringList sentLines(const QList<Row> &rows, const QList<int> &list);
    // The loads' sends, written and synced before the document leaves;
    // false when that failed, and the document must not leave then.
    bool record(const QByteArrayList &ettns, const QStringList &keys, int mode,
                const QString &issueTime, const QStringList &lines);
    void settle(const QByteArray &ettn, SendOutcome outcome, const QByteArray &number = {});
    // The rows of loaded, whose load in mode the integrator confirmed,
    // settled under the ETTNs and keys they were recorded with, in document
    // order.
    void settleLoaded(const QByteArrayList &ettns, const QStringList &keys, int mode,
                      const QList<Row> &rows, const QList<int> &loaded);
    // Whether the row's send of that ETTN is an issue of its draft whose
    // answer was lost.
    bool issuing(const QByteArray &ettn) const;
    // Whether it is a deletion of its draft whose answer was lost.
    bool deleting(const QByteArray &ettn) const;
    // What the integrator's status says became of the deletion of the draft
    // of that ETTN, written to the journal: still a draft, issued, or gone
    // (Done); Unknown without a usable answer.
    DraftFate settleDeletion(Integration &client, const QByteArray &ettn);
    // Issues (Integration::SendDrafts) or deletes (CancelDrafts) the drafts
    // of the rows of list as journaled steps (stepDrafts), under keys by
    // position.
    // Without a journal nothing is recorded; the answer, or else each
    // draft's status, decides: a refused step whose status tells nothing
    // left a draft.
    DraftSteps stepDrafts(Integration &client, int action, const QList<Row> &rows,
                          const QList<int> &list, const QStringList &keys,
                          const std::function<StepAnswer(const QStringList &)> &post);

private:
    std::optional<SendRecord> ofEttn(const QByteArray &ettn) const;

    std::optional<SendJournal> journal;
};
