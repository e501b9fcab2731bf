#include "soapstandin.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>

namespace {

bool isEdm(const SoapStandIn::Request &request) {
    return request.path.contains("EFaturaEDM");
}

QString operationOf(const QByteArray &soapAction) {
    QByteArray action = soapAction.trimmed();
    // A lone quote both starts and ends with '"', and the size check keeps it from being cut to a
    // negative length.
    if (action.startsWith('"') && action.endsWith('"') && action.size() >= 2)
        action = action.mid(1, action.size() - 2);
    return QString::fromUtf8(action.mid(action.lastIndexOf('/') + 1));
}

// The integrators compare ETTNs as UUIDs, in any letter case.
QString ettnKey(const QString &ettn) {
    // Text that does not parse as a UUID is kept as given, so it compares letter for letter; a
    // parsed one comes back in lower case without braces, so "{ABC…}" and "abc…" share one key.
    const QUuid uuid = QUuid::fromString(ettn);
    return uuid.isNull() ? ettn : uuid.toString(QUuid::WithoutBraces);
}

QString freshUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Counts start elements with that local name; on a parse error it stops and answers what it
// counted before the error.
int countElements(const QByteArray &xml, const QString &name) {
    int count = 0;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            ++count;
    return count;
}

// The ETTN each invoice of a load brings (empty for one without), in order.
QStringList loadEttns(const SoapStandIn::Request &request) {
    QStringList ettns;
    // EDM: one entry per decoded CONTENT document, taken from the first UUID anywhere in it; a
    // document without one gives a null text, which ettnKey keeps, so that entry reads as empty.
    if (isEdm(request)) {
        for (const QByteArray &document : SoapStandIn::edmContents(request.body))
            ettns.append(ettnKey(SoapStandIn::firstText(document, QStringLiteral("UUID"))));
        return ettns;
    }
    // Uyumsoft: each InvoiceInfo opens an empty entry and a later UUID fills the newest one; a
    // UUID before any InvoiceInfo is ignored, and a second UUID in the same invoice overwrites the
    // first.
    QXmlStreamReader reader(request.body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == u"InvoiceInfo")
            ettns.append(QString());
        else if (reader.name() == u"UUID" && !ettns.isEmpty())
            ettns.last() = ettnKey(reader.readElementText());
    }
    return ettns;
}

// The ETTNs a draft operation names: EDM INVOICE references by their UUID
// attribute, Uyumsoft invoiceIds strings.
QStringList referencedEttns(const SoapStandIn::Request &request) {
    QStringList ettns;
    QXmlStreamReader reader(request.body);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        // An INVOICE without a UUID attribute adds an empty entry; for Uyumsoft, every element
        // named string anywhere in the body counts.
        if (isEdm(request) && reader.name() == u"INVOICE")
            ettns.append(ettnKey(reader.attributes().value(QStringLiteral("UUID")).toString()));
        else if (!isEdm(request) && reader.name() == u"string")
            ettns.append(ettnKey(reader.readElementText()));
    }
    return ettns;
}

} // namespace

SoapStandIn::SoapStandIn(QObject *parent)
    : QObject(parent) {
    // Requests are recorded and their EDM documents kept before the security check, so refused
    // requests show up in requests and edmDocuments too.
    const auto handle = [this](const StandInServer::Request &http) {
        Request request;
        request.path = http.path.toUtf8();
        request.soapAction = http.headers.value("soapaction");
        request.contentType = http.headers.value("content-type");
        request.body = http.body;
        request.operation = operationOf(request.soapAction);
        requests.append(request);
        if (isEdm(request))
            edmDocuments += edmContents(request.body);
        return answer(request);
    };
    // One handler for all three paths; the first two contain "EFaturaEDM" and are answered as EDM,
    // the third as Uyumsoft.
    for (const char *path :
         {"/EFaturaEDM/EFaturaEDM.svc", "/EFaturaEDM21ea/EFaturaEDM.svc", "/Services/Integration"})
        server.setHandler(QString::fromLatin1(path), handle);
}

SoapStandIn::~SoapStandIn() = default;

