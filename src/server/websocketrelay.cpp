#include "server/httpserver.h"

#include "config/clock.h"
#include "config/passwords.h"
#include "config/paths.h"
#include "server/relayliveness.h"
#include "server/serverlog.h"
#include "server/uploadstore.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {

QString errorText(const char *message) {
    return QStringLiteral("{\"type\":\"error\",\"message\":\"%1\"}").arg(QLatin1String(message));
}

QString peerText(const QWebSocket *socket) {
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// Holds its connection's place in the counts for as long as it lives, and
// in those of handshakes until its handshake ends.
class OpenConnection : public QObject {
public:
    OpenConnection(QTcpSocket *connection, std::shared_ptr<RelayConnections> open)
        : QObject(connection)
        , counts(std::move(open))
        , peer(connection->peerAddress().toString()) {
        ++counts->open;
        counts->perAddress.add(peer);
        counts->handshaking.add(peer);
    }
    ~OpenConnection() override {
        endHandshake();
        --counts->open;
        counts->perAddress.remove(peer);
    }
    bool inHandshake() const { return handshaking; }
    void endHandshake() {
        if (handshaking)
            counts->handshaking.remove(peer);
        handshaking = false;
    }
    const QString &address() const { return peer; }

private:
    std::shared_ptr<RelayConnections> counts;
    const QString peer;
    bool handshaking = true;
};

// Bytes handed to the system for connection that its peer has not
// acknowledged yet.
qint64 unacknowledged(const QTcpSocket *connection) {
    int queued = 0;
    if (!connection || ::ioctl(int(connection->socketDescriptor()), SIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

// Cuts the connection of the listener in its handshake longest among those
// from peer, if any; it leaves the counts at once. Not a Q_OBJECT: found by
// its type, not by qobject_cast.
void cutOldestHandshake(const QTcpServer *listener, const QString &peer) {
    const QList<QTcpSocket *> connections =
        listener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *connection : connections) {
        for (QObject *child : connection->children()) {
            auto *open = dynamic_cast<OpenConnection *>(child);
            if (open && open->inHandshake() && open->address() == peer) {
                delete open;
                connection->abort();
                return;
            }
        }
    }
}

} // namespace

void HttpServer::acceptWebSocketConnections() {
    while (QTcpSocket *socket = webSocketListener->nextPendingConnection()) {
        // Beyond the cap a connection is closed at once: held descriptors
        // would leave none for HTTP. One address gets a share of the cap,
        // and a smaller one of it for handshakes, which anyone can open.
        // Handshakes of all addresses hold at most three quarters of the
        // cap, so that signed-in clients find room: beyond that the oldest
        // handshake of the address holding most gives way.
        const QString peer = socket->peerAddress().toString();
        const RelayConnections &counts = *webSocketsOpen;
        const int maxHandshakes = webSocketLimits.maxConnections * 3 / 4;
        if (counts.open >= webSocketLimits.maxConnections ||
            counts.handshaking.total() >= maxHandshakes)
            cutOldestHandshake(webSocketListener, counts.handshaking.most());
        if (counts.open >= webSocketLimits.maxConnections ||
            counts.perAddress.held(peer) >= webSocketLimits.maxPerAddress ||
            counts.handshaking.held(peer) >= webSocketLimits.handshakesPerAddress) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counted until the connection object goes. A relay socket cuts every
        // connection of it when it goes itself, so the count rides on a
        // child, not on a signal. One that never becomes a relay socket goes
        // when it ends; one that does goes with its relay socket
        // (adoptConnection).
        auto *open = new OpenConnection(socket, webSocketsOpen);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(webSocketLimits.handshakeMs, open, [open, socket] {
            if (open->inHandshake())
                socket->abort();
        });
        webSocketServer->handleConnection(socket);
    }
}

QTcpSocket *HttpServer::adoptConnection(QWebSocket *socket) {
    const QList<QTcpSocket *> connections =
        webSocketListener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *connection : connections) {
        if (connection->peerPort() == socket->peerPort() &&
            connection->peerAddress() == socket->peerAddress()) {
            connection->setParent(socket);
            for (QObject *child : connection->children()) {
                if (auto *open = dynamic_cast<OpenConnection *>(child))
                    open->endHandshake();
            }
            return connection;
        }
    }
    return nullptr;
}

QList<RelayHolding> HttpServer::relayHoldings(QList<QWebSocket *> *sockets) const {
    QList<RelayHolding> holdings;
    for (auto client = clients.cbegin(); client != clients.cend(); ++client) {
        // Bytes read and not yet taken apart into frames: a frame's whole
        // payload waits there until its last byte comes.
        const qint64 unread = client->connection ? client->connection->bytesAvailable() : 0;
        holdings.append(
            {client->uid, client->arrivingBytes + unread, client.key()->bytesToWrite()});
        sockets->append(client.key());
    }
    return holdings;
}

void HttpServer::boundArriving(int uid) {
    while (true) {
        QList<QWebSocket *> sockets;
        const int drop = arrivingToDrop(relayHoldings(&sockets), uid, relayMemory);
        if (drop < 0)
            return;
        QWebSocket *socket = sockets.at(drop);
        qCInfo(lcServer).noquote()
            << QStringLiteral("WebSocket message dropped, peer: %1 uid=%2: relay memory full")
                   .arg(peerText(socket))
                   .arg(clients.value(socket).uid);
        socket->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("Server busy"));
        socket->flush();
        socket->abort();
        if (clients.contains(socket))
            onSocketDisconnected(socket);
    }
}

