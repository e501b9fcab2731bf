#include "rows/sendplan.h"

#include "config/config.h"
#include "config/storeerror.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "import/testdata.h"
#include "invoice/integration.h"
#include "invoice/invoice.h"
#include "invoice/ubldocument.h"
#include "rows/rowjournal.h"
#include "rows/samepayments.h"
#include "rows/sendcounts.h"
#include "statement/row.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace {

bool oneNamedSender(const Row &row) {
    return row.names.size() == 1 && !row.names.first().isEmpty();
}

// The indexes of list that still name a row: a wait may have cleared the list.
QList<int> present(const QList<Row> &rows, const QList<int> &list) {
    QList<int> kept;
    for (int index : list) {
        if (index >= 0 && index < rows.size())
            kept.append(index);
    }
    return kept;
}

void clearDraft(Row &row) {
    row.invoice.edit().ettn.clear();
    row.invoice.edit().invoiceNumber.clear();
    row.invoice.edit().unknownMode = -1;
}

QByteArrayList ettnsOf(const QList<Row> &rows, const QList<int> &list) {
    QByteArrayList ettns;
    for (int index : present(rows, list))
        ettns.append(rows.at(index).invoice->ettn);
    return ettns;
}

// The indexes of the rows holding the ETTNs, in their order; -1 for one that
// no row holds any longer.
QList<int> rowsHolding(const QList<Row> &rows, const QByteArrayList &ettns) {
    QHash<QByteArray, int> holder;
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).invoice->ettn.isEmpty())
            holder.insert(rows.at(i).invoice->ettn, i);
    }
    QList<int> indexes;
    for (const QByteArray &ettn : ettns)
        indexes.append(holder.value(ettn, -1));
    return indexes;
}

// Gives each row of list without an ETTN the one of chosen by its index, or
// else a fresh one, marked unknown in mode until the answer is known, and
// answers those ETTNs. A row that holds one from a load without an answer
// keeps it.
QByteArrayList giveEttns(QList<Row> &rows, const QList<int> &list, int mode,
                         const QHash<int, QByteArray> &chosen) {
    QByteArrayList given;
    for (int index : present(rows, list)) {
        RowInvoice &invoice = rows[index].invoice.edit();
        if (!invoice.ettn.isEmpty())
            continue;
        invoice.ettn = chosen.value(index);
        if (invoice.ettn.isEmpty())
            invoice.ettn = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
        invoice.unknownMode = mode;
        given.append(invoice.ettn);
    }
    return given;
}

// Takes back ETTNs whose document never reached the integrator.
void forgetUnsent(QList<Row> &rows, const QByteArrayList &ettns) {
    for (int index : present(rows, rowsHolding(rows, ettns)))
        clearDraft(rows[index]);
}

// Looks up by ETTN the rows whose earlier load got no answer, until
// stopped. A row the integrator holds takes that invoice's number (and in
// mode 1 is invoiced), which the journal settles, and is not loaded again;
// the others go again under their ETTNs. Answers the ETTNs found.
QByteArrayList takeHeld(Integration &client, QList<Row> &rows, const QByteArrayList &ettns,
                        int mode, RowJournal &journal, const std::function<bool()> &stopped) {
    QByteArrayList found;
    for (const QByteArray &ettn : ettns) {
        if (stopped())
            break;
        const std::optional<QString> number = client.lookUp(QString::fromUtf8(ettn));
        if (!number)
            continue;
        journal.settle(ettn, SendOutcome::Accepted, number->toUtf8());
        found.append(ettn);
        const int index = rowsHolding(rows, {ettn}).first();
        if (index < 0)
            continue;
        Row &row = rows[index];
        row.invoice.edit().invoiceNumber = number->toUtf8();
        row.invoice.edit().unknownMode = -1;
        if (mode == 1)
            row.invoiced = true;
    }
    return found;
}

