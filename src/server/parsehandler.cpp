#include "server/httpserver.h"

#include "config/ratebatch.h"
#include "config/threadstore.h"
#include "server/clientgone.h"
#include "server/connectionshares.h"
#include "server/inflightbudget.h"
#include "server/jsonanswer.h"
#include "server/multipart.h"
#include "server/poolwork.h"
#include "statement/row.h"
#include "statement/statementfiles.h"
#include "statement/statementparser.h"
#include "statement/statementparsing.h"
#include "statement/statementroad.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// One upload on its way through the threads: the files go to the reader's
// helpers and their texts to the parse, the parsed rows and a copy of the
// user's settings to a statement worker, the answer back to the server's
// thread. The responder is touched on that thread only.
struct ParseJob {
    enum class Stage { Splitting, Waiting, Reading, Rows, Done };
    Stage stage = Stage::Splitting;
    // Set when the client goes while the body is split.
    bool gone = false;
    quint64 ticket = 0; // its place in readSlots
    int uid = 0;
    QPointer<StatementParsing> reading;
    ClientGoneWatch clientGone;
    // The body, shared with the request, and its boundary: split into files
    // on a body worker.
    QByteArray body;
    QByteArray boundary;
    QList<StatementFile> files;
    int mostFiles = 0; // past it the upload is refused
    std::unique_ptr<UserSettings> settings;
    QList<Row> rows;
    // Set when the client goes while the rows are made.
    ReadingStop stop{false};
    QByteArray fileNotes; // the X-File-Notes header
    QByteArray answer;    // the rows as JSON
    // Taken from the in-flight budget for the answer, within its user's
    // share, until it is sent.
    QString holder;
    qint64 held = 0;
    // Set when the rows could not be answered.
    std::optional<QHttpServerResponse> refusal;
    // Since the reading began: its deadline covers the rows too.
    QElapsedTimer clock;
    std::atomic<bool> pastDeadline = false;
    bool sessionEnded = false;
    QString token;
    QPointer<QTcpSocket> socket;
    std::optional<QHttpServerResponder> responder;
};

