/*
 * Connects the window's rows to the user's send journal. Before a send, rows get identities (keys)
 * and texts of their invoices (sentLines); record writes these, and settle or settleLoaded resolve
 * them afterwards. On reading, restore looks up each new row's payments, gives the row its latest
 * final or draft send, and merges rows that share one ETTN. stepDrafts and settleDeletion issue or
 * delete drafts through the integrator, journaled when a journal exists. The journal is optional,
 * and the methods that use it check for it first; take assumes it is there, and restore calls take
 * only after its own check.
 */
#include "rows/rowjournal.h"

#include "config/usersettings.h"
#include "invoice/invoice.h"
#include "statement/paymentkeys.h"
#include "statement/row.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace {

// The identities the window gave rows before it kept their statement lines:
// the payment as the row shows it and its place among identical payments of
// the rows from first on, by position from first.
QStringList shownPaymentKeys(const QList<Row> &rows, qsizetype first) {
    // The payment alone: no customer look-up, so that the identity does not
    // change with the customer store.
    QList<Invoice> invoices;
    // Positions follow the rows from first on, so callers index the result with i - first; keys
    // passes first as 0, so there the index is the row's own.
    for (qsizetype i = first; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // The C locale makes the identity text the same whatever the user's locale is.
        invoices.append(Invoice::fromRow(nullptr, row, QLocale::c()));
        // A row with no selected line has its whole amount written as paid, as sentLines does with
        // paidOnly, so both build the same payment.
        if (!row.selected())
            invoices.last().line.paid = row.amount;
    }
    return rowIdentities(invoices);
}

// The row shows the buyer and the line its invoice was sent with.
void showSent(Row &row, const SentInvoice &sent) {
    // The copy drops rank, level distance and objective; it becomes the row's only line and is
    // selected.
    InvoiceLine line = sent.line;
    line.rank = line.levelDistance = 0;
    line.objective = 0;
    row.lines.lines = {line};
    row.lines.settings = row.settings;
    row.selectedLine = 0;
    // An empty name leaves the row's names alone; a different one replaces them all, and
    // nameScores is cut to one entry to match.
    const QByteArray name = sent.name.toUtf8();
    if (!name.isEmpty() && row.names != QByteArrayList{name}) {
        row.names = {name};
        row.nameScores.resize(1);
    }
    // An ident of 0 in the record leaves the row's identity number as it is.
    if (sent.ident != 0 && sent.ident != row.id())
        row.setIdent(quint64(sent.ident));
}

// b carried one invoice with a: a stands for both, as it was sent.
void join(Row &a, const Row &b) {
    // Amounts add, and source lines and payment keys are joined with newlines, so the merged row's
    // payments list both rows' keys, one a line.
    a.amount += b.amount;
    a.sourceLine.append('\n').append(b.sourceLine);
    a.invoice.edit().payments.append('\n').append(b.invoice->payments);
    // When the two rows name different accounts, the merged row keeps neither.
    if (a.invoice->account != b.invoice->account)
        a.invoice.edit().account.clear();
    a.merged = true;
}

} // namespace

// Without a user or its config, journal stays empty, and the methods that check it return their
// no-journal answers.
RowJournal::RowJournal(UserSettings *user) {
    if (user && user->config)
        journal.emplace(user);
}

std::optional<SendJournal::Exclusive> RowJournal::exclusive() const {
    if (!journal)
        return std::nullopt;
    return journal->tryExclusive();
}

QStringList RowJournal::keys(const QList<Row> &rows, const QList<int> &list) {
    QStringList chosen;
    // handMade marks a row whose payments text is empty, which no statement line gave.
    bool handMade = false;
    for (int index : list) {
        chosen.append(QString::fromLatin1(rows.at(index).invoice->payments));
        handMade = handMade || chosen.last().isEmpty();
    }
    // Shown identities are built only when needed, over all rows from 0, so list's indexes address
    // them directly; value gives an empty key past the end.
    if (handMade) {
        const QStringList shown = shownPaymentKeys(rows, 0);
        for (qsizetype k = 0; k < list.size(); ++k) {
            if (chosen.at(k).isEmpty())
                chosen[k] = shown.value(list.at(k));
        }
    }
    return chosen;
}

bool RowJournal::take(Row &row, const QString &key, int mode) const {
    // Only the latest record for this key and mode counts: if it was refused or cancelled, the row
    // takes nothing, even when an earlier send was accepted.
    const std::optional<SendRecord> send = journal->latest(key, mode);
    if (!send || send->outcome == SendOutcome::Refused || send->outcome == SendOutcome::Cancelled)
        return false;
    // A sent text that parses restores buyer and line as they left; otherwise the split is
    // recomputed, and only when the row has no lines yet.
    if (const std::optional<SentInvoice> sent = SentInvoice::fromText(send->lines)) {
        showSent(row, *sent);
    } else if (row.lines.lines.isEmpty()) {
        // Sent by a version that kept no line: the split computed afresh.
        row.resolveCustomer();
        row();
    }
    // An issue or deletion of a draft without an answer is as unknown as a
    // load without one.
    const bool unknown = send->outcome != SendOutcome::Accepted;
    RowInvoice &invoice = row.invoice.edit();
    invoice.ettn = send->ettn.toUtf8();
    invoice.invoiceNumber = send->invoiceNumber.toUtf8();
    // unknownMode keeps the mode of a send whose latest outcome is not Accepted, and -1 for an
    // accepted one.
    invoice.unknownMode = unknown ? mode : -1;
    // Only an accepted final invoice (mode 1) marks the row invoiced; an accepted draft sets only
    // its ETTN and number.
    row.invoiced = mode == 1 && send->outcome == SendOutcome::Accepted;
    return true;
}