bool SoapStandIn::start() {
    // Each stand-in of a process is another integrator: on an address an
    // earlier one had, clients would take what they learnt of that one (a
    // refused login) for this one's.
    static QSet<quint16> taken;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!server.start())
            return false;
        if (!taken.contains(server.port())) {
            taken.insert(server.port());
            return true;
        }
        server.stop();
    }
    return false;
}

SoapStandIn::Handler SoapStandIn::takenThenSessionFault() {
    return [this](const Request &request) {
        // The default answer runs for its effects on held invoices, drafts and sessions, and its
        // reply is thrown away in favour of the fault.
        standard(request);
        forgetSessions();
        return fault(QStringLiteral("Oturum geçersiz"), QStringLiteral("10004"));
    };
}

QString SoapStandIn::baseUrl() const {
    return server.baseUrl();
}

void SoapStandIn::queue(const QString &operation, const Reply &reply) {
    // The lambda keeps its own copy of reply and answers it unchanged.
    queue(operation, [reply](const Request &) { return reply; });
}

void SoapStandIn::queue(const QString &operation, Handler handler) {
    // Handlers pile up per operation; answer() takes them from the front, one per request.
    queued[operation].append(std::move(handler));
}

void SoapStandIn::forgetSessions() {
    activeSessionId.clear();
    // The counter makes each forget hand out a new id: the first gives SESSION-RENEWED-1, the
    // second SESSION-RENEWED-2. With activeSessionId empty, every EDM request other than a login
    // is refused until the next login.
    nextSessionId = QStringLiteral("SESSION-RENEWED-%1").arg(++forgottenSessions);
}

QList<SoapStandIn::Request> SoapStandIn::requestsOf(const QString &operation) const {
    QList<Request> found;
    for (const Request &request : requests)
        if (request.operation == operation)
            found.append(request);
    return found;
}

QByteArray SoapStandIn::soapBody(const QString &operation, const QString &inner) {
    return QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "<s:Body><%1Response xmlns=\"http://tempuri.org/\">%2</%1Response>"
                          "</s:Body></s:Envelope>")
        .arg(operation, inner)
        .toUtf8();
}

SoapStandIn::Reply SoapStandIn::fault(const QString &text, const QString &errorCode) {
    // Built from ok() so the fault keeps the XML content type; only the status changes to 500.
    Reply reply = ok({});
    reply.status = 500;
    // The detail element appears only when an error code is given; both the code and the text are
    // escaped for XML.
    const QString detail =
        errorCode.isEmpty()
            ? QString()
            : QStringLiteral("<detail><RequestFault xmlns=\"http://schemas.i2i.com/ei/entity\">"
                             "<ERROR_CODE>%1</ERROR_CODE><ERROR_SHORT_DES>%2</ERROR_SHORT_DES>"
                             "</RequestFault></detail>")
                  .arg(errorCode.toHtmlEscaped(), text.toHtmlEscaped());
    reply.body = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                "<s:Body><s:Fault><faultcode>s:Client</faultcode>"
                                "<faultstring xml:lang=\"tr-TR\">%1</faultstring>%2</s:Fault>"
                                "</s:Body></s:Envelope>")
                     .arg(text.toHtmlEscaped(), detail)
                     .toUtf8();
    return reply;
}

SoapStandIn::Reply SoapStandIn::ok(const QByteArray &body) {
    Reply reply;
    reply.body = body;
    reply.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("text/xml; charset=utf-8")));
    return reply;
}

SoapStandIn::Reply SoapStandIn::stalled() {
    Reply reply;
    // A day's delay, far past any wait a test allows.
    reply.delayMs = 24 * 3600 * 1000;
    return reply;
}

SoapStandIn::Reply SoapStandIn::redirect(const QByteArray &location) {
    // Besides the 307 and its Location header, the body carries a return code of 0 and a session
    // id.
    Reply reply = ok("<a><RETURN_CODE>0</RETURN_CODE><SESSION_ID>S</SESSION_ID></a>");
    reply.status = 307;
    reply.headers.append(qMakePair(QByteArray("Location"), location));
    return reply;
}

SoapStandIn::Reply SoapStandIn::cutShort(const Reply &whole) {
    // The head announces the whole body's length and closing, while only the first half follows;
    // with integer division an 11-byte body sends 5 bytes, so the client sees a short read.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(whole.status) + " Cut\r\n";
    for (const auto &header : whole.headers)
        head += header.first + ": " + header.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(whole.body.size()) +
            "\r\nConnection: close\r\n\r\n";
    Reply reply;
    reply.raw = head + whole.body.left(whole.body.size() / 2);
    return reply;
}