// Rows of list without an invoice whose payment the journal knows: an
// accepted one takes its invoice and leaves the list; one without a known
// outcome takes its ETTN, to be looked up. Answers the ETTNs accepted. In a
// draft send a payment with a final invoice, or one that may be, gets no
// draft: its row takes that invoice, leaves the list and is in finals.
QByteArrayList takeJournaled(QList<Row> &rows, QList<int> &list, int mode,
                             const RowJournal &journal, const QHash<int, QString> &keyAt,
                             QList<int> &finals) {
    QByteArrayList accepted;
    for (int index : std::as_const(list)) {
        Row &row = rows[index];
        if (!row.invoice->ettn.isEmpty())
            continue;
        if (mode == 0 && journal.take(row, keyAt.value(index), 1)) {
            row.refreshCells();
            finals.append(index);
            continue;
        }
        if (!journal.take(row, keyAt.value(index), mode))
            continue;
        row.refreshCells();
        if (!isSendUnknown(row))
            accepted.append(row.invoice->ettn);
    }
    list.removeIf([&rows, &finals](int index) {
        return finals.contains(index) ||
               (!rows.at(index).invoice->ettn.isEmpty() && !isSendUnknown(rows.at(index)));
    });
    return accepted;
}

// The payment of a row as the clerk finds it in the table.
QString paymentText(const Row &row) {
    return QStringLiteral("%1 %2 %3 TL")
        .arg(QDate::fromString(QString::fromLatin1(row.date), Qt::ISODate)
                 .toString(QStringLiteral("dd.MM.yyyy")),
             QString::fromUtf8(row.names.value(0)).trimmed(), moneyText(row.amount))
        .simplified();
}

// The payments named one by one, at most this many.
constexpr int namedPayments = 10;

QString paymentsText(const QStringList &payments) {
    QStringList named = payments.first(std::min<qsizetype>(payments.size(), namedPayments));
    if (payments.size() > namedPayments)
        named.append(QStringLiteral("… ve %1 ödeme daha").arg(payments.size() - namedPayments));
    return named.join(QStringLiteral("; "));
}

// Why the rows of a draft send that took a final invoice got no draft.
QString finalsNote(const QList<Row> &rows, const QList<int> &finals) {
    QStringList payments;
    for (int index : present(rows, finals)) {
        const Row &row = rows.at(index);
        payments.append(
            isSendUnknown(row)
                ? QStringLiteral("%1 (faturası gönderilmiş olabilir; Ctrl+F11 ile "
                                 "entegratörde sorgulanır)")
                      .arg(paymentText(row))
                : QStringLiteral("%1 (fatura %2)")
                      .arg(paymentText(row), QString::fromUtf8(row.invoice->invoiceNumber)));
    }
    if (payments.isEmpty())
        return {};
    return QStringLiteral("%1 adet ödemenin faturası zaten kesilmiş, taslağa kaydedilmedi: %2.")
        .arg(payments.size())
        .arg(paymentsText(payments));
}

// Why the issue of the drafts of refused (their ETTNs) was refused: each
// payment that already has another final invoice, named with it.
QString refusedIssueNote(const QList<Row> &rows, const QStringList &refused,
                         const QHash<QByteArray, QString> &keyOf, const RowJournal &journal) {
    QStringList payments;
    for (const QString &ettn : refused) {
        const QByteArray draft = ettn.toUtf8();
        const int index = rowsHolding(rows, {draft}).first();
        if (index < 0)
            continue;
        const std::optional<SendRecord> final = journal.invoiceOf(keyOf.value(draft));
        payments.append(final && !final->invoiceNumber.isEmpty()
                            ? QStringLiteral("%1 (fatura %2)")
                                  .arg(paymentText(rows.at(index)), final->invoiceNumber)
                            : paymentText(rows.at(index)));
    }
    if (payments.isEmpty())
        return {};
    return QStringLiteral("Taslaklar kesilmedi: şu ödemelerin başka bir faturası zaten var: %1. "
                          "Bu taslakları silebilirsiniz.")
        .arg(paymentsText(payments));
}

// The message with the note after it; a note makes it a warning at least.
void addNote(StateMessage &message, const QString &note) {
    if (note.isEmpty())
        return;
    message.text = message.text.isEmpty() ? note : message.text + QLatin1Char(' ') + note;
    message.level = std::max(message.level, 2);
}

