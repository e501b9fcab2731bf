/*
 * Talks to the EDM integrator's SOAP service: it builds envelopes as text or with
 * QXmlStreamWriter, posts them and reads the replies into results. Every non-login request passes
 * through post. post takes the session of the current account, logging in when the shared session
 * belongs to another account, writes its id into SESSION_ID, and repeats the request once under a
 * new session after a session fault. One thread logs in at a time while the others wait for its
 * session. Refused logins are kept process-wide per account for a pause, and during it requests
 * get a local fault answer.
 */
#include "invoice/edmintegration.h"

#include "config/clock.h"
#include "config/replywait.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "invoice/integrationfactory.h"
#include "invoice/invoice.h"
#include "invoice/soapenvelope.h"
#include "invoice/soapreply.h"
#include "invoice/soaptransport.h"
#include "invoice/ubldocument.h"
#include "statement/row.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QThread>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const char *const hostName = "ORVANTIS";

// Texts of the REQUEST_HEADER children: the form of the text envelopes and
// the form written into load envelopes.
struct HeaderTexts {
    const char *reason;
    const char *application;
    const char *channel;
};
// The text envelopes use textHeader and the load envelopes built by buildLoadXml use
// writtenHeader, so the two forms differ in their REASON, APPLICATION_NAME and CHANNEL_NAME texts.
const HeaderTexts textHeader{"E-fatura/E-Arşiv Test Login", "QX Connector", "QXTEST"};
const HeaderTexts writtenHeader{"E-fatura/E-Arşiv Testleri", "QX CONNECTOR", "TEST"};

QString element(const char *name, const QString &value) {
    // Only the value is escaped; callers pass fixed element names.
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), xmlEscaped(value));
}

QString unscopedElement(const char *name, const QString &value) {
    // xmlns="" takes the element out of any default namespace of the enclosing body.
    return QStringLiteral("<%1 xmlns=\"\">%2</%1>").arg(QLatin1String(name), xmlEscaped(value));
}

