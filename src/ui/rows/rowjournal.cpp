#include "rows/rowjournal.h"

#include "config/usersettings.h"
#include "invoice/invoice.h"
#include "statement/row.h"

#include <QLocale>

RowJournal::RowJournal(UserSettings *user) {
    if (user && user->config)
        journal.emplace(user);
}

QStringList RowJournal::keys(const QList<Row> &rows, const QList<int> &list) {
    // The payment alone: no customer look-up, so that the identity does not
    // change with the customer store.
    QList<Invoice> invoices;
    invoices.reserve(rows.size());
    for (const Row &row : rows)
        invoices.append(Invoice::fromRow(nullptr, row, QLocale::c()));
    const QStringList all = rowIdentities(invoices);
    QStringList chosen;
    for (int index : list)
        chosen.append(all.value(index));
    return chosen;
}

bool RowJournal::take(Row &row, const QString &key, int mode) const {
    const std::optional<SendRecord> send = journal->latest(key, mode);
    if (!send || send->outcome == SendOutcome::Refused || send->outcome == SendOutcome::Cancelled)
        return false;
    // An issue or deletion of a draft without an answer is as unknown as a
    // load without one.
    const bool unknown = send->outcome != SendOutcome::Accepted;
    RowInvoice &invoice = row.invoice.edit();
    invoice.ettn = send->ettn.toUtf8();
    invoice.invoiceNumber = send->invoiceNumber.toUtf8();
    invoice.unknownMode = unknown ? mode : -1;
    row.invoiced = mode == 1 && send->outcome == SendOutcome::Accepted;
    return true;
}

int RowJournal::restore(QList<Row> &rows) const {
    if (!journal)
        return 0;
    QList<int> open;
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        // Only a row with an identity number can have been sent.
        if (row.invoice->ettn.isEmpty() && !row.invoiced && row.id() != 0)
            open.append(i);
    }
    if (open.isEmpty())
        return 0;
    const QStringList rowKeys = keys(rows, open);
    int restored = 0;
    for (int k = 0; k < open.size(); ++k) {
        Row &row = rows[open.at(k)];
        if (take(row, rowKeys.at(k), 1) || take(row, rowKeys.at(k), 0)) {
            row.refreshCells();
            ++restored;
        }
    }
    return restored;
}

bool RowJournal::record(const QByteArrayList &ettns, const QStringList &keys, int mode,
                        const QString &issueTime, const QString &document) {
    if (!journal)
        return true;
    QList<SendRecord> sends;
    for (qsizetype i = 0; i < ettns.size(); ++i) {
        SendRecord send;
        send.ettn = QString::fromUtf8(ettns.at(i));
        send.rowKey = keys.value(i);
        send.mode = mode;
        send.issueTime = issueTime;
        sends.append(send);
    }
    return journal->record(sends, document);
}

void RowJournal::settle(const QByteArray &ettn, SendOutcome outcome, const QByteArray &number) {
    if (journal)
        journal->settle(QString::fromUtf8(ettn), outcome, QString::fromUtf8(number));
}

void RowJournal::settleLoaded(const QByteArrayList &ettns, const QList<Row> &rows,
                              const QList<int> &loaded) {
    for (qsizetype i = 0; i < loaded.size() && i < ettns.size(); ++i)
        settle(ettns.at(i), SendOutcome::Accepted, rows.at(loaded.at(i)).invoice->invoiceNumber);
}

bool RowJournal::issuing(const QByteArray &ettn) const {
    if (!journal)
        return false;
    const std::optional<SendRecord> send = journal->ofEttn(QString::fromUtf8(ettn));
    return send && send->outcome == SendOutcome::Issuing;
}

DraftSteps RowJournal::stepDrafts(Integration &client, int action, const QList<Row> &rows,
                                  const QList<int> &list, const QStringList &keys,
                                  const std::function<bool(const QStringList &)> &post) {
    QList<SendRecord> drafts;
    for (qsizetype k = 0; k < list.size(); ++k) {
        const RowInvoice &invoice = *rows.at(list.at(k)).invoice;
        SendRecord draft;
        draft.ettn = QString::fromUtf8(invoice.ettn);
        draft.rowKey = keys.value(k);
        draft.invoiceNumber = QString::fromUtf8(invoice.invoiceNumber);
        drafts.append(draft);
    }
    if (journal)
        return ::stepDrafts(client, *journal, action, drafts, post);
    DraftSteps steps;
    QStringList ettns;
    for (const SendRecord &draft : std::as_const(drafts))
        ettns.append(draft.ettn);
    steps.confirmed = post(ettns);
    for (const QString &ettn : std::as_const(ettns))
        steps.fates.append(steps.confirmed ? DraftFate::Done
                                           : fateByStatus(client.heldAs(ettn), action));
    return steps;
}
