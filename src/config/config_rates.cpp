#include "config/config.h"

#include "config/replywait.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSqlQuery>

QNetworkReply *Config::waitReply(QNetworkReply *reply, const QString &label, int minimumDuration,
                                 int timeout) {
    // The busy indicator belongs to the desktop's main thread only.
    const QCoreApplication *app = QCoreApplication::instance();
    const bool busy = desktopMode && app && QThread::currentThread() == app->thread();
    const bool waited = waitForReply(reply, label, busy ? minimumDuration : -1, timeout, nullptr);
    reply->deleteLater();
    return waited ? reply : nullptr;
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
