/*
 * Talks to the Uyumsoft e-invoice integration service over SOAP, building envelopes that carry a
 * WS-Security timestamp and username token, posting them and reading the replies. Load requests
 * are written with a stream writer and take their credentials from the first invoice. Draft
 * actions, status queries and the connection test use the text envelope from textEnvelope and take
 * their credentials from the user settings. Replies are read start element by start element: any
 * element whose name contains "Result" supplies the success flag, and Value elements supply ids,
 * numbers, statuses or status codes. Most entry points open a CallScope on this object before
 * doing anything else.
 */
#include "invoice/uyumsoftintegration.h"

#include "config/clock.h"
#include "config/usersettings.h"
#include "invoice/integrationfactory.h"
#include "invoice/invoice.h"
#include "invoice/soapenvelope.h"
#include "invoice/soapreply.h"
#include "invoice/soaptransport.h"
#include "invoice/ubldocument.h"
#include "statement/row.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// The same namespaces and password type are used by textEnvelope and buildLoadXml, so both kinds
// of request carry the same security header.
const char *const utilityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char *const secextNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char *const passwordTextType = "http://docs.oasis-open.org/wss/2004/01/"
                                     "oasis-200401-wss-username-token-profile-1.0#PasswordText";

// The timestamp and token id of one request.
struct SecurityStamp {
    QString created;
    QString expires;
    QString tokenId;

    // Each call gives a fresh token id and a validity window of 300 seconds in UTC with
    // milliseconds: a creation time of 10:00:00.000Z gives an expiry of 10:05:00.000Z.
    static SecurityStamp now() {
        const QDateTime created = Clock::now().toUTC();
        return {created.toString(Qt::ISODateWithMs),
                created.addSecs(300).toString(Qt::ISODateWithMs),
                QStringLiteral("uuid-") + QUuid::createUuid().toString(QUuid::WithoutBraces)};
    }
};

// The header is filled in one pass, so that a value holding "%1" is never
// substituted again.
QString textEnvelope(const char *operation, const QString &userName, const QString &password,
                     const QString &content) {
    // The user name and password are XML-escaped before insertion, but the namespace constants and
    // the stamp values are not. The header's closing tag is followed directly by whatever
    // soapTextBody returns for the operation and content.
    const SecurityStamp stamp = SecurityStamp::now();
    return QStringLiteral("\n\t\t<s:Envelope "
                          "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:u=\"%1\">"
                          "\n\t\t<s:Header><o:Security s:mustUnderstand=\"1\" xmlns:o=\"%2\">"
                          "\n\t\t<u:Timestamp u:Id=\"_0\"><u:Created>%3</u:Created>"
                          "<u:Expires>%4</u:Expires></u:Timestamp>"
                          "\n\t\t<o:UsernameToken u:Id=\"%5\"><o:Username>%6</o:Username>"
                          "<o:Password Type=\"%7\">%8</o:Password>"
                          "\n\t\t</o:UsernameToken></o:Security></s:Header>")
               .arg(QLatin1String(utilityNs), QLatin1String(secextNs), stamp.created, stamp.expires,
                    stamp.tokenId, xmlEscaped(userName), QLatin1String(passwordTextType),
                    xmlEscaped(password)) +
           soapTextBody(operation, content);
}

// Each id is escaped and wrapped in its own string element, so {"a","b"} gives
// "<string>a</string><string>b</string>". An empty list gives an empty string.
QString idList(const QStringList &ettns) {
    QString items;
    for (const QString &ettn : ettns)
        items += QStringLiteral("<string>%1</string>").arg(xmlEscaped(ettn));
    return items;
}

// Only these three actions have an operation name. Any other action gives nullptr: buildActionXml
// then returns nothing, while operationName and executeAction fall back to "SaveAsDraft".
const char *actionOperation(int action) {
    switch (action) {
    case Integration::SendDrafts:
        return "SendDraft";
    case Integration::CancelDrafts:
        return "CancelDraft";
    case Integration::QueryDraft:
        return "GetOutboxInvoiceView";
    default:
        return nullptr;
    }
}

// The match is a case-insensitive substring test on the local name, so any element with "result"
// anywhere in its name counts as a result element.
bool isResultElement(const QXmlStreamReader &reader) {
    return reader.name().contains(QLatin1String("Result"), Qt::CaseInsensitive);
}

