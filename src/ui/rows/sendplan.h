#pragma once

#include "rows/totals.h"

#include <QByteArrayList>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class Integration;
class QWidget;
class UserSettings;
struct LoadResult;
struct Row;
struct SendMode;

// What a send, a draft deletion and the preview may do with the window's
// rows, and how the integrator's answers change them. No widgets: the
// window asks the questions and shows the messages.

// Whether a document can be written from the row: it has a selected split
// and that split's carat is one of the user's.
bool hasInvoiceLine(const Row &row, const UserSettings *user);
// Ready (one named sender with an identity number, no draft) and writable.
bool isNewInvoice(const Row &row, const UserSettings *user);
// A load of the row got no answer: the integrator may hold it under the
// row's ETTN.
bool isSendUnknown(const Row &row);
// A draft at the integrator that is not issued yet.
bool isOpenDraft(const Row &row);
// Ready apart from a draft, which is allowed, and writable.
bool isPreviewReady(const Row &row, const UserSettings *user);

// Why a send left a row out. Each reason is said with the one step that
// settles it (leftOutMessage); another reason is one more value here and its
// text there.
enum class LeftOutReason {
    UnknownDraft, // BELİRSİZ: a draft load or deletion without an answer, for F9
    UnknownFinal, // BELİRSİZ: a final load or issue without an answer, for Ctrl+F11
    TestRow,      // a payment of the test data, outside --test
    SamePayment,  // possibly a payment another statement brought, not confirmed
    Invalid,      // GEÇERSİZ as the statement gave it
    Incomplete,   // EKSİK: no single sender name or no identity number
    NoLine,       // ready, but no invoice line could be written
    AlreadySent,  // invoiced, or for drafts a draft already
};

// How many rows a send left out, by reason; reasons without rows are absent.
using LeftOut = QMap<LeftOutReason, int>;

// The counts of left, each with its step, in the order of the reasons;
// empty when nothing was left out.
QString leftOutMessage(const LeftOut &left);
// The status bar's closing message: the outcome, then the rows left out,
// at least a warning when one of them still wants an invoice.
StateMessage closingMessage(const StateMessage &outcome, const LeftOut &left);
// What the clerk reads when a send left rows out: the outcome (may be
// empty), then each count with its step on a line of its own; empty when
// nothing was left out.
QString leftOutReport(const QString &outcome, const LeftOut &left);
// The level a closing message takes with left: a warning when a row that
// still wants an invoice was left out, else level.
int leftOutLevel(const LeftOut &left, int level);

// The rows a send takes from its candidates.
struct SendChoice {
    // Positions in the candidate list, in its order.
    QList<int> kept;
    // The mode passed on: 0 drafts, 1 final invoices.
    int mode = 0;
    bool noConfirm = false;
    // The candidates that were not kept, but for removed rows.
    LeftOut leftOut;
};

// candidates are row indexes in table order: the selected table rows, or
// every table row when selectedCount is 0. mode is 0, 1 or 2 (the send
// button's choice: drafts when any candidate is a new invoice, else issue
// the drafts). Mode 2 saves one selected row without a question, but asks
// before issuing. A row whose load got no answer is taken by a send of that
// load's mode, to be looked up and go again under its ETTN.
SendChoice chooseSendRows(const QList<Row> &rows, const QList<int> &candidates, int mode,
                          bool noConfirm, int selectedCount, const UserSettings *user);

// What a send that finds nothing to take says first.
inline const QString nothingToSendText = QStringLiteral("Gönderime hazır fatura bulunamadı!");

// The warning when a send took no send lock (SendJournal::Exclusive), so
// that nothing was sent: another window's send held it (problem empty), or
// the lock file could not be used.
StateMessage sendLockMessage(const QString &problem);

// The column a single selected row that cannot be sent lacks: 2 ("Kimlik
// No") without an identity number, 1 ("Gönderen") without one sender name,
// -1 when nothing can be typed in to make it sendable.
int missingCellColumn(const Row &row);

// The rows the preview pages through. selected are the selected rows'
// indexes in selection order, shown the view's rows in order. Rows that are
// invalid or have no writable split are never taken.
QList<int> previewRows(const QList<Row> &rows, const QList<int> &shown, const QList<int> &selected,
                       const UserSettings *user);

