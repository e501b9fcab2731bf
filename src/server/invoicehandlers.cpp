/*
 * Serves /api/prepare and /api/action: JSON rows become invoice documents or journaled sends, and
 * ETTN lists drive draft issue, cancel and query at the integrator. Each handler first checks the
 * request's size with overBound and reserves bytes for its connection with holdForWork, answering
 * at once on refusal. answerWithIntegrator then runs the rest as pool work, with a copy of the
 * user and a client of its own. Sends and draft steps go through a SendJournal, and sendResult,
 * outcomeText and actionReply turn what the journal reports into the JSON answer.
 */
#include "server/httpserver.h"

#include "config/replywait.h"
#include "config/threadstore.h"
#include "invoice/draftsteps.h"
#include "invoice/integration.h"
#include "invoice/invoice.h"
#include "invoice/journaledsend.h"
#include "invoice/soapenvelope.h"
#include "server/guardedtcpserver.h"
#include "server/gzip.h"
#include "server/integratorreply.h"
#include "server/invoicerowcheck.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <memory>
#include <optional>

namespace {

// What making one row's invoice document holds until the answer is sent: its
// invoice, its XML text and that text's copies on the way out.
constexpr qint64 kHeldPerRowBytes = 96 * 1024;
// What one ETTN of an action holds until the answer is sent: its texts in
// the request, the SOAP envelope, the journal's record and the answer.
constexpr qint64 kHeldPerEttnBytes = 4 * 1024;

// Any destination other than "final", case aside, gives mode 0, and so does a missing one; the
// number is only passed on to client.sendMode.
int sendModeOf(const QJsonObject &request) {
    return request.value(QLatin1String("destination")).toString().toLower() ==
                   QLatin1String("final")
               ? 1
               : 0;
}

// Builds the invoices of the row objects; answers an error text naming the
// first row that cannot become an invoice. Work for the pool: a row's texts
// may take long.
QString buildInvoices(const QJsonArray &rows, UserSettings *user, QList<Invoice> *invoices) {
    // Stops at the first bad row, leaving the invoices of the rows before it in the list. Rows are
    // counted from 1 in the message, so the third row reads "Row 3: ...".
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Invoice invoice;
        const QString problem = checkedInvoice(rows.at(i).toObject(), user, &invoice);
        if (!problem.isEmpty())
            return QStringLiteral("Row %1: %2").arg(i + 1).arg(problem);
        invoices->append(invoice);
    }
    return {};
}

// The "id" of each row: the client's own (a text), and a number that
// earlier versions took for one.
struct RowIds {
    QStringList texts;
    QStringList numbers;
};

// Both lists keep one entry per row, in row order, even for a row without an id: an absent id
// gives an empty text and an empty number.
RowIds rowIdsOf(const QJsonArray &rows) {
    RowIds ids;
    for (const QJsonValue &row : rows) {
        const QJsonValue id = row.toObject().value(QLatin1String("id"));
        ids.texts.append(id.toString());
        ids.numbers.append(formerNumberId(id));
    }
    return ids;
}

