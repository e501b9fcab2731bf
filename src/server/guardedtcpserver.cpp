#include "server/guardedtcpserver.h"

#include "server/inflightbudget.h"
#include "server/serverlog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include <cerrno>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a closing connection may go on sending before it is cut.
constexpr int kDrainMs = 10000;
// How much of a refused body is taken in before the connection closes.
constexpr qint64 kMaxDrainBytes = qint64(1) << 30;
// How long accepting rests after the system refused a connection.
constexpr int kAcceptPauseMs = 250;
// Connections taken at the cap to learn their address, until there is room.
constexpr qsizetype kLineMost = 16;
// How long a connection may stay silent before it counts as idle and may be
// closed to make room: a connection just taken has not had time to speak.
constexpr qint64 kIdleGraceMs = 1000;
// What a request holds of the budget for each byte of its body: the socket's
// and the HTTP server's buffers, which grow by doubling, then the handler's
// copy of its parts.
constexpr qint64 kHeldPerBodyByte = 2;

// A socket that can tell whether the HTTP server still reads it: the HTTP
// server drops every connection of a socket whose request it cannot parse,
// and leaves the socket open.
class GuardedSocket : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;
    bool hasReader() const { return receivers(SIGNAL(readyRead())) > 0; }
};

// The bytes waiting in the system for a socket, looked at and left there.
QByteArray peekWaiting(qintptr descriptor, qsizetype most) {
    QByteArray bytes(most, Qt::Uninitialized);
    const ssize_t got =
        ::recv(int(descriptor), bytes.data(), size_t(most), MSG_PEEK | MSG_DONTWAIT);
    bytes.truncate(got > 0 ? qsizetype(got) : 0);
    return bytes;
}

// The address of a connection's peer, as text.
QString peerOf(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address)).toString();
}

qsizetype blankLines(const QByteArray &bytes, qsizetype from) {
    qsizetype at = from;
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    return at - from;
}

} // namespace

// Follows one connection through its requests. The HTTP server reads every
// byte that arrives, so the guard only peeks; its slot runs first because it
// connects first. It knows at each byte whether it belongs to a head, to a
// body or to the gap between requests, and keeps the time limit that
// applies there.
//
// The HTTP server answers only the last of the requests it finds in one
// read, so the guard lets the socket take in no more than the rest of the
// current request, and nothing of the next one (one byte at most) until the
// answer to the current one is sent: each request gets its own answer, in
// order, whether its handler answers at once or later.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(GuardedSocket *guarded, GuardedTcpServer *owner, const QString &peer)
        : QObject(guarded)
        , socket(guarded)
        , server(owner)
        , limits(owner->limits)
        , budget(owner->budget)
        , sessionUser(owner->sessionUser)
        , bodyBound(owner->bodyBound)
        , address(peer)
        , countedAs(peer) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &ConnectionGuard::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::received);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionGuard::written);
        idleClock.start();
        keepTime();
        limitReading();
    }
    ~ConnectionGuard() override {
        letGo();
        if (server) {
            if (state != State::Closing)
                server->connectionLeaving(this);
            server->connectionClosed(this);
        }
    }

    // Silent between requests, with no answer owed.
    bool isIdle() const { return state == State::Idle && !answerPending; }
    bool owesAnswer() const { return answerPending && state != State::Closing; }
    qint64 idleFor() const { return idleClock.elapsed(); }
    const QString &peer() const { return address; }
    const QString &holder() const { return countedAs; }
    const QTcpSocket *connection() const { return socket; }

    // Closes an idle connection to make room for another.
    void evict() {
        enter(State::Closing);
        close();
    }

    // Which of a holder's connections gives way first, lowest first: idle,
    // then a request in progress, then one owed its answer; -1 for one
    // closing, or just taken and not yet heard. Of equals the one there
    // longest.
    int yieldRank() const {
        if (state == State::Closing)
            return -1;
        if (answerPending)
            return 2;
        if (state != State::Idle)
            return 1;
        return idleFor() >= kIdleGraceMs ? 0 : -1;
    }
    qint64 yieldAge() const {
        return state == State::Idle && !answerPending ? idleClock.elapsed() : headClock.elapsed();
    }

    // Ends the connection at once to make room for another: a request in
    // progress is answered 503 as far as the system takes it, one owed its
    // answer is cut.
    void giveWay() {
        if (isIdle()) {
            evict();
            return;
        }
        if (!answerPending) {
            refuse(busyResponse(), 0);
            socket->flush();
        }
        cut();
    }

    // Holds bytes more of the holder's share until the current answer is
    // sent.
    bool hold(qint64 bytes) {
        if (!budget)
            return true;
        const QString who = held > 0 ? heldFor : countedAs;
        if (!budget->reserve(who, bytes))
            return false;
        heldFor = who;
        held += bytes;
        return true;
    }