QString textEnvelope(const char *operation, const QString &content) {
    return QStringLiteral(
               "\n\t\t<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">") +
           soapTextBody(operation, content);
}

QString shortInvoiceRef(const QString &ettn) {
    // The bare reference, with no HEADER, used for buyers that are not registered and for draft
    // steps built from ETTN lists.
    return QStringLiteral("<INVOICE TRXID=\"0\" UUID=\"%1\" xmlns=\"\"/>").arg(xmlEscaped(ettn));
}

QString longInvoiceRef(const QString &ettn, const QString &sender, const CheckUserResult &check) {
    // For a registered buyer: the company's tax number as SENDER, the checked identifier as
    // RECEIVER and its alias as TO.
    return QStringLiteral("\n\t\t\t\t<INVOICE TRXID=\"0\" UUID=\"%1\" xmlns=\"\">"
                          "\n\t\t\t\t\t<HEADER>"
                          "\n\t\t\t\t\t\t%2"
                          "\n\t\t\t\t\t\t%3"
                          "\n\t\t\t\t\t\t%4"
                          "\n\t\t\t\t\t</HEADER>"
                          "\n\t\t\t\t</INVOICE>")
        .arg(xmlEscaped(ettn), element("SENDER", sender), element("RECEIVER", check.identifier),
             element("TO", check.alias));
}

QString getInvoiceBody(const QString &ettn) {
    // Searches by UUID for at most one invoice, with its full content rather than the header only,
    // in HTML.
    return QStringLiteral("\n\t\t\t\t\t<INVOICE_SEARCH_KEY xmlns=\"\">"
                          "\n\t\t\t\t\t%1"
                          "\n\t\t\t\t\t<LIMIT>1</LIMIT>"
                          "\n\t\t\t\t\t</INVOICE_SEARCH_KEY>"
                          "\n\t\t\t\t\t<HEADER_ONLY xmlns=\"\">N</HEADER_ONLY>"
                          "\n\t\t\t\t\t<INVOICE_CONTENT_TYPE xmlns=\"\">HTML</INVOICE_CONTENT_TYPE>"
                          "\n\t\t")
        .arg(element("UUID", ettn));
}

const char *actionOperation(int action) {
    switch (action) {
    case Integration::SendDrafts:
        return "SendInvoiceRequest";
    case Integration::CancelDrafts:
        return "CancelInvoiceRequest";
    case Integration::QueryDraft:
        return "GetInvoiceRequest";
    default:
        // Other actions have no operation: buildActionXml then builds nothing, and executeAction
        // and operationName fall back to LoadInvoiceRequest.
        return nullptr;
    }
}

QString companyTaxNo(const UserSettings *user) {
    return user ? user->company.taxNo : QString();
}

// The state of a draft from the texts of a status reply: 2000 while the
// integrator still processes it, 0 otherwise.
int statusCodeOf(const QString &status) {
    // "PROCESSING" anywhere in the text, in any case, gives 2000; "LOAD - ..." or any other status
    // gives 0.
    return status.contains(QLatin1String("PROCESSING"), Qt::CaseInsensitive) ? 2000 : 0;
}

// The envelope with the text of its (first) SESSION_ID element replaced by id.
QString withSessionId(const QString &envelope, const QString &id) {
    const QLatin1String open("<SESSION_ID>");
    const qsizetype start = envelope.indexOf(open);
    const qsizetype end = start < 0 ? -1 : envelope.indexOf(QLatin1String("</SESSION_ID>"), start);
    // Without both an opening and a closing tag, the envelope goes as it is.
    if (end < 0)
        return envelope;
    const qsizetype from = start + open.size();
    // The id is escaped the way element() wrote it, so an unchanged id is found equal and no copy
    // is made.
    const QString escaped = xmlEscaped(id);
    if (QStringView(envelope).mid(from, end - from) == escaped)
        return envelope;
    QString replaced = envelope;
    // Example: "<SESSION_ID>0</SESSION_ID>" with id "abc" becomes "<SESSION_ID>abc</SESSION_ID>".
    // post relies on this to put the account's current session into an envelope built earlier.
    replaced.replace(from, end - from, escaped);
    return replaced;
}

bool isLoginOperation(const char *operation) {
    return qstrcmp(operation, "LoginRequest") == 0;
}

// Whether a whole answer is a fault saying that the request's session is not
// (or no longer) known: the integrator carried nothing out.
bool refusesSession(QNetworkReply *reply) {
    // A cut answer does not count: the integrator may have carried the request out.
    if (!reply->isOpen() || !replyComplete(reply))
        return false;
    // peek leaves the body unread for the caller.
    const QByteArray body = reply->peek(reply->bytesAvailable());
    // Most answers are no fault: they are not read twice.
    if (!body.contains("ault"))
        return false;
    const std::optional<SoapFault> fault = wholeSoapFault(body);
    return fault && isSessionFault(*fault);
}

// How long a login the integrator refused is not made again with the same
// name, password and address: integrators lock an account after a few.
constexpr qint64 refusalPauseSecs = 15 * 60;

// The logins the integrator refused, for every client of the process (the
// server's copies, clients made anew for a user), by a digest of the account.
class RefusedLogins {
public:
    // The integrator's reason, while the account's refusal holds.
    std::optional<QString> reasonFor(const QString &account) {
        const QMutexLocker lock(&mutex);
        const auto found = refusals.constFind(digest(account));
        if (found == refusals.constEnd() || expired(*found))
            return std::nullopt;
        return found->reason;
    }
    void refuse(const QString &account, const QString &reason) {
        const QMutexLocker lock(&mutex);
        // Expired entries are dropped on each new refusal, so the table does not grow without
        // bound; reasonFor ignores expired entries without removing them.
        refusals.removeIf([](const auto &entry) { return expired(entry.value()); });
        refusals.insert(digest(account), {reason, Clock::now()});
    }
    void forget(const QString &account) {
        const QMutexLocker lock(&mutex);
        refusals.remove(digest(account));
    }

private:
    struct Refusal {
        QString reason;
        QDateTime at;
    };
    static bool expired(const Refusal &refusal) {
        // A refusal expires once refusalPauseSecs have passed since it was recorded.
        return refusal.at.secsTo(Clock::now()) >= refusalPauseSecs;
    }
    static QByteArray digest(const QString &account) {
        // The table keeps only a SHA-256 digest of the account key, not its name and password as
        // text.
        return QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256);
    }
    QMutex mutex;
    QHash<QByteArray, Refusal> refusals;
};

RefusedLogins &refusedLogins() {
    // A function-local static, built on first use and shared by every client in the process.
    static RefusedLogins logins;
    return logins;
}

// The answer every request of a refused account gets without leaving: a
// fault naming the integrator's reason.
QNetworkReply *refusedLoginAnswer(const QString &reason) {
    const QString text = QStringLiteral("The integrator refused the login: %1").arg(reason);
    // A SOAP fault with status 500, built from the reason and returned without any request
    // leaving, so callers read it as they would read a fault from the integrator.
    return answerWithoutRequest(
        500, QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                            "<s:Body><s:Fault><faultcode>s:Client</faultcode>"
                            "<faultstring>%1</faultstring></s:Fault></s:Body></s:Envelope>")
                 .arg(xmlEscaped(text))
                 .toUtf8());
}

