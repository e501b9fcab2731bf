#pragma once

#include "config/integrationseam.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct Invoice;
class QNetworkReply;
class QWidget;
class QXmlStreamReader;
class UserSettings;
struct Row;

// One of an integrator's two ways of loading invoices: 0 saves them as drafts,
// 1 sends them to the tax authority.
struct SendMode {
    int32_t mode = 0;
    const char *operation = "";  // SOAP operation that loads invoices in this mode
    const char *target = "";     // "%1 adet fatura %2 gönderildi."
    const char *targetRich = ""; // the same phrase for the confirmation question
};

// The answer to posting a load envelope.
struct LoadResult {
    bool ok = false;
    QStringList ettnList;
    QStringList invoiceNumbers;
    QString responseXml;
    // No answer came in time: the integrator may or may not have taken the
    // invoices, so they must be looked up before they are sent again.
    bool outcomeUnknown = false;
    // Why the integrator refused the load, in its own words; empty when it
    // gave none.
    QString reason;
    // The load went a second time (after a session renewal): a refusal may
    // be of invoices the first one delivered.
    bool repeated = false;
};

// A failure's message with the integrator's own reason after it, when it
// gave one.
QString withReason(const QString &message, const QString &reason);

// The answer to an integrator action.
struct ActionResult {
    bool success = false;
    QString message;
    QStringList ettnList;
    QStringList invoiceNumbers;
    int statusCode = -1;
    QString errorCode;
    QString responseXml;
    // A load, issue or deletion whose request may have reached the
    // integrator, and no whole answer tells what became of it. Without it a
    // failure is a refusal: nothing was done.
    bool outcomeUnknown = false;
    // The request went a second time (after a session renewal): a refusal
    // of an issue or deletion does not tell that the first was not done.
    bool repeated = false;
};

// What the answer to an issue or deletion of drafts tells.
enum class StepAnswer {
    Confirmed, // done
    Refused,   // not done: refused in a whole answer, or the request never left
    Unknown,   // lost, cut, unreadable or saying neither: it may have been done
};

// The step answer of an action's result.
StepAnswer stepAnswerOf(const ActionResult &result);

// What an integrator's status tells of the invoice under an ETTN.
enum class HeldAs {
    Unknown, // no usable answer, or one that tells neither
    Draft,   // a draft, not issued
    Final,   // issued to the tax authority (or on its way there)
    Absent,  // no invoice under that ETTN (never held, or a deleted draft)
};

// The message of a load whose answer did not come: the invoices may have
// been taken.
QString unknownOutcomeMessage();

// The abstract client of an e-invoice integrator. Every request is
// synchronous for its caller: a local event loop waits for the reply while
// the thread's other events are served.
//
// A client is released through release() (IntegrationPtr does that), never
// deleted directly: a client released while one of its calls still waits
// lives on until that call has returned.
class Integration {
public:
    enum Action { Load = 0, SendDrafts = 1, CancelDrafts = 2, QueryDraft = 3 };

    // Registers how the configuration store releases and logs in clients.
    Integration();
    Integration(const Integration &) = delete;
    Integration &operator=(const Integration &) = delete;

    virtual QString buildLoadXml(const SendMode &mode, const QList<Invoice> &invoices) = 0;
    virtual QString buildActionXml(int action, const QStringList &ettnList) = 0;
    virtual LoadResult postLoad(int mode, const QString &xml, QWidget *parent) = 0;
    virtual int sendDrafts(const QList<int> &rowIndexes, QWidget *parent) = 0;
    virtual bool cancelDrafts(const QList<int> &rowIndexes, QWidget *parent) = 0;
    // Issues (SendDrafts) or deletes (CancelDrafts) the drafts of the rows,
    // as sendDrafts and cancelDrafts do, and tells what the answer said. A
    // client that cannot tell a refusal from a lost answer takes every
    // failure for a step that may have been done.
    virtual StepAnswer stepDraftRows(int action, const QList<int> &rowIndexes, QWidget *parent);
    virtual int queryStatus(const QList<int> &rowIndexes, QWidget *parent) = 0;
    // The returned reply has finished and is scheduled for deletion: read it
    // before control returns to the caller's event loop, never keep it.
    virtual QNetworkReply *post(const char *operation, const QString &envelope,
                                QWidget *parent) = 0;
    virtual SendMode sendMode(int mode) = 0;
    virtual bool login(UserSettings *user) = 0;
    virtual QString operationName(int action, int mode) = 0;
    virtual QString endpointUrl() = 0;
    // Both integrators speak SOAP 1.1.
    virtual QString contentType() { return QStringLiteral("text/xml; charset=utf-8"); }
    virtual ActionResult executeXml(int action, const QString &xml, int mode) = 0;
    virtual ActionResult executeAction(int action, const QStringList &ettnList) = 0;
    // Asks the integrator for the invoice of that ETTN (EDM GetInvoiceRequest,
    // Uyumsoft GetOutboxInvoiceView): its number (possibly empty) when the
    // integrator holds it, nothing when it does not or gave no usable answer.
    virtual std::optional<QString> lookUp(const QString &ettn) = 0;
    // Asks the integrator for the status of the invoice under that ETTN,
    // without a busy dialog. A client that cannot tell answers Unknown.
    virtual HeldAs heldAs(const QString &ettn) {
        Q_UNUSED(ettn);
        return HeldAs::Unknown;
    }
    // How to make a client of the same integrator and session for another
    // thread: taken on this client's thread, called on the other thread with
    // that thread's copy of the user, so that the new client's network lives
    // there. No login is made.
    using Maker = std::function<Integration *(UserSettings *)>;
    virtual Maker copyMaker() const = 0;

