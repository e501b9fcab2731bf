/*
 * Waits for a network reply, or for a condition, inside a nested QEventLoop. While it waits,
 * timers, size checks and a process-wide abandon flag can give the reply up: giveUp marks the
 * reason as a dynamic property on the reply and aborts it, and replyTimedOut and replyTooLarge
 * read that property later. waitUntil instead polls its condition every 5 ms. A thread-local
 * counter holds how many waits are nested on each thread, and two atomic flags, settable from any
 * thread, stop sends from starting or end every wait.
 */
#include "config/replywait.h"

#include "config/uihooks.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace {

// The marks live on the reply object, so they can still be read after the wait returns, for as
// long as the reply exists.
const char timedOutProperty[] = "orvantisTimedOut";
const char tooLargeProperty[] = "orvantisTooLarge";

void giveUp(QNetworkReply *reply, const char *why) {
    // A reply that has already finished keeps its own outcome and is not marked as timed out or
    // too large.
    if (reply->isFinished())
        return;
    reply->setProperty(why, true);
    reply->abort();
}

// Each thread counts its own nesting; WaitCount adds one for the lifetime of a nested loop.
thread_local int waitDepth = 0;

std::atomic<bool> abandoned = false;
std::atomic<bool> sendsStopped = false;
// How often a wait looks whether the process gave its waits up.
constexpr int kAbandonCheckMs = 50;

// Counts a wait of this thread while it lives.
class WaitCount {
public:
    WaitCount() { ++waitDepth; }
    ~WaitCount() { --waitDepth; }
    WaitCount(const WaitCount &) = delete;
    WaitCount &operator=(const WaitCount &) = delete;
};

} // namespace

bool waitForReply(QNetworkReply *reply, const QString &label, int busyAfterMs,
                  const ReplyLimits &limits, QWidget *parent) {
    std::unique_ptr<BusyIndicator> busy;
    if (busyAfterMs >= 0) {
        // The indicator's cancel can fire after the reply is deleted; the QPointer is then null
        // and nothing is aborted.
        QPointer<QNetworkReply> guard(reply);
        busy = uiHooks().startBusy(parent, label, busyAfterMs, [guard] {
            if (guard)
                guard->abort();
        });
    }

    // The idle time-out restarts whenever data moves, so a slow but living
    // transfer is not cut off; the whole-answer deadline ends one that
    // trickles on for ever.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(limits.idleMs);
    // The reply is the context object, so the connection goes away with the reply; the timer is
    // only started when idleMs is positive.
    QObject::connect(&idle, &QTimer::timeout, reply, [reply] { giveUp(reply, timedOutProperty); });
    if (limits.idleMs > 0) {
        const auto restart = [&idle] { idle.start(); };
        // Each progress signal restarts the single-shot timer: with idleMs 10000, a chunk every 5
        // s never times out, and only the whole-answer timer bounds it.
        QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, restart);
    }
    QTimer whole;
    whole.setSingleShot(true);
    whole.setInterval(limits.wholeMs);
    QObject::connect(&whole, &QTimer::timeout, reply, [reply] { giveUp(reply, timedOutProperty); });
    if (limits.maxBytes > 0) {
        const qint64 cap = limits.maxBytes;
        const auto measure = [reply, cap] {
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            // The announced Content-Length refuses an answer once its headers arrive, before any
            // body is received; with no such header toLongLong gives 0 and only the received bytes
            // count.
            if (reply->bytesAvailable() > cap || announced.toLongLong() > cap)
                giveUp(reply, tooLargeProperty);
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, measure);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, measure);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, cap](qint64 received, qint64) {
                             if (received > cap)
                                 giveUp(reply, tooLargeProperty);
                         });
    }

    QTimer abandonCheck;
    abandonCheck.setInterval(kAbandonCheckMs);
    QObject::connect(&abandonCheck, &QTimer::timeout, reply, [reply] {
        if (abandoned)
            giveUp(reply, timedOutProperty);
    });
    // A wait begun after abandonReplyWaits gives the reply up at once, without waiting for the
    // first 50 ms check.
    if (abandoned)
        giveUp(reply, timedOutProperty);
    if (!reply->isFinished()) {
        const WaitCount counted;
        QEventLoop loop;
        // Every give-up ends in abort, so each path, cancel included, ends in finished and quits
        // this loop.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        abandonCheck.start();
        if (limits.idleMs > 0)
            idle.start();
        if (limits.wholeMs > 0)
            whole.start();
        loop.exec();
    }
    idle.stop();
    whole.stop();
    abandonCheck.stop();
    // A time-out or a refused size still returns true; the caller tells those apart with
    // replyTimedOut, replyTooLarge and the reply's error.
    return !(busy && busy->wasCanceled());
}

bool waitUntil(const std::function<bool()> &done, const QString &label, int busyAfterMs,
               int timeoutMs, QWidget *parent) {
    // An already met condition returns at once, with no loop and no indicator.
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
    const QDeadlineTimer deadline =
        timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The check is made every 5 ms, so done, the deadline and abandonment are each seen within
        // about that time.
        if (done() || deadline.hasExpired() || abandoned)
            loop.quit();
    });
    poll.start();
    {
        const WaitCount counted;
        loop.exec();
    }
    // done() is asked once more: an expired deadline or abandonment still counts as success if the
    // work finished meanwhile, but a cancel gives false even then.
    return !*canceled && !(busy && busy->wasCanceled()) && done();
}

void abandonReplyWaits() {
    abandoned = true;
}

bool replyWaitsAbandoned() {
    return abandoned;
}

void stopStartingSends() {
    sendsStopped = true;
}

bool startingSendsStopped() {
    // Abandoning the waits also stops new sends, without stopStartingSends being called.
    return sendsStopped || abandoned;
}

int activeReplyWaits() {
    return waitDepth;
}

bool replyTimedOut(const QNetworkReply *reply) {
    return reply->property(timedOutProperty).toBool();
}

bool replyTooLarge(const QNetworkReply *reply) {
    return reply->property(tooLargeProperty).toBool();
}
