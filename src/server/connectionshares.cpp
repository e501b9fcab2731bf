/*
 * Keeps three counts in step: per holder, overall, and for holders not signed in, which are bare
 * addresses rather than "user:" keys.
 */
#include "server/connectionshares.h"

namespace {

// Addresses never begin with it.
const QLatin1String kUserPrefix("user:");

} // namespace

QString holderOf(int uid, const QString &address) {
    return uid > 0 ? kUserPrefix + QString::number(uid) : address;
}

bool signedInHolder(const QString &holder) {
    return holder.startsWith(kUserPrefix);
}

void ConnectionShares::add(const QString &holder) {
    ++counts[holder];
    ++all;
    unsignedCount += signedInHolder(holder) ? 0 : 1;
}

void ConnectionShares::remove(const QString &holder) {
    const auto count = counts.find(holder);
    // An unknown holder changes no count.
    if (count == counts.end())
        return;
    if (--*count <= 0)
        counts.erase(count);
    --all;
    unsignedCount -= signedInHolder(holder) ? 0 : 1;
}

QString ConnectionShares::yielding(int newcomerHolds) const {
    QString most;
    // The bar starts one above the newcomer and must be passed, so the yielding holder holds at
    // least two more: a newcomer holding 3 needs a holder with 5.
    int mostCount = newcomerHolds + 1;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count) {
        if (count.value() > mostCount) {
            most = count.key();
            mostCount = count.value();
        }
    }
    return most;
}

QString ConnectionShares::most() const {
    // With -1 the bar is 0, so any holder counts.
    return yielding(-1);
}