namespace {

// Each note's file name is cut to this many characters, and the header holds
// at most this many bytes: a name or a list of any length would make it as
// long, and it is made and sent on the server's thread.
constexpr qsizetype kNoteNameChars = 100;
constexpr qsizetype kNotesBytes = 8192;

// A JSON text in ASCII: a header value cannot carry other characters.
QByteArray asciiJson(const QByteArray &json) {
    QByteArray ascii;
    for (QChar c : QString::fromUtf8(json)) {
        if (c.unicode() < 0x7F)
            ascii += char(c.unicode());
        else
            ascii += "\\u" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
    }
    return ascii;
}

QByteArray noteJson(const QString &file, const QString &code, const QString &text) {
    const QString name =
        file.size() > kNoteNameChars ? file.left(kNoteNameChars) + QStringLiteral("...") : file;
    return asciiJson(QJsonDocument(QJsonObject{{QStringLiteral("file"), name},
                                               {QStringLiteral("code"), code},
                                               {QStringLiteral("text"), text}})
                         .toJson(QJsonDocument::Compact));
}

// The notes of an upload's files in the header's bytes: the notes past
// them are only counted, so that an upload of many files makes no text of
// each.
class NotesHeader {
public:
    template <typename Text> void add(const QString &file, const QString &code, Text text) {
        if (past > 0) {
            ++past;
            return;
        }
        const QByteArray note = noteJson(file, code, text());
        if (header.size() + note.size() + 1 > kRoom) {
            ++past;
            return;
        }
        header += (header.size() > 1 ? "," : "") + note;
    }
    QByteArray done() const {
        if (past == 0)
            return header + "]";
        return header + (header.size() > 1 ? "," : "") +
               noteJson(QString(), QStringLiteral("more"),
                        QStringLiteral("%1 more notes left out").arg(past)) +
               "]";
    }

private:
    // Room for the last note and the brackets.
    static constexpr qsizetype kRoom = kNotesBytes - 128;
    QByteArray header = "[";
    qsizetype past = 0;
};

// The files that gave no text, and what the others held that needs a look
// (an account in another currency, undirected amounts, payments without a
// sender, amounts without a date), as a compact JSON array in ASCII; the
// notes past the header's size are counted in a last note.
QByteArray fileNotesJson(const QList<FileReading> &readings) {
    NotesHeader notes;
    for (const FileReading &reading : readings) {
        const ReadFailure failure = reading.failure;
        if (failure != ReadFailure::None)
            notes.add(reading.name, failureCode(failure),
                      [failure] { return failureText(failure); });
        if (reading.notes.foreignAccount)
            notes.add(reading.name, QStringLiteral("foreign-account"), [] {
                return QStringLiteral("held an account in another currency, left out");
            });
        if (reading.notes.undirectedAmounts)
            notes.add(reading.name, QStringLiteral("undirected-amounts"), [] {
                return QStringLiteral("amounts without a sign, a direction or a balance: incoming "
                                      "and outgoing not told apart");
            });
        if (const int nameless = reading.notes.namelessPayments; nameless > 0)
            notes.add(reading.name, QStringLiteral("nameless-payments"), [nameless] {
                return QStringLiteral("%1 incoming payments with neither a sender nor a number, "
                                      "left out")
                    .arg(nameless);
            });
        if (const int undated = reading.notes.undatedAmounts; undated > 0)
            notes.add(reading.name, QStringLiteral("undated-amounts"), [undated] {
                return QStringLiteral("%1 lines with an amount and no date, left out").arg(undated);
            });
    }
    return notes.done();
}

// Rows whose lines are made and written at once: a row's lines and cells
// take many times its statement text, so only a batch of them is held.
constexpr qsizetype kRowBatch = 1024;

// What the answer holds while it is made and sent: its text, and that text's
// copy on its way out.
constexpr qint64 kHeldPerAnswerByte = 2;

// Why an answer of rows was not made.
enum class RowsRefusal { None, TooLarge, NoRoom };

// The answer's bytes taken from the in-flight budget as the answer grows,
// never past its own limit.
struct AnswerHold {
    InflightBudget &budget;
    const QString &holder;
    qint64 limit;
    qint64 *held;
    RowsRefusal refusal = RowsRefusal::None;

    bool cover(qint64 answerBytes) {
        if (answerBytes > limit) {
            refusal = RowsRefusal::TooLarge;
            return false;
        }
        const qint64 wanted = answerBytes * kHeldPerAnswerByte - *held;
        if (wanted <= 0)
            return true;
        if (!budget.reserve(holder, wanted)) {
            refusal = RowsRefusal::NoRoom;
            return false;
        }
        *held += wanted;
        return true;
    }
};

// The sorted-out rows as the answer's compact JSON array, their lines made a
// batch at a time and each row let go once written: invalid rows and rows
// the sender filter removed are not sent. Gives up, with no answer, when the
// answer would pass what hold covers.
QByteArray rowsJson(QList<Row> &rows, const ReadingStop *stop, AnswerHold &hold) {
    QByteArray answer("[");
    for (qsizetype first = 0; first < rows.size() && !isStopped(stop); first += kRowBatch) {
        const qsizetype count = std::min(kRowBatch, rows.size() - first);
        computeRows(rows.data() + first, count, stop);
        for (Row *row = rows.data() + first; row != rows.data() + first + count; ++row) {
            if (!row->invalid && !row->removed) {
                const QByteArray text = QJsonDocument(row->toJson()).toJson(QJsonDocument::Compact);
                if (!hold.cover(answer.size() + text.size() + 2)) {
                    rows.clear();
                    return {};
                }
                if (answer.size() > 1)
                    answer += ',';
                answer += text;
            }
            *row = Row();
        }
    }
    rows.clear();
    return answer + ']';
}

// What is left of the reading's deadline for its rows: at least half of it,
// so that rows read just in time are not refused for the reading's time.
qint64 rowsDeadlineMs(int deadlineMs, qint64 elapsedMs) {
    return std::max<qint64>(deadlineMs - elapsedMs, deadlineMs / 2);
}

// The rates of the rows' days, looked up together before the rows look them
// up one at a time.
void fetchRowRates(Config *config, const QList<Row> &rows, const ReadingStop *stop) {
    QSet<QByteArray> days;
    for (const Row &row : rows)
        days.insert(row.date);
    fetchRatesTogether(config, days.values(), stop);
}

// The refusal of rows that could not be answered, if any.
std::optional<QHttpServerResponse> rowsRefusal(RowsRefusal refusal, qint64 limit) {
    if (refusal == RowsRefusal::TooLarge)
        return HttpServer::errorResponse(
            413,
            QStringLiteral("The answer would pass %1 bytes: upload fewer statement lines at once")
                .arg(limit));
    if (refusal == RowsRefusal::NoRoom) {
        QHttpServerResponse busy = HttpServer::errorResponse(503, QStringLiteral("ServerBusy"));
        busy.addHeader("Retry-After", "5");
        return busy;
    }
    return std::nullopt;
}

} // namespace

