/*
 * Carries out the window's sends, draft deletions, preview and XML dialog for the rows the table
 * shows. A send starts in sendInvoices or sendShownRows: the selection, or every table row when
 * nothing is selected, is mapped to row indexes and sorted by chooseSendRows; then sendRows or
 * showXmlDialog drops test rows and asks about possible same payments. send takes the user's send
 * lock, compares the rows again with the journal and runs sendRowsTo under a SendBusy dialog. The
 * window's RowSet (rows, samePayments, compared) and its busy guard are the shared state; each
 * public entry point either checks refuseWhileBusy itself or is reached only after one that does.
 */
#include "sending/sending.h"

#include "common/ask.h"
#include "common/busyguard.h"
#include "common/modifiers.h"
#include "common/rowset.h"
#include "common/windowcontext.h"
#include "config/config.h"
#include "config/usersettings.h"
#include "import/statementimport.h"
#include "import/testdata.h"
#include "invoice/integration.h"
#include "invoice/ubldocument.h"
#include "rows/rowjournal.h"
#include "rows/samepayments.h"
#include "sending/previewdialog.h"
#include "sending/sendbusy.h"
#include "sending/sendlockwait.h"
#include "sending/sendreport.h"
#include "sending/xmldialog.h"
#include "table/celleditor.h"
#include "table/rowview.h"
#include "table/tableitem.h"
#include "table/tableselection.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QUuid>

#include <algorithm>

namespace {

// İptal at the same-payment question: nothing left.
const StateMessage sameCanceled{
    QStringLiteral("Gönderim iptal edildi: hiçbir fatura gönderilmedi."), 2};

} // namespace

Sending::Sending(WindowContext &context)
    : window(context) {}

// Every integrator path goes through here first; a null answer has already put an error in the
// status bar, so callers only return.
Integration *Sending::client() {
    Integration *integration = window.user()->integration.get();
    if (!integration) {
        window.showStatus(QStringLiteral("Entegratör bağlantısı kurulamadı!"), 3);
        return nullptr;
    }
    // A client made after a change of integrator has no row link yet.
    integration->rows = &window.rowSet().rows;
    return integration;
}

bool Sending::refuseWhileBusy() {
    if (!window.busyGuard().isBusy())
        return false;
    window.showStatus(QStringLiteral("Önceki işlem sürüyor, lütfen bekleyiniz."), 2);
    return true;
}

// An empty text changes nothing in the status bar, so a closing message built with no text of its
// own stays quiet.
void Sending::report(const StateMessage &message) {
    if (!message.text.isEmpty())
        window.showStatus(message.text, message.level);
}

// Only column 0 carries the row link. An index at or past the end of the rows answers -1, so
// callers test only for >= 0.
int Sending::rowIndexOf(int tableRow) const {
    const auto *item = dynamic_cast<TableItem *>(window.form().tableWidget->item(tableRow, 0));
    const int index = item ? item->rowIndex() : -1;
    return index < window.rowSet().rows.size() ? index : -1;
}

bool Sending::holdsOpenDraft(int tableRow) const {
    const int index = rowIndexOf(tableRow);
    return index >= 0 && isOpenDraft(window.rowSet().rows.at(index));
}

// Example: table rows {7,3,4,5,9} sort to 3,4,5,7,9 and give the ranges 3–5, 7 and 9, so there are
// three ranges instead of five single rows.
void Sending::selectTableRows(const QList<int> &tableRows, bool select) {
    if (tableRows.isEmpty())
        return;
    // One change of the selection for the runs of adjacent rows: a change
    // per row costs every row selected so far, thousands of times over.
    TableWidget *table = window.form().tableWidget;
    QList<int> sorted = tableRows;
    std::sort(sorted.begin(), sorted.end());
    QItemSelection ranges;
    for (qsizetype i = 0; i < sorted.size();) {
        qsizetype j = i;
        // The test uses <= rather than ==, so a row listed twice joins the run it belongs to
        // instead of starting a new one.
        while (j + 1 < sorted.size() && sorted.at(j + 1) <= sorted.at(j) + 1)
            ++j;
        ranges.select(table->model()->index(sorted.at(i), 0),
                      table->model()->index(sorted.at(j), 0));
        i = j + 1;
    }
    // Rows widens each column-0 range to whole rows, so one call changes the whole selection.
    table->selectionModel()->select(
        ranges, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                    QItemSelectionModel::Rows);
}

