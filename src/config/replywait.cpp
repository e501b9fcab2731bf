#include "config/replywait.h"

#include "config/uihooks.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

const char timedOutProperty[] = "orvantisTimedOut";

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
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (timeoutMs > 0)
            timeout.start();
        loop.exec();
    }
    timeout.stop();
    return !(busy && busy->wasCanceled());
}

bool replyTimedOut(const QNetworkReply *reply) {
    return reply->property(timedOutProperty).toBool();
}