std::optional<QHttpServerResponse> HttpServer::parseUpload(const QHttpServerRequest &request,
                                                           QByteArray *boundary,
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

    *boundary = match.captured(1).toLatin1();
    return std::nullopt;
}

// The body is split into its files on a body worker, so that a body of
// any size costs this thread no copy of it; the upload then waits for a read
// slot. The files are read by a reader's helper process, driven from this thread's
// event loop, so that a file that never finishes holds no thread and is
// stopped at the deadline, and each file's text is parsed on a statement
// worker as it comes, within the same deadline; their rows are made on a
// statement worker while the event loop serves other clients. A worker has a
// copy of the user's settings and store connections of its own, and leaves
// the job in the answered list, so that it ends where it began: on this
// thread. The upload holds a read slot from its reading to its answer; a
// client that goes gives up its place, or its helper is killed and its parse
// or rows stopped, and its slot is free once the worker has let go.
void HttpServer::handleParse(const QHttpServerRequest &request, QHttpServerResponder &&responder) {
    auto job = std::make_shared<ParseJob>();
    UserSettings *user = nullptr;
    if (std::optional<QHttpServerResponse> refused = parseUpload(request, &job->boundary, &user)) {
        emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"),
                              int(refused->statusCode()));
        refused->write(std::move(responder));
        return;
    }
    job->body = request.body();
    job->uid = user->uid;
    job->settings = user->statementCopy();
    job->holder = holderOf(user->uid, {});
    job->mostFiles = maxParseFiles();
    job->token = extractToken(request);
    job->socket = responder.socket();
    job->responder.emplace(std::move(responder));
    if (!job->socket)
        return;
    const std::weak_ptr<ParseJob> watched = job;
    const auto gone = [this, watched] {
        if (const std::shared_ptr<ParseJob> goneJob = watched.lock())
            abandonParse(*goneJob);
    };
    job->clientGone = watchClientGone(job->socket, this, gone);
    startOn(bodyWorkers, [this, job] {
        // One file past the bound is enough to refuse the upload.
        for (MultipartPart &part :
             parseMultipart(job->body, job->boundary, qsizetype(job->mostFiles) + 1))
            job->files.append(StatementFile{part.filename, std::move(part.data)});
        job->body.clear();
        handBack(job);
    });
}

void HttpServer::uploadSplit(const std::shared_ptr<ParseJob> &job) {
    if (job->gone || !job->socket) {
        endParse(*job);
        return;
    }
    if (job->files.isEmpty()) {
        emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"), 400);
        errorResponse(400, QStringLiteral("NoTableFiles")).write(std::move(*job->responder));
        endParse(*job);
        return;
    }
    if (job->files.size() > job->mostFiles) {
        emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"), 413);
        errorResponse(413,
                      QStringLiteral("Too many files: at most %1 per upload").arg(job->mostFiles))
            .write(std::move(*job->responder));
        endParse(*job);
        return;
    }
    job->stage = ParseJob::Stage::Waiting;
    readSlots.enter(job->uid, job->ticket, [this, job] { startReading(job); });
}