// Why a whole answer to a login that opened no session refused it, or
// nothing when the answer was not whole: the integrator may not have seen it.
std::optional<QString> loginRefusal(QNetworkReply *reply, const QByteArray &body) {
    if (!replyComplete(reply))
        return std::nullopt;
    if (!replySucceeded(reply)) {
        // A failed answer is a refusal only when its body is a whole fault; its fault text is the
        // reason.
        const std::optional<SoapFault> fault = wholeSoapFault(body);
        return fault ? std::optional<QString>(fault->text) : std::nullopt;
    }
    ReplyErrorTexts reasons;
    QString code;
    QXmlStreamReader reader(body);
    while (!reader.atEnd() && !reader.hasError()) {
        // Elements that reasons.take claims are consumed; the others are checked for a non-zero
        // RETURN_CODE.
        if (reader.readNext() != QXmlStreamReader::StartElement || reasons.take(reader, &code))
            continue;
        if (nameIs(reader, "RETURN_CODE")) {
            const QString returned = elementText(reader);
            if (returned != QLatin1String("0"))
                reasons.add(QStringLiteral("Return code: %1").arg(returned));
        }
    }
    if (reader.hasError())
        return std::nullopt;
    const QString reason = reasons.text();
    // A readable answer with no session and no error text still counts as a refusal.
    return reason.isEmpty() ? QStringLiteral("no session in its answer") : reason;
}

} // namespace

// The integrator's session of one account, shared by a client and its copies.
struct EdmSession {
    QMutex mutex;
    // "0" stands for no session: request headers carry it until a login succeeds.
    QString id = QStringLiteral("0");
    QString account;                  // accountKey it was opened for; empty: none yet
    // Lets a caller that saw one count notice that a login happened meanwhile, so it can use that
    // session instead of logging in again.
    quint64 opened = 0;               // sessions opened so far
    const QThread *opening = nullptr; // the thread logging in now
};

EDMIntegration::EDMIntegration(UserSettings *owner)
    : session(std::make_shared<EdmSession>()) {
    user = owner;
}

QString EDMIntegration::sessionId() const {
    const QMutexLocker lock(&session->mutex);
    return session->id;
}

void EDMIntegration::setSessionId(const QString &id) {
    const QMutexLocker lock(&session->mutex);
    session->id = id;
}

QString EDMIntegration::accountKey(const UserSettings *owner) {
    if (!owner)
        return {};
    // The user name, password and endpoint URL joined with newlines: a change in any of them makes
    // another account, so a session or refusal does not carry over to it, for example between the
    // test and production services.
    return owner->user + QLatin1Char('\n') + owner->pass + QLatin1Char('\n') + endpointUrl();
}

std::pair<QString, quint64> EDMIntegration::sessionForAccount() {
    const QString key = accountKey(user);
    quint64 seen = 0;
    {
        const QMutexLocker lock(&session->mutex);
        // A session that is unused or already opened for this account is used as it is, without a
        // login.
        if (session->account.isEmpty() || session->account == key)
            return {session->id, session->opened};
        // The opened count seen before renewing tells renewSession whether another thread has
        // already logged in for this account.
        seen = session->opened;
    }
    renewSession(seen);
    const QMutexLocker lock(&session->mutex);
    // A login that failed leaves another account's session: nothing goes
    // out under it.
    if (session->account != key)
        return {QStringLiteral("0"), session->opened};
    return {session->id, session->opened};
}

bool EDMIntegration::renewSession(quint64 seen) {
    const QString key = accountKey(user);
    const QThread *self = QThread::currentThread();
    for (;;) {
        {
            const QMutexLocker lock(&session->mutex);
            // Someone else opened a session for this account after the caller looked, so it serves
            // without a new login.
            if (session->opened != seen && session->account == key)
                return true;
            // opening equal to this thread lets a login that reaches post again on the same thread
            // go on without waiting for itself.
            if (!session->opening || session->opening == self) {
                session->opening = self;
                break;
            }
        }
        // Another request is logging in: its session serves this one too.
        const bool loggedIn = waitUntil(
            [this] {
                const QMutexLocker lock(&session->mutex);
                return session->opening == nullptr;
            },
            QString(), -1, integratorTimeoutMs(user ? user->config : nullptr), nullptr);
        if (!loggedIn)
            return false;
    }
    // The login runs outside the mutex; opening is cleared afterwards, whatever the result, so
    // waiting threads go on.
    const bool opened = loginRequest(user);
    const QMutexLocker lock(&session->mutex);
    session->opening = nullptr;
    return opened;
}

