#include "config.h"

#include "uihooks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

QNetworkReply *Config::waitReply(QNetworkReply *reply, const QString &label, int minimumDuration,
                                 int timeout) {
    std::unique_ptr<BusyIndicator> busy;
    const QCoreApplication *app = QCoreApplication::instance();
    if (desktopMode && app && QThread::currentThread() == app->thread()) {
        QPointer<QNetworkReply> guarded(reply);
        busy = uiHooks().startBusy(label, minimumDuration, [guarded] {
            if (guarded)
                guarded->abort();
        });
    }

    int exitCode = 0;
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (timeout != 0)
            QTimer::singleShot(timeout, reply, &QNetworkReply::abort);
        exitCode = loop.exec();
    }
    reply->deleteLater();
    if (exitCode != 0)
        return nullptr;
    if (busy && busy->wasCanceled())
        return nullptr;
    return reply;
}

QNetworkAccessManager *Config::networkManager() const {
    return mainWorker.network;
}
