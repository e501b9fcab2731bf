#include "server/guardedtcpserver.h"

#include "server/inflightbudget.h"
#include "server/jsonanswer.h"
#include "server/serverlog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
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
constexpr qsizetype kLobbyMost = 16;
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
        , signedIn(owner->signedIn)
        , bodyBound(owner->bodyBound)
        , address(peer) {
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
        if (server)
            server->connectionClosed(this);
    }

    // Silent between requests, with no answer owed.
    bool isIdle() const { return state == State::Idle && !answerPending; }
    qint64 idleFor() const { return idleClock.elapsed(); }
    const QString &peer() const { return address; }
    const QTcpSocket *connection() const { return socket; }
    // Taking in a head or a body, with no answer owed yet.
    bool inProgress() const {
        return (state == State::Head || state == State::Body) && !answerPending;
    }
    qint64 inProgressFor() const { return headClock.elapsed(); }

    // Closes an idle connection to make room for another.
    void evict() {
        enter(State::Closing);
        socket->disconnectFromHost();
    }

    // Ends the request in progress to make room for another client's.
    void cutShort() { refuse(busyResponse(), 0); }

    // Holds bytes more of the budget until the current answer is sent.
    bool hold(qint64 bytes) {
        if (!budget || !budget->reserve(bytes))
            return !budget;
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
    // from a signed-in client, and only while the budget has room for it.
    QByteArray admission(const QByteArray &wholeHead, qint64 bodyBytes) {
        if (bodyBound) {
            if (const qint64 most = bodyBound(requestTarget(wholeHead)); bodyBytes > most)
                return bodyTooLargeResponse(most);
        }
        if (bodyBytes > limits.maxAnonymousBodyBytes && signedIn &&
            !signedIn(headerValue(wholeHead, "authorization"), requestTarget(wholeHead)))
            return unauthorizedResponse();
        if (!hold(bodyBytes * kHeldPerBodyByte))
            return busyResponse();
        return {};
    }

    void letGo() {
        if (budget)
            budget->release(std::exchange(held, 0));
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
        if (next == State::Closing) {
            socket->setReadBufferSize(0);
            timer.start(kDrainMs);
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
            socket->disconnectFromHost();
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
        if (bodyLeft <= 0)
            socket->disconnectFromHost();
    }

    void checkReader() {
        if (state != State::Closing && !socket->hasReader())
            cut();
    }

    // Ends the connection at once. The HTTP server deletes sockets it still
    // follows; one it has dropped is deleted here.
    void cut() {
        const bool dropped = !socket->hasReader();
        socket->abort();
        if (dropped)
            socket->deleteLater();
    }

    GuardedSocket *socket;
    QPointer<GuardedTcpServer> server;
    const ConnectionLimits limits;
    const std::shared_ptr<InflightBudget> budget;
    const GuardedTcpServer::SignedIn signedIn;
    const GuardedTcpServer::BodyBound bodyBound;
    const QString address;
    QTimer timer;
    State state = State::Idle;
    bool answerPending = false;
    QByteArray head;
    qint64 bodyLeft = 0;
    // The body's bytes in the current stall period, and what it owes there.
    qint64 windowBytes = 0;
    qint64 windowNeed = 0;
    // Of the budget, until the answer is sent.
    qint64 held = 0;
    // Bytes of the current request the socket holds for the HTTP server.
    qint64 buffered = 0;
    QElapsedTimer headClock;
    QElapsedTimer windowClock;
    QElapsedTimer idleClock;
};

namespace {

struct Header {
    QByteArray name; // lower case
    QByteArray value;
};

// The header lines of a head; false when one cannot be read.
bool headerLines(const QList<QByteArray> &lines, QList<Header> *headers) {
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        // A folded line or a name with blanks is not taken apart here, nor
        // passed on.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t') ||
            line.left(colon).contains(' ') || line.left(colon).contains('\t'))
            return false;
        headers->append(Header{line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

} // namespace

int descriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    return 0;
}

GuardedTcpServer::GuardedTcpServer(const ConnectionLimits &connectionLimits, QObject *parent)
    : QTcpServer(parent)
    , limits(connectionLimits)
    , cap(std::max(1, connectionLimits.maxConnections)) {
    // Half the descriptors stay for the WebSocket relay, the databases and
    // the files.
    if (const int descriptors = descriptorLimit(); descriptors > 0)
        cap = std::min(cap, std::max(1, descriptors / 2));
    limits.maxPerAddress = std::max(1, limits.maxPerAddress);
    limits.minBytesPerSecond = std::max<qint64>(1, limits.minBytesPerSecond);
    connect(this, &QTcpServer::acceptError, this, &GuardedTcpServer::acceptFailed);
}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor) {
    auto *socket = new GuardedSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Connections taken in one burst beyond the cap, or beyond an address's
    // share with nothing of that address idle, are closed at once.
    const QString peer = peerOf(socketDescriptor);
    if (int(guards.size()) >= cap ||
        (perAddress.value(peer) >= limits.maxPerAddress && !evictIdle(peer))) {
        socket->abort();
        delete socket;
        return;
    }
    ++perAddress[peer];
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

GuardedTcpServer::~GuardedTcpServer() {
    for (const Waiting &entry : std::as_const(lobby))
        ::close(int(entry.descriptor));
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
    waiting->setEnabled(lobby.size() < kLobbyMost);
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
                waiting->setEnabled(lobby.size() < kLobbyMost);
        });
        return;
    }
    // One place for each address: another of the same is closed, as are
    // those beyond the places.
    const QString peer = peerOf(taken);
    if (lobby.size() >= kLobbyMost ||
        std::any_of(lobby.cbegin(), lobby.cend(),
                    [&](const Waiting &entry) { return entry.peer == peer; })) {
        ::close(taken);
    } else {
        lobby.append(Waiting{taken, peer});
    }
    waiting->setEnabled(lobby.size() < kLobbyMost);
    makeRoom();
}

