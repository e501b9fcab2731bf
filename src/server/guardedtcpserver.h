#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

class ConnectionGuard;
class QSocketNotifier;

// What one HTTP connection may take from the server.
struct ConnectionLimits {
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    int idleMs = 120000;             // between requests, nothing received
    int headMs = 30000;              // from a head's first byte to its blank line
    int stallMs = 60000;             // a body, or an answer being sent, without progress
    qint64 minBytesPerSecond = 1024; // a body's pace, after a start of stallMs
    int maxConnections = 256;
    int maxPerAddress = 64; // of maxConnections, for one client address
};

// A TCP server that follows every HTTP request byte by byte before the HTTP
// server reads it, and answers itself the requests it will not pass on: a
// body larger than the limit (413), a body without a declared length (411), a
// header block that never ends (431), a head it cannot read (400), a head or
// body that does not arrive in time or at the minimum pace (408). A refused
// connection is taken away from the HTTP server and its remaining bytes are
// dropped as they arrive. Silent connections are closed after the idle
// limit. At most maxConnections are open at once, and at most maxPerAddress
// of them from one address: a connection beyond an address's share closes
// that address's longest idle connection, or is closed itself. Beyond the
// cap the server stops accepting; while a connection waits, the longest idle
// one is closed to make room. Only a connection silent for a second between
// requests counts as idle here.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(const ConnectionLimits &limits, QObject *parent = nullptr);

    static constexpr qsizetype maxHeaderBytes = 64 * 1024;

    int openConnections() const { return int(guards.size()); }
    // The cap in force: the configured one, kept well below the process's
    // descriptor limit.
    int connectionCap() const { return cap; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    friend class ConnectionGuard;
    void connectionClosed(ConnectionGuard *guard);
    void connectionIdle();
    void acceptFailed();
    // Closes the connection idle longest among those from peer (any peer
    // when empty); false when none is idle.
    bool evictIdle(const QString &peer);
    void full();

    ConnectionLimits limits;
    int cap;
    QList<ConnectionGuard *> guards;
    QHash<QString, int> perAddress;
    // Wakes while accepting rests at the cap and a connection waits.
    QSocketNotifier *waiting = nullptr;
};

// The number of descriptors the process may hold, or 0 when unknown.
int descriptorLimit();

// How the guard judges the head of one request.
enum class RequestHead {
    Incomplete,
    Accepted,
    TooLarge,
    LengthRequired,
    HeaderTooLarge,
    BadRequest
};

// Judges a request head: the bytes from its request line on, as far as they
// have arrived. For an accepted head, headBytes (when given) is the length of
// the head with its blank line and bodyBytes the length of the body that
// follows it.
RequestHead judgeRequestHead(const QByteArray &head, qint64 maxBodyBytes,
                             qsizetype *headBytes = nullptr, qint64 *bodyBytes = nullptr);

// The complete HTTP/1.1 answer with which the guard closes a connection:
// a refusal of its head, or 408 when the request came too slowly.
QByteArray refusalResponse(RequestHead verdict);
QByteArray timeoutResponse();
