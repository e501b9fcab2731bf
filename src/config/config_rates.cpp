/*
 * Sends rate lookups, waits and user-database access to the worker or store that belongs to the
 * calling thread. On the Config's own thread, the thread of mainWorker, the main worker answers
 * directly. Any other thread uses the ThreadStore registered for this Config, or builds one that
 * lives for a single rate lookup. Waits pass a busy-indicator delay only in desktop mode on the
 * application's main thread. currencyJson reads the newest rows of the currency table in rate.db.
 */
#include "config/config.h"

#include "config/replywait.h"
#include "config/threadstore.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSqlQuery>

namespace {

// The busy indicator belongs to the desktop's main thread only.
int busyAfter(bool desktopMode, int minimumDuration) {
    const QCoreApplication *app = QCoreApplication::instance();
    // With no application instance, or on any other thread, -1 goes to the wait helpers. For
    // example, a desktop call on the main thread with minimumDuration 500 passes 500.
    const bool busy = desktopMode && app && QThread::currentThread() == app->thread();
    return busy ? minimumDuration : -1;
}

} // namespace

QNetworkReply *Config::waitReply(QNetworkReply *reply, const QString &label, int minimumDuration,
                                 int timeout) {
    // Unlike waitFor, the timeout first goes through answerLimits.
    const bool waited = waitForReply(reply, label, busyAfter(desktopMode, minimumDuration),
                                     answerLimits(timeout), nullptr);
    // Deletion is scheduled whether the wait succeeded or not, so a returned reply stays usable
    // only until the event loop next runs deferred deletes.
    reply->deleteLater();
    return waited ? reply : nullptr;
}

bool Config::waitFor(const std::function<bool()> &done, const QString &label, int minimumDuration,
                     int timeout) {
    return waitUntil(done, label, busyAfter(desktopMode, minimumDuration), timeout, nullptr);
}

QNetworkAccessManager *Config::networkManager() const {
    return mainWorker.network;
}

bool Config::onOwnThread() const {
    return QThread::currentThread() == mainWorker.thread();
}

Rate Config::rate(const QByteArray &date) {
    // Only the main worker's own thread may use its rate.db connection, so other threads never
    // call it here.
    if (onOwnThread())
        return mainWorker.getRate(date);
    if (ThreadStore *store = ThreadStore::current(this))
        return store->rate(date);
    // A thread without a registered store gets a temporary one that is destroyed when this lookup
    // returns.
    ThreadStore store(this);
    return store.rate(date);
}

std::optional<Rate> Config::rateAtHand(const QByteArray &date) {
    return mainWorker.rateAtHand(date);
}

PriceBand Config::priceBand(const QByteArray &date) {
    return priceBandOf(rate(date));
}

QSqlDatabase Config::userDatabase() {
    // On the own thread, or on a thread with no registered store, the shared userDb connection is
    // returned.
    ThreadStore *store = onOwnThread() ? nullptr : ThreadStore::current(this);
    return store ? store->userDatabase() : userDb;
}

QJsonArray Config::currencyJson(unsigned int limit) {
    QJsonArray list;
    // An invalid rateDb or a failed query gives an empty array, the same answer as an empty table.
    if (!rateDb.isValid())
        return list;
    QSqlQuery query(rateDb);
    query.prepare(QStringLiteral(
        "SELECT date, oldc, newl, newh, newc FROM currency ORDER BY date DESC LIMIT ?"));
    query.addBindValue(qint32(limit));
    if (!query.exec())
        return list;
    // Rows arrive newest first. Each holds the date as text and the four price columns as 64-bit
    // integers.
    while (query.next())
        list.append(QJsonObject{{QStringLiteral("date"), query.value(0).toString()},
                                {QStringLiteral("oldc"), query.value(1).toLongLong()},
                                {QStringLiteral("newl"), query.value(2).toLongLong()},
                                {QStringLiteral("newh"), query.value(3).toLongLong()},
                                {QStringLiteral("newc"), query.value(4).toLongLong()}});
    return list;
}
