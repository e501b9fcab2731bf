#include "server/loginthrottle.h"

#include <algorithm>

namespace {

constexpr qint64 kFirstWaitMs = 1000;
constexpr qint64 kMinuteMs = 60000;
// Entries kept before old ones are swept out.
constexpr qsizetype kSweepAbove = 10000;

// One text per address, whether it came as IPv4 or IPv4 mapped into IPv6.
QString addressKey(const QHostAddress &address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

qint64 LoginThrottle::waitAfter(const Failures &failures, int freeFailures, qint64 nowMs) const {
    // The free failures are all there is: the try after the last of them waits.
    if (failures.count == 0 || failures.count < freeFailures)
        return 0;
    const int beyond = failures.count - std::max(0, freeFailures) + 1;
    const qint64 wait = beyond > 30 ? limits.longestWaitMs
                                    : std::min(limits.longestWaitMs, kFirstWaitMs << (beyond - 1));
    return std::max<qint64>(0, failures.lastMs + wait - nowMs);
}

qint64 LoginThrottle::loginWait(const QString &name, const QHostAddress &address,
                                qint64 nowMs) const {
    const Failures fromAddress = addresses.value(addressKey(address));
    const qint64 addressWait = waitAfter(fromAddress, limits.addressFailures, nowMs);
    // A name's failures hold only addresses that have failed as well: the
    // owner, from an address of its own, is not locked out by a guesser
    // elsewhere, whom the address count holds.
    if (fromAddress.count == 0 || isStale(fromAddress, nowMs))
        return addressWait;
    return std::max(addressWait, waitAfter(names.value(name), limits.nameFailures, nowMs));
}

void LoginThrottle::failed(const QString &name, const QHostAddress &address, qint64 nowMs) {
    forgetOld(nowMs);
    for (Failures *failures : {&names[name], &addresses[addressKey(address)]}) {
        // Quiet for the longest wait: counted afresh.
        if (isStale(*failures, nowMs))
            failures->count = 0;
        ++failures->count;
        failures->lastMs = nowMs;
    }
}

void LoginThrottle::succeeded(const QString &name) {
    names.remove(name);
}

qint64 LoginThrottle::newAccountWait(const QHostAddress &address, qint64 nowMs) {
    forgetOld(nowMs);
    QList<qint64> &times = accounts[addressKey(address)];
    times.removeIf([nowMs](qint64 at) { return at <= nowMs - kMinuteMs; });
    if (times.size() >= std::max(1, limits.newAccountsPerMinute))
        return times.first() + kMinuteMs - nowMs;
    times.append(nowMs);
    return 0;
}

bool LoginThrottle::isStale(const Failures &failures, qint64 nowMs) const {
    return failures.lastMs + limits.longestWaitMs < nowMs;
}

void LoginThrottle::forgetOld(qint64 nowMs) {
    // A failure older than the longest wait no longer makes anyone wait: a
    // flood of names is swept out of memory by that rule.
    const auto stale = [&](const auto &entry) { return isStale(entry.value(), nowMs); };
    if (names.size() > kSweepAbove)
        names.removeIf(stale);
    if (addresses.size() > kSweepAbove)
        addresses.removeIf(stale);
    if (accounts.size() > kSweepAbove)
        accounts.removeIf(
            [&](const auto &entry) { return entry.value().last() <= nowMs - kMinuteMs; });
}
