#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include "standinserver.h"

#include <functional>
#include <optional>

// A stand-in for the EDM and Uyumsoft SOAP services on 127.0.0.1 (ephemeral
// port). It records every request and answers each operation from a script:
// by default with a success reply shaped like the integrator's, or with what
// a test queued (faults, error codes, empty or broken bodies, slow answers,
// dropped connections). It checks the Uyumsoft security header and the EDM
// session id and refuses requests that fail those checks with a SOAP fault.
class SoapStandIn : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray path;
        QByteArray soapAction;
        QByteArray contentType;
        QByteArray body;
        QString operation; // the SOAPAction without quotes and namespace
    };

    // status, body, headers, delayMs, hangUp (close without an answer).
    using Reply = StandInServer::Reply;

    using Handler = std::function<Reply(const Request &)>;

    explicit SoapStandIn(QObject *parent = nullptr);
    ~SoapStandIn() override;

    bool start();
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    // Credentials the services accept.
    QString userName = QStringLiteral("demo");
    QString password = QStringLiteral("secret");
    // The session id that the next successful EDM login hands out.
    QString nextSessionId = QStringLiteral("SESSION-1");
    // The session id that EDM requests must carry (set by a login).
    QString activeSessionId;
    // The integrator restarted, or its sessions expired: the session handed
    // out is refused from now on, and the next login hands out another.
    void forgetSessions();
    // A login whose header names a session other than the live one (or "0")
    // is refused as expired, as an integrator may.
    bool loginNeedsLiveSession = false;
    // Every login hands out a new session and ends the one before, as an
    // integrator keeping one session per account does.
    bool oneSessionPerAccount = false;
    int logins = 0;

    // The next request of that operation gets this reply instead of the
    // default one; queued replies are used in order.
    void queue(const QString &operation, const Reply &reply);
    void queue(const QString &operation, Handler handler);
    // Every answer to that operation comes this much later (unless a queued
    // reply has a delay of its own): a slow integrator.
    QHash<QString, int> answerDelayMs;

    // Carries the request out as the default answer would, then forgets the
    // sessions and answers that the session is not known: the client's
    // renewal repeats a request the integrator took.
    Handler takenThenSessionFault();

    // The answer the services give when nothing is queued. Invoices are held
    // by their ETTN from the moment a load arrives, as the integrators do:
    // a load bringing an ETTN already held is refused whole.
    Reply standard(const Request &request);
    // Every invoice held: ETTN -> invoice number. ETTNs are compared as
    // UUIDs, in any letter case, and kept in lower case.
    QHash<QString, QString> held;
    // Loads refused because they brought an ETTN already held.
    int duplicateRefusals = 0;
    // The held invoices that are drafts: loaded as drafts and neither issued
    // (SendDraft, EDM SendInvoiceRequest by reference) nor deleted
    // (CancelDraft, CancelInvoiceRequest) since. An issue or deletion naming
    // an issued or deleted invoice is refused whole, as the integrators do;
    // a deleted draft is no longer held. The status look-ups tell drafts,
    // issued and deleted invoices apart.
    QSet<QString> drafts;
    QSet<QString> deleted;
    // An issue of drafts takes this long, as the integrators' can: the
    // drafts read as drafts until then, their answer comes then, and an
    // issue or deletion of one meanwhile is refused. 0: at once;
    // heldIssues: until finishIssues(), and the issue is never answered.
    int issueMs = 0;
    static constexpr int heldIssues = -1;
    // Ends the issues under way now.
    void finishIssues();
    // The issued invoices (held and not drafts) of the ETTNs.
    int finalsAmong(const QStringList &ettns) const;

    QList<Request> requests;
    QList<Request> requestsOf(const QString &operation) const;
    // Every invoice document that EDM requests carried (CONTENT decoded),
    // in arrival order; not cleared with requests.
    QList<QByteArray> edmDocuments;
    // Requests refused by the security or session check.
    int refusedRequests = 0;

    // Reply bodies as the integrators shape them.
    static QByteArray soapBody(const QString &operation, const QString &inner);
    // A SOAP fault under HTTP 500, as WCF services answer one; with an
    // error code, its detail carries it as EDM's faults do.
    static Reply fault(const QString &text, const QString &errorCode = {});
    static Reply ok(const QByteArray &body);
    // An answer that never comes (the client has to give up).
    static Reply stalled();
    static Reply redirect(const QByteArray &location);
    // The head of the reply and the first half of its body, then the
    // connection closes.
    static Reply cutShort(const Reply &whole);
    static Reply edmReturnCode(const QString &operation, const QString &code,
                               const QString &errorMessage = {});
    static Reply edmCheckUser(const QString &identifier, const QString &alias);
    static Reply edmStatus(const QString &operation, const QString &errorCode,
                           const QString &status);
    static Reply uyumsoftResult(const QString &operation, const QString &resultAttributes,
                                const QString &inner = {});

    // The invoices an EDM load envelope carries, base64 CONTENT decoded.
    static QList<QByteArray> edmContents(const QByteArray &envelope);
    // The text of the first element of that local name, or a null text.
    static QString firstText(const QByteArray &xml, const QString &name);

private:
    Reply answer(const Request &request);
    Reply defaultEdm(const Request &request);
    Reply defaultUyumsoft(const Request &request);
    // Holds the load's invoices under new numbers; the ETTNs (fresh ones for
    // documents without) and numbers in document order, or nothing when one
    // ETTN is held already.
    std::optional<QList<QPair<QString, QString>>> holdLoad(const Request &request);
    QString issuedNumber(const char *prefix);
    // Issues (or deletes) the drafts of the ETTNs when all are drafts here.
    bool stepDrafts(const QStringList &ettns, bool issue);
    // The answer of an issue (when issue) comes once it is done.
    Reply afterIssue(Reply reply, bool issue) const;
    // "draft", "final", "deleted" or "" (never held).
    QString stateOf(const QString &ettn) const;
    QString securityProblem(const Request &request) const;

    StandInServer server;
    QHash<QString, QList<Handler>> queued;
    QSet<QString> issuing; // drafts whose issue is under way
    int issuedNumbers = 0;
    int forgottenSessions = 0;
};