void GuardedTcpServer::makeRoom() {
    if (lobby.isEmpty())
        return;
    if (int(guards.size()) < cap) {
        admitWaiting();
        return;
    }
    if (evictIdle({}))
        return;
    for (const Waiting &entry : std::as_const(lobby)) {
        if (evictOverShare(entry.peer))
            return;
    }
    // None idle long enough, nor any address past its share: look again
    // once the newest could be idle.
    roomCheck.start(kIdleGraceMs);
}

void GuardedTcpServer::connectionIdle() {
    if (!lobby.isEmpty() && !roomCheck.isActive())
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

bool GuardedTcpServer::evictOverShare(const QString &newcomer) {
    const qsizetype addresses = perAddress.size() + (perAddress.contains(newcomer) ? 0 : 1);
    const int newcomerCount = perAddress.value(newcomer);
    ConnectionGuard *chosen = nullptr;
    int chosenCount = 0;
    for (ConnectionGuard *guard : std::as_const(guards)) {
        const int count = perAddress.value(guard->peer());
        // A share is the cap over the addresses, the newcomer's included;
        // an address no larger than the newcomer's keeps what it has.
        if (!guard->inProgress() || count * addresses <= cap || count <= newcomerCount + 1)
            continue;
        if (!chosen || count > chosenCount ||
            (count == chosenCount && guard->inProgressFor() > chosen->inProgressFor())) {
            chosen = guard;
            chosenCount = count;
        }
    }
    if (chosen)
        chosen->cutShort();
    return chosen;
}

void GuardedTcpServer::setAdmission(std::shared_ptr<InflightBudget> inflight, SignedIn isSignedIn) {
    budget = std::move(inflight);
    signedIn = std::move(isSignedIn);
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

void GuardedTcpServer::connectionClosed(ConnectionGuard *guard) {
    guards.removeOne(guard);
    if (--perAddress[guard->peer()] <= 0)
        perAddress.remove(guard->peer());
    if (int(guards.size()) < cap)
        admitWaiting();
}

void GuardedTcpServer::admitWaiting() {
    // A closed server has nothing to resume.
    if (!isListening()) {
        for (const Waiting &entry : std::as_const(lobby))
            ::close(int(entry.descriptor));
        lobby.clear();
        return;
    }
    // The lobby goes first, the address holding fewest connections first:
    // room made for one is not taken by a busier address.
    while (!lobby.isEmpty() && int(guards.size()) < cap) {
        const auto next = std::min_element(
            lobby.begin(), lobby.end(), [this](const Waiting &a, const Waiting &b) {
                return perAddress.value(a.peer) < perAddress.value(b.peer);
            });
        const qintptr descriptor = next->descriptor;
        lobby.erase(next);
        incomingConnection(descriptor);
    }
    if (int(guards.size()) < cap) {
        if (waiting)
            waiting->setEnabled(false);
        resumeAccepting();
    } else if (!lobby.isEmpty()) {
        makeRoom();
    }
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

RequestHead judgeRequestHead(const QByteArray &head, qint64 maxBodyBytes, qsizetype *headBytes,
                             qint64 *bodyBytes) {
    // The head ends at its first empty line; like the HTTP server, lines may
    // end in LF alone.
    const qsizetype bare = head.indexOf("\n\n");
    const qsizetype crlf = head.indexOf("\n\r\n");
    qsizetype end = bare;
    qsizetype headLength = bare + 2;
    if (crlf >= 0 && (bare < 0 || crlf < bare)) {
        end = crlf;
        headLength = crlf + 3;
    }
    if (end < 0) {
        return head.size() > GuardedTcpServer::maxHeaderBytes ? RequestHead::HeaderTooLarge
                                                              : RequestHead::Incomplete;
    }
    if (end > GuardedTcpServer::maxHeaderBytes)
        return RequestHead::HeaderTooLarge;

    QList<QByteArray> lines = head.left(end).split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    static const QRegularExpression requestLine(
        QStringLiteral("^[A-Z]{1,20} [\\x21-\\x7e]+ HTTP/\\d\\.\\d$"));
    QList<Header> headers;
    if (!requestLine.match(QString::fromLatin1(lines.takeFirst())).hasMatch() ||
        !headerLines(lines, &headers))
        return RequestHead::BadRequest;

    qint64 declared = 0;
    bool hasLength = false;
    for (const Header &header : std::as_const(headers)) {
        if (header.name == "transfer-encoding")
            return RequestHead::LengthRequired;
        if (header.name != "content-length")
            continue;
        bool ok = false;
        const qint64 value = header.value.toLongLong(&ok);
        if (!ok || value < 0 || header.value.startsWith('+'))
            return RequestHead::TooLarge;
        // Two different lengths could be read either way.
        if (hasLength && value != declared)
            return RequestHead::BadRequest;
        hasLength = true;
        declared = value;
    }
    if (headBytes)
        *headBytes = headLength;
    if (bodyBytes)
        *bodyBytes = declared;
    return declared > maxBodyBytes ? RequestHead::TooLarge : RequestHead::Accepted;
}

namespace {

QByteArray closingAnswer(int status, const QByteArray &reason, const QString &code,
                         const QByteArray &extraHeaders = {}) {
    const QByteArray body = errorBody(status, code);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    answer += "Content-Type: application/json; charset=utf-8\r\n" + extraHeaders;
    for (const auto &[name, value] : corsHeaders())
        answer += name + ": " + value + "\r\n";
    answer +=
        "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return answer + body;
}

} // namespace

QByteArray refusalResponse(RequestHead verdict) {
    switch (verdict) {
    case RequestHead::LengthRequired:
        return closingAnswer(411, "Length Required", QStringLiteral("LengthRequired"));
    case RequestHead::HeaderTooLarge:
        return closingAnswer(431, "Request Header Fields Too Large",
                             QStringLiteral("HeaderTooLarge"));
    case RequestHead::BadRequest:
        return closingAnswer(400, "Bad Request", QStringLiteral("BadRequest"));
    default:
        return closingAnswer(413, "Payload Too Large", QStringLiteral("PayloadTooLarge"));
    }
}

QByteArray timeoutResponse() {
    return closingAnswer(408, "Request Timeout", QStringLiteral("RequestTimeout"));
}

QByteArray unauthorizedResponse() {
    return closingAnswer(401, "Unauthorized", QStringLiteral("InvalidToken"));
}

QByteArray busyResponse() {
    return closingAnswer(503, "Service Unavailable", QStringLiteral("ServerBusy"),
                         "Retry-After: 5\r\n");
}

QByteArray bodyTooLargeResponse(qint64 most) {
    return closingAnswer(413, "Payload Too Large",
                         QStringLiteral("Body too large: at most %1 bytes").arg(most));
}

QByteArray headerValue(const QByteArray &head, const QByteArray &name) {
    QList<Header> headers;
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    lines.removeFirst();
    lines.removeAll(QByteArray());
    headerLines(lines, &headers);
    for (const Header &header : std::as_const(headers)) {
        if (header.name == name)
            return header.value;
    }
    return {};
}

QByteArray requestTarget(const QByteArray &head) {
    const QList<QByteArray> words = head.left(head.indexOf('\n')).split(' ');
    return words.size() > 1 ? words.at(1) : QByteArray();
}