SoapStandIn::Reply SoapStandIn::edmReturnCode(const QString &operation, const QString &code,
                                              const QString &errorMessage) {
    QString inner = QStringLiteral("<REQUEST_RETURN><INTL_TXN_ID>1</INTL_TXN_ID>"
                                   "<RETURN_CODE>%1</RETURN_CODE></REQUEST_RETURN>")
                        .arg(code);
    // The error message, when given, follows REQUEST_RETURN inside the response element.
    if (!errorMessage.isEmpty())
        inner += QStringLiteral("<ERROR_MESSAGE>%1</ERROR_MESSAGE>").arg(errorMessage);
    return ok(soapBody(operation, inner));
}

SoapStandIn::Reply SoapStandIn::edmCheckUser(const QString &identifier, const QString &alias) {
    return ok(soapBody(QStringLiteral("CheckUserRequest"),
                       QStringLiteral("<REQUEST_RETURN><RETURN_CODE>0</RETURN_CODE>"
                                      "</REQUEST_RETURN><USER><IDENTIFIER>%1</IDENTIFIER>"
                                      "<ALIAS>%2</ALIAS><TITLE>ALICI</TITLE><TYPE>OZEL</TYPE>"
                                      "</USER>")
                           .arg(identifier, alias)));
}

SoapStandIn::Reply SoapStandIn::edmStatus(const QString &operation, const QString &errorCode,
                                          const QString &status) {
    return ok(soapBody(operation, QStringLiteral("<INVOICE_STATUS><HEADER>"
                                                 "<STATUS>%1</STATUS>"
                                                 "<ERROR_CODE>%2</ERROR_CODE>"
                                                 "</HEADER></INVOICE_STATUS>")
                                      .arg(status, errorCode)));
}

SoapStandIn::Reply SoapStandIn::uyumsoftResult(const QString &operation,
                                               const QString &resultAttributes,
                                               const QString &inner) {
    return ok(soapBody(
        operation,
        QStringLiteral("<%1Result %2>%3</%1Result>").arg(operation, resultAttributes, inner)));
}

QList<QByteArray> SoapStandIn::edmContents(const QByteArray &envelope) {
    QList<QByteArray> contents;
    QXmlStreamReader reader(envelope);
    // Each CONTENT text is base64-decoded as Latin-1 bytes; parsing stops at the first XML error,
    // keeping the documents read before it.
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"CONTENT")
            contents.append(QByteArray::fromBase64(reader.readElementText().toLatin1()));
    return contents;
}

QString SoapStandIn::firstText(const QByteArray &xml, const QString &name) {
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    return {};
}

QString SoapStandIn::securityProblem(const Request &request) const {
    if (isEdm(request)) {
        if (request.operation == u"LoginRequest") {
            // An EDM login passes on USER_NAME and PASSWORD. With loginNeedsLiveSession set, its
            // SESSION_ID must also be "0" or the live session; a missing SESSION_ID gives a null
            // text, which passes only while activeSessionId is empty too.
            if (firstText(request.body, QStringLiteral("USER_NAME")) != userName ||
                firstText(request.body, QStringLiteral("PASSWORD")) != password)
                return QStringLiteral("Kullanıcı adı veya şifre hatalı");
            const QString session = firstText(request.body, QStringLiteral("SESSION_ID"));
            if (loginNeedsLiveSession && session != u"0" && session != activeSessionId)
                return QStringLiteral("Oturum süresi dolmuş");
            return {};
        }
        const QString session = firstText(request.body, QStringLiteral("SESSION_ID"));
        // Any other EDM operation needs a live session, so before the first login, or after
        // forgetSessions(), each one is refused.
        if (activeSessionId.isEmpty() || session != activeSessionId)
            return QStringLiteral("Oturum geçersiz");
        return {};
    }
    // Uyumsoft needs the credentials, a Created and Expires pair exactly 300 s apart, and Created
    // within 300 s of now either way. For example, 12:00:00.000Z to 12:05:00.000Z passes while the
    // clock reads 11:55 to 12:05.
    if (firstText(request.body, QStringLiteral("Username")) != userName ||
        firstText(request.body, QStringLiteral("Password")) != password)
        return QStringLiteral("Authentication failed");
    const QDateTime created = QDateTime::fromString(
        firstText(request.body, QStringLiteral("Created")), Qt::ISODateWithMs);
    const QDateTime expires = QDateTime::fromString(
        firstText(request.body, QStringLiteral("Expires")), Qt::ISODateWithMs);
    if (!created.isValid() || !expires.isValid() || created.secsTo(expires) != 300 ||
        qAbs(created.secsTo(QDateTime::currentDateTimeUtc())) > 300)
        return QStringLiteral("Security timestamp is not valid");
    // The token element must appear exactly as written: the o: and u: prefixes, a single space,
    // and a lower-case hex UUID after "uuid-".
    static const QRegularExpression tokenId(QStringLiteral(
        "<o:UsernameToken "
        "u:Id=\"uuid-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\">"));
    if (!tokenId.match(QString::fromUtf8(request.body)).hasMatch())
        return QStringLiteral("Username token id is not valid");
    return {};
}