// The answer of a journaled send: a success only when every row's invoice
// is at the integrator, under the ETTNs and numbers of those rows in order,
// and made from the document given now. Invoices issued by an earlier
// request are told apart by the message.
ActionResult sendResult(const JournaledSend &sent) {
    ActionResult result;
    // A failed journal record also makes the answer a failure, even when the integrator accepted
    // every invoice.
    result.success = !sent.journalFailed && sent.allAccepted() && !sent.anyDiffers();
    result.responseXml = sent.load.responseXml;
    // Invoice numbers are kept only when at least one accepted invoice has one; otherwise the list
    // is cleared, so the answer carries no run of empty numbers.
    bool numbered = false;
    qsizetype before = 0;
    for (const InvoiceSend &invoice : sent.invoices) {
        if (invoice.outcome != SendOutcome::Accepted)
            continue;
        // Only accepted invoices are listed, so on a partial send the lists are shorter than the
        // rows.
        result.ettnList.append(invoice.ettn);
        result.invoiceNumbers.append(invoice.invoiceNumber);
        numbered = numbered || !invoice.invoiceNumber.isEmpty();
        before += invoice.sentBefore ? 1 : 0;
    }
    if (!numbered)
        result.invoiceNumbers.clear();
    // before counts the accepted invoices that an earlier request sent. With 3 invoices, before 3
    // gives "Invoice already sent", and before 1 gives the success message ending "1 of the
    // invoices were sent before". Failures are checked in order: unknown outcome, then journal
    // failure, then a differing document, then the integrator's reason.
    if (result.success && before == sent.invoices.size())
        result.message = QStringLiteral("Invoice already sent");
    else if (result.success && before > 0)
        result.message =
            QStringLiteral("Invoice sent successfully; %1 of the invoices were sent before")
                .arg(before);
    else if (result.success)
        result.message = QStringLiteral("Invoice sent successfully");
    else if (sent.anyUnknown())
        result.message = unknownOutcomeMessage();
    else if (sent.journalFailed)
        result.message = QStringLiteral("The send could not be recorded; nothing was sent");
    else if (sent.anyDiffers())
        result.message = QStringLiteral("The payment already has an invoice made from another "
                                        "document; it was not replaced");
    else
        result.message = withReason(QStringLiteral("Failed to send invoice"), sent.load.reason);
    return result;
}

// "sent", "already_sent" (every row has its invoice, and some came from an
// earlier request or differ from the document given now), "unknown" (some
// invoice may or may not be at the integrator) or "not_sent".
QString outcomeText(const JournaledSend &sent) {
    const bool accepted = !sent.journalFailed && sent.allAccepted();
    // A differing document makes sendResult answer a failure, yet the outcome here is
    // "already_sent", because every row does have an invoice.
    if (accepted && !sent.anySentBefore() && !sent.anyDiffers())
        return QStringLiteral("sent");
    if (sent.anyUnknown())
        return QStringLiteral("unknown");
    return accepted ? QStringLiteral("already_sent") : QStringLiteral("not_sent");
}

// The answer of a send that took no send lock, so that nothing was looked
// up or sent: the server began to stop while it waited, another send of the
// user held it past the integrator's time-out, or the lock file could not be
// used (problem).
QHttpServerResponse lockRefusal(const QString &problem) {
    // Stopping is checked before the busy lock, so a send that was refused because the server is
    // stopping is not reported as blocked by another send.
    if (problem.isEmpty() && startingSendsStopped())
        return HttpServer::errorResponse(503, QStringLiteral("ServerStopping"));
    QHttpServerResponse refusal = HttpServer::errorResponse(
        503, problem.isEmpty()
                 ? QStringLiteral("Another send of the user is in progress; nothing was sent")
                 : QStringLiteral("The send lock could not be taken (%1); nothing was sent")
                       .arg(problem));
    // Only the lock refusals carry Retry-After; the stopping answer has none.
    refusal.addHeader("Retry-After", "5");
    return refusal;
}

QJsonArray textArray(const QStringList &texts) {
    QJsonArray array;
    for (const QString &text : texts)
        array.append(text);
    return array;
}

