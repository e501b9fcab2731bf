/*
 * Sums what sockets hold, to decide whether a relayed message fits and which partly arrived
 * message to drop once limits are passed. Both decisions use held, which adds arriving and queued
 * bytes for one user and for everyone.
 */
#include "server/relaymemory.h"

namespace {

struct Held {
    qint64 user = 0;
    qint64 total = 0;
};

Held held(const QList<RelayHolding> &holdings, int uid) {
    Held sum;
    for (const RelayHolding &holding : holdings) {
        const qint64 bytes = holding.arriving + holding.queued;
        sum.total += bytes;
        if (holding.uid == uid)
            sum.user += bytes;
    }
    return sum;
}

// The largest arriving message, of uid's sockets only when mine is set.
int largestArriving(const QList<RelayHolding> &holdings, int uid, bool mine) {
    // -1 means none found yet. Sockets with nothing arriving are skipped, so the result stays -1
    // when none qualifies.
    int largest = -1;
    for (int i = 0; i < holdings.size(); ++i) {
        const RelayHolding &holding = holdings.at(i);
        if (holding.arriving <= 0 || (mine && holding.uid != uid))
            continue;
        if (largest < 0 || holding.arriving > holdings.at(largest).arriving)
            largest = i;
    }
    return largest;
}

} // namespace

RelayRoom roomForRelay(const QList<RelayHolding> &holdings, const QList<int> &receivers, int uid,
                       qint64 bytes, const RelayMemoryLimits &limits) {
    for (const int receiver : receivers) {
        const qint64 queued = holdings.at(receiver).queued;
        // Only a non-empty queue can be too full. With the 64 MiB default, a 100 MiB message fits
        // an empty queue, but not a queue that already holds 1 byte.
        if (queued > 0 && queued + bytes > limits.queueBytes)
            return RelayRoom::ReceiverBusy;
    }
    const Held now = held(holdings, uid);
    // The message is counted once per receiver, since it is queued for each one. For example, 3
    // receivers of 10 MB add 30 MB.
    const qint64 added = bytes * receivers.size();
    if (now.user + added > limits.userBytes || now.total + added > limits.totalBytes)
        return RelayRoom::ServerBusy;
    return RelayRoom::Fits;
}

int arrivingToDrop(const QList<RelayHolding> &holdings, int uid, const RelayMemoryLimits &limits) {
    const Held now = held(holdings, uid);
    // The user's own share is checked first, so their largest arriving message gives way before
    // anyone else's is considered.
    if (now.user > limits.userBytes)
        return largestArriving(holdings, uid, true);
    if (now.total > limits.totalBytes)
        return largestArriving(holdings, uid, false);
    return -1;
}