QList<int> Sending::selectedTableRows() const {
    return ::selectedTableRows(*window.form().tableWidget);
}

// Order follows selectedTableRows (ascending). Table rows that show no row are skipped.
QList<int> Sending::selectedRowIndexes() const {
    QList<int> indexes;
    for (int tableRow : selectedTableRows()) {
        if (rowIndexOf(tableRow) >= 0)
            indexes.append(rowIndexOf(tableRow));
    }
    return indexes;
}

// holdsExactly means any fourth modifier, or a missing one, keeps the normal send.
int Sending::sendInvoices(int mode, bool noConfirm) {
    return sendInvoices(mode, noConfirm,
                        holdsExactly(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

// The current cell and the selection are cleared so that sendInvoices finds no selection and takes
// every table row. sendInvoices checks the busy guard again, which is harmless.
int Sending::sendShownRows(int mode, bool noConfirm, bool xmlDialog) {
    if (refuseWhileBusy())
        return 0;
    TableWidget *table = window.form().tableWidget;
    table->commitAndCloseEditor();
    table->setCurrentCell(-1, -1);
    table->clearSelection();
    return sendInvoices(mode, noConfirm, xmlDialog);
}

// choice.kept holds positions into tableRows and candidates, not row indexes. Example: selected
// table rows {2,5,8} with kept {0,2} deselect table row 5 and leave 2 and 8 selected.
int Sending::sendInvoices(int mode, bool noConfirm, bool xmlDialog) {
    // A table that shows nothing to send is said so, with the rows it shows.
    if (refuseWhileBusy())
        return 0;
    TableWidget *table = window.form().tableWidget;
    table->commitAndCloseEditor();

    const QList<int> selected = selectedTableRows();
    QList<int> tableRows = selected;
    if (selected.isEmpty()) {
        for (int r = 0; r < table->rowCount(); ++r)
            tableRows.append(r);
    }
    QList<int> candidates;
    for (int tableRow : tableRows)
        candidates.append(rowIndexOf(tableRow));
    const QList<Row> &rows = window.rowSet().rows;
    const SendChoice choice =
        chooseSendRows(rows, candidates, mode, noConfirm, int(selected.size()), window.user());

    // With nothing selected there is no selection to narrow.
    if (!selected.isEmpty()) {
        QList<int> dropped;
        for (int i = 0; i < tableRows.size(); ++i) {
            if (!choice.kept.contains(i))
                dropped.append(tableRows.at(i));
        }
        selectTableRows(dropped, false);
    }
    if (choice.kept.isEmpty()) {
        // With more than one candidate, or none selected, the clerk gets the general message and
        // the left-out counts.
        if (selected.size() != 1) {
            closeSend({nothingToSendText, 2}, choice.leftOut);
            return 0;
        }
        // A lone selected table row that shows no row ends quietly.
        if (candidates.first() < 0)
            return 0;
        const Row &row = rows.at(candidates.first());
        // A row with a required cell still empty opens that cell's editor instead of a message.
        const int column = missingCellColumn(row);
        if (column >= 0) {
            editMissingCell(selected.first(), column);
            return 0;
        }
        // The row was deselected above as not kept; it is selected again so the clerk still sees
        // which row was meant.
        selectTableRows({selected.first()}, true);
        // A ready row whose split cannot be written is not silently refused,
        // nor a row that waits to be looked up.
        if (row.state() == RowState::Ready ||
            choice.leftOut.contains(LeftOutReason::UnknownDraft) ||
            choice.leftOut.contains(LeftOutReason::UnknownFinal))
            closeSend({nothingToSendText, 2}, choice.leftOut);
        return 0;
    }

    // Turns the kept positions back into table rows (for the selection) and row indexes (for the
    // send).
    QList<int> indexes;
    QList<int> kept;
    for (int position : choice.kept) {
        kept.append(tableRows.at(position));
        indexes.append(candidates.at(position));
    }
    selectTableRows(kept, true);
    // Nothing has gone yet; the dialog's own send reports later through postDocument.
    if (xmlDialog) {
        showXmlDialog(choice.mode, indexes, choice.leftOut);
        return 0;
    }
    return sendRows(choice.mode, indexes, choice.noConfirm, choice.leftOut);
}

// held is the number of rows rowsForIntegrator removed. Test mode and the import's test payments
// decide which rows those are.
QList<int> Sending::leaving(const QList<int> &list, int *held) const {
    const QList<int> kept = rowsForIntegrator(
        window.rowSet().rows, list, window.rowSet().testPayments, window.config().testMode);
    *held = int(list.size() - kept.size());
    return kept;
}

// Yes keeps the held rows; No removes them from list and adds their count to held. Cancel is
// offered only when other rows would still go, and any answer other than Yes or No gives up the
// whole send. Example: of 10 rows, 3 are held, so all three buttons show; No leaves 7 and adds 3
// to held. If all rows were held, No would empty list.
bool Sending::askSamePayments(QList<int> &list, int *held, const HeldPayments &holds) const {
    const RowSet &data = window.rowSet();
    const QList<int> same = rowsHeldAsSame(data.rows, list, holds);
    if (same.isEmpty())
        return true;
    const bool others = same.size() < list.size();
    const Question question{QMessageBox::Warning, QStringLiteral("Uyarı"),
                            samePaymentsQuestion(data.rows, same, holds, others, data.facesAsRead),
                            QMessageBox::Yes | QMessageBox::No |
                                (others ? QMessageBox::Cancel : QMessageBox::NoButton),
                            QMessageBox::No};
    switch (ask().question(window.windowWidget(), question)) {
    case QMessageBox::Yes:
        return true;
    case QMessageBox::No:
        list.removeIf([&same](int index) { return same.contains(index); });
        *held += int(same.size());
        return true;
    default:
        return false;
    }
}

// Compares the rows with the journal's invoices for their payment days. Both unmet rows and
// renumbered rows go to findInvoicedPayments, but a renumbered row already held as a same payment
// is left out.
bool Sending::askInvoicedElsewhere(QList<int> &list, LeftOut &leftOut) {
    RowSet &data = window.rowSet();
    const QList<JournalInvoice> invoiced =
        RowJournal(window.user()).invoicedOn(paymentDays(data.rows, list));
    const ComparedPayments::Again again = data.compared.compareNow(data.rows, list, invoiced);
    // A held row still in the send was confirmed as it stands: only
    // invoices it has not met bring it up again.
    QList<int> renumbered = again.renumbered;
    renumbered.removeIf([&data](int index) {
        return heldAsSame(data.rows.at(index), data.samePayments) != SamePayment::None;
    });
    QList<int> compared = again.unmet;
    // The set keeps a row from being listed twice. Example: unmet {4,7} and renumbered {7,9} give
    // compared {4,7,9}.
    const QSet<int> unmet(compared.cbegin(), compared.cend());
    for (int index : std::as_const(renumbered)) {
        if (!unmet.contains(index))
            compared.append(index);
    }
    const HeldPayments found = findInvoicedPayments(data.rows, compared, invoiced, renumbered,
                                                    data.facesAsRead, data.samePayments);
    if (found.isEmpty())
        return true;
    // Held as an import holds them, until the clerk lets them go.
    data.samePayments.insert(found);
    // The new holds are asked about here; rows held earlier were already asked about in sendRows.
    int held = 0;
    if (!askSamePayments(list, &held, found))
        return false;
    if (held > 0)
        leftOut[LeftOutReason::SamePayment] += held;
    return true;
}

// leftOut is taken by value, so the counts added here stay with this send. The order matters: test
// rows go first, then the same-payment question, then the confirmation and the send.
int Sending::sendRows(int mode, const QList<int> &chosen, bool noConfirm, LeftOut leftOut) {
    if (chosen.isEmpty() || refuseWhileBusy())
        return 0;
    int held = 0;
    QList<int> rows = leaving(chosen, &held);
    if (held > 0)
        leftOut[LeftOutReason::TestRow] += held;
    int heldSame = 0;
    if (!askSamePayments(rows, &heldSame, window.rowSet().samePayments)) {
        report(sameCanceled);
        return 0;
    }
    if (heldSame > 0)
        leftOut[LeftOutReason::SamePayment] += heldSame;
    // Nothing remains after filtering; the closing message is built from leftOut alone, with no
    // text of its own.
    if (rows.isEmpty()) {
        closeSend({{}, 2}, leftOut);
        return 0;
    }
    Integration *integration = client();
    if (!integration)
        return 0;
    // One scope covers the confirmation's sendMode call, the send and loginProblem's check.
    const Integration::CallScope scope(integration);
    if (!noConfirm) {
        const SendMode sendMode = integration->sendMode(mode);
        const Question question{
            QMessageBox::Question, QStringLiteral("Onay"), sendQuestion(sendMode, int(rows.size())),
            QMessageBox::Yes | QMessageBox::No, mode == 1 ? QMessageBox::No : QMessageBox::Yes};
        if (ask().question(window.windowWidget(), question) != QMessageBox::Yes)
            return 0;
    }
    SendResult outcome = send(*integration, mode, rows, {}, leftOut);
    // The login hint is added only for an outright failure: nothing sent, an error level, no
    // unknown outcome and a journal that was written. trimmed drops the trailing space when
    // loginProblem answers empty.
    if (outcome.sent == 0 && outcome.message.level == 3 && !outcome.outcomeUnknown &&
        !outcome.journalFailed)
        outcome.message.text =
            (outcome.message.text + QLatin1Char(' ') + loginProblem(*integration)).trimmed();
    // The closing message names every row the send left out; a send that
    // did not start says only why.
    if (outcome.lockRefused || outcome.canceled)
        report(outcome.message);
    else
        closeSend(outcome.message, leftOut);
    refocusTable();
    return outcome.sent;
}

// Missing credentials are reported without a network call. Otherwise the login is tried under its
// own busy dialog, which closes at the inner brace before the answer is built.
QString Sending::loginProblem(Integration &integration) {
    UserSettings *user = window.user();
    if (!user->hasCredentials())
        return QStringLiteral("Entegratör kullanıcı adı veya şifresi girilmemiş: Ayarlar'dan "
                              "giriniz.");
    bool accepted = false;
    {
        const SendBusy busy(integration, window.busyGuard(), window.dialogParent());
        accepted = user->checkLogin();
    }
    return accepted ? QString()
                    : QStringLiteral("Entegratöre giriş de yapılamadı: bağlantıyı ve Ayarlar'daki "
                                     "kullanıcı adı ile şifreyi kontrol ediniz.");
}

// The status bar always gets the message. The panel below the table appears only when
// leftOutReport has text; otherwise an existing panel is hidden so an earlier send's report does
// not stay beside this message.
void Sending::closeSend(const StateMessage &outcome, const LeftOut &leftOut) {
    const StateMessage message = closingMessage(outcome, leftOut);
    report(message);
    const QString text = leftOutReport(outcome.text, leftOut);
    if (!text.isEmpty())
        reportPanel().showReport(text, message.level);
    else if (panel)
        panel->hide();
}

// Made on first use as a child of the central widget, which then owns it, and placed in a new
// bottom row spanning every column when the layout is a grid.
SendReport &Sending::reportPanel() {
    if (!panel) {
        QWidget *central = window.form().centralwidget;
        panel = new SendReport(central);
        if (auto *grid = qobject_cast<QGridLayout *>(central->layout()))
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return *panel;
}

// lock stays alive until return, so the journal comparison, sendRowsTo and the customer save all
// run while this window holds the user's send lock.
SendResult Sending::send(Integration &integration, int mode, QList<int> rows, ShownDocument shown,
                         LeftOut &leftOut) {
    SendResult outcome;
    const SendLock lock = waitForSendLock(window.user(), window.dialogParent());
    if (!lock.mayGo()) {
        outcome.message = lock.refusal;
        outcome.lockRefused = true;
        return outcome;
    }
    // Another window's sends since the rows were compared, under the lock
    // that keeps the next ones out.
    const QList<int> chosen = rows;
    if (!askInvoicedElsewhere(rows, leftOut)) {
        outcome.message = sameCanceled;
        outcome.canceled = true;
        return outcome;
    }
    // shown.ettns runs parallel to chosen. Example: chosen {3,5,8} with ETTNs {a,b,c} and rows
    // left as {3,8} give {a,c}. The loop stops at the shorter list, so an empty ettns list from
    // sendRows stays empty.
    if (rows.size() < chosen.size()) {
        // The shown document carries rows that stay: it is made anew.
        QByteArrayList ettns;
        for (qsizetype k = 0; k < chosen.size() && k < shown.ettns.size(); ++k) {
            if (rows.contains(chosen.at(k)))
                ettns.append(shown.ettns.at(k));
        }
        shown.ettns = ettns;
        shown.xml.clear();
    }
    if (rows.isEmpty()) {
        // Said with the rows left out, as a send that finds nothing says it.
        outcome.message = {nothingToSendText, 2};
        return outcome;
    }
    // The clerk let these rows go: a held one was confirmed.
    confirmSamePayments(window.rowSet().rows, rows, window.rowSet().samePayments);
    {
        const SendBusy busy(integration, window.busyGuard(), window.dialogParent());
        // Between the send's steps the window paints and answers, as it does
        // while a reply is awaited; the busy guard keeps the rows as they are.
        const auto canceled = [&busy] {
            // Events are processed before the cancel flag is read, so an İptal click that is
            // waiting is seen at this step.
            QCoreApplication::processEvents();
            return busy.canceled();
        };
        // A null parent for the calls, since the busy dialog above stands for them all.
        outcome = sendRowsTo(integration, window.rowSet().rows, window.user(), mode, rows, nullptr,
                             canceled, shown);
    }
    // The completer is refreshed only when saveRowCustomers reports a change.
    if (!outcome.loaded.isEmpty() &&
        saveRowCustomers(*window.user(), window.rowSet().rows, outcome.loaded))
        window.updateCustomerCompleter();
    return outcome;
}

// A missing client, an empty document or a busy window answers a default result with empty message
// text, which XmlDialog::post takes as nothing to say.
SendResult Sending::postDocument(int mode, const QList<int> &rows, const ShownDocument &shown,
                                 LeftOut &leftOut) {
    Integration *integration = client();
    if (!integration || shown.xml.isEmpty() || refuseWhileBusy())
        return {};
    const Integration::CallScope scope(integration);
    return send(*integration, mode, rows, shown, leftOut);
}

// Works only while rows are shown and the ready or draft group is visible. With no selection,
// every table row holding an open draft is taken; with a selection, the rows without one are
// deselected. Answers 1 when deleteDrafts succeeds and 0 otherwise.
int Sending::deleteSelectedDrafts(bool noConfirm) {
    const GroupSwitches shown = window.view().switches().effective();
    if (window.rowSet().shownRows.isEmpty() || !(shown.ready || shown.draft))
        return 0;
    if (refuseWhileBusy())
        return 0;
    TableWidget *table = window.form().tableWidget;
    const QList<int> selected = selectedTableRows();
    QList<int> tableRows;
    if (selected.isEmpty()) {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (holdsOpenDraft(r))
                tableRows.append(r);
        }
    } else {
        QList<int> dropped;
        for (int tableRow : selected) {
            if (holdsOpenDraft(tableRow))
                tableRows.append(tableRow);
            else
                dropped.append(tableRow);
        }
        selectTableRows(dropped, false);
    }
    if (tableRows.isEmpty()) {
        window.showStatus(QStringLiteral("Taslaktan silinecek fatura bulunamadı!"), 2);
        returnKeysToTable();
        return 0;
    }
    QList<int> indexes;
    for (int tableRow : tableRows)
        indexes.append(rowIndexOf(tableRow));
    selectTableRows(tableRows, true);
    // A single selected draft is deleted without a question, as is any set when noConfirm is true.
    if (selected.size() != 1 && !noConfirm) {
        const Question question{
            QMessageBox::Question, QStringLiteral("Onay"),
            QStringLiteral("%1 adet fatura taslağını silmek istediğinizden emin misiniz?")
                .arg(indexes.size()),
            QMessageBox::Yes | QMessageBox::No};
        if (ask().question(window.windowWidget(), question) != QMessageBox::Yes)
            return 0;
    }
    return deleteDrafts(indexes) ? 1 : 0;
}

// The lock is taken before the busy dialog opens: waitForSendLock shows its own wait dialog, and a
// refusal is reported without touching the integrator.
bool Sending::deleteDrafts(const QList<int> &rows) {
    if (rows.isEmpty() || refuseWhileBusy())
        return false;
    Integration *integration = client();
    if (!integration)
        return false;
    DraftOutcome outcome;
    const SendLock lock = waitForSendLock(window.user(), window.dialogParent());
    if (!lock.mayGo()) {
        report(lock.refusal);
        return false;
    }
    {
        const SendBusy busy(*integration, window.busyGuard(), window.dialogParent());
        outcome = deleteDraftsAt(*integration, window.rowSet().rows, rows, nullptr, window.user());
    }
    report(outcome.message);
    return outcome.done;
}

// Unlike deleteDrafts, a lock refusal is returned in the outcome as well as reported, so the
// caller can show it.
DraftOutcome Sending::issueDraft(int row) {
    Integration *integration = client();
    if (!integration || refuseWhileBusy())
        return {};
    DraftOutcome outcome;
    const SendLock lock = waitForSendLock(window.user(), window.dialogParent());
    if (!lock.mayGo()) {
        outcome.message = lock.refusal;
        report(outcome.message);
        return outcome;
    }
    {
        const SendBusy busy(*integration, window.busyGuard(), window.dialogParent());
        outcome = issueDraftAt(*integration, window.rowSet().rows, row, nullptr, window.user());
    }
    report(outcome.message);
    return outcome;
}

void Sending::editMissingCell(int tableRow, int column) {
    TableWidget *table = window.form().tableWidget;
    table->setCurrentCell(tableRow, column);
    // The missing value is typed at once.
    window.cellEditing().openTextCell(table->currentItem());
}

// Clearing cellWidget makes updateCurrentCell build the editor again from the row as it now
// stands.
void Sending::refocusTable() {
    TableWidget *table = window.form().tableWidget;
    auto *current = dynamic_cast<TableItem *>(table->currentItem());
    if (!current)
        return;
    // The row may now be held by the integrator: its editor is made anew.
    current->cellWidget = nullptr;
    window.cellEditing().updateCurrentCell(current);
    returnKeysToTable();
}

// The edit state is reset before the editor is committed. A current item left outside the
// selection is set current again through the table.
void Sending::returnKeysToTable() {
    TableWidget *table = window.form().tableWidget;
    window.cellEditing().editState = 0;
    table->commitAndCloseEditor();
    table->setFocus(Qt::OtherFocusReason);
    QTableWidgetItem *current = table->currentItem();
    if (current && !current->isSelected())
        table->setCurrentItem(current);
}

void Sending::showPreview() {
    if (window.rowSet().shownRows.isEmpty() || refuseWhileBusy())
        return;
    PreviewDialog::run(window);
}

// The same filtering as sendRows, but without a busy check or confirmation. A cancelled
// same-payment question returns without any message.
void Sending::showXmlDialog(int mode, const QList<int> &candidates, LeftOut leftOut) {
    Integration *integration = client();
    if (!integration)
        return;
    int held = 0;
    QList<int> rows = leaving(candidates, &held);
    if (held > 0)
        leftOut[LeftOutReason::TestRow] += held;
    int heldSame = 0;
    if (!askSamePayments(rows, &heldSame, window.rowSet().samePayments))
        return;
    if (heldSame > 0)
        leftOut[LeftOutReason::SamePayment] += heldSame;
    if (rows.isEmpty()) {
        closeSend({{}, 2}, leftOut);
        return;
    }
    // A draft is issued by its ETTN; loading it again would make a second
    // invoice, so the document carries the rows without one and those whose
    // load of this mode got no answer, under the ETTN it went with.
    QList<int> chosen;
    ShownDocument shown;
    // Example for mode 0: a row without an ETTN gets a new one; a row whose ETTN has unknownMode 0
    // keeps it; a row whose ETTN has unknownMode 1 is skipped.
    for (int index : rows) {
        const RowInvoice &invoice = *window.rowSet().rows.at(index).invoice;
        if (!invoice.ettn.isEmpty() && invoice.unknownMode != mode)
            continue;
        chosen.append(index);
        // The document's ETTNs are chosen here, so that a send of it is
        // recorded under them before it leaves.
        shown.ettns.append(invoice.ettn.isEmpty()
                               ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()
                               : invoice.ettn);
    }
    // One issue time for the whole document, carried in shown so that a later post sends what was
    // shown.
    shown.issueTime = issueTimeText();
    shown.xml = loadDocument(*integration, window.rowSet().rows, window.user(),
                             integration->sendMode(mode), chosen, shown.issueTime, shown.ettns);
    if (shown.xml.isEmpty()) {
        window.showStatus(nothingToSendText, 2);
        return;
    }
    // The dialog gets chosen, not rows, so its send covers exactly the invoices in the document.
    XmlDialog dialog(window, mode, chosen, shown, leftOut);
    dialog.exec();
}