// The answer object of an action (reply holds "action" and what the send
// path added) filled from the integrator's result.
QJsonObject actionReply(QJsonObject reply, const QString &action, const ActionResult &result) {
    reply.insert(QStringLiteral("success"), result.success);
    reply.insert(QStringLiteral("message"), result.message);
    if (!result.ettnList.isEmpty())
        reply.insert(QStringLiteral("ettn_list"), textArray(result.ettnList));
    if (!result.invoiceNumbers.isEmpty())
        reply.insert(QStringLiteral("invoice_numbers"), textArray(result.invoiceNumbers));
    if (result.statusCode >= 0)
        reply.insert(QStringLiteral("status_code"), result.statusCode);
    if (!result.errorCode.isEmpty())
        reply.insert(QStringLiteral("error_code"), result.errorCode);

    // For actions other than query, error_message is, in order of preference, the error parsed
    // from the integrator's reply, the return code label, or, on failure, the result's message. A
    // success with neither a parsed error nor a code gets no error_message.
    const QString returnCode = result.errorCode.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Return Code: %1").arg(result.errorCode);
    const QString failure = result.success ? QString() : result.message;
    if (action != QLatin1String("query")) {
        QString errorMessage;
        if (!result.responseXml.isEmpty()) {
            reply.insert(QStringLiteral("response_xml"), result.responseXml);
            const QString parsed = parseIntegratorResponse(result.responseXml).error;
            errorMessage = !parsed.isEmpty()       ? parsed
                           : !returnCode.isEmpty() ? returnCode
                           : result.success        ? QString()
                                                   : result.message;
        } else {
            errorMessage = !returnCode.isEmpty() ? returnCode : failure;
        }
        if (!errorMessage.isEmpty())
            reply.insert(QStringLiteral("error_message"), errorMessage);
    } else if (!result.responseXml.isEmpty()) {
        // A query answers the page itself, not just an error, and its error_message comes only
        // from the parsed reply.
        const IntegratorReply parsed = parseIntegratorResponse(result.responseXml);
        if (!parsed.html.isEmpty()) {
            const QByteArray page = parsed.html.toUtf8();
            // The page is sent compressed when gzipCompress returns bytes, and plain otherwise.
            // Either way it is base64, and html_encoding says which, so "gzip+base64" tells the
            // client to decode and then inflate.
            const QByteArray packed = gzipCompress(page);
            reply.insert(QStringLiteral("html"),
                         QString::fromLatin1((packed.isEmpty() ? page : packed).toBase64()));
            reply.insert(QStringLiteral("html_encoding"), packed.isEmpty()
                                                              ? QStringLiteral("base64")
                                                              : QStringLiteral("gzip+base64"));
        }
        if (!parsed.error.isEmpty())
            reply.insert(QStringLiteral("error_message"), parsed.error);
    }
    return reply;
}

// Issues or deletes drafts by their ETTNs as journaled steps (stepDrafts):
// refused whole, with nothing sent, when a deletion names an issued invoice
// or an issue a draft whose payment has another final invoice.
QHttpServerResponse draftStepResponse(Integration &client, UserSettings *sender, int code,
                                      const QStringList &ettns, const QJsonObject &reply,
                                      const QString &action) {
    SendJournal journal(sender);
    ActionResult result;
    QList<SendRecord> drafts;
    // Each ETTN becomes a SendRecord holding only its ETTN, in the given order.
    for (const QString &ettn : ettns) {
        SendRecord draft;
        draft.ettn = ettn;
        drafts.append(draft);
    }
    const DraftSteps steps =
        stepDrafts(client, journal, code, drafts, [&](const QStringList &leaving) {
            result = client.executeAction(code, leaving);
            return stepAnswerOf(result);
        });
    // A lock failure answers before any integrator result is looked at.
    if (steps.lockFailure)
        return lockRefusal(*steps.lockFailure);
    const bool issue = code == Integration::SendDrafts;
    // A refusal answers 409 and lists every refused ETTN, joined as "A, B".
    if (!steps.refused.isEmpty())
        return HttpServer::errorResponse(
            409, (issue ? QStringLiteral("The payment already has a final invoice; draft not "
                                         "issued: %1")
                        : QStringLiteral("Not a draft but an issued invoice; it cannot be "
                                         "cancelled: %1"))
                     .arg(steps.refused.join(QStringLiteral(", "))));
    // Success needs every draft Done and the step recorded. The integrator's own message survives
    // only when no earlier branch applies; Done without confirmation gets the "already" text, and
    // a failure with no message at all gets the generic one.
    const bool allDone = steps.count(DraftFate::Done) == steps.fates.size();
    result.success = allDone && !steps.journalFailed;
    if (steps.journalFailed)
        result.message = QStringLiteral("The step could not be recorded; nothing was sent");
    else if (steps.count(DraftFate::Unknown) > 0)
        result.message = unknownOutcomeMessage();
    else if (allDone && !steps.confirmed)
        result.message = issue ? QStringLiteral("Invoice already sent")
                               : QStringLiteral("Draft already cancelled");
    else if (!allDone && steps.count(DraftFate::Gone) > 0)
        result.message = QStringLiteral("The draft is no longer at the integrator");
    else if (!allDone && result.message.isEmpty())
        result.message = issue ? QStringLiteral("Failed to send draft")
                               : QStringLiteral("Failed to cancel draft");
    // When every draft is done but the result names no ETTNs, the requested ones are sent back.
    if (result.ettnList.isEmpty() && allDone)
        result.ettnList = ettns;
    return HttpServer::jsonResponse(QJsonArray{actionReply(reply, action, result)}, 200);
}

} // namespace