// The success flag of a result element: its first IsSucceded or IsSucceeded
// attribute, nothing when it has neither.
std::optional<bool> successFlag(const QXmlStreamReader &reader) {
    for (const QXmlStreamAttribute &attribute : reader.attributes()) {
        // Both spellings are compared without regard to case, and the value is trimmed, so " TRUE
        // " reads as true. Any other value of a matching attribute reads as false rather than as
        // absent.
        if (attribute.name().compare(QLatin1String("IsSucceded"), Qt::CaseInsensitive) == 0 ||
            attribute.name().compare(QLatin1String("IsSucceeded"), Qt::CaseInsensitive) == 0)
            return attribute.value().trimmed().compare(QLatin1String("true"),
                                                       Qt::CaseInsensitive) == 0;
    }
    return std::nullopt;
}

// The present flag separates a missing attribute from one whose trimmed value is empty. It is set
// on every path, including the not-found path, and only the first attribute with a matching name
// (compared without regard to case) is used.
QString firstAttributeValue(const QXmlStreamReader &reader, const char *name, bool *present) {
    for (const QXmlStreamAttribute &attribute : reader.attributes()) {
        if (attribute.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            *present = true;
            return attribute.value().trimmed().toString();
        }
    }
    *present = false;
    return {};
}

} // namespace

// The stored pointer may be null. hasCredentials and onTestService both check it before reading
// through it.
UyumsoftIntegration::UyumsoftIntegration(UserSettings *owner) {
    user = owner;
}

QString UyumsoftIntegration::soapAction(const QString &operation) {
    return QStringLiteral("\"http://tempuri.org/IIntegration/%1\"").arg(operation);
}

bool UyumsoftIntegration::hasCredentials() const {
    // Both the user name and the password must be non-empty. Every call that reads user->user or
    // user->pass checks this first.
    return user && !user->user.isEmpty() && !user->pass.isEmpty();
}

QNetworkReply *UyumsoftIntegration::postRequest(const char *operation, const QString &userName,
                                                const QString &password, QWidget *parent,
                                                const QStringList &ids) {
    // The scope is opened before the credential check, so even a refused call returns nullptr
    // inside it. With no ids the body content is empty, which is how TestConnection is sent.
    // Otherwise the already-wrapped ids are concatenated inside a single invoiceIds element.
    CallScope scope(this);
    if (userName.isEmpty() || password.isEmpty())
        return nullptr;
    const QString content = ids.isEmpty() ? QString()
                                          : QStringLiteral("<invoiceIds>") + ids.join(QString()) +
                                                QStringLiteral("</invoiceIds>");
    return post(operation, textEnvelope(operation, userName, password, content), parent);
}

// Missing rows and rows without an ETTN are skipped silently, so the list can be shorter than
// rowIndexes. Each entry is already a wrapped string element, ready for postRequest to join.
QStringList UyumsoftIntegration::invoiceIds(const QList<int> &rowIndexes) const {
    QStringList ids;
    for (int index : rowIndexes) {
        const Row *row = rowAt(index);
        if (row && !row->invoice->ettn.isEmpty())
            ids.append(idList({QString::fromUtf8(row->invoice->ettn)}));
    }
    return ids;
}

// An empty invoice list returns an empty string before any stamp is taken. Credentials come from
// the first invoice only, and every invoice is written under that one token.
QString UyumsoftIntegration::buildLoadXml(const SendMode &mode, const QList<Invoice> &invoices) {
    if (invoices.isEmpty())
        return {};
    const SecurityStamp stamp = SecurityStamp::now();
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    startSoapEnvelope(writer);
    // This attribute lands on the Envelope element opened by startSoapEnvelope, so it has to be
    // written before the Header child is opened.
    writer.writeAttribute(QStringLiteral("xmlns:u"), QLatin1String(utilityNs));
    writer.writeStartElement(QStringLiteral("s:Header"));
    writer.writeStartElement(QStringLiteral("o:Security"));
    writer.writeAttribute(QStringLiteral("s:mustUnderstand"), QStringLiteral("1"));
    writer.writeAttribute(QStringLiteral("xmlns:o"), QLatin1String(secextNs));
    writer.writeStartElement(QStringLiteral("u:Timestamp"));
    writer.writeAttribute(QStringLiteral("u:Id"), QStringLiteral("_0"));
    writer.writeTextElement(QStringLiteral("u:Created"), stamp.created);
    writer.writeTextElement(QStringLiteral("u:Expires"), stamp.expires);
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("o:UsernameToken"));
    writer.writeAttribute(QStringLiteral("u:Id"), stamp.tokenId);
    writer.writeTextElement(QStringLiteral("o:Username"), invoices.first().userName);
    writer.writeStartElement(QStringLiteral("o:Password"));
    writer.writeAttribute(QStringLiteral("Type"), QLatin1String(passwordTextType));
    // writeCharacters escapes the password, the counterpart of xmlEscaped in the text envelope.
    writer.writeCharacters(invoices.first().password);
    writer.writeEndElement();
    writer.writeEndElement(); // o:UsernameToken
    writer.writeEndElement(); // o:Security
    writer.writeEndElement(); // s:Header
    // The body's operation comes from the send mode. Each invoice becomes one InvoiceInfo element
    // inside a single invoices wrapper.
    startSoapBody(writer, mode.operation);
    writer.writeStartElement(QStringLiteral("invoices"));
    for (const Invoice &invoice : invoices)
        writeUyumsoftInvoice(writer, invoice);
    writer.writeEndElement(); // invoices
    endSoapEnvelope(writer);
    return QString::fromUtf8(bytes);
}