std::optional<SendRecord> RowJournal::invoiceOf(const QString &key) const {
    if (!journal)
        return std::nullopt;
    // Mode 1 only: a draft never counts as the payment's invoice.
    const std::optional<SendRecord> send = journal->latest(key, 1);
    if (!send || send->outcome != SendOutcome::Accepted)
        return std::nullopt;
    return send;
}

int RowJournal::restore(QList<Row> &rows, qsizetype first) const {
    if (!journal)
        return 0;
    // Mode 1 is tried first and || stops when it succeeds, so a final invoice wins over a draft of
    // the same key.
    const auto takeEither = [this](Row &row, const QString &key) {
        return take(row, key, 1) || take(row, key, 0);
    };
    int restored = 0;
    QList<qsizetype> open;
    for (qsizetype i = first; i < rows.size(); ++i) {
        Row &row = rows[i];
        // Rows that already carry an ETTN or are marked invoiced keep what they have.
        if (!row.invoice->ettn.isEmpty() || row.invoiced)
            continue;
        const QByteArrayList payments = paymentKeys(row);
        // any_of stops at the first payment key that yields a send, so a row with several keys
        // takes the send of its earliest key that has one.
        if (std::any_of(payments.cbegin(), payments.cend(), [&](const QByteArray &key) {
                return takeEither(row, QString::fromLatin1(key));
            }))
            ++restored;
        else
            open.append(i);
    }
    // Payments sent before the window kept statement lines, under the
    // identities it gave them then. Only a row with an identity number can
    // have been sent.
    if (!open.isEmpty()) {
        // Indexed by i - first, since the identities start at first.
        const QStringList shown = shownPaymentKeys(rows, first);
        for (const qsizetype i : std::as_const(open)) {
            if (rows.at(i).id() != 0 && takeEither(rows[i], shown.at(i - first)))
                ++restored;
        }
    }
    // The payments of one invoice are one row again.
    QHash<QByteArray, qsizetype> holder;
    // Rows before first that already hold an ETTN can absorb new rows of the same invoice.
    for (qsizetype i = 0; i < first; ++i) {
        if (!rows.at(i).invoice->ettn.isEmpty())
            holder.insert(rows.at(i).invoice->ettn, i);
    }
    // After a removal, i does not advance, because the next row has moved into slot i. Removal
    // happens only at i, past every index stored in holder, so those indexes stay valid. Example:
    // with new rows A, B, C of ETTNs X, Y, X, C joins into A and is removed, leaving A, B.
    for (qsizetype i = first; i < rows.size();) {
        const QByteArray ettn = rows.at(i).invoice->ettn;
        if (ettn.isEmpty()) {
            ++i;
            continue;
        }
        if (const auto found = holder.constFind(ettn); found != holder.cend()) {
            join(rows[*found], rows.at(i));
            rows.removeAt(i);
            continue;
        }
        // The first new row of each ETTN becomes its holder and has its cells refreshed.
        holder.insert(ettn, i);
        rows[i].refreshCells();
        ++i;
    }
    return restored;
}

QList<JournalInvoice> RowJournal::invoicedOn(const QList<QByteArray> &days) const {
    QList<JournalInvoice> invoices;
    if (!journal)
        return invoices;
    for (const QByteArray &day : days) {
        for (const SendRecord &send : journal->sentOn(QString::fromLatin1(day))) {
            if (send.outcome == SendOutcome::Refused || send.outcome == SendOutcome::Cancelled)
                continue;
            // A send whose text does not parse is dropped; the row key, split at newlines, becomes
            // the invoice's payment identities.
            if (const std::optional<SentInvoice> sent = SentInvoice::fromText(send.lines))
                invoices.append({*sent, send.ettn.toUtf8(), send.invoiceNumber.toUtf8(),
                                 send.rowKey.toLatin1().split('\n')});
        }
    }
    return invoices;
}

QStringList RowJournal::sentLines(const QList<Row> &rows, const QList<int> &list) {
    QStringList texts;
    for (int index : list) {
        const Row &row = rows.at(index);
        SentInvoice sent;
        sent.name = QString::fromUtf8(row.names.value(0));
        sent.ident = row.id();
        sent.date = QString::fromLatin1(row.date);
        sent.account = row.invoice->account;
        // A row with no selected line leaves as a paid-only line of its amount.
        sent.line = row.selected() ? *row.selected() : InvoiceLine::paidOnly(row.amount);
        texts.append(sent.toText());
    }
    return texts;
}

