/*
 * Implements the shared part of the integrator clients: posting envelopes and turning replies into
 * load, action and step answers that tell a refusal apart from an outcome that may have happened.
 * executeLoad and lookUpBy go through the class's own post via postLoadXml and postAction; a class
 * reads a whole 2xx body itself and closes its reading with settleLoad or settleAction. Each
 * method here that may wait opens a CallScope, so a release during the wait deletes the client
 * only once the outermost call has returned.
 */
#include "invoice/integration.h"

#include "invoice/soapreply.h"
#include "invoice/soaptransport.h"
#include "statement/row.h"

#include <QNetworkReply>
#include <QXmlStreamReader>

#include <mutex>

QString unknownOutcomeMessage() {
    return QStringLiteral("No answer: the invoice may have been sent, check before sending again");
}

// For example ("Failed", "") gives "Failed", ("", "bad id") gives "bad id", and ("Failed", "bad
// id") gives "Failed; bad id".
QString withReason(const QString &message, const QString &reason) {
    if (reason.isEmpty())
        return message;
    return message.isEmpty() ? reason : message + QLatin1String("; ") + reason;
}

StepAnswer stepAnswerOf(const ActionResult &result) {
    if (result.success)
        return StepAnswer::Confirmed;
    // A failure counts as Refused only when the result does not mark its outcome as unknown.
    return result.outcomeUnknown ? StepAnswer::Unknown : StepAnswer::Refused;
}

Integration::Integration() {
    // call_once runs the registration for the first client constructed, even across threads; later
    // constructions skip it.
    static std::once_flag registered;
    std::call_once(registered, [] {
        registerIntegrationOps(
            {&Integration::release, [](Integration *client, UserSettings *loginUser) {
                 // The scope defers a release made while the login waits for its reply until login
                 // has returned.
                 const CallScope call(client);
                 return client->login(loginUser);
             }});
    });
}

ActionResult Integration::executeLoad(int action, const QString &xml, int mode) {
    CallScope scope(this);
    ActionResult result;
    // Neither early return posts anything, so success and outcomeUnknown both stay false: the load
    // counts as refused.
    if (xml.isEmpty()) {
        result.message = QStringLiteral("XML data is empty");
        return result;
    }
    if (action != Load) {
        result.message =
            QStringLiteral("Invalid action for XML data (use executeAction with ettnList)");
        return result;
    }
    // No parent window, so no busy indicator is shown.
    LoadResult load = postLoad(mode, xml, nullptr);
    result.success = load.ok;
    result.ettnList = load.ettnList;
    result.invoiceNumbers = load.invoiceNumbers;
    result.responseXml = load.responseXml;
    result.outcomeUnknown = load.outcomeUnknown;
    if (load.ok)
        result.message = QStringLiteral("Invoice sent successfully");
    else if (load.outcomeUnknown)
        result.message = unknownOutcomeMessage();
    else
        result.message = withReason(QStringLiteral("Failed to send invoice"), load.reason);
    return result;
}

std::optional<QByteArray> Integration::postAction(int action, const QStringList &ettnList,
                                                  const char *operation, ActionResult &result) {
    CallScope scope(this);
    if (ettnList.isEmpty()) {
        result.message = QStringLiteral("ETTN list is empty");
        return std::nullopt;
    }
    const QString xml = buildActionXml(action, ettnList);
    if (xml.isEmpty()) {
        result.message = QStringLiteral("Failed to generate XML");
        return std::nullopt;
    }
    // The reply is read at once, because it is scheduled for deletion once control returns to an
    // event loop.
    QNetworkReply *reply = post(operation, xml, nullptr);
    const QByteArray body = replyBody(reply);
    const bool complete = replyComplete(reply);
    // A step that went twice may have been done by the first request,
    // whatever the second's answer says.
    const bool repeatedStep = action != QueryDraft && replyRepeated(reply);
    // A fault is trusted only in a whole answer; a cut body that merely looks like one counts as
    // no answer.
    if (const std::optional<SoapFault> fault = complete ? wholeSoapFault(body) : std::nullopt) {
        result.message = fault->text;
        result.errorCode = fault->code;
        result.responseXml = QString::fromUtf8(body);
        result.outcomeUnknown = repeatedStep;
        return std::nullopt;
    }
    // Until the class has read a whole answer, one that left may have been
    // carried out; a query changes nothing.
    result.outcomeUnknown = action != QueryDraft && (complete || replyOutcomeUnknown(reply));
    result.repeated = repeatedStep;
    if (replySucceeded(reply) && !body.isEmpty()) {
        result.responseXml = QString::fromUtf8(body);
        return body;
    }
    if (replySucceeded(reply)) {
        result.message = QStringLiteral("Empty response from server");
        return std::nullopt;
    }
    result.message = QStringLiteral("HTTP error: %1").arg(replyFailureText(reply));
    if (result.outcomeUnknown)
        result.message += QLatin1String("; the outcome is unknown");
    return std::nullopt;
}