void HttpServer::pingSilentSockets() {
    const RelayLiveness liveness(webSocketLimits.idleMs);
    const qint64 now = serverClock.elapsed();
    QList<QWebSocket *> silent;
    for (auto client = clients.begin(); client != clients.end(); ++client) {
        // A client taking what is sent to it while more waits is there,
        // though its pong waits behind that. The system acknowledges a
        // little without its reader, so progress counts only with a backlog.
        const qint64 waiting = unacknowledged(client->connection);
        const qint64 acked = client->sentBytes - waiting;
        if (acked > client->ackedBytes) {
            client->ackedBytes = acked;
            if (waiting > 0 || client.key()->bytesToWrite() > 0) {
                client->heardMs = now;
                client->pingedMs = -1;
            }
        }
        switch (liveness.step(now, client->heardMs, client->pingedMs)) {
        case RelayLiveness::Step::Ping:
            client->pingedMs = now;
            client.key()->ping();
            break;
        case RelayLiveness::Step::Close:
            silent.append(client.key());
            break;
        case RelayLiveness::Step::Wait:
            break;
        }
    }
    for (QWebSocket *socket : std::as_const(silent)) {
        socket->abort();
        // Taken out here unless its disconnected signal did already.
        if (clients.contains(socket))
            onSocketDisconnected(socket);
    }
}