// The journal's identity of each row of list, by row index; none when the
// journal is not open.
QHash<int, QString> identities(const RowJournal &journal, const QList<Row> &rows,
                               const QList<int> &list) {
    QHash<int, QString> keyAt;
    if (!journal.isOpen())
        return keyAt;
    const QStringList keys = RowJournal::keys(rows, list);
    for (int k = 0; k < list.size(); ++k)
        keyAt.insert(list.at(k), keys.at(k));
    return keyAt;
}

// The rows holding the ETTNs take what became of their drafts' issue or
// deletion (action): issued ones are invoiced, deleted or gone ones lose
// their ETTN, unknown ones wait under theirs.
void applyDraftSteps(QList<Row> &rows, const QByteArrayList &ettns, const DraftSteps &steps,
                     int action) {
    const QList<int> holders = rowsHolding(rows, ettns);
    for (qsizetype i = 0; i < holders.size() && i < steps.fates.size(); ++i) {
        if (holders.at(i) < 0 || !steps.refused.isEmpty())
            continue;
        Row &row = rows[holders.at(i)];
        RowInvoice &invoice = row.invoice.edit();
        switch (steps.fates.at(i)) {
        case DraftFate::Done:
            if (action == Integration::CancelDrafts) {
                clearDraft(row);
                break;
            }
            [[fallthrough]];
        case DraftFate::Final:
            invoice.unknownMode = -1;
            row.invoiced = true;
            break;
        case DraftFate::Draft:
            invoice.unknownMode = -1;
            break;
        case DraftFate::Gone:
            clearDraft(row);
            break;
        case DraftFate::Unknown:
            invoice.unknownMode = action == Integration::SendDrafts ? 1 : 0;
            break;
        }
    }
}

// Settles by their status, until stopped, the drafts whose deletion got no
// answer: one still held stays a draft, an issued one is invoiced, one gone
// frees its row. None is loaded again.
void settleDeletions(Integration &client, QList<Row> &rows, const QByteArrayList &ettns,
                     RowJournal &journal, SendCounts &counts,
                     const std::function<bool()> &stopped) {
    DraftSteps steps;
    for (const QByteArray &ettn : ettns)
        steps.fates.append(stopped() ? DraftFate::Unknown : journal.settleDeletion(client, ettn));
    applyDraftSteps(rows, ettns, steps, Integration::CancelDrafts);
    counts.found += steps.count(DraftFate::Draft) + steps.count(DraftFate::Final);
    counts.unknown += steps.count(DraftFate::Unknown);
    counts.deleted += steps.count(DraftFate::Done);
}

// Issues or deletes (action) the drafts of the rows of list by their ETTNs
// as journaled steps, under the keys by ETTN, and applies the outcome.
DraftSteps stepRowDrafts(Integration &client, QList<Row> &rows, QList<int> list, int action,
                         RowJournal &journal, const QHash<QByteArray, QString> &keyOf,
                         QWidget *parent) {
    list = present(rows, list);
    // The wait may move the rows: they are found again by ETTN.
    const QByteArrayList ettns = ettnsOf(rows, list);
    QStringList keys;
    for (const QByteArray &ettn : ettns)
        keys.append(keyOf.value(ettn));
    const DraftSteps steps =
        journal.stepDrafts(client, action, rows, list, keys, [&](const QStringList &leaving) {
            QByteArrayList wanted;
            for (const QString &ettn : leaving)
                wanted.append(ettn.toUtf8());
            return client.stepDraftRows(action, present(rows, rowsHolding(rows, wanted)), parent);
        });
    applyDraftSteps(rows, ettns, steps, action);
    return steps;
}

// The journal's key of each row of list by its ETTN.
QHash<QByteArray, QString> keysByEttn(const QList<Row> &rows, const QList<int> &list,
                                      const RowJournal &journal) {
    QHash<QByteArray, QString> keyOf;
    if (!journal.isOpen())
        return keyOf;
    const QStringList keys = RowJournal::keys(rows, list);
    for (qsizetype k = 0; k < list.size(); ++k)
        keyOf.insert(rows.at(list.at(k)).invoice->ettn, keys.at(k));
    return keyOf;
}

