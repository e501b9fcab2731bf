#include "sendjournalfixture.h"

#include <QDate>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>

namespace {

// The password is base64url-encoded with padding dropped; base names the integrator the session
// works against.
QByteArray loginBody(const QString &integrator) {
    return QJsonDocument(QJsonObject{{"name", "demo"},
                                     {"pass", QString::fromLatin1(QByteArray("secret").toBase64(
                                                  QByteArray::Base64UrlEncoding |
                                                  QByteArray::OmitTrailingEquals))},
                                     {"base", integrator}})
        .toJson(QJsonDocument::Compact);
}

// Body for a send; draftAction builds its own body with an action key instead of a destination.
QByteArray sendBody(const QString &destination, const QJsonArray &rows) {
    return QJsonDocument(QJsonObject{{"destination", destination}, {"rows", rows}}).toJson();
}

} // namespace

QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

QStringList texts(const QJsonValue &value) {
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

// Picks the SOAP operation a send triggers: edm with "final" gives SendInvoiceRequest, and any
// other integrator with "draft" gives SaveAsDraft.
QString loadOperation(const QString &integrator, const QString &destination) {
    const bool final = destination == QLatin1String("final");
    if (integrator == QLatin1String("edm"))
        return final ? QStringLiteral("SendInvoiceRequest") : QStringLiteral("LoadInvoiceRequest");
    return final ? QStringLiteral("SendInvoice") : QStringLiteral("SaveAsDraft");
}

// Any action other than "send_draft" maps to the cancel operation.
QString draftOperation(const QString &integrator, const QString &action) {
    const bool issue = action == QLatin1String("send_draft");
    if (integrator == QLatin1String("edm"))
        return issue ? QStringLiteral("SendInvoiceRequest")
                     : QStringLiteral("CancelInvoiceRequest");
    return issue ? QStringLiteral("SendDraft") : QStringLiteral("CancelDraft");
}

void SendJournalFixture::init() {
    soap = std::make_unique<SoapStandIn>();
    server = std::make_unique<ServerProcess>();
    QVERIFY(soap->start());
    for (const char *key : {"edm.prod", "edm.test", "uyum.prod", "uyum.test"})
        QVERIFY(server->setParam("url", key, soap->baseUrl()));
    QVERIFY2(server->start(), server->log().constData());
    QVERIFY(server->addRates(QDate(2024, 1, 1), 40, 200000));
}

void SendJournalFixture::cleanup() {
    server.reset();
    soap.reset();
}

bool SendJournalFixture::logIn(const QString &integrator) {
    const auto reply = server->request("POST", "/api/login", loginBody(integrator));
    token = first(reply).value("token").toString().toLatin1();
    // The token is kept even on failure; success needs both status 200 and a non-empty token.
    return reply.status == 200 && !token.isEmpty();
}

ServerProcess::Reply SendJournalFixture::send(const QString &destination, const QJsonArray &rows) {
    return server->request("POST", "/api/action", sendBody(destination, rows),
                           {{"Authorization", "Bearer " + token}});
}

ServerProcess::Reply SendJournalFixture::draftAction(const QString &action,
                                                     const QStringList &ettns) {
    const QJsonObject body{{"action", action}, {"ettn_list", QJsonArray::fromStringList(ettns)}};
    return server->request("POST", "/api/action", QJsonDocument(body).toJson(),
                           {{"Authorization", "Bearer " + token}});
}

QString SendJournalFixture::sendDraft(const QJsonObject &row) {
    const auto draft = send(QStringLiteral("draft"), {row});
    const QStringList ettns = texts(first(draft).value("ettn_list"));
    // Empty unless the draft succeeded with exactly one ETTN.
    return first(draft).value("success").toBool() && ettns.size() == 1 ? ettns.first() : QString();
}

QString SendJournalFixture::journalOutcome(const QString &ettn) const {
    // "-" is returned when the database cannot be opened or has no row for this ETTN; otherwise
    // "mode/outcome".
    QString outcome = QStringLiteral("-");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "journal");
        db.setDatabaseName(server->dataDir() + QStringLiteral("/user.db"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT mode, outcome FROM sends WHERE ettn = ?"));
            query.addBindValue(ettn);
            if (query.exec() && query.next())
                outcome = query.value(0).toString() + QLatin1Char('/') + query.value(1).toString();
        }
    }
    // The inner block destroys the QSqlDatabase handle first, as Qt requires before a connection
    // is removed; the fixed name lets the next call add it again.
    QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    return outcome;
}

void SendJournalFixture::killOnLoad(const QString &operation) {
    // The pid is taken now, while the server is running, and captured by the handler.
    const qint64 pid = server->pid();
    soap->queue(operation, [this, pid](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = soap->standard(request);
        ::kill(pid_t(pid), SIGKILL);
        reply.delayMs = 60000;
        return reply;
    });
}

QList<QJsonObject> SendJournalFixture::sendTogether(const QString &destination,
                                                    const QJsonArray &rows, int count) {
    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/api/action").arg(server->port())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token);
    QList<QNetworkReply *> replies;
    // All posts are queued before any reply is awaited, so the requests reach the server together
    // instead of one after another.
    for (int i = 0; i < count; ++i)
        replies.append(network.post(request, sendBody(destination, rows)));
    QList<QJsonObject> answers;
    for (QNetworkReply *reply : std::as_const(replies)) {
        // A reply that already finished would never emit finished again, so only unfinished ones
        // are waited on.
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(ServerProcess::answerWaitMs);
        }
        answers.append(QJsonDocument::fromJson(reply->readAll()).array().first().toObject());
        delete reply;
    }
    return answers;
}