void Integration::settleAction(const QXmlStreamReader &reader, std::optional<bool> verdict,
                               ActionResult &result) {
    // whole holds only when the reader consumed the whole body without an XML error.
    const bool whole = reader.atEnd() && !reader.hasError();
    result.success = whole && verdict.value_or(false);
    // A repeated request that a whole answer refused (verdict false) stays unknown, because the
    // first request may already have done it.
    result.outcomeUnknown = !whole || !verdict || (result.repeated && !result.success);
}

StepAnswer Integration::replyStepAnswer(QNetworkReply *reply, const VerdictReader &verdictOf) {
    const QByteArray body = replyBody(reply);
    // An incomplete reply is Refused only when replyOutcomeUnknown says the request never took
    // effect.
    if (!replyComplete(reply))
        return replyOutcomeUnknown(reply) ? StepAnswer::Unknown : StepAnswer::Refused;
    if (wholeSoapFault(body))
        return replyRepeated(reply) ? StepAnswer::Unknown : StepAnswer::Refused;
    if (!replySucceeded(reply))
        return StepAnswer::Unknown;
    // verdictOf is asked only until it claims an element, but the loop still reads to the end, so
    // a later XML error makes the answer Unknown.
    bool decided = false;
    std::optional<bool> verdict;
    QXmlStreamReader reader(body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && !decided)
            decided = verdictOf(reader, verdict);
    }
    if (reader.hasError() || !verdict)
        return StepAnswer::Unknown;
    if (*verdict)
        return StepAnswer::Confirmed;
    return replyRepeated(reply) ? StepAnswer::Unknown : StepAnswer::Refused;
}

StepAnswer Integration::stepDraftRows(int action, const QList<int> &rowIndexes, QWidget *parent) {
    const CallScope scope(this);
    // The base class cannot tell a refusal from a lost answer, so every failure becomes Unknown;
    // for issues, at least one sent draft counts as done.
    const bool done = action == SendDrafts ? sendDrafts(rowIndexes, parent) > 0
                                           : cancelDrafts(rowIndexes, parent);
    return done ? StepAnswer::Confirmed : StepAnswer::Unknown;
}

QNetworkReply *Integration::postEnvelope(const QByteArray &soapAction, const QString &envelope,
                                         QWidget *parent, int busyDelayMs) {
    CallScope scope(this);
    SoapCall call;
    call.url = QUrl(endpointUrl());
    call.soapAction = soapAction;
    call.contentType = contentType();
    call.body = envelope.toUtf8();
    call.parent = parent;
    call.busyDelayMs = busyDelayMs;
    call.limits = integratorLimits(user);
    return postAndWait(network, call);
}

std::optional<QByteArray> Integration::postLoadXml(int mode, const QString &xml, QWidget *parent,
                                                   LoadResult &result) {
    CallScope scope(this);
    if (xml.isEmpty())
        return std::nullopt;
    QNetworkReply *reply = post(sendMode(mode).operation, xml, parent);
    const QByteArray body = replyBody(reply);
    result.responseXml = QString::fromUtf8(body);
    result.repeated = replyRepeated(reply);
    // Set at once: every path that does not reset it, such as an empty 2xx body, or a body
    // awaiting settleLoad, leaves the outcome unknown.
    result.outcomeUnknown = true;
    if (!replyComplete(reply)) {
        result.outcomeUnknown = replyOutcomeUnknown(reply);
        return std::nullopt;
    }
    if (!replySucceeded(reply)) {
        const std::optional<SoapFault> fault = wholeSoapFault(body);
        // A non-2xx answer is a refusal only when it is a whole SOAP fault, whose text becomes the
        // reason.
        result.outcomeUnknown = !fault;
        if (fault)
            result.reason = fault->text;
        return std::nullopt;
    }
    if (body.isEmpty())
        return std::nullopt;
    return body;
}

void Integration::settleLoad(const QXmlStreamReader &reader, std::optional<bool> verdict,
                             LoadResult &result) {
    const bool whole = reader.atEnd() && !reader.hasError();
    result.ok = whole && verdict.value_or(false);
    // Unlike settleAction, repetition is not considered here; postLoadXml records it in
    // result.repeated.
    result.outcomeUnknown = !whole || !verdict;
}

std::optional<QString> Integration::lookUpBy(const QString &ettn, const char *operation,
                                             const char *element, const char *idAttribute,
                                             const char *numberAttribute) {
    CallScope scope(this);
    ActionResult result;
    // A query never marks its outcome unknown, so any failure here simply gives nothing.
    const std::optional<QByteArray> body = postAction(QueryDraft, {ettn}, operation, result);
    if (!body)
        return std::nullopt;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        // The first element whose id matches the ETTN, ignoring case, decides; its number may be
        // empty.
        if (reader.readNext() == QXmlStreamReader::StartElement && nameIs(reader, element) &&
            attributeText(reader, idAttribute).compare(ettn, Qt::CaseInsensitive) == 0)
            return attributeText(reader, numberAttribute);
    }
    return std::nullopt;
}

const Row *Integration::rowAt(int index) const {
    // The list may have shrunk while a call waited, so every index is checked before use.
    if (!rows || index < 0 || index >= rows->size())
        return nullptr;
    return &rows->at(index);
}