// Each row or ETTN may cost an integrator call: a request holds only so many.
std::optional<QHttpServerResponse> HttpServer::overBound(qsizetype count,
                                                         const QString &what) const {
    // A count equal to the bound passes; with a bound of 100, a request with 101 rows is answered
    // 413.
    const int most = maxRequestRows();
    if (count <= most)
        return std::nullopt;
    return errorResponse(413,
                         QStringLiteral("Too many %1: at most %2 per request").arg(what).arg(most));
}

std::optional<QHttpServerResponse> HttpServer::holdForWork(const QTcpSocket *socket, qint64 bytes) {
    // The cast requires tcpServer to be a GuardedTcpServer. When it cannot hold the bytes for this
    // socket, the answer is 503 ServerBusy with Retry-After.
    if (static_cast<GuardedTcpServer *>(tcpServer)->holdMore(socket, bytes))
        return std::nullopt;
    QHttpServerResponse refusal = errorResponse(503, QStringLiteral("ServerBusy"));
    refusal.addHeader("Retry-After", "5");
    return refusal;
}

void HttpServer::handlePrepare(const QHttpServerRequest &request,
                               QHttpServerResponder &&responder) {
    withSignedInObject("/api/prepare", request, std::move(responder), &HttpServer::prepareRows);
}

void HttpServer::prepareRows(UserSettings *user, const QJsonObject &object,
                             QHttpServerResponder &&responder) {
    const char *path = "/api/prepare";
    const int mode = sendModeOf(object);
    // Without a "rows" array, or with an empty one, the body itself is taken as the single row.
    QJsonArray rows = object.value(QLatin1String("rows")).toArray();
    if (rows.isEmpty())
        rows = QJsonArray{object};
    if (auto refusal = overBound(rows.size(), QStringLiteral("rows")))
        return answerNow(path, std::move(*refusal), std::move(responder));
    // The hold grows with the rows: 10 rows hold 10 × 96 KiB = 960 KiB.
    if (auto refusal = holdForWork(responder.socket(), rows.size() * kHeldPerRowBytes))
        return answerNow(path, std::move(*refusal), std::move(responder));

    answerWithIntegrator(
        path, user, std::move(responder), [mode, rows](Integration &client, UserSettings *sender) {
            // Ids are checked for length and duplicates before any invoice is built.
            if (const QString problem = clientIdProblem(rowIdsOf(rows).texts); !problem.isEmpty())
                return errorResponse(400, problem);
            QList<Invoice> invoices;
            const QString problem = buildInvoices(rows, sender, &invoices);
            if (!problem.isEmpty())
                return errorResponse(400, problem);
            // An empty document with buildFailure set answers 502 with that text; an empty
            // document without it answers 500.
            const QString xml = client.buildLoadXml(client.sendMode(mode), invoices);
            if (xml.isEmpty() && !client.buildFailure.isEmpty())
                return errorResponse(502, client.buildFailure);
            if (xml.isEmpty())
                return errorResponse(500, QStringLiteral("PrepareXMLFailed"));
            // The document goes out as XML, not wrapped in the JSON answer array.
            QHttpServerResponse response(QByteArray("application/xml; charset=utf-8"),
                                         withoutCredentials(xml).toUtf8());
            addCorsHeaders(response);
            return response;
        });
}

