#include "server/httpserver.h"

#include "server/multipart.h"
#include "statement/row.h"
#include "statement/statementroad.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtConcurrent>

#include <memory>

namespace {

// The files of one upload that start later than this are left unread.
constexpr int kUploadReadMs = 60000;

// The rows of the statement text as the answer: invalid rows and rows the
// sender filter removed are not sent.
QHttpServerResponse rowsAnswer(const QByteArray &text, UserSettings *user) {
    QJsonArray answer;
    for (const Row &row : statementTextRows(text, user)) {
        if (!row.invalid && !row.removed)
            answer.append(row.toJson());
    }
    return HttpServer::jsonResponse(answer, 200);
}

} // namespace

std::optional<QHttpServerResponse> HttpServer::parseUpload(const QHttpServerRequest &request,
                                                           QList<QByteArray> *files) {
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=([^;\\s]+)"));

    if (!authenticatedUser(request))
        return errorResponse(401, QStringLiteral("InvalidToken"));

    const QByteArray contentType = request.value("content-type");
    if (!contentType.contains("multipart/form-data"))
        return errorResponse(400, QStringLiteral("NoMultipartFormData"));

    const auto match = boundaryPattern.match(QString::fromUtf8(contentType));
    if (!match.hasMatch())
        return errorResponse(400, QStringLiteral("MissingBoundary"));

    const QList<MultipartPart> parts = parseMultipart(request.body(), match.captured(1).toLatin1());
    if (parts.isEmpty())
        return errorResponse(400, QStringLiteral("NoTableFiles"));
    for (const MultipartPart &part : parts)
        files->append(part.data);
    return std::nullopt;
}

// The files are read on the statement readers' pool while the event loop
// serves other clients; the rows are made on this thread once the text is
// there. A client that has gone by then gets nothing.
void HttpServer::handleParse(const QHttpServerRequest &request, QHttpServerResponder &&responder) {
    const auto answer = [this](QHttpServerResponse response, QHttpServerResponder &to) {
        emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"),
                              int(response.statusCode()));
        response.write(std::move(to));
    };
    QList<QByteArray> files;
    if (std::optional<QHttpServerResponse> refused = parseUpload(request, &files)) {
        answer(std::move(*refused), responder);
        return;
    }
    const QString token = extractToken(request);
    const auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const QPointer<QTcpSocket> socket = held->socket();
    auto *reading = new QFutureWatcher<QByteArray>(this);
    connect(reading, &QFutureWatcherBase::finished, this,
            [this, reading, token, held, socket, answer] {
                reading->deleteLater();
                if (!socket)
                    return;
                // The session may have ended while the files were read.
                UserSettings *user = config.userForToken(token);
                answer(user ? rowsAnswer(reading->result(), user)
                            : errorResponse(401, QStringLiteral("InvalidToken")),
                       *held);
            });
    reading->setFuture(
        QtConcurrent::run(statementReaders, readStatements, files, QDeadlineTimer(kUploadReadMs)));
}
