#include "rows/sendplan.h"

#include "config/textnorm.h"
#include "config/usersettings.h"
#include "invoice/integration.h"
#include "invoice/invoice.h"
#include "statement/row.h"

#include <QHash>
#include <QUuid>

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

QString target(const SendMode &mode) {
    return QString::fromUtf8(mode.target);
}

StateMessage sentMessage(const SendMode &mode, int count, const QByteArray &firstNumber) {
    if (count == 1 && !firstNumber.isEmpty())
        return {QStringLiteral("Fatura %1 gönderildi:  %2")
                    .arg(target(mode), QString::fromUtf8(firstNumber)),
                1};
    if (count == 1)
        return {QStringLiteral("Fatura %1 gönderildi.").arg(target(mode)), 1};
    return {QStringLiteral("%1 adet fatura %2 gönderildi.").arg(count).arg(target(mode)), 1};
}

// A reply that did not come, or that does not match the rows sent: the
// integrator may hold the invoices, so the clerk must look before resending.
StateMessage unknownMessage(const SendMode &mode, int issued, int count) {
    const QString check = QStringLiteral(" Tekrar göndermeden önce entegratörde kontrol ediniz.");
    if (issued > 0)
        return {QStringLiteral("%1 adet taslak %2 gönderildi fakat %3 adet faturanın %2 "
                               "gönderilip gönderilmediği bilinmiyor!")
                        .arg(issued)
                        .arg(target(mode))
                        .arg(count) +
                    check,
                3};
    return {
        QStringLiteral("Faturaların %1 gönderilip gönderilmediği bilinmiyor!").arg(target(mode)) +
            check,
        3};
}

