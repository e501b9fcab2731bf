#include "server/httpserver.h"

#include "config/threadstore.h"
#include "server/jsonanswer.h"
#include "server/multipart.h"
#include "server/poolwork.h"
#include "statement/row.h"
#include "statement/statementroad.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One upload on its way through the threads: the files go to a reader, the
// text and a copy of the user's settings to a statement worker, the answer
// back to the server's thread. The responder is touched on that thread only.
struct ParseJob {
    QList<QByteArray> files;
    QDeadlineTimer readDeadline;
    std::unique_ptr<UserSettings> settings;
    QByteArray text;
    QByteArray answer; // the rows as JSON
    bool sessionEnded = false;
    QString token;
    QPointer<QTcpSocket> socket;
    std::optional<QHttpServerResponder> responder;
};

namespace {

// The files of one upload that start later than this are left unread.
constexpr int kUploadReadMs = 60000;

// The rows of the statement text as the answer's JSON: invalid rows and rows
// the sender filter removed are not sent.
QByteArray rowsJson(const QByteArray &text, UserSettings *user) {
    QJsonArray answer;
    for (const Row &row : statementTextRows(text, user)) {
        if (!row.invalid && !row.removed)
            answer.append(row.toJson());
    }
    return compactJson(answer);
}

} // namespace

std::optional<QHttpServerResponse> HttpServer::parseUpload(const QHttpServerRequest &request,
                                                           QList<QByteArray> *files,
                                                           UserSettings **user) {
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=([^;\\s]+)"));

    *user = authenticatedUser(request);
    if (!*user)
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

// The files are read on a statement reader and their rows made on a
// statement worker while the event loop serves other clients; a worker has a
// copy of the user's settings and store connections of its own. Each step
// hands the job on, and the worker leaves it in the answered list, so that it
// ends where it began: on this thread. A client that has gone by then gets
// nothing.
void HttpServer::handleParse(const QHttpServerRequest &request, QHttpServerResponder &&responder) {
    auto job = std::make_shared<ParseJob>();
    UserSettings *user = nullptr;
    if (std::optional<QHttpServerResponse> refused = parseUpload(request, &job->files, &user)) {
        emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"),
                              int(refused->statusCode()));
        refused->write(std::move(responder));
        return;
    }
    job->readDeadline = QDeadlineTimer(kUploadReadMs);
    job->settings = user->statementCopy();
    job->token = extractToken(request);
    job->socket = responder.socket();
    job->responder.emplace(std::move(responder));
    startOn(statementReaders, [this, job]() mutable {
        job->text = readStatements(job->files, job->readDeadline);
        job->files.clear();
        startOn(statementWorkers, [this, job = std::move(job)]() mutable {
            {
                Config *store = job->settings->config;
                const ThreadStore connections(store);
                job->answer = rowsJson(job->text, job->settings.get());
                // The session may have ended while the work ran.
                job->sessionEnded = store->sessionUser(job->token) == 0;
            }
            job->settings.reset();
            job->text.clear();
            {
                const std::lock_guard lock(parsedMutex);
                parsedUploads.push_back(std::move(job));
            }
            QMetaObject::invokeMethod(this, "answerParsed", Qt::QueuedConnection);
        });
    });
}

void HttpServer::answerParsed() {
    std::vector<std::shared_ptr<ParseJob>> answered;
    {
        const std::lock_guard lock(parsedMutex);
        answered.swap(parsedUploads);
    }
    for (const std::shared_ptr<ParseJob> &job : answered)
        answerParse(*job);
}

void HttpServer::answerParse(ParseJob &job) {
    if (!job.socket) {
        job.responder.reset();
        return;
    }
    QHttpServerResponse response = job.sessionEnded
                                       ? errorResponse(401, QStringLiteral("InvalidToken"))
                                       : jsonBytesResponse(job.answer, 200);
    emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"),
                          int(response.statusCode()));
    response.write(std::move(*job.responder));
    job.responder.reset();
}
