/*
 * Holds connections the server cannot serve yet, at most the capacity and one per peer, closing
 * every descriptor it drops, replaces or turns away. next hands one back, and the caller then owns
 * it. Entries whose peer has closed are purged before take and next act.
 */
#include "server/waitingline.h"

#include "server/clientgone.h"

#include <algorithm>

#include <unistd.h>

void WaitingLine::take(qintptr descriptor, const QString &peer) {
    dropGone();
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [&](const Entry &entry) { return entry.peer == peer; });
    if (same != entries.end()) {
        ::close(int(same->descriptor));
        same->descriptor = descriptor;
    } else if (isFull()) {
        ::close(int(descriptor));
    } else {
        entries.append(Entry{descriptor, peer});
    }
}

qintptr WaitingLine::next(const std::function<int(const QString &)> &rank) {
    dropGone();
    if (entries.isEmpty())
        return -1;
    // min_element keeps the first of equal ranks, and rank is called twice per comparison.
    const auto lowest =
        std::min_element(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
            return rank(a.peer) < rank(b.peer);
        });
    const qintptr descriptor = lowest->descriptor;
    entries.erase(lowest);
    return descriptor;
}

void WaitingLine::closeAll() {
    for (const Entry &entry : std::as_const(entries))
        ::close(int(entry.descriptor));
    entries.clear();
}

QList<QString> WaitingLine::peers() const {
    QList<QString> all;
    for (const Entry &entry : entries)
        all.append(entry.peer);
    return all;
}

void WaitingLine::dropGone() {
    entries.removeIf([](const Entry &entry) {
        // The entry owns its descriptor, so it is closed here before removeIf erases the entry.
        if (!peerClosed(entry.descriptor))
            return false;
        ::close(int(entry.descriptor));
        return true;
    });
}