// The question before a send of count rows.
QString sendQuestion(const SendMode &mode, int count);

// The invoices of the rows as the client's load document (C locale), each
// under its row's ETTN, or else the one of ettns at its position, when it
// has one, issued at issueTime (empty: now); empty for an empty list.
QString loadDocument(Integration &client, const QList<Row> &rows, const UserSettings *user,
                     const SendMode &mode, const QList<int> &list, const QString &issueTime = {},
                     const QByteArrayList &ettns = {});

struct SendResult {
    // Drafts issued plus rows whose load the integrator confirmed.
    int sent = 0;
    // Empty text: nothing to say.
    StateMessage message;
    // Rows that took an ETTN from this load; their senders become customers.
    QList<int> loaded;
    // The integrator may have taken the invoices without the program
    // knowing: the rows keep the ETTNs they were sent under.
    bool outcomeUnknown = false;
    // Rows that took an invoice sent before, without a load now.
    int found = 0;
    // The send could not be recorded, so nothing left.
    bool journalFailed = false;
    // Another process's send was not waited for, so nothing left.
    bool lockRefused = false;
    // The clerk cancelled the send at a question before anything left.
    bool canceled = false;
};

// A load document shown before its send (the XML dialog): the ETTNs of its
// invoices in the order of its rows, and their time of issue. It leaves as
// it is when the journal and the integrator leave exactly those invoices to
// load; otherwise the rows left go in a document made anew.
struct ShownDocument {
    QString xml;
    QByteArrayList ettns;
    QString issueTime;
};

// Sends the rows in mode 0 (drafts) or 1 (final). In mode 1 the rows that
// hold a draft are issued by their ETTN and never loaded again as new
// invoices, so a failed issue cannot duplicate them; the others are loaded.
// A loaded row gets its ETTN before the document leaves and keeps it, marked
// unknown, until the answer says otherwise: a known refusal takes it back,
// a missing answer leaves it for the next send. Such a row is first looked
// up by its ETTN: when the integrator holds it, it takes that invoice's
// number and is not loaded again. The rows are found again
// by those ETTNs after every wait, so only the rows a document was built
// for are judged. The user's send journal is read first, so that a payment
// sent before takes that invoice or ETTN, is written and synced before the
// document leaves and settled once the answer is known. canceled, asked between the calls, ends the
// send before the load leaves. Writes the ETTNs, numbers and the invoiced flag onto rows.
// A shown document's rows without an ETTN are given its ETTNs, by position.
SendResult sendRowsTo(Integration &client, QList<Row> &rows, UserSettings *user, int mode,
                      QList<int> list, QWidget *parent, const std::function<bool()> &canceled = {},
                      const ShownDocument &shown = {});

// Judges a load reply for the rows of list. Only an accepted reply that
// names exactly one ETTN and number per row counts: then the rows take them
// (and the invoiced flag in mode 1). issued drafts were issued before it,
// failedDrafts could not be.
SendResult applyLoad(const SendMode &mode, QList<Row> &rows, const QList<int> &list,
                     const LoadResult &result, int issued = 0, int failedDrafts = 0);

// Saves the senders of the rows as customers where none is stored under
// their number yet. Answers whether one was saved.
bool saveRowCustomers(UserSettings &user, const QList<Row> &rows, const QList<int> &list);

struct DraftOutcome {
    // Deletion: the integrator deleted the drafts. Issue: the draft is issued.
    bool done = false;
    // The integrator no longer has the draft; the row lost its ETTN.
    bool gone = false;
    StateMessage message;
};

// Deletes the rows' drafts as journaled steps (the journal of user, when
// given): recorded before the request leaves, nothing leaving when that
// fails. When the integrator does not confirm, each draft's status tells
// whether it is gone (the row loses its ETTN and the payment may get a new
// draft), still there, or unknown; an issued invoice is never deleted.
DraftOutcome deleteDraftsAt(Integration &client, QList<Row> &rows, const QList<int> &list,
                            QWidget *parent, UserSettings *user = nullptr);

// Issues the draft of one row (the preview's "Fatura Kes") as a journaled
// step, as sendRowsTo issues drafts: recorded before it leaves, settled by
// the answer or else by the draft's status.
DraftOutcome issueDraftAt(Integration &client, QList<Row> &rows, int index, QWidget *parent,
                          UserSettings *user = nullptr);
