#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

// Failed logins counted per name (exactly as given, as names compare) and
// per address, and new accounts per address. After a free number of
// failures every further try of that name or from that address waits, twice
// as long after each failure up to a longest wait; a name's failures hold
// only addresses with failures of their own. A name or address that has
// waited that long and failed no more is forgotten. Times are ms on one
// monotonic clock.
class LoginThrottle {
public:
    struct Limits {
        int nameFailures = 5;
        int addressFailures = 20;
        qint64 longestWaitMs = 300000;
        int newAccountsPerMinute = 10;
    };

    explicit LoginThrottle(const Limits &throttleLimits)
        : limits(throttleLimits) {}

    // How long a login of name from address must still wait; 0 when it may
    // be checked now.
    qint64 loginWait(const QString &name, const QHostAddress &address, qint64 nowMs) const;
    void failed(const QString &name, const QHostAddress &address, qint64 nowMs);
    // A name that logs in starts afresh; its address keeps its count.
    void succeeded(const QString &name);

    // How long address must wait before another new account may be asked
    // of the integrator; 0 when it may now, and the request is counted.
    qint64 newAccountWait(const QHostAddress &address, qint64 nowMs);

private:
    struct Failures {
        int count = 0;
        qint64 lastMs = 0;
    };
    qint64 waitAfter(const Failures &failures, int freeFailures, qint64 nowMs) const;
    // Quiet for the longest wait: no longer counted.
    bool isStale(const Failures &failures, qint64 nowMs) const;
    void forgetOld(qint64 nowMs);

    Limits limits;
    QHash<QString, Failures> names;         // names as given
    QHash<QString, Failures> addresses;     // addresses as text
    QHash<QString, QList<qint64>> accounts; // times of new-account requests
};
