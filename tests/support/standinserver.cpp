/*
 * Serves canned HTTP/1.1 answers on the loopback interface for tests. onNewConnection wires up
 * each accepted socket. onReadyRead gathers that socket's bytes in m_buffers until the headers and
 * a body of Content-Length bytes are complete, records the Request and asks the path's handler for
 * a Reply. answer writes the reply, either at once or after a timer, and then ends the connection;
 * trickle and flood pace the body for slow or oversized cases. m_handling lets a handler run its
 * own event loop while the client disconnects: the disconnect only marks the socket, and
 * onReadyRead deletes it once the handler returns.
 */
#include "standinserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Reason text for the status line; any code not listed gets "Status", so answer never writes an
// empty phrase.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

StandInServer::StandInServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &StandInServer::onNewConnection);
}

StandInServer::~StandInServer() = default;

bool StandInServer::start() {
    // Port 0 lets the system pick a free port, which port() and baseUrl() report only after start
    // returned true.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void StandInServer::stop() {
    m_server->close();
}

quint16 StandInServer::port() const {
    return m_server->serverPort();
}

QString StandInServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void StandInServer::setHandler(const QString &path, Handler handler) {
    // insert replaces any earlier handler for the same path, so a test can swap replies between
    // requests.
    m_handlers.insert(path, std::move(handler));
}

void StandInServer::setReply(const QString &path, const Reply &reply) {
    setHandler(path, [reply](const Request &) { return reply; });
}

void StandInServer::removeHandler(const QString &path) {
    m_handlers.remove(path);
}

// Counts every recorded request, including those answered 404 for lack of a handler; clearRequests
// resets it.
int StandInServer::requestCount(const QString &path) const {
    int n = 0;
    for (const Request &r : m_requests)
        if (r.path == path)
            ++n;
    return n;
}

StandInServer::Reply StandInServer::json(const QByteArray &body, int status) {
    Reply r;
    r.status = status;
    r.body = body;
    r.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return r;
}

StandInServer::Reply StandInServer::text(const QByteArray &body, int status) {
    Reply r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return r;
}

void StandInServer::onNewConnection() {
    // Loops because one newConnection signal can stand for several pending sockets.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // During a handler the socket is only flagged; deleting it here would free the socket
            // onReadyRead is still using.
            m_buffers.remove(socket);
            if (m_handling.contains(socket))
                m_handling[socket] = true;
            else
                socket->deleteLater();
        });
    }
}

void StandInServer::onReadyRead(QTcpSocket *socket) {
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // Nothing is parsed until the blank line that ends the headers has arrived; partial reads stay
    // in the buffer.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    // Splitting on '\n' leaves each line's '\r', which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    const QUrl target(QString::fromLatin1(requestLine.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target.query());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unreadable Content-Length gives 0. With length 5 and only 3 body bytes
    // buffered, the method returns and waits for more.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() - (headerEnd + 4) < length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    // Any bytes past the body are dropped along with the buffer.
    buffer.clear();
    m_requests.append(request);

    // A handler may wait in an event loop of its own, in which the client
    // can go.
    const QPointer<QTcpSocket> guard(socket);
    m_handling.insert(socket, false);
    const auto handler = m_handlers.constFind(request.path);
    const Reply reply =
        handler != m_handlers.constEnd() ? (*handler)(request) : text("Not Found", 404);
    // take removes the entry and returns true if the client left during the handler; the socket is
    // then deleted instead of answered.
    if (m_handling.take(socket)) {
        socket->deleteLater();
        return;
    }
    if (reply.delayMs <= 0) {
        answer(socket, reply);
        return;
    }
    // The guard turns null if the socket is deleted before the timer fires, and a socket that is
    // no longer connected gets no answer.
    QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            answer(guard, reply);
    });
}

void StandInServer::answer(QTcpSocket *socket, const Reply &reply) {
    // hangUp takes precedence over every other field.
    if (reply.hangUp) {
        socket->disconnectFromHost();
        return;
    }
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &h : reply.headers)
        out += h.first + ": " + h.second + "\r\n";
    // An endless reply has no Content-Length, so the client can only see its end by the connection
    // closing. When floodBytes is set, its filler length replaces the body's.
    if (!reply.endless) {
        const qint64 length = reply.floodBytes > 0 ? reply.floodBytes : reply.body.size();
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    socket->write(out);
    if (reply.endless || reply.floodBytes > 0)
        flood(socket, reply.endless ? -1 : reply.floodBytes);
    else if (reply.trickleMs > 0)
        trickle(socket, reply.body, reply.trickleMs);
    else {
        socket->write(reply.body);
        socket->disconnectFromHost();
    }
}

void StandInServer::trickle(QTcpSocket *socket, const QByteArray &body, int intervalMs) {
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        // One byte goes out per tick, and the tick after the last byte disconnects: a 3-byte body
        // at 100 ms closes after about 400 ms.
        socket->write(body.mid((*sent)++, 1));
    });
    timer->start(intervalMs);
}

void StandInServer::flood(QTcpSocket *socket, qint64 bytes) {
    // Written as the client takes it, so that the stand-in itself stays small.
    static constexpr qint64 chunk = 64 * 1024;
    const QByteArray filler(chunk, 'x');
    auto left = std::make_shared<qint64>(bytes);
    const auto more = [socket, filler, left] {
        // At most four chunks wait in the socket, and each bytesWritten tops them up again, so
        // memory stays near 256 KiB whatever the total. A negative left means endless: full chunks
        // are written forever.
        while (socket->bytesToWrite() < 4 * chunk && *left != 0) {
            const qint64 size = *left < 0 ? chunk : qMin(chunk, *left);
            socket->write(filler.constData(), size);
            if (*left > 0)
                *left -= size;
        }
        // Disconnects only once every queued byte is written; 100000 bytes, for example, go as
        // 65536 then 34464.
        if (*left == 0 && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    // The first call starts the stream, since bytesWritten fires only after something has been
    // written.
    more();
}
