#pragma once

#include "server/connectionshares.h"
#include "server/requesthead.h"
#include "server/waitingline.h"

#include <QByteArray>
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
// limit.
//
// Each connection counts against its holder (holderOf): the user its heads
// sign in as, else its address, whatever it is doing, an answer owed
// included. At most maxConnections are open at once, at most maxPerAddress
// of them from one address: a connection beyond an address's share closes
// that address's longest idle connection, or is closed itself. With an
// admission set, connections not signed in hold at most three quarters of
// the cap: beyond that a new one takes the place of one of the address
// holding most of them. At the
// cap the server takes waiting connections only into a waiting line (one
// for each address), where their addresses are known; for them the longest
// idle connection is closed to make room, else one of the holder holding
// most, and at least two more than the waiting one's address: its request
// in progress longest (503), else the one waiting longest for its answer.
// Only a connection silent for a second between requests counts as idle.
//
// With an admission set, a body larger than maxAnonymousBodyBytes is taken
// only from a client whose head names a session (else 401), and every
// request holds twice its body from its holder's share of the budget until
// its answer is sent: a body that could never fit the share is refused at
// its head (413), one that does not fit now too (503).
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(const ConnectionLimits &limits, QObject *parent = nullptr);
    ~GuardedTcpServer() override;

    // The user whose session a head's Authorization value or request target
    // names, 0 for none.
    using SessionUser =
        std::function<int(const QByteArray &authorization, const QByteArray &target)>;
    // Before listening.
    void setAdmission(std::shared_ptr<InflightBudget> budget, SessionUser sessionUser);
    // The largest body a request target may bring; a longer one is refused
    // at its head (413). Before listening.
    using BodyBound = std::function<qint64(const QByteArray &target)>;
    void setBodyBound(BodyBound bound);
    // Adds bytes to what the request on socket holds until its answer is
    // sent; false, adding nothing, when its holder's share has no room for
    // them.
    bool holdMore(const QTcpSocket *socket, qint64 bytes);

    static constexpr qsizetype maxHeaderBytes = kMaxHeaderBytes;

    int openConnections() const { return int(guards.size()); }
    // Takes no more connections: the idle ones close now, the others once
    // the answer they are owed, or the request they are sending, is out.
    void stopTaking();
    // How many connections wait for the answer to a request they sent.
    int answersOwed() const;
    // The cap in force: the configured one, kept well below the process's
    // descriptor limit.
    int connectionCap() const { return cap; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    friend class ConnectionGuard;
    // A connection closing no longer counts against its holder or address;
    // closed, it leaves the cap.
    void connectionLeaving(ConnectionGuard *guard);
    void connectionClosed(ConnectionGuard *guard);
    void connectionIdle();
    void holderChanged(const QString &from, const QString &to);
    void acceptFailed();
    // Closes the connection idle longest among those from peer (any peer
    // when empty); false when none is idle.
    bool evictIdle(const QString &peer);
    // Makes one of holder's connections give way: idle, else in progress,
    // else waiting for its answer, the longest first; false when it has
    // none to give.
    bool giveWay(const QString &holder);
    void full();
    // At the cap, takes a connection waiting in the system's queue into the
    // waiting line, where its address is known, and makes room for it.
    void takeWaiting();
    void makeRoom();
    // Below the cap: admits those in the waiting line, then accepts again.
    void admitWaiting();

    ConnectionLimits limits;
    std::shared_ptr<InflightBudget> budget;
    SessionUser sessionUser;
    BodyBound bodyBound;
    int cap;
    // Of the cap, for connections not signed in.
    int unsignedCap;
    QList<ConnectionGuard *> guards;
    bool stopping = false;
    ConnectionShares holders;
    ConnectionShares addresses;
    // Wakes while accepting rests at the cap and a connection waits.
    QSocketNotifier *waiting = nullptr;
    WaitingLine line;
    QTimer roomCheck;
};

// The number of descriptors the process may hold, or 0 when unknown.
int descriptorLimit();