StateMessage failedMessage(const SendMode &mode, int issued, int count) {
    if (issued > 0)
        return {
            QStringLiteral("%1 adet taslak %2 gönderildi fakat %3 adet fatura %2 gönderilemedi!")
                .arg(issued)
                .arg(target(mode))
                .arg(count),
            2};
    return {QStringLiteral("Faturalar %1 gönderilirken hata oluştu!").arg(target(mode)), 3};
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

// Gives each row of list without an ETTN a fresh one, marked unknown in
// mode until the answer is known, and answers those ETTNs. A row that holds
// one from a load without an answer keeps it.
QByteArrayList giveEttns(QList<Row> &rows, const QList<int> &list, int mode) {
    QByteArrayList given;
    for (int index : present(rows, list)) {
        RowInvoice &invoice = rows[index].invoice.edit();
        if (!invoice.ettn.isEmpty())
            continue;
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
// mode 1 is invoiced) and is not loaded again; the others go again under
// their ETTNs. Answers the ETTNs found.
QByteArrayList takeHeld(Integration &client, QList<Row> &rows, const QByteArrayList &ettns,
                        int mode, const std::function<bool()> &stopped) {
    QByteArrayList found;
    for (const QByteArray &ettn : ettns) {
        if (stopped())
            break;
        const std::optional<QString> number = client.lookUp(QString::fromUtf8(ettn));
        const int index = rowsHolding(rows, {ettn}).first();
        if (!number || index < 0)
            continue;
        Row &row = rows[index];
        row.invoice.edit().invoiceNumber = number->toUtf8();
        row.invoice.edit().unknownMode = -1;
        if (mode == 1)
            row.invoiced = true;
        found.append(ettn);
    }
    return found;
}

// The outcome of a send that loads nothing.
SendOutcome draftsOutcome(const SendMode &mode, int issued, int failedDrafts) {
    SendOutcome outcome;
    outcome.sent = issued;
    if (issued > 0)
        outcome.message = sentMessage(mode, issued, {});
    else if (failedDrafts > 0)
        outcome.message = failedMessage(mode, 0, failedDrafts);
    return outcome;
}

SendOutcome canceledOutcome(const SendMode &mode, int issued, int count) {
    SendOutcome outcome;
    outcome.sent = issued;
    outcome.message = issued > 0 ? failedMessage(mode, issued, count)
                                 : StateMessage{QStringLiteral("İşlem iptal edildi."), 2};
    return outcome;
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
        return choice;
    }
    choice.kept = mode == 1 ? both : fresh;
    choice.mode = mode == 1 ? 1 : 0;
    choice.noConfirm = noConfirm || (mode == 2 && selectedCount == 1);
    return choice;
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
                     const SendMode &mode, const QList<int> &list) {
    QList<Invoice> invoices;
    for (int index : list) {
        invoices.append(Invoice::fromRow(user, rows.at(index), QLocale::c()));
        invoices.last().ettn = QString::fromUtf8(rows.at(index).invoice->ettn);
    }
    return client.buildLoadXml(mode, invoices);
}

SendOutcome sendRowsTo(Integration &client, QList<Row> &rows, const UserSettings *user, int mode,
                       QList<int> list, QWidget *parent, const std::function<bool()> &canceled) {
    const Integration::CallScope scope(&client);
    const SendMode sendMode = client.sendMode(mode);
    const auto stopped = [&canceled] { return canceled && canceled(); };
    // A row whose load got no answer goes again only in that load's mode.
    list.removeIf([&rows, mode](int index) {
        return isSendUnknown(rows.at(index)) && rows.at(index).invoice->unknownMode != mode;
    });
    QList<int> drafts;
    if (mode == 1) {
        for (int index : list) {
            if (isOpenDraft(rows.at(index)))
                drafts.append(index);
        }
        for (int index : drafts)
            list.removeAll(index);
    }
    // Every wait below may move the rows: they are found again by ETTN.
    const QByteArrayList draftEttns = ettnsOf(rows, drafts);
    QList<int> unknown = list;
    unknown.removeIf([&rows](int index) { return !isSendUnknown(rows.at(index)); });
    const QByteArrayList unknownEttns = ettnsOf(rows, unknown);
    const QByteArrayList given = giveEttns(rows, list, mode);
    QByteArrayList loadEttns = ettnsOf(rows, list);
    int issued = 0;
    int failedDrafts = 0;
    if (!drafts.isEmpty()) {
        issued = client.sendDrafts(drafts, parent);
        if (issued == 0)
            failedDrafts = int(drafts.size());
        if (issued > 0) {
            for (int index : present(rows, rowsHolding(rows, draftEttns)))
                rows[index].invoiced = true;
        }
    }
    const QByteArrayList found = takeHeld(client, rows, unknownEttns, mode, stopped);
    loadEttns.removeIf([&found](const QByteArray &ettn) { return found.contains(ettn); });
    // Rows found at the integrator count as sent, as drafts issued do.
    issued += int(found.size());
    const auto withFound = [&rows, &found](SendOutcome outcome) {
        outcome.loaded += present(rows, rowsHolding(rows, found));
        return outcome;
    };
    if (loadEttns.isEmpty())
        return withFound(draftsOutcome(sendMode, issued, failedDrafts));
    if (stopped()) {
        forgetUnsent(rows, given);
        return withFound(canceledOutcome(sendMode, issued, int(loadEttns.size())));
    }
    const QList<int> loading = present(rows, rowsHolding(rows, loadEttns));
    if (loading.isEmpty())
        return withFound(draftsOutcome(sendMode, issued, failedDrafts));
    // The recipient checks of the document wait too.
    const QString xml = loadDocument(client, rows, user, sendMode, loading);
    if (stopped()) {
        forgetUnsent(rows, given);
        return withFound(canceledOutcome(sendMode, issued, int(loadEttns.size())));
    }
    const LoadResult result = client.postLoad(mode, xml, parent);
    const SendOutcome outcome =
        applyLoad(sendMode, rows, rowsHolding(rows, loadEttns), result, issued, failedDrafts);
    // Only ETTNs given by this send are taken back: a row sent before keeps
    // its ETTN and unknown mark whatever the answer.
    if (outcome.loaded.isEmpty() && !outcome.outcomeUnknown)
        forgetUnsent(rows, given);
    return withFound(outcome);
}

SendOutcome applyLoad(const SendMode &mode, QList<Row> &rows, const QList<int> &list,
                      const LoadResult &result, int issued, int failedDrafts) {
    SendOutcome outcome;
    outcome.sent = issued;
    const bool matched = result.ok && result.ettnList.size() == list.size() &&
                         result.invoiceNumbers.size() == result.ettnList.size() &&
                         present(rows, list).size() == list.size();
    if (!matched) {
        // An accepted reply that names other invoices than were sent leaves
        // the integrator's side as unknown as no reply at all.
        outcome.outcomeUnknown = result.outcomeUnknown || result.ok;
        outcome.message = outcome.outcomeUnknown ? unknownMessage(mode, issued, int(list.size()))
                                                 : failedMessage(mode, issued, int(list.size()));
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
    outcome.message = sentMessage(mode, outcome.sent, rows.at(list.first()).invoice->invoiceNumber);
    if (failedDrafts > 0)
        outcome.message = {QStringLiteral("%1 adet fatura %2 gönderildi fakat %3 adet taslak %2 "
                                          "gönderilemedi!")
                               .arg(outcome.sent)
                               .arg(target(mode))
                               .arg(failedDrafts),
                           2};
    return outcome;
}

bool saveRowCustomers(UserSettings &user, const QList<Row> &rows, const QList<int> &list) {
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
    return saved;
}

DraftOutcome deleteDraftsAt(Integration &client, QList<Row> &rows, const QList<int> &list,
                            QWidget *parent) {
    const Integration::CallScope scope(&client);
    DraftOutcome outcome;
    if (list.isEmpty())
        return outcome;
    const bool one = list.size() == 1;
    outcome.done = client.cancelDrafts(list, parent);
    if (!outcome.done) {
        const int status = client.queryStatus(list, parent);
        outcome.gone = status > 0 && status != draftInProgress;
    }
    if (!outcome.done && !outcome.gone) {
        outcome.message = {QStringLiteral("Taslak silme işlemi başarısız!"), 3};
        return outcome;
    }
    for (int index : present(rows, list))
        clearDraft(rows[index]);
    if (outcome.done)
        outcome.message = {
            one ? QStringLiteral("Taslak silindi.")
                : QStringLiteral("%1 adet fatura taslaktan silindi.").arg(list.size()),
            1};
    else
        outcome.message = {one ? QStringLiteral("Taslak zaten silinmiş.")
                               : QStringLiteral("Taslaklar zaten silinmiş."),
                           2};
    return outcome;
}

DraftOutcome issueDraftAt(Integration &client, QList<Row> &rows, int index, QWidget *parent) {
    const Integration::CallScope scope(&client);
    DraftOutcome outcome;
    outcome.done = client.sendDrafts({index}, parent) > 0;
    if (index >= rows.size())
        return outcome;
    if (outcome.done) {
        rows[index].invoiced = true;
        return outcome;
    }
    const int status = client.queryStatus({index}, parent);
    if (status == draftInProgress) {
        outcome.message = {QStringLiteral("Fatura kesilemedi, lütfen tekrar deneyin."), 3};
    } else if (status > 0 && index < rows.size()) {
        clearDraft(rows[index]);
        outcome.gone = true;
        outcome.message = {QStringLiteral("Taslak sistemden silinmiş. Tekrar gönderebilirsiniz."),
                           2};
    } else {
        outcome.message = {QStringLiteral("Fatura kesilemedi!"), 3};
    }
    return outcome;
}