void HttpServer::startReading(const std::shared_ptr<ParseJob> &job) {
    job->stage = ParseJob::Stage::Reading;
    job->clock.start();
    job->reading = new StatementParsing(std::move(job->files), statementReadLimits(config),
                                        std::make_unique<StatementParser>(job->settings.get()),
                                        statementWorkers, this);
    connect(job->reading, &StatementParsing::finished, this, [this, job]() mutable {
        job->rows = job->reading->takeRows();
        job->fileNotes = fileNotesJson(job->reading->readings());
        job->reading->deleteLater();
        job->stage = ParseJob::Stage::Rows;
        makeRows(std::move(job));
    });
    job->reading->start();
}

// Rows being made are stopped, and the slot is free when their worker has
// let go of them.
void HttpServer::abandonParse(ParseJob &job) {
    if (job.stage == ParseJob::Stage::Splitting)
        job.gone = true;
    if (job.stage == ParseJob::Stage::Rows)
        job.stop = true;
    if (job.stage != ParseJob::Stage::Waiting && job.stage != ParseJob::Stage::Reading)
        return;
    delete job.reading;
    endParse(job);
}

void HttpServer::endParse(ParseJob &job) {
    job.stage = ParseJob::Stage::Done;
    stopWatching(job.clientGone);
    job.files.clear();
    job.responder.reset();
    inflight->release(job.holder, job.held);
    job.held = 0;
    readSlots.release(job.ticket);
}

// The reading's deadline (see rowsDeadlineMs) stops the rows where they are:
// the answer is a refusal naming it.
void HttpServer::makeRows(std::shared_ptr<ParseJob> job) {
    const int deadlineMs = statementReadLimits(config).deadlineMs;
    const std::weak_ptr<ParseJob> watched = job;
    QTimer::singleShot(rowsDeadlineMs(deadlineMs, job->clock.elapsed()), this, [watched] {
        const std::shared_ptr<ParseJob> late = watched.lock();
        if (late && late->stage == ParseJob::Stage::Rows) {
            late->pastDeadline = true;
            late->stop = true;
        }
    });
    const qint64 answerLimit = maxAnswerBytes();
    startOn(statementWorkers, [this, job = std::move(job), answerLimit, deadlineMs]() mutable {
        {
            Config *store = job->settings->config;
            const ThreadStore connections(store);
            fetchRowRates(store, job->rows, &job->stop);
            sortOutRows(job->rows, job->settings.get(), nullptr, &job->stop);
            AnswerHold hold{*inflight, job->holder, answerLimit, &job->held};
            job->answer = rowsJson(job->rows, &job->stop, hold);
            job->refusal = rowsRefusal(hold.refusal, answerLimit);
            if (job->pastDeadline)
                job->refusal = errorResponse(
                    503,
                    QStringLiteral("The reading passed its deadline of %1 ms").arg(deadlineMs));
            // The session may have ended while the work ran.
            job->sessionEnded = store->sessionUser(job->token) == 0;
        }
        job->settings.reset();
        job->rows.clear();
        handBack(std::move(job));
    });
}

void HttpServer::handBack(std::shared_ptr<ParseJob> job) {
    {
        const std::lock_guard lock(parsedMutex);
        parsedUploads.push_back(std::move(job));
    }
    QMetaObject::invokeMethod(this, "answerParsed", Qt::QueuedConnection);
}

void HttpServer::answerParsed() {
    std::vector<std::shared_ptr<ParseJob>> answered;
    {
        const std::lock_guard lock(parsedMutex);
        answered.swap(parsedUploads);
    }
    for (const std::shared_ptr<ParseJob> &job : answered) {
        if (job->stage == ParseJob::Stage::Splitting)
            uploadSplit(job);
        else
            answerParse(*job);
    }
}

void HttpServer::answerParse(ParseJob &job) {
    if (!job.socket) {
        endParse(job);
        return;
    }
    if (!job.sessionEnded && !job.refusal) {
        emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"), 200);
        writeJsonShared(*job.responder, job.answer, {{"X-File-Notes", job.fileNotes}});
        endParse(job);
        return;
    }
    QHttpServerResponse response = job.sessionEnded
                                       ? errorResponse(401, QStringLiteral("InvalidToken"))
                                       : std::move(*job.refusal);
    emit requestProcessed(QStringLiteral("POST"), QStringLiteral("/api/parse"),
                          int(response.statusCode()));
    response.write(std::move(*job.responder));
    endParse(job);
}