void HttpServer::onNewConnection() {
    QWebSocket *socket = webSocketServer->nextPendingConnection();
    if (!socket)
        return;
    QTcpSocket *connection = adoptConnection(socket);
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes()));

    const QUrlQuery query(socket->requestUrl());
    const auto item = [&query](const char *key) {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
    };
    const QString name = item("name");
    const QString givenToken = item("token");
    const QString client = item("client").toLower();

    QString token = givenToken;
    int uid = config.validateSession(givenToken);
    // A password tried here counts with those tried at /api/login.
    const QHostAddress from = socket->peerAddress();
    if (uid <= 0 && !name.isEmpty() &&
        loginThrottle.loginWait(name, from, serverClock.elapsed()) == 0) {
        UserSettings *user = config.authenticate(name, decodeBase64Text(item("pass")));
        if (user) {
            loginThrottle.succeeded(name);
            uid = user->uid;
            token = config.createSession(uid);
        } else {
            loginThrottle.failed(name, from, serverClock.elapsed());
        }
    }

    if (uid <= 0 || token.isEmpty()) {
        if (!givenToken.isEmpty())
            socket->sendTextMessage(errorText("InvalidToken"));
        socket->close(QWebSocketProtocol::CloseCodeNormal,
                      QStringLiteral("Unauthorized or invalid credentials"));
        socket->deleteLater();
        QString line =
            QStringLiteral("WebSocket client connection refused, peer: ") + peerText(socket);
        if (!name.isEmpty())
            line += QStringLiteral(" name:") + name;
        qCInfo(lcServer).noquote() << line;
        return;
    }

    if (userSockets.value(uid).size() >= webSocketLimits.maxPerUser) {
        socket->sendTextMessage(errorText("Too many connections"));
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      QStringLiteral("Too many connections"));
        socket->deleteLater();
        qCInfo(lcServer).noquote()
            << QStringLiteral("WebSocket client refused, peer: %1 uid=%2: too many")
                   .arg(peerText(socket))
                   .arg(uid);
        return;
    }

    connect(socket, &QWebSocket::disconnected, this,
            [this, socket] { onSocketDisconnected(socket); });
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString &message) { onSocketMessage(socket, message); });
    // Anything from the client, a pong too, shows it is there.
    const auto heard = [this, socket] {
        const auto found = clients.find(socket);
        if (found != clients.end()) {
            found->heardMs = serverClock.elapsed();
            found->pingedMs = -1;
        }
    };
    connect(socket, &QWebSocket::pong, this, heard);
    connect(socket, &QWebSocket::bytesWritten, this, [this, socket](qint64 bytes) {
        const auto found = clients.find(socket);
        if (found != clients.end())
            found->sentBytes += bytes;
    });
    // What a message in progress holds counts against the relay's memory.
    const auto arrived = [this, socket, uid](qint64 bytes, bool last) {
        const auto found = clients.find(socket);
        if (found == clients.end())
            return;
        found->arrivingBytes = last ? 0 : found->arrivingBytes + bytes;
        boundArriving(uid);
    };
    connect(socket, &QWebSocket::textFrameReceived, this,
            [arrived](const QString &frame, bool last) {
                arrived(qint64(frame.size()) * qint64(sizeof(QChar)), last);
            });
    connect(socket, &QWebSocket::binaryFrameReceived, this,
            [arrived](const QByteArray &frame, bool last) { arrived(frame.size(), last); });
    if (connection) {
        connect(connection, &QIODevice::readyRead, this, [this, heard, uid] {
            heard();
            boundArriving(uid);
        });
    }
    clients.insert(socket, ClientInfo{.uid = uid,
                                      .client = client,
                                      .heardMs = serverClock.elapsed(),
                                      .connection = connection,
                                      .session = token});
    userSockets[uid].append(socket);

    // Keys come out sorted, so "token" precedes "type" as clients expect.
    const QJsonObject ok{{QStringLiteral("token"), token},
                         {QStringLiteral("type"), QStringLiteral("ok")}};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(ok).toJson(QJsonDocument::Compact)));
    qCInfo(lcServer).noquote() << QStringLiteral(
                                      "WebSocket client connected, peer: %1 uid=%2 client=%3")
                                      .arg(peerText(socket))
                                      .arg(uid)
                                      .arg(client);
}