SoapStandIn::Reply SoapStandIn::defaultEdm(const Request &request) {
    const QString &op = request.operation;
    if (op == u"LoginRequest") {
        // The login count goes up first, so with oneSessionPerAccount the second login hands out
        // SESSION-L2 and the session from the first login is refused from then on; otherwise every
        // login hands out nextSessionId again.
        ++logins;
        if (oneSessionPerAccount)
            nextSessionId = QStringLiteral("SESSION-L%1").arg(logins);
        activeSessionId = nextSessionId;
        return ok(soapBody(op, QStringLiteral("<REQUEST_RETURN><RETURN_CODE>0</RETURN_CODE>"
                                              "</REQUEST_RETURN><SESSION_ID>%1</SESSION_ID>")
                                   .arg(activeSessionId)));
    }
    if (op == u"CheckUserRequest")
        return ok(soapBody(op, QStringLiteral("<REQUEST_RETURN><RETURN_CODE>0</RETURN_CODE>"
                                              "</REQUEST_RETURN>")));
    if (op == u"GetInvoiceRequest") {
        const QString ettn = ettnKey(firstText(request.body, QStringLiteral("UUID")));
        // An ETTN that is not held gets a bare status reply instead of an invoice.
        if (!held.contains(ettn))
            return edmStatus(op, QStringLiteral("0"), QStringLiteral("SUCCEED"));
        return ok(soapBody(op, QStringLiteral("<REQUEST_RETURN><RETURN_CODE>0</RETURN_CODE>"
                                              "</REQUEST_RETURN><INVOICE ID=\"%1\" UUID=\"%2\">"
                                              "<HEADER><STATUS>SUCCEED</STATUS></HEADER>"
                                              "</INVOICE>")
                                   .arg(held.value(ettn), ettn)));
    }
    if (op == u"GetInvoiceStatusRequest") {
        // Only the first referenced ETTN is read; with none, value(0) gives an empty text, stateOf
        // answers "" and the reply is plain SUCCEED.
        const QString state = stateOf(referencedEttns(request).value(0));
        if (state == u"deleted")
            return edmStatus(op, QStringLiteral("1150"), QString());
        return edmStatus(op, QStringLiteral("0"),
                         state == u"draft"   ? QStringLiteral("LOAD - SUCCEED")
                         : state == u"final" ? QStringLiteral("SEND - SUCCEED")
                                             : QStringLiteral("SUCCEED"));
    }
    // Send and cancel without CONTENT work on drafts by reference; carrying CONTENT, they fall
    // through to the load path below. A refused step answers return code 1.
    if ((op == u"SendInvoiceRequest" || op == u"CancelInvoiceRequest") &&
        countElements(request.body, QStringLiteral("CONTENT")) == 0)
        return stepDrafts(referencedEttns(request), op == u"SendInvoiceRequest")
                   ? afterIssue(edmReturnCode(op, QStringLiteral("0")), op == u"SendInvoiceRequest")
                   : edmReturnCode(op, QStringLiteral("1"), QStringLiteral("Taslak bulunamadı"));
    // Other operations without documents succeed with return code 0, and any operation carrying
    // CONTENT is handled as a load.
    if (countElements(request.body, QStringLiteral("CONTENT")) == 0)
        return edmReturnCode(op, QStringLiteral("0"));
    const auto loaded = holdLoad(request);
    // A load bringing an ETTN already held is refused whole, with a fault that has no error code.
    if (!loaded)
        return fault(QStringLiteral("Aynı ETTN ile daha önce fatura yüklenmiş"));
    QString inner = QStringLiteral("<REQUEST_RETURN><RETURN_CODE>0</RETURN_CODE></REQUEST_RETURN>");
    // TRXID numbers the invoices from 1 in load order.
    for (qsizetype i = 0; i < loaded->size(); ++i)
        inner += QStringLiteral("<INVOICE TRXID=\"%1\" UUID=\"%2\" ID=\"%3\"/>")
                     .arg(i + 1)
                     .arg(loaded->at(i).first, loaded->at(i).second);
    return ok(soapBody(op, inner));
}