private:
    enum class State { Idle, Head, Body, Closing };

    void received() {
        const qint64 available = socket->bytesAvailable();
        buffered += available;
        qint64 at = 0;
        QByteArray bytes; // peeked only when a head may lie in them
        while (at < available && state != State::Closing) {
            if (state == State::Body) {
                const qint64 take = std::min(bodyLeft, available - at);
                at += take;
                bodyLeft -= take;
                windowBytes += take;
                if (bodyLeft == 0)
                    requestComplete();
                continue;
            }
            if (bytes.isNull())
                bytes = socket->peek(available);
            if (state == State::Idle) {
                // Empty lines before a request line are skipped, as the HTTP
                // server skips them.
                at += blankLines(bytes, at);
                if (at < available)
                    enter(State::Head);
                continue;
            }
            at += readHead(bytes.mid(at), at);
        }
        keepTime();
        limitReading();
        // The HTTP server's slot runs after this one; look afterwards
        // whether it gave the connection up.
        QTimer::singleShot(0, this, &ConnectionGuard::checkReader);
    }

    // Takes head bytes from the start of rest, which begins at offset at of
    // the bytes available; answers how many belong to the head.
    qint64 readHead(const QByteArray &rest, qint64 at) {
        const qsizetype before = head.size();
        head += rest.left(GuardedTcpServer::maxHeaderBytes + 4 - before);
        qsizetype headBytes = 0;
        qint64 bodyBytes = 0;
        const RequestHead verdict =
            judgeRequestHead(head, limits.maxBodyBytes, &headBytes, &bodyBytes);
        if (verdict == RequestHead::Incomplete)
            return rest.size();
        const QByteArray whole = std::exchange(head, {});
        const QByteArray refusal = verdict == RequestHead::Accepted
                                       ? admission(whole.left(headBytes), bodyBytes)
                                       : refusalResponse(verdict);
        if (!refusal.isEmpty()) {
            // The client may still be sending its body: it is dropped as it
            // arrives, so that the client reads the answer instead of a
            // reset connection. Bytes before the head and the head's own are
            // dropped with it.
            const qint64 drop =
                verdict == RequestHead::TooLarge || verdict == RequestHead::Accepted
                    ? at + (headBytes - before) + std::min(bodyBytes, kMaxDrainBytes)
                    : 0;
            refuse(refusal, drop);
            return rest.size();
        }
        bodyLeft = bodyBytes;
        if (bodyLeft > 0) {
            startWindow();
            enter(State::Body);
        } else {
            requestComplete();
        }
        return headBytes - before;
    }

    // The refusal of an accepted head, or nothing: a large body comes only
    // from a signed-in client, and only while its holder's share has room
    // for it.
    QByteArray admission(const QByteArray &wholeHead, qint64 bodyBytes) {
        if (bodyBound) {
            if (const qint64 most = bodyBound(requestTarget(wholeHead)); bodyBytes > most)
                return bodyTooLargeResponse(most);
        }
        const int uid = sessionUser ? sessionUser(headerValue(wholeHead, "authorization"),
                                                  requestTarget(wholeHead))
                                    : 0;
        if (uid > 0)
            signIn(uid);
        else if (sessionUser && bodyBytes > limits.maxAnonymousBodyBytes)
            return unauthorizedResponse();
        if (budget && bodyBytes * kHeldPerBodyByte > budget->share())
            return refusalResponse(RequestHead::TooLarge);
        if (!hold(bodyBytes * kHeldPerBodyByte))
            return busyResponse();
        return {};
    }

    // From its first signed-in head on, a connection counts against its
    // user.
    void signIn(int uid) {
        const QString user = holderOf(uid, address);
        if (user == countedAs)
            return;
        if (server)
            server->holderChanged(countedAs, user);
        countedAs = user;
    }

    void letGo() {
        if (budget)
            budget->release(heldFor, std::exchange(held, 0));
    }

    // A body must bring its share of bytes in every stall period.
    void startWindow() {
        windowClock.start();
        windowBytes = 0;
        windowNeed = std::clamp<qint64>(limits.minBytesPerSecond * limits.stallMs / 1000, 1,
                                        std::max<qint64>(1, bodyLeft));
    }

    // The HTTP server takes the whole request now and lets go of its bytes.
    void requestComplete() {
        answerPending = true;
        buffered = 0;
        enter(State::Idle);
    }

    void written() {
        if (!answerPending || state == State::Closing)
            return;
        if (socket->bytesToWrite() > 0) {
            timer.start(limits.stallMs);
            return;
        }
        answerPending = false;
        letGo();
        // A stopping server takes no next request.
        if (server && server->stopping) {
            evict();
            return;
        }
        // A byte of the next request may have come in meanwhile: its head's
        // time runs from now.
        if (state == State::Head)
            headClock.start();
        idleClock.start();
        keepTime();
        limitReading();
        if (isIdle())
            server->connectionIdle();
    }

    void enter(State next) {
        const State previous = std::exchange(state, next);
        if (next == State::Head && previous != State::Head)
            headClock.start();
        if (next == State::Idle)
            idleClock.start();
        if (next == State::Closing && previous != State::Closing) {
            socket->setReadBufferSize(0);
            timer.start(kDrainMs);
            // A closing connection holds only a descriptor.
            if (server)
                server->connectionLeaving(this);
        }
    }

    // Sets the timer for the state: while a handler works on the answer
    // there is no limit; a head has one limit however it trickles in; a
    // body is looked at the end of each stall period, in which it must have
    // kept the minimum rate: bytes sent ahead do not buy a later stall.
    void keepTime() {
        if (state == State::Closing)
            return;
        if (answerPending) {
            timer.stop();
            return;
        }
        switch (state) {
        case State::Idle:
            // Empty lines do not make a connection any less idle.
            timer.start(int(std::max<qint64>(0, limits.idleMs - idleClock.elapsed())));
            break;
        case State::Head:
            timer.start(int(std::max<qint64>(0, limits.headMs - headClock.elapsed())));
            break;
        case State::Body:
            timer.start(int(std::max<qint64>(0, limits.stallMs - windowClock.elapsed())));
            break;
        case State::Closing:
            break;
        }
    }

    // How many more bytes the socket may take in: the rest of the current
    // request as far as it can be told, none while an answer is owed;
    // -1 for no bound.
    qint64 allowance() const {
        if (state == State::Closing)
            return -1;
        if (answerPending)
            return 0;
        if (state == State::Body)
            return bodyLeft;
        const QByteArray waiting = peekWaiting(socket->socketDescriptor(),
                                               GuardedTcpServer::maxHeaderBytes + 4 - head.size());
        if (waiting.isEmpty())
            return 1; // to hear of the next bytes
        const qsizetype blank = state == State::Idle ? blankLines(waiting, 0) : 0;
        qsizetype headBytes = 0;
        qint64 bodyBytes = 0;
        const RequestHead verdict = judgeRequestHead(head + waiting.mid(blank), limits.maxBodyBytes,
                                                     &headBytes, &bodyBytes);
        if (verdict != RequestHead::Accepted)
            return waiting.size();
        return blank + (headBytes - head.size()) + bodyBytes;
    }

    void limitReading() {
        const qint64 more = allowance();
        socket->setReadBufferSize(more < 0 ? 0 : std::max<qint64>(1, buffered + more));
    }

    void timedOut() {
        if (state == State::Body && !answerPending &&
            (windowClock.elapsed() < limits.stallMs || windowBytes >= windowNeed)) {
            // Early, or the pace was kept: the next period begins.
            if (windowClock.elapsed() >= limits.stallMs)
                startWindow();
            keepTime();
        } else if (state == State::Closing) {
            cut();
        } else if (state == State::Idle || answerPending) {
            enter(State::Closing);
            close();
        } else {
            // The rest of a slow body is taken in for a while, so that a
            // client still sending reads the answer, not a reset.
            refuse(timeoutResponse(), state == State::Body ? bodyLeft : 0);
            timer.start(std::min(kDrainMs, limits.stallMs));
        }
    }

    // Answers the connection itself and takes it from the HTTP server, which
    // then drops what it holds of the request.
    void refuse(const QByteArray &answer, qint64 dropBytes) {
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::drain);
        if (socket->isTransactionStarted())
            socket->commitTransaction();
        letGo();
        bodyLeft = dropBytes;
        enter(State::Closing);
        socket->write(answer);
        drain();
    }

    void drain() {
        bodyLeft -= socket->skip(socket->bytesAvailable());
        if (bodyLeft > 0)
            return;
        close();
    }

    // Closes the connection once its answer is out. Closed while it was
    // being read, the socket says so to no one: it goes once the read is
    // over.
    void close() {
        socket->disconnectFromHost();
        QTimer::singleShot(0, this, [this] {
            if (socket->state() == QAbstractSocket::UnconnectedState)
                cut();
        });
    }

    void checkReader() {
        if (state != State::Closing && !socket->hasReader())
            cut();
    }

    // Ends the connection at once, and the socket with it, whether the HTTP
    // server still follows it or not.
    void cut() {
        enter(State::Closing);
        socket->abort();
        socket->deleteLater();
        // Its descriptor is free at once.
        if (server)
            server->guards.removeOne(this);
    }

    GuardedSocket *socket;
    QPointer<GuardedTcpServer> server;
    const ConnectionLimits limits;
    const std::shared_ptr<InflightBudget> budget;
    const GuardedTcpServer::SessionUser sessionUser;
    const GuardedTcpServer::BodyBound bodyBound;
    const QString address;
    QString countedAs;
    QTimer timer;
    State state = State::Idle;
    bool answerPending = false;
    QByteArray head;
    qint64 bodyLeft = 0;
    // The body's bytes in the current stall period, and what it owes there.
    qint64 windowBytes = 0;
    qint64 windowNeed = 0;
    // Of heldFor's share, until the answer is sent.
    qint64 held = 0;
    QString heldFor;
    // Bytes of the current request the socket holds for the HTTP server.
    qint64 buffered = 0;
    QElapsedTimer headClock;
    QElapsedTimer windowClock;
    QElapsedTimer idleClock;
};

int descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    return 0;
}

GuardedTcpServer::GuardedTcpServer(const ConnectionLimits &connectionLimits, QObject *parent)
    : QTcpServer(parent)
    , limits(connectionLimits)
    , cap(std::max(1, connectionLimits.maxConnections))
    , line(kLineMost) {
    // Half the descriptors stay for the WebSocket relay, the databases and
    // the files.
    if (const int descriptors = descriptorLimit(); descriptors > 0)
        cap = std::min(cap, std::max(1, descriptors / 2));
    // A quarter of the cap stays for signed-in users.
    unsignedCap = std::max(1, cap - std::max(1, cap / 4));
    limits.maxPerAddress = std::max(1, limits.maxPerAddress);
    limits.minBytesPerSecond = std::max<qint64>(1, limits.minBytesPerSecond);
    connect(this, &QTcpServer::acceptError, this, &GuardedTcpServer::acceptFailed);
}

GuardedTcpServer::~GuardedTcpServer() = default;

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor) {
    auto *socket = new GuardedSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Connections taken in one burst beyond the cap, or beyond an address's
    // share with nothing of that address idle, are closed at once; so is
    // one beyond the bound of those not signed in when none of them can
    // give way.
    const QString peer = peerOf(socketDescriptor);
    if (int(guards.size()) >= cap ||
        (addresses.held(peer) >= limits.maxPerAddress && !evictIdle(peer)) ||
        (sessionUser && holders.unsignedTotal() >= unsignedCap && !giveWay({}))) {
        socket->abort();
        delete socket;
        return;
    }
    addresses.add(peer);
    holders.add(peer);
    // An answer leaves in more than one write (head, then body): without
    // this the body waits for the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The guard connects to readyRead before the HTTP server does, so it
    // sees every chunk first.
    guards.append(new ConnectionGuard(socket, this, peer));
    addPendingConnection(socket);
    if (int(guards.size()) >= cap)
        full();
}

