#include "config/replywait.h"

#include "config/uihooks.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

const char timedOutProperty[] = "orvantisTimedOut";

thread_local int waitDepth = 0;

// Counts a wait of this thread while it lives.
class WaitCount {
public:
    WaitCount() { ++waitDepth; }
    ~WaitCount() { --waitDepth; }
    WaitCount(const WaitCount &) = delete;
    WaitCount &operator=(const WaitCount &) = delete;
};

} // namespace

bool waitForReply(QNetworkReply *reply, const QString &label, int busyAfterMs, int timeoutMs,
                  QWidget *parent) {
    std::unique_ptr<BusyIndicator> busy;
    if (busyAfterMs >= 0) {
        QPointer<QNetworkReply> guard(reply);
        busy = uiHooks().startBusy(parent, label, busyAfterMs, [guard] {
            if (guard)
                guard->abort();
        });
    }

    // The time-out restarts whenever data moves, so a slow but living
    // transfer is not cut off.
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setInterval(timeoutMs);
    QObject::connect(&timeout, &QTimer::timeout, reply, [reply] {
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    if (timeoutMs > 0) {
        const auto restart = [&timeout] { timeout.start(); };
        QObject::connect(reply, &QNetworkReply::uploadProgress, &timeout, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &timeout, restart);
    }

    if (!reply->isFinished()) {
        const WaitCount counted;
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (timeoutMs > 0)
            timeout.start();
        loop.exec();
    }
    timeout.stop();
    return !(busy && busy->wasCanceled());
}

bool waitUntil(const std::function<bool()> &done, const QString &label, int busyAfterMs,
               int timeoutMs, QWidget *parent) {
    if (done())
        return true;
    QEventLoop loop;
    // The indicator may outlive this wait: its cancel holds nothing of the stack.
    const auto canceled = std::make_shared<bool>(false);
    std::unique_ptr<BusyIndicator> busy;
    if (busyAfterMs >= 0) {
        QPointer<QEventLoop> guard(&loop);
        busy = uiHooks().startBusy(parent, label, busyAfterMs, [guard, canceled] {
            *canceled = true;
            if (guard)
                guard->quit();
        });
    }
    const QDeadlineTimer deadline(timeoutMs > 0 ? timeoutMs : QDeadlineTimer::Forever);
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start();
    {
        const WaitCount counted;
        loop.exec();
    }
    return !*canceled && !(busy && busy->wasCanceled()) && done();
}

int activeReplyWaits() {
    return waitDepth;
}

bool replyTimedOut(const QNetworkReply *reply) {
    return reply->property(timedOutProperty).toBool();
}