SoapStandIn::Reply SoapStandIn::defaultUyumsoft(const Request &request) {
    const QString &op = request.operation;
    const QString success = QStringLiteral("IsSucceded=\"true\" Message=\"\"");
    if (op == u"SaveAsDraft" || op == u"SendInvoice") {
        // Only SaveAsDraft leaves the invoices as drafts; SendInvoice holds them as issued.
        const auto loaded = holdLoad(request);
        if (!loaded)
            return uyumsoftResult(op, QStringLiteral("IsSucceded=\"false\" Message=\"Bu ETTN ile "
                                                     "kayıtlı bir fatura zaten var\""));
        QString values;
        for (const auto &[ettn, number] : *loaded)
            values += QStringLiteral("<Value Id=\"%1\" Number=\"%2\"/>").arg(ettn, number);
        return uyumsoftResult(op, success, values);
    }
    if (op == u"GetOutboxInvoiceView") {
        const QString ettn = ettnKey(firstText(request.body, QStringLiteral("string")));
        // A held ETTN is answered with its number; an unknown one falls through to the generic
        // view reply further down.
        if (held.contains(ettn))
            return uyumsoftResult(
                op, success,
                QStringLiteral("<Value Id=\"%1\" Number=\"%2\" StatusCode=\"0\"/>")
                    .arg(ettn, held.value(ettn)));
    }
    // Issuing or deleting drafts by reference; a refusal leaves every draft as it was.
    if (op == u"SendDraft" || op == u"CancelDraft")
        return stepDrafts(referencedEttns(request), op == u"SendDraft")
                   ? afterIssue(uyumsoftResult(op, success), op == u"SendDraft")
                   : uyumsoftResult(op, QStringLiteral("IsSucceded=\"false\" Message=\"Taslak "
                                                       "bulunamadı\""));
    if (op == u"QueryOutboxInvoiceStatus") {
        const QString state = stateOf(referencedEttns(request).value(0));
        // An ETTN never held gets a Value without any Status attribute.
        const QString status = state == u"draft"     ? QStringLiteral(" Status=\"Draft\"")
                               : state == u"final"   ? QStringLiteral(" Status=\"Approved\"")
                               : state == u"deleted" ? QStringLiteral(" Status=\"Canceled\"")
                                                     : QString();
        return uyumsoftResult(op, success,
                              QStringLiteral("<Value StatusCode=\"0\"%1/>").arg(status));
    }
    if (op == u"GetOutboxInvoiceView")
        return uyumsoftResult(op, success, QStringLiteral("<Value StatusCode=\"0\"/>"));
    // Any other operation gets a bare success result.
    return uyumsoftResult(op, success);
}

int SoapStandIn::finalsAmong(const QStringList &ettns) const {
    int count = 0;
    for (const QString &ettn : ettns)
        count += held.contains(ettnKey(ettn)) && !drafts.contains(ettnKey(ettn)) ? 1 : 0;
    return count;
}

SoapStandIn::Reply SoapStandIn::afterIssue(Reply reply, bool issue) const {
    // With heldIssues the answer never comes; with a positive issueMs it comes as the timer in
    // stepDrafts ends the issue. At 0 the reply is left alone, and answer() may still add the
    // per-operation delay.
    if (issue && issueMs == heldIssues)
        return stalled();
    if (issue && issueMs > 0)
        reply.delayMs = issueMs;
    return reply;
}