// Returns an empty string when there are no ids, the action has no operation, or credentials are
// missing.
QString UyumsoftIntegration::buildActionXml(int action, const QStringList &ettnList) {
    const char *operation = actionOperation(action);
    if (ettnList.isEmpty() || !operation || !hasCredentials())
        return {};
    // QueryDraft uses the singular invoiceId wrapper but still holds every id: {"x"} gives
    // "<invoiceId><string>x</string></invoiceId>".
    const QString content =
        QStringLiteral("<%1>%2</%1>")
            .arg(action == QueryDraft ? QStringLiteral("invoiceId") : QStringLiteral("invoiceIds"),
                 idList(ettnList));
    return textEnvelope(operation, user->user, user->pass, content);
}

// When postLoadXml has already filled in a failure, it returns no body and that result is returned
// unchanged. Otherwise the last flagged Result decides the outcome, and a Fault element forces it
// to false.
LoadResult UyumsoftIntegration::postLoad(int mode, const QString &xml, QWidget *parent) {
    CallScope scope(this);
    LoadResult result;
    const std::optional<QByteArray> body = postLoadXml(mode, xml, parent, result);
    if (!body)
        return result;

    std::optional<bool> taken;
    ReplyErrorTexts errors;
    QString errorCode;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (isResultElement(reader)) {
            if (const std::optional<bool> flag = successFlag(reader)) {
                taken = *flag;
                if (!*flag)
                    errors.add(attributeText(reader, "Message"));
            }
        } else if (errors.take(reader, &errorCode)) {
            continue;
        } else if (nameIs(reader, "Fault")) {
            taken = false;
        } else if (nameIs(reader, "Value")) {
            // Id and Number are appended independently of each other, so ettnList and
            // invoiceNumbers can differ in length when a Value lacks one of them.
            const QString id = attributeText(reader, "Id");
            if (!id.isEmpty())
                result.ettnList.append(id);
            const QString number = attributeText(reader, "Number");
            if (!number.isEmpty())
                result.invoiceNumbers.append(number);
        }
    }
    // settleLoad sets result.ok from the reader state and the verdict. Only a failed load gets the
    // collected error texts as its reason.
    settleLoad(reader, taken, result);
    if (!result.ok)
        result.reason = errors.text();
    return result;
}

StepAnswer UyumsoftIntegration::draftOperation(const char *operation, const QStringList &ids,
                                               QWidget *parent) {
    // Without credentials the call is refused before any request is posted. The lambda tells
    // replyStepAnswer which elements are result elements and hands over their flag, which may be
    // empty.
    CallScope scope(this);
    if (!hasCredentials())
        return StepAnswer::Refused;
    return replyStepAnswer(postRequest(operation, user->user, user->pass, parent, ids),
                           [](QXmlStreamReader &reader, std::optional<bool> &verdict) {
                               if (!isResultElement(reader))
                                   return false;
                               verdict = successFlag(reader);
                               return true;
                           });
}

int UyumsoftIntegration::sendDrafts(const QList<int> &rowIndexes, QWidget *parent) {
    CallScope scope(this);
    // The count returned is the number of ETTNs sent, not rowIndexes.size(). For example, three
    // rows of which one has no ETTN give 2 on confirmation; any other answer gives 0.
    const QStringList ids = invoiceIds(rowIndexes);
    return draftOperation("SendDraft", ids, parent) == StepAnswer::Confirmed ? int(ids.size()) : 0;
}

