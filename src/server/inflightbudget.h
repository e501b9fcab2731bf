#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

// The bytes the server holds for requests and messages in flight, all
// clients together: what would pass the limit is refused, not held. Bytes
// reserved for a holder (a signed-in user or an address, see holderOf) also
// stay within that holder's share, so that one holder's waits leave the rest
// to the others. Each holder releases exactly what it reserved. Callable
// from any thread.
class InflightBudget {
public:
    // share: the most one holder may hold; the whole limit when not given.
    explicit InflightBudget(qint64 limit, qint64 share = 0);

    // Takes bytes when they fit beside what is held; false, taking nothing,
    // when they do not.
    bool reserve(qint64 bytes);
    void release(qint64 bytes);
    // The same, within holder's share too.
    bool reserve(const QString &holder, qint64 bytes);
    void release(const QString &holder, qint64 bytes);

    qint64 held() const { return taken.load(); }
    qint64 heldBy(const QString &holder) const;
    qint64 limit() const { return most; }
    qint64 share() const { return shareMost; }

private:
    const qint64 most;
    const qint64 shareMost;
    std::atomic<qint64> taken = 0;
    mutable std::mutex mutex;
    QHash<QString, qint64> perHolder;
};