void SoapStandIn::finishIssues() {
    // Ends the issues that heldIssues left open, and any positive-time ones whose timers have not
    // fired yet; the drafts become issued.
    for (const QString &ettn : std::as_const(issuing))
        drafts.remove(ettn);
    issuing.clear();
}

bool SoapStandIn::stepDrafts(const QStringList &ettns, bool issue) {
    // Issued or deleted invoices are no drafts; ETTNs never seen pass.
    for (const QString &ettn : ettns)
        if (deleted.contains(ettn) || issuing.contains(ettn) ||
            (held.contains(ettn) && !drafts.contains(ettn)))
            return false;
    for (const QString &ettn : ettns) {
        // An issue that takes time keeps the ETTN in drafts, so it still reads as a draft, and
        // marks it issuing, which refuses any further step on it. Under heldIssues no timer is
        // set, and only finishIssues() ends the issue.
        if (issue && issueMs != 0) {
            issuing.insert(ettn);
            if (issueMs > 0)
                QTimer::singleShot(issueMs, this, [this, ettn] {
                    issuing.remove(ettn);
                    drafts.remove(ettn);
                });
            continue;
        }
        drafts.remove(ettn);
        // A deletion drops the invoice from held and marks it deleted; an ETTN never seen ends up
        // marked deleted too.
        if (!issue) {
            held.remove(ettn);
            deleted.insert(ettn);
        }
    }
    return true;
}

QString SoapStandIn::stateOf(const QString &ettn) const {
    // Drafts are held as well, so they must be checked before held.
    if (drafts.contains(ettn))
        return QStringLiteral("draft");
    if (held.contains(ettn))
        return QStringLiteral("final");
    return deleted.contains(ettn) ? QStringLiteral("deleted") : QString();
}

std::optional<QList<QPair<QString, QString>>> SoapStandIn::holdLoad(const Request &request) {
    const QStringList ettns = loadEttns(request);
    // The whole load is checked before anything is held, so a refused load holds none of its
    // invoices and counts one refusal.
    for (const QString &ettn : ettns)
        if (held.contains(ettn)) {
            ++duplicateRefusals;
            return std::nullopt;
        }
    QList<QPair<QString, QString>> loaded;
    for (const QString &brought : ettns) {
        // An invoice without an ETTN gets a fresh lower-case UUID, which is what the reply reports
        // for it.
        const QString ettn = brought.isEmpty() ? freshUuid() : brought;
        // One counter serves both protocols: if the third number handed out overall is for EDM, it
        // reads EDM2026000000003.
        const QString number = issuedNumber(isEdm(request) ? "EDM2026" : "UYM2026");
        held.insert(ettn, number);
        // Only SaveAsDraft and LoadInvoiceRequest leave their invoices as drafts.
        if (request.operation == u"SaveAsDraft" || request.operation == u"LoadInvoiceRequest")
            drafts.insert(ettn);
        loaded.append({ettn, number});
    }
    return loaded;
}

QString SoapStandIn::issuedNumber(const char *prefix) {
    return QStringLiteral("%1%2")
        .arg(QLatin1String(prefix))
        .arg(++issuedNumbers, 9, 10, QLatin1Char('0'));
}

SoapStandIn::Reply SoapStandIn::standard(const Request &request) {
    return isEdm(request) ? defaultEdm(request) : defaultUyumsoft(request);
}

SoapStandIn::Reply SoapStandIn::answer(const Request &request) {
    const QString problem = securityProblem(request);
    Reply reply;
    // The security check comes first, so a refused request leaves its operation's queued handlers
    // for later requests.
    if (!problem.isEmpty()) {
        // A slow integrator is as slow to refuse.
        ++refusedRequests;
        reply = fault(problem);
    } else {
        auto handlers = queued.find(request.operation);
        reply = handlers != queued.end() && !handlers->isEmpty() ? handlers->takeFirst()(request)
                                                                 : standard(request);
    }
    // A delay set by the reply (queued, stalled or from an issue) wins; otherwise the
    // per-operation delay applies, which is 0 when none is set.
    if (reply.delayMs <= 0)
        reply.delayMs = answerDelayMs.value(request.operation);
    return reply;
}
