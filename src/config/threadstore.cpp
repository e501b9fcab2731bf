/*
 * Keeps a per-thread stack of ThreadStore objects, linked through outer, with innermost as its
 * top. The constructor pushes and the destructor pops, so stores on one thread must be destroyed
 * in the reverse order of their creation, on the thread that made them. current walks that stack
 * for the store bound to a given Config. Each store opens, at first use, its own SQLite connection
 * under a name never used before, pointed at the file of the Config's userDb. It also builds a
 * rate worker at first use and caches every answered date.
 */
#include "config/threadstore.h"

#include "config/config.h"
#include "config/configlog.h"
#include "config/configworker.h"

#include <QDebug>
#include <QSqlError>

#include <atomic>

namespace {

// Top of this thread's stack of stores; each thread starts with none.
thread_local ThreadStore *innermost = nullptr;

// Connection names are never reused, so that a thread cannot pick up one
// that a finished thread left behind.
std::atomic<quint64> connectionCount = 0;

} // namespace

ThreadStore::ThreadStore(Config *owner)
    : config(owner)
    , outer(innermost) {
    innermost = this;
}

ThreadStore::~ThreadStore() {
    // The enclosing store is restored first, so current stops finding this one before anything is
    // torn down.
    innermost = outer;
    rates.reset();
    if (userConnection.isEmpty())
        return;
    // This object's handle is released before removeDatabase, which expects no handle to the
    // connection to be left.
    userDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(userConnection);
}

ThreadStore *ThreadStore::current(const Config *config) {
    for (ThreadStore *store = innermost; store; store = store->outer) {
        if (store->config == config)
            return store;
    }
    return nullptr;
}

QSqlDatabase ThreadStore::userDatabase() {
    if (!userConnection.isEmpty())
        return userDb;
    // For example, the third connection made in the process is named user_thread_3.
    userConnection = QStringLiteral("user_thread_%1").arg(++connectionCount);
    userDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), userConnection);
    userDb.setDatabaseName(config->userDb.databaseName());
    if (!userDb.open())
        qCDebug(lcConfig) << "Failed to open user database:" << userDb.lastError().text();
    return userDb;
}

Rate ThreadStore::rate(const QByteArray &date) {
    const auto known = answered.constFind(date);
    if (known != answered.cend())
        return known.value();
    if (!rates) {
        rates = std::make_unique<ConfigWorker>(config);
        rates->serverUrl = config->mainWorker.serverUrl;
        rates->initDatabase();
    }
    const Rate rate = rates->getRate(date);
    answered.insert(date, rate);
    return rate;
}
