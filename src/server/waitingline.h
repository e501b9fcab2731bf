// Connections taken from the system's queue while the server is at its cap,
// one for each address, until there is room for them.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class WaitingLine {
public:
    explicit WaitingLine(qsizetype capacity)
        : most(capacity) {}
    ~WaitingLine() { closeAll(); }
    WaitingLine(const WaitingLine &) = delete;
    WaitingLine &operator=(const WaitingLine &) = delete;

    // Takes a connection from peer in: in place of an earlier one from the
    // same address, which is closed. Entries whose client has gone are
    // dropped first; with the line still full the connection is closed.
    void take(qintptr descriptor, const QString &peer);
    // Takes out the entry whose address ranks lowest (the first of equals);
    // -1 when none waits.
    qintptr next(const std::function<int(const QString &peer)> &rank);
    void closeAll();

    bool isEmpty() const { return entries.isEmpty(); }
    bool isFull() const { return entries.size() >= most; }
    QList<QString> peers() const;

private:
    struct Entry {
        qintptr descriptor;
        QString peer;
    };
    void dropGone();

    const qsizetype most;
    QList<Entry> entries;
};
