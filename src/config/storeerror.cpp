/*
 * Runs SQLite steps that are retried while the database is busy or locked, sleeping 20 ms between
 * tries until storeLockWaitMs has passed, and builds write transactions on them. Each step is a
 * callable whose failure is classified by the query's last error, so prepare and exec share one
 * loop. failWith logs a failure reason and passes it to the caller.
 */
#include "config/storeerror.h"

#include "config/configlog.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <functional>

namespace {

// SQLITE_BUSY and SQLITE_LOCKED, also as extended codes.
bool lockedOut(const QSqlError &error) {
    bool ok = false;
    // Extended codes keep the primary code in their low byte, so masking maps 261 to 5. A code
    // that is not numeric counts as not locked.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 || code == 6);
}

// SQLite waits for a lock on its own only so long, and not at all where
// waiting could never end; the step is tried again here.
bool retried(QSqlQuery &query, const std::function<bool()> &step) {
    // The deadline spans all tries together. A failure for any reason other than a lock returns at
    // once, without sleeping.
    const QDeadlineTimer deadline(storeLockWaitMs);
    while (true) {
        if (step())
            return true;
        if (!lockedOut(query.lastError()))
            return false;
        if (deadline.hasExpired()) {
            qCWarning(lcConfig) << "The store stayed locked for" << storeLockWaitMs / 1000
                                << "s:" << query.lastError().text();
            return false;
        }
        QThread::msleep(20);
    }
}

} // namespace

bool failWith(QString *error, const QString &reason) {
    qCDebug(lcConfig).noquote() << reason;
    if (error)
        *error = reason;
    return false;
}

bool prepareWaiting(QSqlQuery &query, const QString &sql) {
    return retried(query, [&] { return query.prepare(sql); });
}

bool execWaiting(QSqlQuery &query) {
    return retried(query, [&] { return query.exec(); });
}

namespace {

bool runWaiting(const QSqlDatabase &db, const QString &sql, QString *why) {
    // Each statement gets a fresh query. On failure, why receives the error of whichever step
    // failed, prepare or exec.
    QSqlQuery query(db);
    if (prepareWaiting(query, sql) && execWaiting(query))
        return true;
    if (why)
        *why = query.lastError().text();
    return false;
}

} // namespace

bool beginWriting(const QSqlDatabase &db, QString *why) {
    return runWaiting(db, QStringLiteral("BEGIN IMMEDIATE"), why);
}

bool commitWriting(const QSqlDatabase &db, QString *why) {
    return runWaiting(db, QStringLiteral("COMMIT"), why);
}