void HttpServer::onSocketMessage(QWebSocket *socket, const QString &message) {
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject()) {
        socket->sendTextMessage(errorText("Invalid JSON"));
        return;
    }
    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("files"))) {
        socket->sendTextMessage(errorText("Unknown message type"));
        return;
    }
    const auto registered = clients.constFind(socket);
    if (registered == clients.constEnd() || registered->uid <= 0) {
        socket->sendTextMessage(errorText("Authenticate first"));
        return;
    }
    UserSettings *user = config.user(registered->uid);
    if (!user) {
        socket->sendTextMessage(errorText("User not found"));
        return;
    }
    const QJsonArray files = object.value(QLatin1String("files")).toArray();
    if (files.isEmpty()) {
        socket->sendTextMessage(errorText("Missing or empty files array"));
        return;
    }

    // Every file of a message is stored: their number is capped like its size.
    if (files.size() > maxMessageFiles()) {
        socket->sendTextMessage(errorText("Too many files"));
        return;
    }

    // Decoded before anything is written: an upload past the user's quota
    // leaves nothing of it behind.
    struct Upload {
        QString filename;
        QString data;
        QByteArray bytes;
    };
    QList<Upload> uploads;
    UploadAmount added;
    for (const QJsonValue &value : files) {
        if (!value.isObject())
            continue;
        Upload upload{value[QLatin1String("filename")].toString(),
                      value[QLatin1String("data")].toString(),
                      {}};
        upload.bytes = QByteArray::fromBase64(upload.data.toLatin1());
        if (upload.filename.isEmpty() || upload.bytes.isEmpty())
            continue;
        added.bytes += upload.bytes.size();
        ++added.files;
        uploads.append(std::move(upload));
    }
    if (added.files > 0) {
        const UploadAmount quota = uploadQuota();
        const UploadAmount stored = uploadTally.stored(user->uid);
        if (stored.bytes + added.bytes > quota.bytes || stored.files + added.files > quota.files) {
            qCInfo(lcServer).noquote()
                << QStringLiteral("WebSocket upload refused, uid=%1: %2 bytes in %3 files stored")
                       .arg(user->uid)
                       .arg(stored.bytes)
                       .arg(stored.files);
            socket->sendTextMessage(errorText("Upload quota exceeded"));
            return;
        }
    }

    // The receivers' queues are judged before anything is stored: a sender
    // told "ok" knows every receiver was given its files.
    QJsonArray relay;
    for (const Upload &upload : std::as_const(uploads))
        relay.append(QJsonObject{{QStringLiteral("data"), upload.data},
                                 {QStringLiteral("filename"), upload.filename}});
    const QByteArray forward =
        QJsonDocument(QJsonObject{{QStringLiteral("files"), relay}}).toJson(QJsonDocument::Compact);
    const QString destination =
        object.value(QLatin1String("destination")).toString().trimmed().toLower();
    const bool everyKind = destination.isEmpty() || destination == QLatin1String("all");
    QList<QWebSocket *> sockets;
    const QList<RelayHolding> holdings = relayHoldings(&sockets);
    QList<QWebSocket *> receivers;
    QList<int> receiving;
    for (QWebSocket *peer : userSockets.value(user->uid)) {
        if (peer != socket && (everyKind || clients.value(peer).client.toLower() == destination)) {
            receivers.append(peer);
            receiving.append(int(sockets.indexOf(peer)));
        }
    }
    if (!uploads.isEmpty()) {
        const RelayRoom room =
            roomForRelay(holdings, receiving, user->uid, forward.size(), relayMemory);
        if (room != RelayRoom::Fits) {
            const bool receiverBusy = room == RelayRoom::ReceiverBusy;
            qCInfo(lcServer).noquote()
                << QStringLiteral("WebSocket upload refused, uid=%1: %2")
                       .arg(user->uid)
                       .arg(receiverBusy ? QLatin1String("a receiver's queue is full")
                                         : QLatin1String("relay memory full"));
            socket->sendTextMessage(errorText(receiverBusy ? "Receiver busy" : "Server busy"));
            return;
        }
    }

    const QString folder = uploadFolder(dataDirPath(), user->uid, Clock::today());
    if (!QDir().mkpath(folder)) {
        qCDebug(lcServer) << "Failed to create directory for WS files:" << folder;
        socket->sendTextMessage(errorText("Could not create files directory"));
        return;
    }

    for (const Upload &upload : std::as_const(uploads)) {
        QString error;
        const QString saved = writeNewFile(
            dataDirPath(), folder, savedFileName(upload.filename, Clock::now().toMSecsSinceEpoch()),
            upload.bytes, &error);
        if (saved.isEmpty()) {
            qCDebug(lcServer) << "Failed to write WS file to:" << folder << error;
            socket->sendTextMessage(errorText("Failed to save file"));
            return;
        }
        uploadTally.added(user->uid, upload.bytes.size());
    }

    if (!uploads.isEmpty()) {
        const QString text = QString::fromUtf8(forward);
        for (QWebSocket *peer : std::as_const(receivers))
            peer->sendTextMessage(text);
    }
    socket->sendTextMessage(QStringLiteral("{\"type\":\"ok\"}"));
}

void HttpServer::closeOtherSockets(int uid, const QString &keptToken) {
    const QList<QWebSocket *> sockets = userSockets.value(uid);
    for (QWebSocket *socket : sockets) {
        if (clients.value(socket).session == keptToken)
            continue;
        // Out of the lists now, so that nothing more is relayed to it; its
        // disconnection finds it gone. A peer that leaves the closing
        // handshake unanswered is cut.
        clients.remove(socket);
        userSockets[uid].removeAll(socket);
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Session ended"));
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
    }
    if (userSockets.value(uid).isEmpty())
        userSockets.remove(uid);
}

void HttpServer::onSocketDisconnected(QWebSocket *socket) {
    int uid = 0;
    const auto found = clients.constFind(socket);
    if (found != clients.constEnd()) {
        uid = found->uid;
        clients.erase(found);
        QList<QWebSocket *> &list = userSockets[uid];
        list.removeAll(socket);
        if (list.isEmpty())
            userSockets.remove(uid);
    }
    qCInfo(lcServer).noquote() << QStringLiteral(
                                      "WebSocket client disconnected, peer: %1 userId=%2")
                                      .arg(socket->peerAddress().toString())
                                      .arg(uid);
    socket->deleteLater();
}