QString EDMIntegration::requestHeader() const {
    const QString date = QString::fromLatin1(todayString());
    return QStringLiteral("\n\t\t<REQUEST_HEADER xmlns=\"\">") + "\n\t\t\t" +
           element("SESSION_ID", sessionId()) + "\n\t\t\t" + element("ACTION_DATE", date) +
           "\n\t\t\t" + element("REASON", QString::fromUtf8(textHeader.reason)) + "\n\t\t\t" +
           element("APPLICATION_NAME", QString::fromUtf8(textHeader.application)) + "\n\t\t\t" +
           element("HOSTNAME", QString::fromUtf8(hostName)) + "\n\t\t\t" +
           element("CHANNEL_NAME", QString::fromUtf8(textHeader.channel)) +
           QStringLiteral("\n\t\t</REQUEST_HEADER>\n\t");
}

QNetworkReply *EDMIntegration::postRequest(const char *operation, QWidget *parent,
                                           const QStringList &bodyParts) {
    CallScope scope(this);
    // The header carries the session id known now; post then writes the account's current id over
    // it.
    return post(operation, textEnvelope(operation, requestHeader() + bodyParts.join(QString())),
                parent);
}

bool EDMIntegration::loginRequest(UserSettings *owner) {
    CallScope scope(this);
    // Missing credentials give false without a request.
    if (!owner || owner->user.isEmpty() || owner->pass.isEmpty())
        return false;
    const QString body = unscopedElement("USER_NAME", owner->user) + QStringLiteral("\n\t\t") +
                         unscopedElement("PASSWORD", owner->pass);
    const QString key = accountKey(owner);
    // Logging in again with what the integrator refused only counts
    // towards locking the account.
    if (refusedLogins().reasonFor(key))
        return false;
    // The loop runs at most twice: a second pass happens only when the first was refused for the
    // session its header named.
    for (bool first = true;; first = false) {
        // A login header carries the current session id, so an expired one can make the integrator
        // refuse the login itself.
        const bool withSession = sessionId() != QLatin1String("0");
        QNetworkReply *reply =
            post("LoginRequest", textEnvelope("LoginRequest", requestHeader() + body), nullptr);
        // A login refused for the expired session its header names: once
        // more, without it.
        if (first && withSession && refusesSession(reply)) {
            setSessionId(QStringLiteral("0"));
            continue;
        }
        const QByteArray data = replyBody(reply);
        std::optional<QString> received;
        if (replySucceeded(reply)) {
            // Only a session id that this very reply carries counts: an
            // earlier session must not make a refused login look accepted.
            QXmlStreamReader reader(data);
            while (!reader.atEnd() && !reader.hasError()) {
                if (reader.readNext() == QXmlStreamReader::StartElement &&
                    reader.name() == QLatin1String("SESSION_ID"))
                    received = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        }
        const bool opened = received && !received->isEmpty() && *received != QLatin1String("0");
        // Any id received is stored, including "0" or an empty one, so a refusing reply does not
        // leave an older session id in use; the account and the counter change only when a session
        // opened.
        if (received) {
            const QMutexLocker lock(&session->mutex);
            session->id = *received;
            if (opened) {
                session->account = key;
                ++session->opened;
            }
        }
        if (opened) {
            // A successful login clears any recorded refusal of the account.
            refusedLogins().forget(key);
            return true;
        }
        // Only a complete refusal is recorded; a failed transport or a cut answer does not pause
        // later logins.
        if (const std::optional<QString> refusal = loginRefusal(reply, data))
            refusedLogins().refuse(key, *refusal);
        return false;
    }
}

CheckUserResult EDMIntegration::checkUser(const QString &identityNumber) {
    CallScope scope(this);
    CheckUserResult result;
    // An empty identity number gives an unregistered result with no failure, and no request
    // leaves.
    if (identityNumber.isEmpty())
        return result;
    const QString body =
        QStringLiteral("<USER xmlns=\"\">%1</USER>").arg(element("IDENTIFIER", identityNumber));
    QNetworkReply *reply = postRequest("CheckUserRequest", nullptr, {body});
    const QByteArray data = replyBody(reply);
    if (!replySucceeded(reply) || data.isEmpty()) {
        // The integrator's own words, when it refused the check.
        const std::optional<SoapFault> fault =
            replyComplete(reply) ? wholeSoapFault(data) : std::nullopt;
        // The integrator's fault text when the answer is whole, "empty answer" for a successful
        // empty reply, else the transport's failure text.
        result.failure = fault                   ? fault->text
                         : replySucceeded(reply) ? QStringLiteral("empty answer")
                                                 : replyFailureText(reply);
        return result;
    }

    QXmlStreamReader reader(data);
    bool insideUser = false;
    QString current;
    while (!reader.atEnd() && !reader.hasError()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // A fault inside a successful reply also leaves registered unset.
            if (nameIs(reader, "Fault")) {
                result.failure = QStringLiteral("SOAP fault");
                return result;
            }
            if (nameIs(reader, "USER"))
                insideUser = true;
            else if (insideUser)
                current = reader.name().toString();
            break;
        case QXmlStreamReader::Characters:
            if (!insideUser)
                break;
            // The names match in any case; the first non-blank text of each is kept.
            if (current.compare(QLatin1String("IDENTIFIER"), Qt::CaseInsensitive) == 0 &&
                result.identifier.isEmpty())
                result.identifier = reader.text().trimmed().toString();
            else if (current.compare(QLatin1String("ALIAS"), Qt::CaseInsensitive) == 0 &&
                     result.alias.isEmpty())
                result.alias = reader.text().trimmed().toString();
            break;
        case QXmlStreamReader::EndElement:
            if (nameIs(reader, "USER")) {
                // The first USER that closes with both values set ends the scan as registered; a
                // USER lacking one of them lets the scan go on.
                if (!result.identifier.isEmpty() && !result.alias.isEmpty()) {
                    result.registered = true;
                    return result;
                }
                insideUser = false;
            }
            break;
        default:
            break;
        }
    }
    // A parse error sets failure; a readable answer without a complete USER leaves the buyer
    // unregistered with no failure.
    if (reader.hasError())
        result.failure = QStringLiteral("unreadable answer: %1").arg(reader.errorString());
    return result;
}