// Why a send left the row out; nothing for a removed row, which the clerk
// took out.
std::optional<LeftOutReason> leftOutReason(const Row &row, const UserSettings *user) {
    if (row.removed)
        return std::nullopt;
    if (row.invalid)
        return LeftOutReason::Invalid;
    if (isSendUnknown(row) && hasInvoiceLine(row, user))
        return row.invoice->unknownMode == 1 ? LeftOutReason::UnknownFinal
                                             : LeftOutReason::UnknownDraft;
    if (row.state() == RowState::Invoiced || row.state() == RowState::Draft)
        return LeftOutReason::AlreadySent;
    if (row.state() == RowState::Pending)
        return LeftOutReason::Incomplete;
    return LeftOutReason::NoLine;
}

QString leftOutText(LeftOutReason reason, int count) {
    switch (reason) {
    case LeftOutReason::UnknownDraft:
    case LeftOutReason::UnknownFinal:
        return QStringLiteral("%1 adet BELİRSİZ fatura sonucunu bekliyor: %2")
            .arg(count)
            .arg(unknownStep(reason == LeftOutReason::UnknownFinal ? 1 : 0));
    case LeftOutReason::TestRow:
        return testRowsHeldMessage(count);
    case LeftOutReason::SamePayment:
        return samePaymentsHeldMessage(count);
    case LeftOutReason::Invalid:
        return QStringLiteral("%1 adet GEÇERSİZ satır: faturalanacaksa F3 ile elle eklenir.")
            .arg(count);
    case LeftOutReason::Incomplete:
        return QStringLiteral("%1 adet EKSİK satır: Gönderen ve Kimlik No girilince gönderilir.")
            .arg(count);
    case LeftOutReason::NoLine:
        return QStringLiteral("%1 adet satırın fatura kalemi yazılamadı.").arg(count);
    case LeftOutReason::AlreadySent:
        return QStringLiteral("%1 adet satır daha önce gönderilmiş.").arg(count);
    }
    return {};
}

int countIn(const QByteArrayList &ettns, const QByteArrayList &among) {
    int count = 0;
    for (const QByteArray &ettn : ettns)
        count += among.contains(ettn) ? 1 : 0;
    return count;
}

} // namespace

bool hasInvoiceLine(const Row &row, const UserSettings *user) {
    const InvoiceLine *line = row.selected();
    return line && user && line->caratId >= 0 && line->caratId < user->carats.size();
}

bool isNewInvoice(const Row &row, const UserSettings *user) {
    return row.state() == RowState::Ready && hasInvoiceLine(row, user);
}

bool isSendUnknown(const Row &row) {
    return row.invoice->unknownMode >= 0;
}

bool isOpenDraft(const Row &row) {
    return !row.invoice->ettn.isEmpty() && !row.invoiced && !isSendUnknown(row);
}

bool isPreviewReady(const Row &row, const UserSettings *user) {
    return !row.removed && !row.invalid && !row.invoiced && oneNamedSender(row) && row.id() != 0 &&
           hasInvoiceLine(row, user);
}

SendChoice chooseSendRows(const QList<Row> &rows, const QList<int> &candidates, int mode,
                          bool noConfirm, int selectedCount, const UserSettings *user) {
    QList<int> fresh;
    QList<int> drafts;
    QList<int> both;
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i) < 0 || candidates.at(i) >= rows.size())
            continue;
        const Row &row = rows.at(candidates.at(i));
        // The mode of a load without an answer that can go again, else -1.
        const int again =
            isSendUnknown(row) && !row.removed && !row.invalid && hasInvoiceLine(row, user)
                ? row.invoice->unknownMode
                : -1;
        const bool ready = isNewInvoice(row, user);
        const bool issuable = isOpenDraft(row) || again == 1;
        if (ready || again == 0)
            fresh.append(i);
        if (issuable)
            drafts.append(i);
        if (ready || issuable)
            both.append(i);
    }
    SendChoice choice;
    if (mode == 2 && fresh.isEmpty()) {
        // Nothing new: the send button issues the drafts, after a question
        // unless one row was chosen with Shift held.
        choice.kept = drafts;
        choice.mode = 1;
        choice.noConfirm = selectedCount == 1 && noConfirm;
    } else {
        choice.kept = mode == 1 ? both : fresh;
        choice.mode = mode == 1 ? 1 : 0;
        choice.noConfirm = noConfirm || (mode == 2 && selectedCount == 1);
    }
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i) < 0 || candidates.at(i) >= rows.size() || choice.kept.contains(i))
            continue;
        if (const auto reason = leftOutReason(rows.at(candidates.at(i)), user))
            ++choice.leftOut[*reason];
    }
    return choice;
}

