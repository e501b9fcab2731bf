#pragma once

#include <QHash>
#include <QList>

#include <functional>
#include <mutex>

class QThreadPool;

// Work of many users on one pool, at most perUser pieces of one user at a
// time: one user's many requests leave the other threads to the others. A
// user's further work waits, in order, until one of theirs ends.
class PerUserPool {
public:
    PerUserPool(QThreadPool *pool, int perUser);

    // Callable from any thread.
    void start(int uid, std::function<void()> work);

private:
    void run(int uid, std::function<void()> work);

    QThreadPool *pool;
    int perUser;
    std::mutex mutex;
    QHash<int, int> running;
    QHash<int, QList<std::function<void()>>> waiting;
};