bool RowJournal::record(const QByteArrayList &ettns, const QStringList &keys, int mode,
                        const QString &issueTime, const QStringList &lines) {
    // Without a journal there is nothing to write, so recording counts as done and the send may go
    // ahead.
    if (!journal)
        return true;
    QList<SendRecord> sends;
    for (qsizetype i = 0; i < ettns.size(); ++i) {
        SendRecord send;
        send.ettn = QString::fromUtf8(ettns.at(i));
        // Keys and lines pair with ettns by position; value gives an empty string where either
        // list is shorter.
        send.rowKey = keys.value(i);
        send.mode = mode;
        send.issueTime = issueTime;
        send.lines = lines.value(i);
        sends.append(send);
    }
    return journal->record(sends);
}

void RowJournal::settle(const QByteArray &ettn, SendOutcome outcome, const QByteArray &number) {
    if (journal)
        journal->settle(QString::fromUtf8(ettn), outcome, QString::fromUtf8(number));
}

void RowJournal::settleLoaded(const QByteArrayList &ettns, const QStringList &keys, int mode,
                              const QList<Row> &rows, const QList<int> &loaded) {
    if (!journal)
        return;
    // One synced transaction: a write of its own for each invoice would
    // wait for the disk each time, with the window frozen meanwhile.
    QList<SendRecord> sends;
    // Stops at the shorter of loaded and ettns, pairing them by position; each entry is marked
    // accepted with the invoice number its row now holds.
    for (qsizetype i = 0; i < loaded.size() && i < ettns.size(); ++i) {
        SendRecord send;
        send.ettn = QString::fromUtf8(ettns.at(i));
        send.rowKey = keys.value(i, QStringLiteral(""));
        send.mode = mode;
        send.outcome = SendOutcome::Accepted;
        send.invoiceNumber = QString::fromUtf8(rows.at(loaded.at(i)).invoice->invoiceNumber);
        sends.append(send);
    }
    journal->mark(sends);
}

std::optional<SendRecord> RowJournal::ofEttn(const QByteArray &ettn) const {
    if (!journal)
        return std::nullopt;
    return journal->ofEttn(QString::fromUtf8(ettn));
}

bool RowJournal::issuing(const QByteArray &ettn) const {
    const std::optional<SendRecord> send = ofEttn(ettn);
    return send && send->outcome == SendOutcome::Issuing;
}

bool RowJournal::deleting(const QByteArray &ettn) const {
    const std::optional<SendRecord> send = ofEttn(ettn);
    return send && send->outcome == SendOutcome::Deleting;
}

DraftFate RowJournal::settleDeletion(Integration &client, const QByteArray &ettn) {
    const std::optional<SendRecord> send = ofEttn(ettn);
    // With no record of this ETTN, or no journal, the integrator's current status alone decides,
    // read as for a deletion.
    if (!send)
        return fateByStatus(client.heldAs(QString::fromUtf8(ettn)), Integration::CancelDrafts);
    // A record exists here, and ofEttn returns one only with a journal, so journal is present.
    return fateOf(settlePending(client, *journal, *send), Integration::CancelDrafts);
}

DraftSteps RowJournal::stepDrafts(Integration &client, int action, const QList<Row> &rows,
                                  const QList<int> &list, const QStringList &keys,
                                  const std::function<StepAnswer(const QStringList &)> &post) {
    // sentLines and keys are by position in list, so drafts[k] describes the row at list[k].
    const QStringList lines = sentLines(rows, list);
    QList<SendRecord> drafts;
    for (qsizetype k = 0; k < list.size(); ++k) {
        const RowInvoice &invoice = *rows.at(list.at(k)).invoice;
        SendRecord draft;
        draft.ettn = QString::fromUtf8(invoice.ettn);
        draft.rowKey = keys.value(k);
        draft.invoiceNumber = QString::fromUtf8(invoice.invoiceNumber);
        draft.lines = lines.at(k);
        drafts.append(draft);
    }
    if (journal)
        return ::stepDrafts(client, *journal, action, drafts, post);
    DraftSteps steps;
    QStringList ettns;
    for (const SendRecord &draft : std::as_const(drafts))
        ettns.append(draft.ettn);
    // post sends all the ETTNs as one step and answers how the integrator replied.
    const StepAnswer answer = post(ettns);
    steps.confirmed = answer == StepAnswer::Confirmed;
    for (const QString &ettn : std::as_const(ettns)) {
        DraftFate fate =
            steps.confirmed ? DraftFate::Done : fateByStatus(client.heldAs(ettn), action);
        if (answer == StepAnswer::Refused && fate == DraftFate::Unknown)
            fate = DraftFate::Draft;
        // Fates follow ettns order, one for each row of list.
        steps.fates.append(fate);
    }
    return steps;
}