StateMessage sendLockMessage(const QString &problem) {
    if (problem.isEmpty())
        return {QStringLiteral("Başka bir pencere gönderim yapıyor; hiçbir fatura gönderilmedi."),
                2};
    return {QStringLiteral("Gönderim kilidi alınamadığı için hiçbir fatura gönderilmedi: %1")
                .arg(problem),
            3};
}

namespace {

QStringList leftOutTexts(const LeftOut &left) {
    QStringList parts;
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        if (it.value() > 0)
            parts.append(leftOutText(it.key(), it.value()));
    }
    return parts;
}

} // namespace

QString leftOutMessage(const LeftOut &left) {
    return leftOutTexts(left).join(QLatin1Char(' '));
}

QString leftOutReport(const QString &outcome, const LeftOut &left) {
    const QStringList parts = leftOutTexts(left);
    if (parts.isEmpty())
        return {};
    if (outcome.isEmpty())
        return parts.join(QLatin1Char('\n'));
    return outcome + QStringLiteral("\n\n") + parts.join(QLatin1Char('\n'));
}

int leftOutLevel(const LeftOut &left, int level) {
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        if (it.value() > 0 && it.key() != LeftOutReason::AlreadySent)
            return std::max(level, 2);
    }
    return level;
}

StateMessage closingMessage(const StateMessage &outcome, const LeftOut &left) {
    return {(outcome.text + QLatin1Char(' ') + leftOutMessage(left)).trimmed(),
            leftOutLevel(left, outcome.level)};
}

int missingCellColumn(const Row &row) {
    if (row.state() != RowState::Pending)
        return -1;
    return row.id() == 0 ? 2 : 1;
}

QList<int> previewRows(const QList<Row> &rows, const QList<int> &shown, const QList<int> &selected,
                       const UserSettings *user) {
    const auto shows = [&](int index) {
        const Row &row = rows.at(index);
        return !row.invalid && hasInvoiceLine(row, user);
    };
    QList<int> chosen;
    if (selected.size() > 1) {
        for (int index : selected) {
            if (shows(index))
                chosen.append(index);
        }
        return chosen;
    }
    if (selected.size() == 1 && !isPreviewReady(rows.at(selected.first()), user)) {
        if (shows(selected.first()))
            chosen.append(selected.first());
        return chosen;
    }
    for (int index : shown) {
        if (isPreviewReady(rows.at(index), user))
            chosen.append(index);
    }
    if (!chosen.isEmpty())
        return chosen;
    for (int index : shown) {
        if (shows(index))
            chosen.append(index);
    }
    return chosen;
}

QString sendQuestion(const SendMode &mode, int count) {
    const QString invoices =
        count == 1 ? QStringLiteral("Faturayı") : QStringLiteral("%1 adet faturayı").arg(count);
    return QStringLiteral("%1 %2 göndermek istediğinizden emin misiniz?")
        .arg(invoices, QString::fromUtf8(mode.targetRich));
}

QString loadDocument(Integration &client, const QList<Row> &rows, const UserSettings *user,
                     const SendMode &mode, const QList<int> &list, const QString &issueTime,
                     const QByteArrayList &ettns) {
    QList<Invoice> invoices;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Row &row = rows.at(list.at(i));
        invoices.append(Invoice::fromRow(user, row, QLocale::c()));
        invoices.last().ettn =
            QString::fromUtf8(row.invoice->ettn.isEmpty() ? ettns.value(i) : row.invoice->ettn);
        invoices.last().issueTime = issueTime;
    }
    return client.buildLoadXml(mode, invoices);
}

