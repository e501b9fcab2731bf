/*
 * Picks the statement rows a send covers, sends them to the integrator and writes the reply back
 * into the rows. chooseSendRows splits the candidates into new invoices and open drafts.
 * sendRowsTo then, in mode 1, issues the drafts first. It builds the load document from the rest
 * with loadDocument, posts it and hands the reply to applyLoad, which writes ETTNs and invoice
 * numbers only when the reply matches the sent rows one for one. The integrator calls run under a
 * CallScope, and after each one the indexes are checked again, since a wait may have cleared the
 * row list. deleteDraftsAt and issueDraftAt ask for the draft's status when a call fails, to tell
 * a draft already gone from a failure.
 */
#include "ui/sendplan.h"

#include "config/textnorm.h"
#include "config/usersettings.h"
#include "invoice/integration.h"
#include "invoice/invoice.h"
#include "statement/row.h"

namespace {

// Exactly one sender name, and that one not empty.
bool oneNamedSender(const Row &row) {
    return row.names.size() == 1 && !row.names.first().isEmpty();
}

// The indexes of list that still name a row: a wait may have cleared the list.
QList<int> present(const QList<Row> &rows, const QList<int> &list) {
    QList<int> kept;
    for (int index : list) {
        // Order and repeats are kept: with three rows, {0, 5, 2, 2} gives {0, 2, 2}.
        if (index >= 0 && index < rows.size())
            kept.append(index);
    }
    return kept;
}

QString target(const SendMode &mode) {
    return QString::fromUtf8(mode.target);
}

StateMessage sentMessage(const SendMode &mode, int count, const QByteArray &firstNumber) {
    // The invoice number is shown only for a single invoice whose number is known; a drafts-only
    // send passes an empty one and gets the plain text.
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
    // With drafts issued before the load, the text names both the issued count and the count whose
    // fate is unknown.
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
    // With the ETTN empty, isOpenDraft is false for the row; invoiced is left as it was.
    row.invoice.edit().ettn.clear();
    row.invoice.edit().invoiceNumber.clear();
}

} // namespace

bool hasInvoiceLine(const Row &row, const UserSettings *user) {
    const InvoiceLine *line = row.selected();
    // False with no selected line, no user settings, or a caratId that is not an index into the
    // user's carats.
    return line && user && line->caratId >= 0 && line->caratId < user->carats.size();
}

bool isNewInvoice(const Row &row, const UserSettings *user) {
    return row.state() == RowState::Ready && hasInvoiceLine(row, user);
}

bool isOpenDraft(const Row &row) {
    return !row.invoice->ettn.isEmpty() && !row.invoiced;
}

bool isPreviewReady(const Row &row, const UserSettings *user) {
    return !row.removed && !row.invalid && !row.invoiced && oneNamedSender(row) && row.id() != 0 &&
           hasInvoiceLine(row, user);
}

SendChoice chooseSendRows(const QList<Row> &rows, const QList<int> &candidates, int mode,
                          bool noConfirm, int selectedCount, const UserSettings *user) {
    // fresh, drafts and both hold positions in candidates, not row indexes: candidates {4, 7} with
    // row 7 an open draft give drafts {1}. Candidates outside rows, and rows that are neither new
    // nor open drafts, are dropped.
    QList<int> fresh;
    QList<int> drafts;
    QList<int> both;
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i) < 0 || candidates.at(i) >= rows.size())
            continue;
        const Row &row = rows.at(candidates.at(i));
        if (isNewInvoice(row, user)) {
            fresh.append(i);
            both.append(i);
        } else if (isOpenDraft(row)) {
            drafts.append(i);
            both.append(i);
        }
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
    // Mode 1 keeps new and draft rows and sends in mode 1; modes 0 and 2 keep only the new ones
    // and send in mode 0.
    choice.kept = mode == 1 ? both : fresh;
    choice.mode = mode == 1 ? 1 : 0;
    // In mode 2 one selected row skips the question even without the flag, unlike the drafts-only
    // case above, which needs both.
    choice.noConfirm = noConfirm || (mode == 2 && selectedCount == 1);
    return choice;
}

int missingCellColumn(const Row &row) {
    // -1 for any row not Pending; otherwise 2 when the row has no id, else 1.
    if (row.state() != RowState::Pending)
        return -1;
    return row.id() == 0 ? 2 : 1;
}

QList<int> previewRows(const QList<Row> &rows, const QList<int> &shown, const QList<int> &selected,
                       const UserSettings *user) {
    // The indexes in shown and selected must name rows. Several selected: those of them that can
    // show. One selected that is not ready for preview: just it, if it can show. Otherwise the
    // shown rows that are ready, or, failing those, the shown rows that can show at all; a single
    // ready selection thus falls through to the shown list.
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
    // Built with the C locale, in the order of list; applyLoad pairs the reply's ETTNs with the
    // rows by that order.
    for (int index : list)
        invoices.append(Invoice::fromRow(user, rows.at(index), QLocale::c()));
    return client.buildLoadXml(mode, invoices);
}

