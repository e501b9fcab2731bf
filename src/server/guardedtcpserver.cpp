#include "server/guardedtcpserver.h"

#include "server/jsonanswer.h"
#include "server/serverlog.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <utility>

#include <sys/resource.h>
#include <sys/socket.h>

namespace {

// How long a closing connection may go on sending before it is cut.
constexpr int kDrainMs = 10000;
// How much of a refused body is taken in before the connection closes.
constexpr qint64 kMaxDrainBytes = qint64(1) << 30;
// How long accepting rests after the system refused a connection.
constexpr int kAcceptPauseMs = 250;
// How long a connection may stay silent before it counts as idle and may be
// closed to make room: a connection just taken has not had time to speak.
constexpr qint64 kIdleGraceMs = 1000;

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
        if (server)
            server->connectionClosed(this);
    }

    // Silent between requests, with no answer owed.
    bool isIdle() const { return state == State::Idle && !answerPending; }
    qint64 idleFor() const { return idleClock.elapsed(); }
    const QString &peer() const { return address; }

    // Closes an idle connection to make room for another.
    void evict() {
        enter(State::Closing);
        socket->disconnectFromHost();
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
                bodyReceived += take;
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
        head.clear();
        if (verdict != RequestHead::Accepted) {
            // The client may still be sending its body: it is dropped as it
            // arrives, so that the client reads the answer instead of a
            // reset connection. Bytes before the head and the head's own are
            // dropped with it.
            const qint64 drop =
                verdict == RequestHead::TooLarge
                    ? at + (headBytes - before) + std::min(bodyBytes, kMaxDrainBytes)
                    : 0;
            refuse(refusalResponse(verdict), drop);
            return rest.size();
        }
        bodyLeft = bodyBytes;
        if (bodyLeft > 0) {
            bodyReceived = 0;
            bodyClock.start();
            enter(State::Body);
        } else {
            requestComplete();
        }
        return headBytes - before;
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
    // body must neither stall nor fall below the minimum rate.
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
        case State::Body: {
            // Ahead of the rate by as much as the stall limit at the start.
            const qint64 due = limits.stallMs + bodyReceived * 1000 / limits.minBytesPerSecond;
            timer.start(int(std::clamp<qint64>(due - bodyClock.elapsed(), 0, limits.stallMs)));
            break;
        }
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
        if (state == State::Closing) {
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
    const QString address;
    QTimer timer;
    State state = State::Idle;
    bool answerPending = false;
    QByteArray head;
    qint64 bodyLeft = 0;
    qint64 bodyReceived = 0;
    // Bytes of the current request the socket holds for the HTTP server.
    qint64 buffered = 0;
    QElapsedTimer headClock;
    QElapsedTimer bodyClock;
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
    const QString peer = socket->peerAddress().toString();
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

void GuardedTcpServer::full() {
    pauseAccepting();
    if (!waiting) {
        waiting = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
        connect(waiting, &QSocketNotifier::activated, this, [this] {
            // Level-triggered: quiet until an idle connection may make room.
            waiting->setEnabled(false);
            // None idle long enough: look again once the newest could be.
            if (!evictIdle({}))
                QTimer::singleShot(kIdleGraceMs, this, &GuardedTcpServer::connectionIdle);
        });
    }
    waiting->setEnabled(true);
}

void GuardedTcpServer::connectionIdle() {
    if (waiting && int(guards.size()) >= cap && isListening())
        waiting->setEnabled(true);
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

void GuardedTcpServer::connectionClosed(ConnectionGuard *guard) {
    guards.removeOne(guard);
    if (--perAddress[guard->peer()] <= 0)
        perAddress.remove(guard->peer());
    // A closed server has nothing to resume.
    if (int(guards.size()) < cap && isListening()) {
        if (waiting)
            waiting->setEnabled(false);
        resumeAccepting();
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

QByteArray closingAnswer(int status, const QByteArray &reason, const QString &code) {
    const QByteArray body = errorBody(status, code);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    answer += "Content-Type: application/json; charset=utf-8\r\n";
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