QStringList HttpServer::parseEttnList(const QJsonObject &object, QString *error) {
    if (!object.contains(QLatin1String("ettn_list"))) {
        if (error)
            *error = QStringLiteral("ettn_list is required");
        return {};
    }
    QStringList ettns;
    const QJsonArray list = object.value(QLatin1String("ettn_list")).toArray();
    ettns.reserve(list.size());
    for (const QJsonValue &value : list) {
        // Values are trimmed and blank or non-text ones dropped, so [" A ", "", 5] gives ["A"].
        const QString ettn = value.toString().trimmed();
        if (!ettn.isEmpty())
            ettns.append(ettn);
    }
    // A missing key and a list with no usable value are both errors, but the text is written only
    // when error is given.
    if (ettns.isEmpty() && error)
        *error = QStringLiteral("ettn_list must contain at least one non-empty value");
    return ettns;
}

void HttpServer::handleAction(const QHttpServerRequest &request, QHttpServerResponder &&responder) {
    withSignedInObject("/api/action", request, std::move(responder), &HttpServer::takeAction);
}

void HttpServer::takeAction(UserSettings *user, const QJsonObject &object,
                            QHttpServerResponder &&responder) {
    const char *path = "/api/action";
    // Action names are matched lower-cased, and a missing action means send.
    QString action = object.value(QLatin1String("action")).toString().toLower();
    if (action.isEmpty())
        action = QStringLiteral("send");
    static const QHash<QString, int> ettnActions = {{QStringLiteral("send_draft"), 1},
                                                    {QStringLiteral("cancel"), 2},
                                                    {QStringLiteral("query"), 3}};
    const QJsonObject reply{{QStringLiteral("action"), action}};

    if (ettnActions.contains(action)) {
        // The bound is checked on the raw list size, before parsing, so blank entries count
        // against it too.
        const qsizetype listed = object.value(QLatin1String("ettn_list")).toArray().size();
        if (auto refusal = overBound(listed, QStringLiteral("ETTNs")))
            return answerNow(path, std::move(*refusal), std::move(responder));
        QString error;
        const QStringList ettns = parseEttnList(object, &error);
        if (ettns.isEmpty())
            return answerNow(path, errorResponse(400, error), std::move(responder));
        // Each ETTN holds 4 KiB, so 50 ETTNs hold 200 KiB.
        if (auto refusal = holdForWork(responder.socket(), ettns.size() * kHeldPerEttnBytes))
            return answerNow(path, std::move(*refusal), std::move(responder));
        const int code = ettnActions.value(action);
        return answerWithIntegrator(
            path, user, std::move(responder),
            [reply, action, code, ettns](Integration &client, UserSettings *sender) {
                // A query goes straight to the integrator without the journal; issue and cancel go
                // through the journaled steps.
                if (code == Integration::QueryDraft)
                    return jsonResponse(
                        QJsonArray{actionReply(reply, action, client.executeAction(code, ettns))},
                        200);
                return draftStepResponse(client, sender, code, ettns, reply, action);
            });
    }
    if (action != QLatin1String("send"))
        return answerNow(path, errorResponse(400, QStringLiteral("UnknownAction")),
                         std::move(responder));

    const int mode = sendModeOf(object);
    const QJsonArray rows = object.value(QLatin1String("rows")).toArray();
    // Unlike prepare, send never takes the body as a single row: it needs a non-empty rows array.
    if (rows.isEmpty())
        return answerNow(path, errorResponse(400, QStringLiteral("NoRows")), std::move(responder));
    if (auto refusal = overBound(rows.size(), QStringLiteral("rows")))
        return answerNow(path, std::move(*refusal), std::move(responder));
    if (auto refusal = holdForWork(responder.socket(), rows.size() * kHeldPerRowBytes))
        return answerNow(path, std::move(*refusal), std::move(responder));
    answerWithIntegrator(
        path, user, std::move(responder),
        [reply, action, mode, rows](Integration &client, UserSettings *sender) {
            const RowIds ids = rowIdsOf(rows);
            if (const QString problem = clientIdProblem(ids.texts); !problem.isEmpty())
                return errorResponse(400, problem);
            QList<Invoice> invoices;
            // Anything thrown while building is answered 500 RowProcessFailed.
            try {
                const QString problem = buildInvoices(rows, sender, &invoices);
                if (!problem.isEmpty())
                    return errorResponse(400, problem);
            } catch (...) {
                return errorResponse(500, QStringLiteral("RowProcessFailed"));
            }
            SendJournal journal(sender);
            QList<FormerKeys> formerKeys;
            // paymentIdentities also fills formerKeys from the texts and the former numbers, and
            // the journal takes these in before sendJournaled runs.
            const QStringList keys =
                paymentIdentities(invoices, ids.texts, &formerKeys, ids.numbers);
            journal.recallFormerKeys(keys, formerKeys);
            const JournaledSend sent = sendJournaled(client, journal, mode, invoices, keys);
            if (sent.lockFailure)
                return lockRefusal(*sent.lockFailure);
            // The integrator could not tell what the document needs: the
            // rows stay unsent, and the answer says why.
            const bool unchecked = sent.documentFailed && !client.buildFailure.isEmpty();
            if (sent.documentFailed && !unchecked)
                return errorResponse(500, QStringLiteral("PrepareXMLFailed"));
            ActionResult result = sendResult(sent);
            if (unchecked)
                result.message = client.buildFailure + QStringLiteral("; nothing was sent");
            QJsonObject answer = reply;
            // row_ids, count and outcome go into the object before actionReply, so they sit beside
            // success and message.
            answer.insert(QStringLiteral("row_ids"), textArray(ids.texts));
            answer.insert(QStringLiteral("count"), invoices.size());
            answer.insert(QStringLiteral("outcome"), outcomeText(sent));
            return jsonResponse(QJsonArray{actionReply(answer, action, result)}, 200);
        });
}