SendResult sendRowsTo(Integration &client, QList<Row> &rows, UserSettings *user, int mode,
                      QList<int> list, QWidget *parent, const std::function<bool()> &canceled,
                      const ShownDocument &shown) {
    const Integration::CallScope scope(&client);
    const SendMode sendMode = client.sendMode(mode);
    const auto stopped = [&canceled] { return canceled && canceled(); };
    QHash<int, QByteArray> shownEttns;
    for (qsizetype k = 0; k < list.size() && k < shown.ettns.size(); ++k)
        shownEttns.insert(list.at(k), shown.ettns.at(k));
    // A row whose load got no answer goes again only in that load's mode.
    list.removeIf([&rows, mode](int index) {
        return isSendUnknown(rows.at(index)) && rows.at(index).invoice->unknownMode != mode;
    });
    RowJournal journal(user);
    // From the journal's look-up to the answer's record, no other send of
    // the user, of this window or another process, takes the same rows.
    const auto exclusive = journal.exclusive();
    if (exclusive && !exclusive->held()) {
        SendResult refused;
        refused.message = sendLockMessage(exclusive->problem());
        return refused;
    }
    // Identities are read before any wait; afterwards rows are found by ETTN.
    const QHash<int, QString> keyAt = identities(journal, rows, list);
    QList<int> drafts;
    if (mode == 1) {
        // A draft whose issue got no answer is issued again by its ETTN,
        // which the integrator does not issue twice.
        for (int index : list) {
            const Row &row = rows.at(index);
            if (isOpenDraft(row) || (isSendUnknown(row) && journal.issuing(row.invoice->ettn)))
                drafts.append(index);
        }
        for (int index : drafts)
            list.removeAll(index);
    }
    QList<int> deletions;
    if (mode == 0) {
        for (int index : list) {
            const Row &row = rows.at(index);
            if (isSendUnknown(row) && journal.deleting(row.invoice->ettn))
                deletions.append(index);
        }
        for (int index : deletions)
            list.removeAll(index);
    }
    const QByteArrayList deletionEttns = ettnsOf(rows, deletions);
    QList<int> finals;
    const QByteArrayList accepted = takeJournaled(rows, list, mode, journal, keyAt, finals);
    QString note = finalsNote(rows, finals);
    QList<int> unknown = list;
    unknown.removeIf([&rows](int index) { return !isSendUnknown(rows.at(index)); });
    const QByteArrayList unknownEttns = ettnsOf(rows, unknown);
    const QByteArrayList given = giveEttns(rows, list, mode, shownEttns);
    QByteArrayList loadEttns = ettnsOf(rows, list);
    QHash<QByteArray, QString> keyOf;
    for (int index : list + drafts)
        keyOf.insert(rows.at(index).invoice->ettn, keyAt.value(index));

    SendCounts counts;
    counts.found = int(accepted.size());
    if (!drafts.isEmpty()) {
        const DraftSteps steps =
            stepRowDrafts(client, rows, drafts, Integration::SendDrafts, journal, keyOf, parent);
        counts.issued = steps.count(DraftFate::Done);
        counts.unknown = steps.count(DraftFate::Unknown);
        counts.failedDrafts = int(drafts.size()) - counts.issued - counts.unknown;
        note = refusedIssueNote(rows, steps.refused, keyOf, journal);
        if (steps.journalFailed) {
            // Nothing leaves when a step cannot be recorded.
            counts.journalFailed = true;
            forgetUnsent(rows, given);
            SendResult result;
            result.journalFailed = true;
            result.message = sendMessage(sendMode, counts);
            return result;
        }
    }
    settleDeletions(client, rows, deletionEttns, journal, counts, stopped);
    const QByteArrayList found = takeHeld(client, rows, unknownEttns, mode, journal, stopped);
    loadEttns.removeIf([&found](const QByteArray &ettn) { return found.contains(ettn); });
    counts.found += int(found.size());
    const auto finish = [&](SendResult result) {
        // Rows sent before count as sent, as drafts issued do, and so do
        // rows of a draft send that took a final invoice.
        result.sent += counts.found + int(finals.size());
        result.found = counts.found;
        result.journalFailed = counts.journalFailed;
        result.loaded += present(rows, rowsHolding(rows, accepted + found));
        if (counts.found == 1 && result.loaded.size() == 1)
            counts.firstNumber = rows.at(result.loaded.first()).invoice->invoiceNumber;
        result.message = sendMessage(sendMode, counts);
        addNote(result.message, note);
        return result;
    };
    // The rows that did not leave: new ones give their ETTNs back, the
    // others stay unknown.
    const auto notLoaded = [&] {
        forgetUnsent(rows, given);
        counts.notSent += countIn(loadEttns, given);
        counts.unknown += int(loadEttns.size()) - countIn(loadEttns, given);
        SendResult result;
        result.sent = counts.issued;
        return finish(result);
    };
    const QList<int> loading = present(rows, rowsHolding(rows, loadEttns));
    if (loadEttns.isEmpty() || loading.isEmpty()) {
        SendResult result;
        result.sent = counts.issued;
        return finish(result);
    }
    counts.canceled = stopped();
    if (counts.canceled)
        return notLoaded();
    const QByteArrayList recorded = ettnsOf(rows, loading);
    const bool asShown = !shown.xml.isEmpty() && recorded == shown.ettns;
    const QString issueTime =
        asShown && !shown.issueTime.isEmpty() ? shown.issueTime : issueTimeText();
    // The recipient checks of the document wait too.
    const QString xml =
        asShown ? shown.xml : loadDocument(client, rows, user, sendMode, loading, issueTime);
    counts.canceled = stopped();
    if (counts.canceled)
        return notLoaded();
    QStringList recordedKeys;
    for (const QByteArray &ettn : recorded)
        recordedKeys.append(keyOf.value(ettn));
    counts.journalFailed = !journal.record(recorded, recordedKeys, mode, issueTime,
                                           RowJournal::sentLines(rows, loading));
    if (counts.journalFailed)
        return notLoaded();
    const LoadResult load = client.postLoad(mode, xml, parent);
    SendResult result = applyLoad(sendMode, rows, rowsHolding(rows, loadEttns), load, counts.issued,
                                  counts.failedDrafts);
    if (!result.loaded.isEmpty()) {
        counts.loaded = int(result.loaded.size());
        counts.firstNumber = rows.at(result.loaded.first()).invoice->invoiceNumber;
        journal.settleLoaded(recorded, recordedKeys, mode, rows, result.loaded);
    } else if (result.outcomeUnknown) {
        counts.unknown += int(loadEttns.size());
    } else {
        // A refusal of an ETTN sent before may mean the integrator holds
        // it: only the new ones are known not to be there.
        for (const QByteArray &ettn : given)
            journal.settle(ettn, SendOutcome::Refused);
        return notLoaded();
    }
    return finish(result);
}

