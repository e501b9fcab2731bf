// The gold-rate operations of Config.

#include "config.h"
#include "goldrates.h"

#include <QJsonObject>
#include <QSqlQuery>

#include <limits>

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
    query.addBindValue(qint32(qMin<unsigned int>(limit, std::numeric_limits<qint32>::max())));
    if (!query.exec())
        return list;
    while (query.next()) {
        list.append(QJsonObject{{QStringLiteral("date"), query.value(0).toString()},
                                {QStringLiteral("oldc"), query.value(1).toLongLong()},
                                {QStringLiteral("newl"), query.value(2).toLongLong()},
                                {QStringLiteral("newh"), query.value(3).toLongLong()},
                                {QStringLiteral("newc"), query.value(4).toLongLong()}});
    }
    return list;
}

QString Config::exchangeUrl() const {
    // Tests point every Config at a local stand-in through the environment.
    const QString forced = qEnvironmentVariable("ORVANTIS_EXCHANGE_URL");
    if (!forced.isEmpty())
        return forced;
    const QString configured = params.value(QStringLiteral("url.exchange")).trimmed();
    return configured.isEmpty() ? QStringLiteral("https://www.borsaistanbul.com") : configured;
}