void GuardedTcpServer::full() {
    pauseAccepting();
    if (!waiting) {
        waiting = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
        connect(waiting, &QSocketNotifier::activated, this, [this] {
            // Level-triggered: quiet while it is taken.
            waiting->setEnabled(false);
            takeWaiting();
        });
        roomCheck.setSingleShot(true);
        connect(&roomCheck, &QTimer::timeout, this, &GuardedTcpServer::makeRoom);
    }
    waiting->setEnabled(!line.isFull());
}

void GuardedTcpServer::takeWaiting() {
    const int taken =
        ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (taken < 0) {
        // Out of descriptors: rest a moment. Gone before it was taken: wait
        // for the next.
        const bool gone = errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED;
        QTimer::singleShot(gone ? 0 : kAcceptPauseMs, this, [this] {
            if (waiting && int(guards.size()) >= cap && isListening())
                waiting->setEnabled(!line.isFull());
        });
        return;
    }
    line.take(taken, peerOf(taken));
    waiting->setEnabled(!line.isFull());
    makeRoom();
}

void GuardedTcpServer::makeRoom() {
    if (line.isEmpty())
        return;
    if (int(guards.size()) < cap) {
        admitWaiting();
        return;
    }
    if (evictIdle({}))
        return;
    for (const QString &peer : line.peers()) {
        const QString holder = holders.yielding(addresses.held(peer));
        if (!holder.isEmpty() && giveWay(holder))
            return;
    }
    // None idle long enough, nor any holder past the waiting ones: look
    // again once the newest could be idle.
    roomCheck.start(kIdleGraceMs);
}