SendResult applyLoad(const SendMode &mode, QList<Row> &rows, const QList<int> &list,
                     const LoadResult &result, int issued, int failedDrafts) {
    SendResult outcome;
    outcome.sent = issued;
    SendCounts counts;
    counts.issued = issued;
    counts.failedDrafts = failedDrafts;
    const bool matched = result.ok && result.ettnList.size() == list.size() &&
                         result.invoiceNumbers.size() == result.ettnList.size() &&
                         present(rows, list).size() == list.size();
    if (!matched) {
        // An accepted reply that names other invoices than were sent leaves
        // the integrator's side as unknown as no reply at all.
        outcome.outcomeUnknown = result.outcomeUnknown || result.ok;
        (outcome.outcomeUnknown ? counts.unknown : counts.notSent) = int(list.size());
        counts.failedDrafts = 0;
        outcome.message = sendMessage(mode, counts);
        return outcome;
    }
    for (int i = 0; i < list.size(); ++i) {
        Row &row = rows[list.at(i)];
        row.invoice.edit().ettn = result.ettnList.at(i).toUtf8();
        row.invoice.edit().invoiceNumber = result.invoiceNumbers.at(i).toUtf8();
        row.invoice.edit().unknownMode = -1;
        if (mode.mode == 1)
            row.invoiced = true;
    }
    outcome.sent = issued + int(list.size());
    outcome.loaded = list;
    counts.loaded = int(list.size());
    counts.firstNumber = rows.at(list.first()).invoice->invoiceNumber;
    outcome.message = sendMessage(mode, counts);
    return outcome;
}