    // Deletes the client now, or after the last of its calls that still wait
    // has returned.
    static void release(Integration *client) {
        if (!client)
            return;
        if (client->activeCalls > 0)
            client->releasePending = true;
        else
            delete client;
    }

    // Marks one running call on a client (which may be null) for the
    // lifetime of the scope. Every operation that may wait for a reply opens
    // one, and so does a caller that keeps using a client across a wait, so
    // that a release during the wait is carried out only when the outermost
    // call ends.
    class CallScope {
    public:
        explicit CallScope(Integration *held)
            : client(held) {
            if (client)
                ++client->activeCalls;
        }
        ~CallScope() {
            if (client && --client->activeCalls == 0 && client->releasePending)
                delete client;
        }
        CallScope(const CallScope &) = delete;
        CallScope &operator=(const CallScope &) = delete;

    private:
        Integration *client;
    };

    QList<Row> *rows = nullptr;
    QNetworkAccessManager network;
    UserSettings *user = nullptr;
    // Why the last buildLoadXml made no document, when the integrator was
    // asked and could not tell what the document needs; empty otherwise.
    QString buildFailure;

protected:
    virtual ~Integration() = default;

    // executeXml of both integrators: posts an accepted load without a parent.
    ActionResult executeLoad(int action, const QString &xml, int mode);

    // The call of post(): the envelope to endpointUrl() under the SOAP
    // action, with the busy indicator after busyDelayMs for a parent window
    // and the user's transfer time-out.
    QNetworkReply *postEnvelope(const QByteArray &soapAction, const QString &envelope,
                                QWidget *parent, int busyDelayMs);

    // The shared start of postLoad: posts the envelope under the mode's load
    // operation and records the reply's text in result. Once the envelope
    // has left, the outcome stays unknown unless a whole answer tells it: a
    // whole error answer (3xx to 5xx) that is a SOAP fault is a refusal; a whole 2xx
    // answer is returned for the class to read and settle (settleLoad);
    // anything else (cut, empty, cancelled, late, too large) gives nothing.
    std::optional<QByteArray> postLoadXml(int mode, const QString &xml, QWidget *parent,
                                          LoadResult &result);

    // Ends the class's reading of a 2xx load answer. verdict is what the
    // answer said: taken (true) or refused (false); nothing when it said
    // neither. Only an answer read to its end as XML tells the outcome:
    // otherwise the load counts as neither taken nor refused.
    static void settleLoad(const QXmlStreamReader &reader, std::optional<bool> verdict,
                           LoadResult &result);

    // The shared start of executeAction: builds and posts the envelope of the
    // action under the operation. Answers the body of a whole 2xx answer to
    // be read by the class, or nothing when result already tells why there
    // is none: a whole SOAP fault refused the action (its text is the
    // message); for an issue or deletion, anything else that left without a
    // whole answer leaves the outcome unknown.
    std::optional<QByteArray> postAction(int action, const QStringList &ettnList,
                                         const char *operation, ActionResult &result);

    // Ends the class's reading of a 2xx answer to an issue or deletion, as
    // settleLoad does for loads: only an answer read to its end as XML that
    // said done (true) or refused (false) tells the outcome.
    static void settleAction(const QXmlStreamReader &reader, std::optional<bool> verdict,
                             ActionResult &result);

    // Reads a start element of an answer to an issue or deletion: true when
    // it is the element that decides, with what it said in verdict (nothing
    // when it said neither).
    using VerdictReader = std::function<bool(QXmlStreamReader &, std::optional<bool> &verdict)>;

    // What a finished reply to an issue or deletion of drafts tells: a whole
    // SOAP fault refused it; a whole 2xx answer said what its deciding
    // element said; a request that never left was refused; anything else is
    // unknown.
    static StepAnswer replyStepAnswer(QNetworkReply *reply, const VerdictReader &verdictOf);

    // lookUp of both integrators: the query action under the operation, read
    // for the element whose idAttribute is the ETTN; its numberAttribute is
    // the number.
    std::optional<QString> lookUpBy(const QString &ettn, const char *operation, const char *element,
                                    const char *idAttribute, const char *numberAttribute);

    // The linked row at index, null without a row link or for an index out
    // of its range (the list may have changed while a call waited).
    const Row *rowAt(int index) const;

    // The send-mode row of a class's load operations (mode 0 or 1). The
    // test account's invoices reach no tax authority, and its texts say so.
    static SendMode sendModeRow(int mode, const char *draftOperation, const char *finalOperation,
                                bool testAccount = false) {
        if (testAccount && mode == 1)
            return {1, finalOperation, "test hesabına",
                    "<span style='color:#E67E22;'>test hesabına</span>"};
        if (testAccount)
            return {mode, draftOperation, "test hesabına taslak olarak",
                    "<span style='color:#E67E22;'>test hesabına</span> taslak olarak"};
        if (mode == 1)
            return {1, finalOperation, "Gelir İdaresi'ne",
                    "<span style='color:#E67E22;'>Gelir İdaresi</span>'ne"};
        return {mode, draftOperation, "taslağa", "taslağa"};
    }

private:
    int activeCalls = 0;
    bool releasePending = false;
};
