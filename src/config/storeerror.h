#pragma once

#include <QString>

class QSqlDatabase;
class QSqlQuery;

// Logs why a write to the store failed, hands the reason to the caller when
// it asked for one, and answers false.
bool failWith(QString *error, const QString &reason);

// How long a store statement waits, in all, for a lock another connection
// or process holds; past it the statement fails with the store's error.
inline constexpr int storeLockWaitMs = 30000;

// Prepares sql on query, or executes the prepared query, where a statement
// must not fail for a lock: a busy store is tried again until
// storeLockWaitMs has passed. False with the query's own error (the lock's,
// for one that was never freed) otherwise.
bool prepareWaiting(QSqlQuery &query, const QString &sql);
bool execWaiting(QSqlQuery &query);

// Begins a transaction that holds the write lock from its start, and
// commits it; both wait for a lock held elsewhere, as above. A transaction
// that took the lock only at its first write, after a read, could not wait
// for it: two processes writing at once would fail at once. why (when
// given) gets the store's error.
bool beginWriting(const QSqlDatabase &db, QString *why = nullptr);
bool commitWriting(const QSqlDatabase &db, QString *why = nullptr);
