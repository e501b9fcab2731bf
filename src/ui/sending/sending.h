#pragma once

#include "rows/samepayments.h"
#include "rows/sendplan.h"

#include <QByteArrayList>
#include <QList>

class Integration;
class SendReport;
class WindowContext;
struct SendMode;

// The window's sending: the send keys and button, the draft deletion, the
// preview and the XML dialog start here. The decisions are sendplan.h's;
// this class reads the table's selection, asks, holds the busy guard while
// the integrator answers and reports in the status bar.
class Sending {
public:
    explicit Sending(WindowContext &context);

    // mode 0 drafts, 1 final, 2 the send button's choice. The XML dialog
    // opens instead when exactly Shift, Ctrl and Alt are held.
    int sendInvoices(int mode, bool noConfirm);
    int sendInvoices(int mode, bool noConfirm, bool xmlDialog);
    // The keys that work on every shown row: the selection goes first.
    int sendShownRows(int mode, bool noConfirm, bool xmlDialog);
    // leftOut: the rows the caller's choice left out, said with the outcome.
    int sendRows(int mode, const QList<int> &rows, bool noConfirm, LeftOut leftOut = {});
    int deleteSelectedDrafts(bool noConfirm);
    bool deleteDrafts(const QList<int> &rows);
    // The preview's "Fatura Kes" on a row that holds a draft.
    DraftOutcome issueDraft(int row);
    // The XML dialog's send: the rows go the way of the send keys
    // (sendRowsTo), the shown document leaving as it is when nothing was
    // known of its invoices before. The rows the send leaves out are
    // counted in leftOut.
    SendResult postDocument(int mode, const QList<int> &rows, const ShownDocument &shown,
                            LeftOut &leftOut);

    void showPreview();
    void showXmlDialog(int mode, const QList<int> &rows, LeftOut leftOut = {});

    // Table rows of every selected range, ascending.
    QList<int> selectedTableRows() const;
    // The row index of each of those table rows.
    QList<int> selectedRowIndexes() const;
    // After a send: the current cell rebuilt from its row, then the keys
    // back to the table.
    void refocusTable();
    // The open editor closed, the table takes the focus and the keys.
    void returnKeysToTable();

    // The send's closing message in the status bar; when it left rows out,
    // also whole below the table until the clerk closes it.
    void closeSend(const StateMessage &outcome, const LeftOut &leftOut);
    // That message below the table, made at its first use.
    SendReport &reportPanel();

    // The default user's client with its row link set; null (and said) when
    // there is none.
    Integration *client();
    // Says so and answers true while an integrator call or rate fetch waits.
    bool refuseWhileBusy();

private:
    // The send of the rows under the busy dialog; their senders become
    // customers. Under the send lock, before anything leaves, the rows are
    // compared again with the journal (askInvoicedElsewhere); those it
    // leaves out are counted in leftOut.
    SendResult send(Integration &integration, int mode, QList<int> rows, ShownDocument shown,
                    LeftOut &leftOut);
    // The row a table row shows; -1 when it shows none.
    int rowIndexOf(int tableRow) const;
    bool holdsOpenDraft(int tableRow) const;
    void selectTableRows(const QList<int> &tableRows, bool select);
    void editMissingCell(int tableRow, int column);
    void report(const StateMessage &message);
    // Why the integrator may have refused a whole send: no account, or a
    // login that fails now too; empty when the login goes through.
    QString loginProblem(Integration &integration);
    // The rows of list that may leave for the integrator; the count of the
    // test rows held back goes to held.
    QList<int> leaving(const QList<int> &list, int *held) const;
    // One question about the rows of list held in holds as possibly the
    // same payment as another: confirmed, they stay; refused, they leave
    // list and are counted in held. False when the clerk cancelled the
    // whole send.
    bool askSamePayments(QList<int> &list, int *held, const HeldPayments &holds) const;
    // The rows of list that may be payments of the journal's invoices of
    // their days which the window has not compared them with (another
    // window's sends since the import) are held and asked about as at an
    // import. False when the clerk cancelled the whole send.
    bool askInvoicedElsewhere(QList<int> &list, LeftOut &leftOut);

    WindowContext &window;
    SendReport *panel = nullptr;
};