bool UyumsoftIntegration::cancelDrafts(const QList<int> &rowIndexes, QWidget *parent) {
    return stepDraftRows(CancelDrafts, rowIndexes, parent) == StepAnswer::Confirmed;
}

StepAnswer UyumsoftIntegration::stepDraftRows(int action, const QList<int> &rowIndexes,
                                              QWidget *parent) {
    CallScope scope(this);
    // Any action other than SendDrafts is sent as CancelDraft.
    return draftOperation(action == SendDrafts ? "SendDraft" : "CancelDraft",
                          invoiceIds(rowIndexes), parent);
}

// Returns -1 when credentials are missing, no usable body arrives, the flag is false or absent, or
// no Value carries a parseable non-negative StatusCode. The last parseable StatusCode wins. For
// example, a true flag with StatusCode="3" gives 3, while a false flag gives -1 even when a code
// is present.
int UyumsoftIntegration::queryStatus(const QList<int> &rowIndexes, QWidget *parent) {
    CallScope scope(this);
    const QStringList ids = invoiceIds(rowIndexes);
    if (!hasCredentials())
        return -1;
    const std::optional<QByteArray> body =
        usableBody(postRequest("QueryOutboxInvoiceStatus", user->user, user->pass, parent, ids));
    if (!body)
        return -1;
    bool succeeded = false;
    int code = -1;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (isResultElement(reader)) {
            if (const std::optional<bool> flag = successFlag(reader))
                succeeded = *flag;
        } else if (nameIs(reader, "Value")) {
            bool present = false;
            const QString value = firstAttributeValue(reader, "StatusCode", &present);
            if (const std::optional<int> parsed = toInt32(value); present && parsed)
                code = *parsed;
        }
    }
    return succeeded && code >= 0 ? code : -1;
}

QNetworkReply *UyumsoftIntegration::post(const char *operation, const QString &envelope,
                                         QWidget *parent) {
    // The operation name becomes the quoted SOAPAction, converted to Latin-1 bytes for the header.
    return postEnvelope(soapAction(QString::fromLatin1(operation)).toLatin1(), envelope, parent,
                        100);
}

SendMode UyumsoftIntegration::sendMode(int mode) {
    // The draft and send operations are chosen by sendModeRow according to the mode and whether
    // the test account is in use.
    return sendModeRow(mode, "SaveAsDraft", "SendInvoice", onTestService());
}

// Uses the credentials of the given owner rather than the stored user, and posts with no parent
// widget.
bool UyumsoftIntegration::login(UserSettings *owner) {
    CallScope scope(this);
    if (!owner)
        return false;
    QNetworkReply *reply = postRequest("TestConnection", owner->user, owner->pass, nullptr, {});
    if (!reply)
        return false;
    const std::optional<QByteArray> body = usableBody(reply);
    if (!body)
        return false;
    // The connection test passes unless the reply says it failed.
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (nameIs(reader, "Fault"))
            return false;
        // A Result element whose flag is absent does not count as a failure; only an explicit
        // false does.
        if (isResultElement(reader) && successFlag(reader) == false)
            return false;
    }
    return true;
}

QString UyumsoftIntegration::operationName(int action, int mode) {
    // For a load, the operation comes from the send mode; other actions use the action table, and
    // unknown ones fall back to "SaveAsDraft".
    if (action == Load)
        return soapAction(QString::fromLatin1(sendMode(mode).operation));
    const char *operation = actionOperation(action);
    return soapAction(QString::fromLatin1(operation ? operation : "SaveAsDraft"));
}

bool UyumsoftIntegration::onTestService() const {
    // A null user always means the production service.
    return user && sendsToTestAccount(*user, testUserName);
}

QString UyumsoftIntegration::endpointUrl() {
    const bool test = onTestService();
    // The base comes from integratorBaseUrl under a test or production key, with the integrator's
    // host as the default. The service path is appended to whichever base results.
    const QString base =
        test ? integratorBaseUrl(user, QStringLiteral("uyum.test"),
                                 QStringLiteral("https://efatura-test.uyumsoft.com.tr"))
             : integratorBaseUrl(user, QStringLiteral("uyum.prod"),
                                 QStringLiteral("https://efatura.uyumsoft.com.tr"));
    return base + QStringLiteral("/Services/Integration");
}

ActionResult UyumsoftIntegration::executeXml(int action, const QString &xml, int mode) {
    return executeLoad(action, xml, mode);
}

