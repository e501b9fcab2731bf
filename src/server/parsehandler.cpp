#include "server/httpserver.h"

#include "config/threadstore.h"
#include "server/jsonanswer.h"
#include "server/multipart.h"
#include "server/poolwork.h"
#include "statement/row.h"
#include "statement/statementfiles.h"
#include "statement/statementroad.h"

#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One upload on its way through the threads: the files go to the reader's
// helpers, the text and a copy of the user's settings to a statement worker,
// the answer back to the server's thread. The responder is touched on that
// thread only.
struct ParseJob {
    QList<StatementFile> files;
    std::unique_ptr<UserSettings> settings;
    QByteArray text;
    QByteArray fileNotes; // the X-File-Notes header
    QByteArray answer;    // the rows as JSON
    bool sessionEnded = false;
    QString token;
    QPointer<QTcpSocket> socket;
    std::optional<QHttpServerResponder> responder;
};

namespace {

// The files that gave no text, and those that held an account in another
// currency, as compact JSON in ASCII: a header value cannot carry a file
// name's other characters.
QByteArray fileNotesJson(const QList<FileReading> &readings) {
    QJsonArray notes;
    const auto note = [&notes](const QString &file, const QString &code, const QString &text) {
        notes.append(QJsonObject{{QStringLiteral("file"), file},
                                 {QStringLiteral("code"), code},
                                 {QStringLiteral("text"), text}});
    };
    for (const FileReading &reading : readings) {
        if (reading.failure != ReadFailure::None)
            note(reading.name, failureCode(reading.failure), failureText(reading.failure));
        if (reading.notes.foreignAccount)
            note(reading.name, QStringLiteral("foreign-account"),
                 QStringLiteral("held an account in another currency, left out"));
    }
    QByteArray ascii;
    for (QChar c : QString::fromUtf8(compactJson(notes))) {
        if (c.unicode() < 0x7F)
            ascii += char(c.unicode());
        else
            ascii += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return ascii;
}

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
                                                           QList<StatementFile> *files,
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
        files->append(StatementFile{part.filename, part.data});
    return std::nullopt;
}

// The files are read by the reader's helper processes, driven from this
// thread's event loop, so that a file that never finishes holds no thread and
// is stopped at the deadline; their rows are made on a statement worker while
// the event loop serves other clients. A worker has a copy of the user's
// settings and store connections of its own, and leaves the job in the
// answered list, so that it ends where it began: on this thread. A client
// that has gone by then gets nothing.
void HttpServer::handleParse(const QHttpServerRequest &request, QHttpServerResponder &&responder) {
    auto job = std::make_shared<ParseJob>();
    UserSettings *user = nullptr;
    if (std::optional<QHttpServerResponse> refused = parseUpload(request, &job->files, &user)) {
        emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"),
                              int(refused->statusCode()));
        refused->write(std::move(responder));
        return;
    }
    job->settings = user->statementCopy();
    job->token = extractToken(request);
    job->socket = responder.socket();
    job->responder.emplace(std::move(responder));
    auto *reading =
        new StatementFilesReading(std::move(job->files), statementReadTimeoutMs(config), this);
    connect(reading, &StatementFilesReading::finished, this, [this, job, reading]() mutable {
        job->text = reading->text();
        job->fileNotes = fileNotesJson(reading->readings());
        reading->deleteLater();
        makeRows(std::move(job));
    });
    reading->start();
}

void HttpServer::makeRows(std::shared_ptr<ParseJob> job) {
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
    if (!job.sessionEnded)
        response.addHeader("X-File-Notes", job.fileNotes);
    emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"),
                          int(response.statusCode()));
    response.write(std::move(*job.responder));
    job.responder.reset();
}