void GuardedTcpServer::connectionIdle() {
    if (!line.isEmpty() && !roomCheck.isActive())
        roomCheck.start(kIdleGraceMs);
}

bool GuardedTcpServer::evictIdle(const QString &peer) {
    ConnectionGuard *longest = nullptr;
    for (ConnectionGuard *guard : std::as_const(guards)) {
        if (guard->isIdle() && guard->idleFor() >= kIdleGraceMs &&
            (peer.isEmpty() || guard->peer() == peer) &&
            (!longest || guard->idleFor() > longest->idleFor()))
            longest = guard;
    }
    if (longest)
        longest->evict();
    return longest;
}

bool GuardedTcpServer::giveWay(const QString &holder) {
    // Without a holder named: the one not signed in holding most.
    const auto among = [&](const ConnectionGuard *guard) {
        return holder.isEmpty() ? !signedInHolder(guard->holder()) : guard->holder() == holder;
    };
    const auto order = [this](const ConnectionGuard *guard) {
        return std::make_tuple(-holders.held(guard->holder()), guard->yieldRank(),
                               -guard->yieldAge());
    };
    ConnectionGuard *chosen = nullptr;
    for (ConnectionGuard *guard : std::as_const(guards)) {
        if (guard->yieldRank() >= 0 && among(guard) && (!chosen || order(guard) < order(chosen)))
            chosen = guard;
    }
    if (chosen)
        chosen->giveWay();
    return chosen;
}

void GuardedTcpServer::setAdmission(std::shared_ptr<InflightBudget> inflight, SessionUser userOf) {
    budget = std::move(inflight);
    sessionUser = std::move(userOf);
}

void GuardedTcpServer::setBodyBound(BodyBound bound) {
    bodyBound = std::move(bound);
}

bool GuardedTcpServer::holdMore(const QTcpSocket *socket, qint64 bytes) {
    for (ConnectionGuard *guard : std::as_const(guards)) {
        if (guard->connection() == socket)
            return guard->hold(bytes);
    }
    return false;
}

void GuardedTcpServer::holderChanged(const QString &from, const QString &to) {
    holders.remove(from);
    holders.add(to);
}

void GuardedTcpServer::connectionLeaving(ConnectionGuard *guard) {
    holders.remove(guard->holder());
    addresses.remove(guard->peer());
}

void GuardedTcpServer::connectionClosed(ConnectionGuard *guard) {
    guards.removeOne(guard);
    if (int(guards.size()) < cap)
        admitWaiting();
}

void GuardedTcpServer::admitWaiting() {
    // A closed server has nothing to resume.
    if (!isListening()) {
        line.closeAll();
        return;
    }
    // The waiting line goes first, the address holding fewest connections
    // first: room made for one is not taken by a busier address.
    while (int(guards.size()) < cap) {
        const qintptr next =
            line.next([this](const QString &peer) { return addresses.held(peer); });
        if (next < 0)
            break;
        incomingConnection(next);
    }
    if (int(guards.size()) < cap) {
        if (waiting)
            waiting->setEnabled(false);
        resumeAccepting();
    } else if (!line.isEmpty()) {
        makeRoom();
    }
}

void GuardedTcpServer::stopTaking() {
    stopping = true;
    if (waiting)
        waiting->setEnabled(false);
    close();
    line.closeAll();
    const QList<ConnectionGuard *> open = guards;
    for (ConnectionGuard *guard : open) {
        if (guard->isIdle())
            guard->evict();
    }
}

int GuardedTcpServer::answersOwed() const {
    return int(std::count_if(guards.cbegin(), guards.cend(),
                             [](const ConnectionGuard *guard) { return guard->owesAnswer(); }));
}

void GuardedTcpServer::acceptFailed() {
    // Out of descriptors: rest a moment instead of retrying at once.
    qCWarning(lcServer) << "Accepting a connection failed:" << errorString();
    pauseAccepting();
    QTimer::singleShot(kAcceptPauseMs, this, [this] {
        if (int(guards.size()) < cap && isListening())
            resumeAccepting();
    });
}
