#include "server/inflightbudget.h"

#include <algorithm>

InflightBudget::InflightBudget(qint64 limit)
    : most(std::max<qint64>(0, limit)) {}

bool InflightBudget::reserve(qint64 bytes) {
    if (bytes <= 0)
        return true;
    qint64 now = taken.load();
    do {
        if (bytes > most - now)
            return false;
    } while (!taken.compare_exchange_weak(now, now + bytes));
    return true;
}

void InflightBudget::release(qint64 bytes) {
    if (bytes > 0)
        taken.fetch_sub(bytes);
}
