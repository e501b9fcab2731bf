#include "server/guardedtcpserver.h"

#include "server/jsonanswer.h"
#include "server/serverlog.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace {

// How long a closing connection may go on sending before it is cut.
constexpr int kDrainMs = 10000;
// How much of a refused body is taken in before the connection closes.
constexpr qint64 kMaxDrainBytes = qint64(1) << 30;
// How long accepting rests after the system refused a connection.
constexpr int kAcceptPauseMs = 250;

// A socket that can tell whether the HTTP server still reads it: the HTTP
// server drops every connection of a socket whose request it cannot parse,
// and leaves the socket open.
class GuardedSocket : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;
    bool hasReader() const { return receivers(SIGNAL(readyRead())) > 0; }
};

// Follows one connection through its requests. The HTTP server reads every
// byte that arrives, so the guard only peeks; its slot runs first because it
// connects first. It knows at each byte whether it belongs to a head, to a
// body or to the gap between requests, and keeps the time limit that
// applies there.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(GuardedSocket *guarded, const ConnectionLimits &connectionLimits,
                    std::function<void()> onClosed)
        : QObject(guarded)
        , socket(guarded)
        , limits(connectionLimits)
        , closed(std::move(onClosed)) {
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, &ConnectionGuard::timedOut);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::received);
        connect(socket, &QTcpSocket::bytesWritten, this, &ConnectionGuard::written);
        timer.start(limits.idleMs);
    }
    ~ConnectionGuard() override { closed(); }

private:
    enum class State { Idle, Head, Body, Answering, Closing };

    void received() {
        const qint64 available = socket->bytesAvailable();
        qint64 at = 0;
        QByteArray bytes; // peeked only when a head may lie in them
        while (at < available && state != State::Closing) {
            if (state == State::Body) {
                const qint64 take = std::min(bodyLeft, available - at);
                at += take;
                bodyLeft -= take;
                enter(bodyLeft > 0 ? State::Body : State::Answering);
                continue;
            }
            if (bytes.isNull())
                bytes = socket->peek(available);
            const QByteArray rest = bytes.mid(at);
            if (state != State::Head) {
                // Empty lines before a request line are skipped, as the HTTP
                // server skips them.
                qsizetype blank = 0;
                while (blank < rest.size() && (rest[blank] == '\r' || rest[blank] == '\n'))
                    ++blank;
                at += blank;
                if (blank < rest.size())
                    enter(State::Head);
                continue;
            }
            at += readHead(rest, at);
        }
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
        enter(bodyLeft > 0 ? State::Body : State::Answering);
        return headBytes - before;
    }

    void written() {
        if (state != State::Answering)
            return;
        if (socket->bytesToWrite() == 0)
            enter(State::Idle);
        else
            timer.start(limits.stallMs);
    }

    void enter(State next) {
        const State previous = std::exchange(state, next);
        switch (next) {
        case State::Idle:
            timer.start(limits.idleMs);
            break;
        case State::Head:
            // One limit for the whole head, however it trickles in.
            if (previous != State::Head)
                timer.start(limits.headMs);
            break;
        case State::Body:
            timer.start(limits.stallMs);
            break;
        case State::Answering:
            // The handler may wait on an integrator: no limit until its
            // answer is being sent.
            timer.stop();
            break;
        case State::Closing:
            timer.start(kDrainMs);
            break;
        }
    }

    void timedOut() {
        switch (state) {
        case State::Head:
        case State::Body:
            refuse(timeoutResponse(), 0);
            break;
        case State::Idle:
        case State::Answering:
            enter(State::Closing);
            socket->disconnectFromHost();
            break;
        case State::Closing:
            cut();
            break;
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
    const ConnectionLimits limits;
    std::function<void()> closed;
    QTimer timer;
    State state = State::Idle;
    QByteArray head;
    qint64 bodyLeft = 0;
};

// The number of descriptors the process may hold, or 0 when unknown.
int descriptorLimit() {
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
#endif
    return 0;
}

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

GuardedTcpServer::GuardedTcpServer(const ConnectionLimits &connectionLimits, QObject *parent)
    : QTcpServer(parent)
    , limits(connectionLimits)
    , cap(std::max(1, connectionLimits.maxConnections)) {
    // Half the descriptors stay for the WebSocket relay, the databases and
    // the files.
    if (const int descriptors = descriptorLimit(); descriptors > 0)
        cap = std::min(cap, std::max(1, descriptors / 2));
    connect(this, &QTcpServer::acceptError, this, &GuardedTcpServer::acceptFailed);
}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor) {
    auto *socket = new GuardedSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // Connections taken in one burst beyond the cap are closed at once.
    if (open >= cap) {
        socket->abort();
        delete socket;
        return;
    }
    ++open;
    // An answer leaves in more than one write (head, then body): without
    // this the body waits for the client's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The guard connects to readyRead before the HTTP server does, so it
    // sees every chunk first.
    new ConnectionGuard(socket, limits, [server = QPointer<GuardedTcpServer>(this)] {
        if (server)
            server->connectionClosed();
    });
    addPendingConnection(socket);
    if (open >= cap && !full) {
        full = true;
        pauseAccepting();
    }
}

void GuardedTcpServer::connectionClosed() {
    --open;
    if (full && open < cap) {
        full = false;
        resumeAccepting();
    }
}

void GuardedTcpServer::acceptFailed() {
    // Out of descriptors: rest a moment instead of retrying at once.
    qCWarning(lcServer) << "Accepting a connection failed:" << errorString();
    pauseAccepting();
    QTimer::singleShot(kAcceptPauseMs, this, [this] {
        if (!full)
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