CheckUserResult EDMIntegration::checkUserOnce(const QString &identityNumber,
                                              QHash<QString, CheckUserResult> *checked) {
    // The cache holds failures too, so within one build each identity is checked at most once.
    const auto found = checked->constFind(identityNumber);
    if (found != checked->constEnd())
        return *found;
    const CheckUserResult check = checkUser(identityNumber);
    checked->insert(identityNumber, check);
    return check;
}

QString EDMIntegration::buildLoadXml(const SendMode &mode, const QList<Invoice> &invoices) {
    CallScope scope(this);
    // The failure of an earlier build is cleared; an empty list gives an empty text with no
    // failure.
    buildFailure.clear();
    if (invoices.isEmpty())
        return {};
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    startSoapEnvelope(writer);
    startSoapBody(writer, mode.operation);

    writer.writeStartElement(QStringLiteral("REQUEST_HEADER"));
    writer.writeAttribute(QStringLiteral("xmlns"), QString());
    // Written now and replaced by post, through withSessionId on this first SESSION_ID, with the
    // account's current session.
    writer.writeTextElement(QStringLiteral("SESSION_ID"), sessionId());
    writer.writeTextElement(QStringLiteral("ACTION_DATE"), QString::fromLatin1(todayString()));
    writer.writeTextElement(QStringLiteral("REASON"), QString::fromUtf8(writtenHeader.reason));
    writer.writeTextElement(QStringLiteral("APPLICATION_NAME"),
                            QString::fromUtf8(writtenHeader.application));
    writer.writeTextElement(QStringLiteral("HOSTNAME"), QString::fromUtf8(hostName));
    writer.writeTextElement(QStringLiteral("CHANNEL_NAME"),
                            QString::fromUtf8(writtenHeader.channel));
    writer.writeEndElement();

    QHash<QString, CheckUserResult> checked;
    for (const Invoice &invoice : invoices) {
        writer.writeStartElement(QStringLiteral("INVOICE"));
        writer.writeAttribute(QStringLiteral("xmlns"), QString());
        const CheckUserResult check = checkUserOnce(identText(invoice.customer.ident), &checked);
        // Without the check's answer the invoice's kind is unknown: no
        // document rather than one of the wrong kind.
        if (!check.failure.isEmpty()) {
            buildFailure = QStringLiteral("The e-invoice registration of %1 could not be "
                                          "checked: %2")
                               .arg(identText(invoice.customer.ident), check.failure);
            return {};
        }
        // HEADER is written only for a registered buyer; an unregistered buyer's invoice carries
        // only CONTENT.
        if (check.registered) {
            writer.writeStartElement(QStringLiteral("HEADER"));
            writer.writeTextElement(QStringLiteral("SENDER"), companyTaxNo(user));
            writer.writeTextElement(QStringLiteral("RECEIVER"), check.identifier);
            writer.writeTextElement(QStringLiteral("TO"), check.alias);
            writer.writeEndElement();
        }
        QByteArray document;
        QXmlStreamWriter documentWriter(&document);
        // Each document is written into its own buffer and embedded as base64 text in CONTENT.
        writeEdmInvoice(documentWriter, invoice, check);
        writer.writeTextElement(QStringLiteral("CONTENT"),
                                QString::fromLatin1(document.toBase64()));
        writer.writeEndElement();
    }
    // Written once, after all the invoices.
    writer.writeStartElement(QStringLiteral("GENERATEINVOICEIDONLOAD"));
    writer.writeAttribute(QStringLiteral("xmlns"), QString());
    writer.writeCharacters(QStringLiteral("true"));
    writer.writeEndElement();
    endSoapEnvelope(writer);
    return QString::fromUtf8(bytes);
}

