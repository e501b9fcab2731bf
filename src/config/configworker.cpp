#include "configworker.h"

#include "clock.h"
#include "config.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

ConfigWorker::ConfigWorker(Config *config, int backfillDelay)
    : config(config)
    , backfillDelay(backfillDelay) {}

ConfigWorker::~ConfigWorker() {
    delete timer;
    timer = nullptr;
    releaseThreadResources();
}

bool ConfigWorker::initDatabase() {
    if (db.isOpen())
        return true;
    connectionName = QStringLiteral("worker_%1").arg(quintptr(QThread::currentThread()));
    db = QSqlDatabase::contains(connectionName)
             ? QSqlDatabase::database(connectionName, false)
             : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(rateDbPath());
    if (!db.open()) {
        qDebug() << "Failed to open worker database:" << db.lastError().text();
        return false;
    }
    if (!network)
        network = new QNetworkAccessManager(this);
    return true;
}

void ConfigWorker::onThreadStarted() {
    if (!initDatabase())
        qDebug() << "Failed to initialize worker database";
}

void ConfigWorker::onThreadFinished() {
    if (timer) {
        timer->stop();
        delete timer;
        timer = nullptr;
    }
    // What was made on the worker thread is released on it; the worker then
    // belongs to the main thread again, where its Config destroys it.
    releaseThreadResources();
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

void ConfigWorker::releaseThreadResources() {
    delete network;
    network = nullptr;
    if (connectionName.isEmpty())
        return;
    db = QSqlDatabase();
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    connectionName.clear();
}

Rate ConfigWorker::getRate(const QByteArray &date) {
    if (date < QByteArray("2020-01-01"))
        return {};
    const QDate day = QDate::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-dd"));
    if (day.isValid() && day > Clock::today())
        return {};
    Rate rate = cachedRate(date);
    if (!rate.isEmpty())
        return rate;
    rate = loadOrFetchRate(date);
    cacheRate(rate); // a day without a rate is not cached and is asked for again
    return rate;
}

Rate ConfigWorker::cachedRate(const QByteArray &date) {
    QMutexLocker lock(&config->rateMutex);
    return config->rateCache.value(date);
}

void ConfigWorker::cacheRate(const Rate &rate) {
    if (rate.isEmpty())
        return;
    QMutexLocker lock(&config->rateMutex);
    config->rateCache.insert(rate.date, rate);
}

Rate ConfigWorker::loadOrFetchRate(const QByteArray &date) {
    const QDate day = QDate::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-dd"));
    if (day.isValid() && day > Clock::today())
        return {};
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT date, oldc, newl, newh, newc FROM currency WHERE date = ?"));
    query.addBindValue(date);
    if (!query.exec()) {
        qDebug() << "Database query error:" << db.lastError().text();
        return {};
    }
    if (!query.next())
        return {};
    return {query.value(0).toByteArray(), query.value(1).toLongLong(), query.value(2).toLongLong(),
            query.value(3).toLongLong(), query.value(4).toLongLong()};
}
