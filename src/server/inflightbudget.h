#pragma once

#include <QtGlobal>

#include <atomic>

// The bytes the server holds for requests and messages in flight, all
// clients together: what would pass the limit is refused, not held. Each
// holder releases exactly what it reserved. Callable from any thread.
class InflightBudget {
public:
    explicit InflightBudget(qint64 limit);

    // Takes bytes when they fit beside what is held; false, taking nothing,
    // when they do not.
    bool reserve(qint64 bytes);
    void release(qint64 bytes);

    qint64 held() const { return taken.load(); }
    qint64 limit() const { return most; }

private:
    const qint64 most;
    std::atomic<qint64> taken = 0;
};