QString EDMIntegration::buildActionXml(int action, const QStringList &ettnList) {
    const char *operation = actionOperation(action);
    if (ettnList.isEmpty() || !operation)
        return {};
    QString body;
    // A query uses only the first ETTN; the other actions send one reference for each ETTN.
    if (action == QueryDraft) {
        body = getInvoiceBody(ettnList.first());
    } else {
        for (const QString &ettn : ettnList)
            body += shortInvoiceRef(ettn);
    }
    return textEnvelope(operation, requestHeader() + body);
}

QStringList EDMIntegration::invoiceRefs(const QList<int> &rowIndexes) {
    CallScope scope(this);
    QStringList refs;
    // Without rows there are no references.
    if (!rows)
        return refs;
    for (int index : rowIndexes) {
        const Row *row = rowAt(index);
        // Rows without an ETTN are skipped, so the list may be shorter than rowIndexes.
        if (!row || row->invoice->ettn.isEmpty())
            continue;
        // Copy what is needed before the check waits: the list may change.
        const QString ettn = QString::fromUtf8(row->invoice->ettn);
        const QString ident = identText(row->id());
        // Each row is checked with a request of its own, with no cache; a failed check gives the
        // short reference.
        const CheckUserResult check = checkUser(ident);
        refs.append(check.registered ? longInvoiceRef(ettn, companyTaxNo(user), check)
                                     : shortInvoiceRef(ettn));
    }
    return refs;
}

LoadResult EDMIntegration::postLoad(int mode, const QString &xml, QWidget *parent) {
    CallScope scope(this);
    LoadResult result;
    const std::optional<QByteArray> body = postLoadXml(mode, xml, parent, result);
    // postLoadXml has already filled result when it gives no body.
    if (!body)
        return result;

    std::optional<bool> taken;
    ReplyErrorTexts errors;
    QString errorCode;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (errors.take(reader, &errorCode))
            continue;
        if (nameIs(reader, "RETURN_CODE")) {
            const QString code = elementText(reader);
            // The last RETURN_CODE read decides: "0" means taken, any other code is not taken and
            // is kept as a reason.
            taken = code == QLatin1String("0");
            if (!*taken)
                errors.add(QStringLiteral("Return code: %1").arg(code));
        } else if (nameIs(reader, "Fault")) {
            // A Fault element also means not taken.
            taken = false;
        } else if (nameIs(reader, "INVOICE")) {
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                const QString value = attribute.value().trimmed().toString();
                if (value.isEmpty())
                    continue;
                // UUID and ID attributes are matched in any case and blank values are skipped, so
                // the two lists need not be the same length.
                if (attribute.name().compare(QLatin1String("UUID"), Qt::CaseInsensitive) == 0)
                    result.ettnList.append(value);
                else if (attribute.name().compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
                    result.invoiceNumbers.append(value);
            }
        }
    }
    settleLoad(reader, taken, result);
    if (!result.ok)
        result.reason = errors.text();
    return result;
}

StepAnswer EDMIntegration::draftOperation(const char *operation, const QStringList &refs,
                                          QWidget *parent) {
    CallScope scope(this);
    return replyStepAnswer(postRequest(operation, parent, refs),
                           [](QXmlStreamReader &reader, std::optional<bool> &verdict) {
                               if (!nameIs(reader, "RETURN_CODE"))
                                   return false;
                               // A RETURN_CODE of "0" is the integrator's confirmation; any other
                               // code is its refusal.
                               verdict = elementText(reader) == QLatin1String("0");
                               return true;
                           });
}

int EDMIntegration::sendDrafts(const QList<int> &rowIndexes, QWidget *parent) {
    CallScope scope(this);
    const QStringList refs = invoiceRefs(rowIndexes);
    // On confirmation the count is that of the references sent, so rows without an ETTN are not
    // counted.
    return draftOperation("SendInvoiceRequest", refs, parent) == StepAnswer::Confirmed
               ? int(refs.size())
               : 0;
}