// The work holds a client and a user of its own on its worker, and a store
// connection of that thread.
void HttpServer::answerWithIntegrator(const char *path, UserSettings *user,
                                      QHttpServerResponder &&responder, IntegratorWork work) {
    Integration *client = user->integration.get();
    // Without an integration the request is answered 500 at once, and no pool work is started.
    if (!client)
        return answerNow(path, errorResponse(500, QStringLiteral("NoIntegration")),
                         std::move(responder));
    // The response lives in a shared slot that the work fills and the last callback moves out, so
    // that callback must run only after the work.
    auto response = std::make_shared<std::optional<QHttpServerResponse>>();
    const int uid = user->uid;
    answerAfter(
        "POST", path, std::move(responder),
        [this, uid](std::function<void()> run) { integratorShares.start(uid, std::move(run)); },
        [response, sender = std::shared_ptr<UserSettings>(user->senderCopy()),
         makeClient = client->copyMaker(), work = std::move(work)] {
            // connections is made before the client and is destroyed after the client is released,
            // so the store connections outlive everything the work does.
            const ThreadStore connections(sender->config);
            Integration *own = makeClient(sender.get());
            {
                // The call scope ends before deferred deletes are run and the client is released.
                const Integration::CallScope call(own);
                response->emplace(work(*own, sender.get()));
            }
            // The client's finished replies go before its network does.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            Integration::release(own);
        },
        [response] { return std::move(**response); });
}