// QueryDraft replies are read for one Result and a Value after it; send and cancel replies are
// read to the end, collecting error texts.
ActionResult UyumsoftIntegration::executeAction(int action, const QStringList &ettnList) {
    CallScope scope(this);
    ActionResult result;
    const char *operation = actionOperation(action);
    const std::optional<QByteArray> body =
        postAction(action, ettnList, operation ? operation : "SaveAsDraft", result);
    if (!body)
        return result;

    QXmlStreamReader reader(*body);
    if (action == QueryDraft) {
        bool resultSeen = false;
        bool valueSeen = false;
        QString reason;
        // The loop stops as soon as both a Result and a Value after it have been seen. A Value
        // that comes before any Result is ignored.
        while (!reader.atEnd() && !reader.hasError() && !(resultSeen && valueSeen)) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (isResultElement(reader)) {
                if (const std::optional<bool> flag = successFlag(reader))
                    result.success = *flag;
                // The Message attribute is read whenever success is not true at this point,
                // including when the flag was absent.
                if (!result.success)
                    reason = attributeText(reader, "Message");
                resultSeen = true;
            } else if (resultSeen && nameIs(reader, "Value")) {
                valueSeen = true;
                bool present = false;
                const QString value = firstAttributeValue(reader, "StatusCode", &present);
                if (!present)
                    continue;
                // An unparseable StatusCode stores 0 and leaves the message unset; a negative code
                // is stored but gets no message.
                const std::optional<int> code = toInt32(value);
                result.statusCode = code.value_or(0);
                if (code && *code >= 0)
                    result.message = QStringLiteral("Status code: %1").arg(*code);
            }
        }
        // When either element is missing, this message replaces any status message, and a failure
        // reason is then added to it.
        if (!(resultSeen && valueSeen))
            result.message = QStringLiteral("Failed to parse query response");
        if (!result.success)
            result.message = withReason(result.message, reason);
        result.ettnList = ettnList;
        return result;
    }

    ReplyErrorTexts errors;
    std::optional<bool> done;
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (isResultElement(reader)) {
            if (const std::optional<bool> flag = successFlag(reader)) {
                // The last flagged Result wins. Any action other than SendDrafts here gets the
                // cancel wording.
                done = flag;
                if (action == SendDrafts)
                    result.message = *flag ? QStringLiteral("Draft sent successfully")
                                           : QStringLiteral("Failed to send draft");
                else
                    result.message = *flag ? QStringLiteral("Draft cancelled successfully")
                                           : QStringLiteral("Failed to cancel draft");
                if (!*flag)
                    errors.add(attributeText(reader, "Message"));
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

std::optional<QString> UyumsoftIntegration::lookUp(const QString &ettn) {
    // Looks the ETTN up through GetOutboxInvoiceView, using the element and attribute names given
    // to lookUpBy.
    return lookUpBy(ettn, "GetOutboxInvoiceView", "Value", "Id", "Number");
}

// The last Result and the last Value decide the answer. Credentials, a usable body, a clean parse,
// a true flag and a non-empty Status are all needed, otherwise the answer is Unknown.
HeldAs UyumsoftIntegration::heldAs(const QString &ettn) {
    CallScope scope(this);
    if (!hasCredentials())
        return HeldAs::Unknown;
    const std::optional<QByteArray> body = usableBody(
        postRequest("QueryOutboxInvoiceStatus", user->user, user->pass, nullptr, {idList({ettn})}));
    if (!body)
        return HeldAs::Unknown;
    bool succeeded = false;
    QString status;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (isResultElement(reader))
            succeeded = successFlag(reader).value_or(false);
        else if (nameIs(reader, "Value"))
            status = attributeText(reader, "Status");
    }
    if (reader.hasError() || !succeeded || status.isEmpty())
        return HeldAs::Unknown;
    // "Draft" must match exactly, ignoring case. Any status that starts with "Cancel", such as
    // "Cancelled", means Absent, and any other non-empty status, such as "Approved", means Final.
    if (status.compare(QLatin1String("Draft"), Qt::CaseInsensitive) == 0)
        return HeldAs::Draft;
    if (status.startsWith(QLatin1String("Cancel"), Qt::CaseInsensitive))
        return HeldAs::Absent;
    return HeldAs::Final;
}

Integration::Maker UyumsoftIntegration::copyMaker() const {
    // The maker builds a fresh integration for whatever owner it is given; nothing from this
    // instance is carried over.
    return [](UserSettings *owner) { return new UyumsoftIntegration(owner); };
}