bool EDMIntegration::cancelDrafts(const QList<int> &rowIndexes, QWidget *parent) {
    return stepDraftRows(CancelDrafts, rowIndexes, parent) == StepAnswer::Confirmed;
}

StepAnswer EDMIntegration::stepDraftRows(int action, const QList<int> &rowIndexes,
                                         QWidget *parent) {
    CallScope scope(this);
    // Any action other than SendDrafts is sent as a cancellation.
    const char *operation = action == SendDrafts ? "SendInvoiceRequest" : "CancelInvoiceRequest";
    return draftOperation(operation, invoiceRefs(rowIndexes), parent);
}

int EDMIntegration::queryStatus(const QList<int> &rowIndexes, QWidget *parent) {
    CallScope scope(this);
    const QStringList refs = invoiceRefs(rowIndexes);
    const std::optional<QByteArray> body =
        usableBody(postRequest("GetInvoiceStatusRequest", parent, refs));
    if (!body)
        return -1;
    int code = -1;
    QString status;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (nameIs(reader, "ERROR_CODE")) {
            if (const std::optional<int> value = toInt32(elementText(reader)))
                code = *value;
        } else if (nameIs(reader, "STATUS")) {
            status = elementText(reader);
        }
    }
    // A positive ERROR_CODE wins; otherwise the STATUS text decides. For example, ERROR_CODE 0
    // with STATUS "PROCESSING" gives 2000, and an answer with neither gives -1.
    if (code >= 1)
        return code;
    if (status.isEmpty())
        return -1;
    return statusCodeOf(status);
}

QNetworkReply *EDMIntegration::post(const char *operation, const QString &envelope,
                                    QWidget *parent) {
    CallScope scope(this);
    // A login goes out as it is: post's session handling would itself log in.
    if (isLoginOperation(operation))
        return postEnvelope(operation, envelope, parent, 1000);
    const QString account = accountKey(user);
    if (const std::optional<QString> refusal = refusedLogins().reasonFor(account))
        return refusedLoginAnswer(*refusal);
    const auto [id, seen] = sessionForAccount();
    // Checked again because getting the session may have logged in and been refused.
    if (const std::optional<QString> refusal = refusedLogins().reasonFor(account))
        return refusedLoginAnswer(*refusal);
    QNetworkReply *reply = postEnvelope(operation, withSessionId(envelope, id), parent, 1000);
    // Refused under a session the integrator no longer knows (restarted, or
    // the session expired): carried out under a new one.
    if (!refusesSession(reply))
        return reply;
    // The login's wait would delete the refusal, which is the answer when
    // no session opens.
    QCoreApplication::removePostedEvents(reply, QEvent::DeferredDelete);
    const bool renewed = renewSession(seen);
    // The faulted reply is deleted later; when no new session opens and no refusal is recorded,
    // that fault is the answer.
    reply->deleteLater();
    if (!renewed) {
        const std::optional<QString> refusal = refusedLogins().reasonFor(account);
        return refusal ? refusedLoginAnswer(*refusal) : reply;
    }
    QNetworkReply *repeated =
        postEnvelope(operation, withSessionId(envelope, sessionId()), parent, 1000);
    markRepeated(repeated);
    return repeated;
}

SendMode EDMIntegration::sendMode(int mode) {
    // The test service flag is passed on to sendModeRow.
    return sendModeRow(mode, "LoadInvoiceRequest", "SendInvoiceRequest", onTestService());
}

bool EDMIntegration::login(UserSettings *owner) {
    return loginRequest(owner);
}

QString EDMIntegration::operationName(int action, int mode) {
    if (action == Load)
        return QString::fromLatin1(sendMode(mode).operation);
    if (const char *operation = actionOperation(action))
        return QString::fromLatin1(operation);
    // Actions without an operation of their own are named as loads.
    return QStringLiteral("LoadInvoiceRequest");
}

bool EDMIntegration::onTestService() const {
    return user && sendsToTestAccount(*user, testUserName);
}

QString EDMIntegration::endpointUrl() {
    const bool test = onTestService();
    const QString base =
        test ? integratorBaseUrl(user, QStringLiteral("edm.test"),
                                 QStringLiteral("https://test.edmbilisim.com.tr"))
             : integratorBaseUrl(user, QStringLiteral("edm.prod"),
                                 QStringLiteral("https://portal2.edmbilisim.com.tr"));
    // The test service's path carries a suffix that the production path lacks.
    return base + QStringLiteral("/EFaturaEDM%1/EFaturaEDM.svc")
                      .arg(test ? QStringLiteral("21ea") : QString());
}

ActionResult EDMIntegration::executeXml(int action, const QString &xml, int mode) {
    return executeLoad(action, xml, mode);
}