bool saveRowCustomers(UserSettings &user, const QList<Row> &rows, const QList<int> &list) {
    // One transaction: a write of its own for each would wait for the disk.
    // Another window saving its customers at the same moment is waited for.
    QSqlDatabase db = user.config->userDatabase();
    const bool together = beginWriting(db);
    bool saved = false;
    for (int index : present(rows, list)) {
        const Row &row = rows.at(index);
        const qint64 id = row.id();
        if (!(isValidVkn(quint64(id)) || isValidTckn(quint64(id))) || row.names.isEmpty() ||
            row.names.first().isEmpty())
            continue;
        Customer customer;
        customer.ident = id;
        customer.name = QString::fromUtf8(row.names.first());
        normalizeText(customer.name);
        saved = user.saveCustomer(customer, false) || saved;
    }
    if (together && !commitWriting(db)) {
        db.rollback();
        return false;
    }
    return saved;
}

DraftOutcome deleteDraftsAt(Integration &client, QList<Row> &rows, const QList<int> &list,
                            QWidget *parent, UserSettings *user) {
    const Integration::CallScope scope(&client);
    DraftOutcome outcome;
    if (list.isEmpty())
        return outcome;
    const bool one = list.size() == 1;
    RowJournal journal(user);
    const auto exclusive = journal.exclusive();
    if (exclusive && !exclusive->held()) {
        outcome.message = sendLockMessage(exclusive->problem());
        return outcome;
    }
    const DraftSteps steps = stepRowDrafts(client, rows, list, Integration::CancelDrafts, journal,
                                           keysByEttn(rows, list, journal), parent);
    if (steps.journalFailed) {
        outcome.message = {QStringLiteral("Silme kaydedilemediği için taslak silinmedi!"), 3};
        return outcome;
    }
    if (!steps.refused.isEmpty() || steps.count(DraftFate::Final) > 0) {
        outcome.message = {QStringLiteral("Kesilmiş fatura taslak değildir, silinemez!"), 3};
        return outcome;
    }
    const int done = steps.count(DraftFate::Done);
    outcome.done = steps.confirmed && done == list.size();
    outcome.gone = !steps.confirmed && done == list.size();
    if (steps.count(DraftFate::Unknown) > 0)
        outcome.message = {
            QStringLiteral("Taslağın silinip silinmediği bilinmiyor! ") + unknownStep(0), 3};
    else if (outcome.done)
        outcome.message = {
            one ? QStringLiteral("Taslak silindi.")
                : QStringLiteral("%1 adet fatura taslaktan silindi.").arg(list.size()),
            1};
    else if (outcome.gone)
        outcome.message = {one ? QStringLiteral("Taslak zaten silinmiş.")
                               : QStringLiteral("Taslaklar zaten silinmiş."),
                           2};
    else
        outcome.message = {QStringLiteral("Taslak silme işlemi başarısız!"), 3};
    return outcome;
}

DraftOutcome issueDraftAt(Integration &client, QList<Row> &rows, int index, QWidget *parent,
                          UserSettings *user) {
    const Integration::CallScope scope(&client);
    RowJournal journal(user);
    DraftOutcome outcome;
    if (index < 0 || index >= rows.size())
        return outcome;
    const auto exclusive = journal.exclusive();
    if (exclusive && !exclusive->held()) {
        outcome.message = sendLockMessage(exclusive->problem());
        return outcome;
    }
    const DraftSteps steps = stepRowDrafts(client, rows, {index}, Integration::SendDrafts, journal,
                                           keysByEttn(rows, {index}, journal), parent);
    const DraftFate fate = steps.fates.value(0, DraftFate::Draft);
    outcome.done = steps.refused.isEmpty() && !steps.journalFailed && fate == DraftFate::Done;
    outcome.gone = steps.refused.isEmpty() && fate == DraftFate::Gone;
    if (steps.journalFailed)
        outcome.message = {QStringLiteral("Gönderim kaydedilemediği için fatura kesilmedi!"), 3};
    else if (!steps.refused.isEmpty())
        outcome.message = {QStringLiteral("Bu ödemenin kesilmiş bir faturası var!"), 3};
    else if (outcome.gone)
        outcome.message = {QStringLiteral("Taslak sistemden silinmiş. Tekrar gönderebilirsiniz."),
                           2};
    else if (fate == DraftFate::Unknown) {
        SendCounts counts;
        counts.unknown = 1;
        outcome.message = sendMessage(client.sendMode(1), counts);
    } else if (!outcome.done)
        outcome.message = {QStringLiteral("Fatura kesilemedi, lütfen tekrar deneyin."), 3};
    return outcome;
}
