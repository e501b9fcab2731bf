#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <memory>

class ConnectionGuard;
class InflightBudget;
class QSocketNotifier;

// What one HTTP connection may take from the server.
struct ConnectionLimits {
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    int idleMs = 120000;                      // between requests, nothing received
    int headMs = 30000;                       // from a head's first byte to its blank line
    int stallMs = 60000;                      // a body, or an answer being sent, without progress
    qint64 minBytesPerSecond = 1024;          // a body's pace, over every stallMs
    qint64 maxAnonymousBodyBytes = 64 * 1024; // from a client not signed in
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
// that address's longest idle connection, or is closed itself. At the cap
// the server takes waiting connections only into a lobby (one for each
// address, a few in all), where their addresses are known; for them the
// longest idle connection is closed to make room, else the request in
// progress longest of an address holding more than its share of the cap and
// more than the waiting one's address (503), whatever its pace. Only a
// connection silent for a second between requests counts as idle here.
//
// With an admission set, a body larger than maxAnonymousBodyBytes is taken
// only from a client whose head names a session (else 401), and every
// request holds twice its body from the budget until its answer is sent: a
// body that does not fit is refused at its head (503).
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(const ConnectionLimits &limits, QObject *parent = nullptr);
    ~GuardedTcpServer() override;

    // Whether a head's Authorization value or request target names a
    // session.
    using SignedIn = std::function<bool(const QByteArray &authorization, const QByteArray &target)>;
    // Before listening.
    void setAdmission(std::shared_ptr<InflightBudget> budget, SignedIn signedIn);
    // The largest body a request target may bring; a longer one is refused
    // at its head (413). Before listening.
    using BodyBound = std::function<qint64(const QByteArray &target)>;
    void setBodyBound(BodyBound bound);
    // Adds bytes to what the request on socket holds until its answer is
    // sent; false, adding nothing, when the budget has no room for them.
    bool holdMore(const QTcpSocket *socket, qint64 bytes);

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
    // Cuts the request in progress longest among those of the address
    // holding most beyond its share of the cap, the newcomer's address
    // counted; false when none does.
    bool evictOverShare(const QString &newcomer);
    void full();
    // At the cap, takes a connection waiting in the system's queue into the
    // lobby, where its address is known, and makes room for it.
    void takeWaiting();
    void makeRoom();
    // Below the cap: admits the one in the lobby, then accepts again.
    void admitWaiting();

    ConnectionLimits limits;
    std::shared_ptr<InflightBudget> budget;
    SignedIn signedIn;
    BodyBound bodyBound;
    int cap;
    QList<ConnectionGuard *> guards;
    QHash<QString, int> perAddress;
    // Wakes while accepting rests at the cap and a connection waits.
    QSocketNotifier *waiting = nullptr;
    // Connections taken at the cap, one for each address, until there is
    // room for them.
    struct Waiting {
        qintptr descriptor;
        QString peer;
    };
    QList<Waiting> lobby;
    QTimer roomCheck;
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
// A large body from a client not signed in (401), and a request the server
// has no room for now (503).
QByteArray unauthorizedResponse();
QByteArray busyResponse();
// A body longer than most bytes (413).
QByteArray bodyTooLargeResponse(qint64 most);

// The first value of the header name (lower case) in a head, and the target
// of its request line.
QByteArray headerValue(const QByteArray &head, const QByteArray &name);
QByteArray requestTarget(const QByteArray &head);