ActionResult EDMIntegration::executeAction(int action, const QStringList &ettnList) {
    CallScope scope(this);
    ActionResult result;
    const char *operation = actionOperation(action);
    const std::optional<QByteArray> body =
        postAction(action, ettnList, operation ? operation : "LoadInvoiceRequest", result);
    if (!body)
        return result;

    QXmlStreamReader reader(*body);
    // A positive ERROR_CODE takes precedence, then a non-zero RETURN_CODE, then STATUS; the first
    // of each is kept.
    if (action == QueryDraft) {
        QString status;
        QString returnCode;
        ReplyErrorTexts reasons;
        QString unused;
        while (!reader.atEnd() && !reader.hasError()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (nameIs(reader, "RETURN_CODE")) {
                const QString code = elementText(reader);
                if (code != QLatin1String("0") && returnCode.isEmpty())
                    returnCode = code;
            } else if (nameIs(reader, "ERROR_CODE")) {
                const std::optional<int> code = toInt32(elementText(reader));
                if (code && *code > 0 && result.statusCode < 0) {
                    result.statusCode = *code;
                    result.errorCode = QString::number(*code);
                }
            } else if (nameIs(reader, "STATUS")) {
                status = elementText(reader);
            } else {
                // Elements that are not one of the three codes are offered to reasons, which
                // gathers the integrator's texts.
                reasons.take(reader, &unused);
            }
        }
        // Example: ERROR_CODE 5 gives "Error code: 5" with the reasons appended, before any status
        // is looked at.
        if (result.statusCode > 0) {
            result.message =
                withReason(QStringLiteral("Error code: %1").arg(result.statusCode), reasons.text());
            return result;
        }
        // Refused without an error code: the integrator's reason is the answer.
        if (!returnCode.isEmpty()) {
            result.errorCode = returnCode;
            result.message =
                withReason(QStringLiteral("Return code: %1").arg(returnCode), reasons.text());
            return result;
        }
        if (status.isEmpty()) {
            result.message =
                withReason(QStringLiteral("Failed to parse query response"), reasons.text());
        } else {
            result.success = true;
            result.statusCode = statusCodeOf(status);
            result.message = QStringLiteral("Status: %1").arg(status);
        }
        // The answers with an error code or a return code come back without the ETTNs.
        result.ettnList = ettnList;
        return result;
    }

    ReplyErrorTexts errors;
    std::optional<bool> done;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (nameIs(reader, "RETURN_CODE")) {
            const QString code = elementText(reader);
            // The last RETURN_CODE read decides whether the step was done.
            done = code == QLatin1String("0");
            if (*done) {
                result.message = action == SendDrafts
                                     ? QStringLiteral("Draft sent successfully")
                                     : QStringLiteral("Draft cancelled successfully");
            } else {
                result.errorCode = code;
                result.message = QStringLiteral("Failed: return code %1").arg(code);
            }
        } else {
            errors.take(reader, result);
        }
    }
    settleAction(reader, done, result);
    errors.appendTo(result);
    result.ettnList = ettnList;
    return result;
}

std::optional<QString> EDMIntegration::lookUp(const QString &ettn) {
    return lookUpBy(ettn, "GetInvoiceRequest", "INVOICE", "UUID", "ID");
}

HeldAs EDMIntegration::heldAs(const QString &ettn) {
    CallScope scope(this);
    const std::optional<QByteArray> body =
        usableBody(postRequest("GetInvoiceStatusRequest", nullptr, {shortInvoiceRef(ettn)}));
    if (!body)
        return HeldAs::Unknown;
    bool errorCode = false;
    QString status;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (nameIs(reader, "ERROR_CODE"))
            errorCode = toInt32(elementText(reader)).value_or(0) > 0;
        else if (nameIs(reader, "STATUS"))
            status = elementText(reader);
    }
    if (reader.hasError())
        return HeldAs::Unknown;
    // The status names the last step the invoice took: "LOAD - ..." is a
    // draft that was loaded and not sent on.
    if (!status.isEmpty())
        return status.startsWith(QLatin1String("LOAD"), Qt::CaseInsensitive) ? HeldAs::Draft
                                                                             : HeldAs::Final;
    // No status but an error code means the integrator does not hold the ETTN; an answer with
    // neither tells nothing.
    return errorCode ? HeldAs::Absent : HeldAs::Unknown;
}

Integration::Maker EDMIntegration::copyMaker() const {
    // Copies share the session, so one login serves the client and all its copies.
    return [shared = session](UserSettings *owner) {
        auto *client = new EDMIntegration(owner);
        client->session = shared;
        return client;
    };
}
