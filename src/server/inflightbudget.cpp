/*
 * Caps the bytes held at once: an atomic total raised by compare-and-swap only while it stays
 * within most, and per-holder tallies under a mutex capped at shareMost before the total is taken.
 * A holder whose tally falls to zero leaves the map.
 */
#include "server/inflightbudget.h"

#include <algorithm>

// A share of zero or less, or one above the limit, becomes the limit: limit 100 with share 300
// gives shareMost 100.
InflightBudget::InflightBudget(qint64 limit, qint64 share)
    : most(std::max<qint64>(0, limit))
    , shareMost(share > 0 ? std::min(share, most) : most) {}

bool InflightBudget::reserve(qint64 bytes) {
    if (bytes <= 0)
        return true;
    qint64 now = taken.load();
    do {
        // Compared as most - now so that the sum cannot overflow; a failed exchange reloads now
        // and the check runs again.
        if (bytes > most - now)
            return false;
    } while (!taken.compare_exchange_weak(now, now + bytes));
    return true;
}

void InflightBudget::release(qint64 bytes) {
    if (bytes > 0)
        taken.fetch_sub(bytes);
}

bool InflightBudget::reserve(const QString &holder, qint64 bytes) {
    if (bytes <= 0)
        return true;
    const std::lock_guard lock(mutex);
    const qint64 own = perHolder.value(holder);
    if (bytes > shareMost - own || !reserve(bytes))
        return false;
    perHolder[holder] = own + bytes;
    return true;
}

void InflightBudget::release(const QString &holder, qint64 bytes) {
    if (bytes <= 0)
        return;
    const std::lock_guard lock(mutex);
    release(bytes);
    const auto own = perHolder.find(holder);
    if (own != perHolder.end() && (*own -= bytes) <= 0)
        perHolder.erase(own);
}

qint64 InflightBudget::heldBy(const QString &holder) const {
    const std::lock_guard lock(mutex);
    return perHolder.value(holder);
}
