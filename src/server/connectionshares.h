// How many connections each holder keeps open: who gives way when there is
// no room left.
#pragma once

#include <QHash>
#include <QString>

// Whom a connection, and what its requests hold, counts against: the user
// it signed in as, else, before sign-in, its address.
QString holderOf(int uid, const QString &address);
bool signedInHolder(const QString &holder);

class ConnectionShares {
public:
    void add(const QString &holder);
    void remove(const QString &holder);

    int held(const QString &holder) const { return counts.value(holder); }
    int total() const { return all; }
    // Of the total, those of holders not signed in.
    int unsignedTotal() const { return unsignedCount; }
    // The holder that gives way to a newcomer already holding
    // newcomerHolds: the one holding most, when it holds at least two more;
    // empty when none does.
    QString yielding(int newcomerHolds) const;
    // The holder holding most; empty when none.
    QString most() const;

private:
    QHash<QString, int> counts;
    int all = 0;
    int unsignedCount = 0;
};
