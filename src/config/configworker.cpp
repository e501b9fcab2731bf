/*
 * Manages a ConfigWorker's thread-bound resources. Each worker opens its own uniquely named SQLite
 * connection to rate.db, plus a network manager, on the thread that calls initDatabase. On thread
 * start the worker refreshes today's rate, then backfills, then starts the refresh timer unless a
 * stop was requested. On thread finish it stops the timer, releases its resources and moves back
 * to the application's thread. Destruction releases whatever remains.
 */
#include "config/configworker.h"

#include "config/configlog.h"
#include "config/paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <atomic>

ConfigWorker::ConfigWorker(Config *owner, int delayMs)
    : config(owner)
    , backfillDelay(delayMs) {}

ConfigWorker::~ConfigWorker() {
    delete timer;
    timer = nullptr;
    releaseThreadResources();
}

bool ConfigWorker::initDatabase() {
    if (db.isOpen())
        return true;
    // Never reused: two workers on one thread must not share a connection.
    static std::atomic<quint64> made = 0;
    // The counter is static and atomic, so every worker on every thread gets a distinct name:
    // worker_1, worker_2, and so on.
    connectionName = QStringLiteral("worker_%1").arg(++made);
    db = QSqlDatabase::contains(connectionName)
             ? QSqlDatabase::database(connectionName, false)
             : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(rateDbPath());
    if (!db.open()) {
        qCDebug(lcConfig) << "Failed to open worker database:" << db.lastError().text();
        return false;
    }
    // The manager is made only once and is parented to the worker. A later initDatabase after the
    // connection closed reuses it.
    if (!network)
        network = new QNetworkAccessManager(this);
    return true;
}

void ConfigWorker::onThreadStarted() {
    if (!initDatabase()) {
        qCDebug(lcConfig) << "Failed to initialize worker database";
        return;
    }
    refreshToday();
    backfill();
    // requestStop may set stopping during the refresh or the backfill. In that case no timer is
    // started.
    if (!stopping)
        startRefreshTimer();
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
    // The handle is dropped before removeDatabase, because Qt warns about, and invalidates, a
    // connection name that is still in use.
    db = QSqlDatabase();
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    connectionName.clear();
}