SendOutcome sendRowsTo(Integration &client, QList<Row> &rows, const UserSettings *user, int mode,
                       QList<int> list, QWidget *parent) {
    const Integration::CallScope scope(&client);
    const SendMode sendMode = client.sendMode(mode);
    int issued = 0;
    int failedDrafts = 0;
    if (mode == 1) {
        // Rows with an ETTN are drafts to issue, not to load: they leave list whether or not the
        // issue works, so a failed draft is never posted as a new invoice.
        QList<int> drafts;
        for (int index : list) {
            if (!rows.at(index).invoice->ettn.isEmpty())
                drafts.append(index);
        }
        if (!drafts.isEmpty()) {
            issued = client.sendDrafts(drafts, parent);
            for (int index : present(rows, drafts)) {
                list.removeAll(index);
                if (issued > 0)
                    rows[index].invoiced = true;
            }
            // When no draft is issued, every draft picked before the call counts as failed.
            if (issued == 0)
                failedDrafts = int(drafts.size());
        }
    }
    // The issue call may have waited; indexes that no longer name a row are dropped.
    list = present(rows, list);
    if (list.isEmpty()) {
        // Nothing to load: the outcome has only the drafts' result, and no message when there were
        // neither issued nor failed drafts.
        SendOutcome outcome;
        outcome.sent = issued;
        if (issued > 0)
            outcome.message = sentMessage(sendMode, issued, {});
        else if (failedDrafts > 0)
            outcome.message = failedMessage(sendMode, 0, failedDrafts);
        return outcome;
    }
    const QString xml = loadDocument(client, rows, user, sendMode, list);
    const LoadResult result = client.postLoad(mode, xml, parent);
    // Checked again after the post, which also waits.
    return applyLoad(sendMode, rows, present(rows, list), result, issued, failedDrafts);
}

SendOutcome applyLoad(const SendMode &mode, QList<Row> &rows, const QList<int> &list,
                      const LoadResult &result, int issued, int failedDrafts) {
    SendOutcome outcome;
    outcome.sent = issued;
    // The reply fits only when it is accepted, has one ETTN and one invoice number per row sent,
    // and every row is still there; sending three rows and getting two ETTNs back does not fit.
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
        // The i-th ETTN and number go to the i-th row of list, the order the document was built
        // in.
        row.invoice.edit().ettn = result.ettnList.at(i).toUtf8();
        row.invoice.edit().invoiceNumber = result.invoiceNumbers.at(i).toUtf8();
        // In mode 0 the rows keep their ETTN but are not invoiced, so they stay open drafts.
        if (mode.mode == 1)
            row.invoiced = true;
    }
    // Issued drafts and loaded rows together: 2 drafts issued and 3 rows loaded give 5.
    outcome.sent = issued + int(list.size());
    outcome.loaded = list;
    outcome.message = sentMessage(mode, outcome.sent, rows.at(list.first()).invoice->invoiceNumber);
    // Drafts that failed beside a successful load replace the sent text with one naming both
    // counts.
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
        // Only rows whose id passes the VKN or TCKN check and whose first name is not empty give a
        // customer.
        if (!(isValidVkn(quint64(id)) || isValidTckn(quint64(id))) || row.names.isEmpty() ||
            row.names.first().isEmpty())
            continue;
        Customer customer;
        customer.ident = id;
        customer.name = QString::fromUtf8(row.names.first());
        normalizeText(customer.name);
        // saveCustomer comes first in the or, so every row is still saved after one save has
        // returned true.
        saved = user.saveCustomer(customer, false) || saved;
    }
    return saved;
}

DraftOutcome deleteDraftsAt(Integration &client, QList<Row> &rows, const QList<int> &list,
                            QWidget *parent) {
    const Integration::CallScope scope(&client);
    DraftOutcome outcome;
    // Nothing to delete: no call, and an outcome with done and gone both false.
    if (list.isEmpty())
        return outcome;
    const bool one = list.size() == 1;
    outcome.done = client.cancelDrafts(list, parent);
    if (!outcome.done) {
        const int status = client.queryStatus(list, parent);
        // A positive status other than draftInProgress counts the drafts as already gone.
        outcome.gone = status > 0 && status != draftInProgress;
    }
    if (!outcome.done && !outcome.gone) {
        outcome.message = {QStringLiteral("Taslak silme işlemi başarısız!"), 3};
        return outcome;
    }
    // The draft fields are cleared both when this call deleted the drafts and when they were
    // already gone.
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
    // The send comes before the index check: the wait may have cleared the rows, and then only
    // done is reported.
    outcome.done = client.sendDrafts({index}, parent) > 0;
    if (index >= rows.size())
        return outcome;
    if (outcome.done) {
        rows[index].invoiced = true;
        return outcome;
    }
    const int status = client.queryStatus({index}, parent);
    // A draft still in progress keeps its ETTN; another positive status means the draft was
    // removed, so its fields are cleared.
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
