#include "server/guardedtcpserver.h"

#include "server/jsonanswer.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

// How long and how much of a refused body is taken in before the connection
// closes.
constexpr int kDrainMs = 10000;
constexpr qint64 kMaxDrainBytes = qint64(1) << 30;

bool startsRequestLine(const QByteArray &bytes) {
    static const QRegularExpression requestLine(QStringLiteral("^[A-Z]{3,10} \\S"));
    return requestLine.match(QString::fromLatin1(bytes.left(12))).hasMatch();
}

// Follows one connection: the HTTP server reads every byte that arrives, so
// the guard only peeks. A request head that arrives in pieces is collected
// here until its blank line.
class SocketGuard : public QObject {
public:
    SocketGuard(QTcpSocket *guarded, qint64 limit)
        : QObject(guarded)
        , socket(guarded)
        , maxBody(limit) {
        connect(socket, &QTcpSocket::readyRead, this, &SocketGuard::inspect);
    }

private:
    void inspect() {
        if (refused) {
            drain();
            return;
        }
        const QByteArray chunk = socket->peek(socket->bytesAvailable());
        if (head.isEmpty() && !startsRequestLine(chunk))
            return; // body bytes of a request already judged
        const qsizetype before = head.size();
        head += chunk.left(GuardedTcpServer::maxHeaderBytes + 4 - head.size());

        const RequestHead verdict = judgeRequestHead(head, maxBody);
        if (verdict == RequestHead::Incomplete)
            return;
        const QByteArray judged = std::exchange(head, QByteArray());
        if (verdict == RequestHead::Accepted)
            return;

        // The client may still be sending its body: take it in and drop it,
        // so that it reads the answer instead of a reset connection. The
        // head's bytes in this chunk are skipped along with the body's.
        refused = true;
        if (verdict == RequestHead::TooLarge)
            bodyLeft = declaredLength(judged) + (judged.indexOf("\r\n\r\n") + 4 - before);
        socket->write(refusalResponse(verdict));
        QTimer::singleShot(kDrainMs, socket, &QTcpSocket::disconnectFromHost);
        drain();
    }

    void drain() {
        bodyLeft -= socket->skip(socket->bytesAvailable());
        if (bodyLeft <= 0)
            socket->disconnectFromHost();
    }

    static qint64 declaredLength(const QByteArray &head) {
        static const QRegularExpression length(
            QStringLiteral("\\r\\ncontent-length:\\s*(\\d{1,18})"),
            QRegularExpression::CaseInsensitiveOption);
        const auto match = length.match(QString::fromLatin1(head.left(head.indexOf("\r\n\r\n"))));
        return match.hasMatch() ? std::min(match.captured(1).toLongLong(), kMaxDrainBytes) : 0;
    }

    QTcpSocket *socket;
    qint64 maxBody;
    QByteArray head;
    bool refused = false;
    qint64 bodyLeft = 0;
};

qint64 headerValue(const QList<QByteArray> &lines, const QByteArray &name, bool *found) {
    *found = false;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != name)
            continue;
        *found = true;
        bool ok = false;
        const qint64 value = line.mid(colon + 1).trimmed().toLongLong(&ok);
        return ok && value >= 0 ? value : -1;
    }
    return 0;
}

} // namespace

GuardedTcpServer::GuardedTcpServer(qint64 maxBodyBytes, QObject *parent)
    : QTcpServer(parent)
    , maxBody(maxBodyBytes) {}

void GuardedTcpServer::incomingConnection(qintptr socketDescriptor) {
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    // The guard connects to readyRead before the HTTP server does, so it
    // sees every chunk first.
    new SocketGuard(socket, maxBody);
    addPendingConnection(socket);
}

RequestHead judgeRequestHead(const QByteArray &head, qint64 maxBodyBytes) {
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        return head.size() > GuardedTcpServer::maxHeaderBytes ? RequestHead::HeaderTooLarge
                                                              : RequestHead::Incomplete;
    }
    if (end > GuardedTcpServer::maxHeaderBytes)
        return RequestHead::HeaderTooLarge;

    const QList<QByteArray> lines = head.left(end).split('\n');
    bool chunked = false;
    headerValue(lines, "transfer-encoding", &chunked);
    if (chunked)
        return RequestHead::LengthRequired;

    bool hasLength = false;
    const qint64 length = headerValue(lines, "content-length", &hasLength);
    if (hasLength && (length < 0 || length > maxBodyBytes))
        return RequestHead::TooLarge;
    return RequestHead::Accepted;
}

QByteArray refusalResponse(RequestHead verdict) {
    int status = 413;
    QByteArray reason = "Payload Too Large";
    QString code = QStringLiteral("PayloadTooLarge");
    if (verdict == RequestHead::LengthRequired) {
        status = 411;
        reason = "Length Required";
        code = QStringLiteral("LengthRequired");
    } else if (verdict == RequestHead::HeaderTooLarge) {
        status = 431;
        reason = "Request Header Fields Too Large";
        code = QStringLiteral("HeaderTooLarge");
    }
    const QByteArray body = errorBody(status, code);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    answer += "Content-Type: application/json; charset=utf-8\r\n";
    for (const auto &[name, value] : corsHeaders())
        answer += name + ": " + value + "\r\n";
    answer +=
        "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return answer + body;
}
