#include "invoice/integration.h"

#include "invoice/soapreply.h"
#include "invoice/soaptransport.h"
#include "statement/row.h"

#include <QNetworkReply>
#include <QXmlStreamReader>

#include <mutex>

namespace {

// Whether an error answer is XML read to its end holding a SOAP fault: a
// page of a gateway in between, however well formed, says nothing of what
// the integrator did with the load.
bool isWholeFault(const QByteArray &body) {
    QXmlStreamReader reader(body);
    bool fault = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && nameIs(reader, "Fault"))
            fault = true;
    }
    return fault && !reader.hasError();
}

} // namespace

QString unknownOutcomeMessage() {
    return QStringLiteral("No answer: the invoice may have been sent, check before sending again");
}

Integration::Integration() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        registerIntegrationOps(
            {&Integration::release, [](Integration *client, UserSettings *loginUser) {
                 const CallScope call(client);
                 return client->login(loginUser);
             }});
    });
}

ActionResult Integration::executeLoad(int action, const QString &xml, int mode) {
    CallScope scope(this);
    ActionResult result;
    if (xml.isEmpty()) {
        result.message = QStringLiteral("XML data is empty");
        return result;
    }
    if (action != Load) {
        result.message =
            QStringLiteral("Invalid action for XML data (use executeAction with ettnList)");
        return result;
    }
    LoadResult load = postLoad(mode, xml, nullptr);
    result.success = load.ok;
    result.ettnList = load.ettnList;
    result.invoiceNumbers = load.invoiceNumbers;
    result.responseXml = load.responseXml;
    if (load.ok)
        result.message = QStringLiteral("Invoice sent successfully");
    else if (load.outcomeUnknown)
        result.message = unknownOutcomeMessage();
    else
        result.message = QStringLiteral("Failed to send invoice");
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
    QNetworkReply *reply = post(operation, xml, nullptr);
    const QByteArray body = replyBody(reply);
    if (replyOutcomeUnknown(reply)) {
        result.message =
            QStringLiteral("HTTP error: %1; the outcome is unknown").arg(replyFailureText(reply));
        return std::nullopt;
    }
    if (!replySucceeded(reply)) {
        result.message = QStringLiteral("HTTP error: %1").arg(replyFailureText(reply));
        return std::nullopt;
    }
    if (body.isEmpty()) {
        result.message = QStringLiteral("Empty response from server");
        return std::nullopt;
    }
    result.responseXml = QString::fromUtf8(body);
    return body;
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
    result.outcomeUnknown = true;
    if (!replyComplete(reply)) {
        result.outcomeUnknown = replyOutcomeUnknown(reply);
        return std::nullopt;
    }
    if (!replySucceeded(reply)) {
        result.outcomeUnknown = !isWholeFault(body);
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
    result.outcomeUnknown = !whole || !verdict;
}

std::optional<QString> Integration::lookUpBy(const QString &ettn, const char *operation,
                                             const char *element, const char *idAttribute,
                                             const char *numberAttribute) {
    CallScope scope(this);
    ActionResult result;
    const std::optional<QByteArray> body = postAction(QueryDraft, {ettn}, operation, result);
    if (!body)
        return std::nullopt;
    QXmlStreamReader reader(*body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && nameIs(reader, element) &&
            attributeText(reader, idAttribute).compare(ettn, Qt::CaseInsensitive) == 0)
            return attributeText(reader, numberAttribute);
    }
    return std::nullopt;
}

const Row *Integration::rowAt(int index) const {
    if (!rows || index < 0 || index >= rows->size())
        return nullptr;
    return &rows->at(index);
}
