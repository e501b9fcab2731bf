#include "config/config.h"

#include "config/uihooks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QSqlQuery>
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

Rate Config::rate(const QByteArray &date) {
    return mainWorker.getRate(date);
}

PriceBand Config::priceBand(const QByteArray &date) {
    return priceBandOf(mainWorker.getRate(date));
}

QJsonArray Config::currencyJson(unsigned int limit) {
    QJsonArray list;
    if (!rateDb.isValid())
        return list;
    QSqlQuery query(rateDb);
    query.prepare(QStringLiteral(
        "SELECT date, oldc, newl, newh, newc FROM currency ORDER BY date DESC LIMIT ?"));
    query.addBindValue(qint32(limit));
    if (!query.exec())
        return list;
    while (query.next())
        list.append(QJsonObject{{QStringLiteral("date"), query.value(0).toString()},
                                {QStringLiteral("oldc"), query.value(1).toLongLong()},
                                {QStringLiteral("newl"), query.value(2).toLongLong()},
                                {QStringLiteral("newh"), query.value(3).toLongLong()},
                                {QStringLiteral("newc"), query.value(4).toLongLong()}});
    return list;
}
