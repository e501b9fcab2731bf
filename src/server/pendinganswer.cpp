#include "server/httpserver.h"

#include "server/clientgone.h"

#include <QPointer>
#include <QTcpSocket>

#include <atomic>

// A request on its way to a worker and back. The responder is touched on
// the server's thread only.
struct PendingAnswer {
    const char *method = "";
    const char *path = "";
    std::function<void()> work;
    // Makes the answer, or else goes on with the request (next).
    std::function<QHttpServerResponse()> finish;
    std::function<void(QHttpServerResponder &&)> next;
    QPointer<QTcpSocket> socket;
    std::optional<QHttpServerResponder> responder;
    // Set on the server's thread when the client goes; work not yet begun
    // is then skipped, work begun runs to its end.
    std::atomic<bool> gone = false;
    bool done = false; // the work ran; set on the worker before the hand-back
    // The server was stopping before the work began: it did not run.
    bool refused = false;
    ClientGoneWatch clientGone;
};

namespace {

QHttpServerResponse stoppingResponse() {
    return HttpServer::errorResponse(503, QStringLiteral("ServerStopping"));
}

} // namespace

void HttpServer::answerWith(const char *method, const char *path, QHttpServerResponse &&response,
                            QHttpServerResponder &&responder) {
    emit requestProcessed(QLatin1String(method), QLatin1String(path), int(response.statusCode()));
    response.write(std::move(responder));
}

void HttpServer::answerNow(const char *path, QHttpServerResponse &&response,
                           QHttpServerResponder &&responder) {
    answerWith("POST", path, std::move(response), std::move(responder));
}

// The route's handler returns at once: the connection's next request stays
// unread until this answer is written, and meanwhile the server serves the
// others.
void HttpServer::answerAfter(const char *method, const char *path, QHttpServerResponder &&responder,
                             const WorkStarter &start, std::function<void()> work,
                             std::function<QHttpServerResponse()> finish) {
    auto pending = std::make_shared<PendingAnswer>();
    pending->finish = std::move(finish);
    startPending(pending, method, path, std::move(responder), start, std::move(work));
}

void HttpServer::continueAfter(const char *method, const char *path,
                               QHttpServerResponder &&responder, const WorkStarter &start,
                               std::function<void()> work,
                               std::function<void(QHttpServerResponder &&)> next) {
    auto pending = std::make_shared<PendingAnswer>();
    pending->next = std::move(next);
    startPending(pending, method, path, std::move(responder), start, std::move(work));
}

void HttpServer::startPending(const std::shared_ptr<PendingAnswer> &pending, const char *method,
                              const char *path, QHttpServerResponder &&responder,
                              const WorkStarter &start, std::function<void()> work) {
    pending->method = method;
    pending->path = path;
    pending->work = std::move(work);
    pending->socket = responder.socket();
    pending->responder.emplace(std::move(responder));
    if (pending->socket) {
        const std::weak_ptr<PendingAnswer> watched = pending;
        pending->clientGone = watchClientGone(pending->socket, this, [watched] {
            if (const std::shared_ptr<PendingAnswer> gonePending = watched.lock())
                gonePending->gone = true;
        });
    }
    start([this, pending] {
        if (stopping) {
            pending->refused = true;
        } else if (!pending->gone) {
            pending->work();
            pending->done = true;
        }
        // What the work holds goes on its own thread.
        pending->work = nullptr;
        {
            const std::lock_guard lock(finishedMutex);
            finishedWork.push_back(pending);
        }
        QMetaObject::invokeMethod(this, "answerFinishedWork", Qt::QueuedConnection);
    });
}

void HttpServer::answerFinishedWork() {
    std::vector<std::shared_ptr<PendingAnswer>> finished;
    {
        const std::lock_guard lock(finishedMutex);
        finished.swap(finishedWork);
    }
    for (const std::shared_ptr<PendingAnswer> &pending : finished) {
        stopWatching(pending->clientGone);
        if (pending->socket && pending->refused)
            answerWith(pending->method, pending->path, stoppingResponse(),
                       std::move(*pending->responder));
        else if (pending->socket && pending->done && pending->next)
            pending->next(std::move(*pending->responder));
        else if (pending->socket && pending->done)
            answerWith(pending->method, pending->path, pending->finish(),
                       std::move(*pending->responder));
        pending->responder.reset();
    }
}
