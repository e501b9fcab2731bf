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

namespace {

QString errorText(const char *message) {
    return QStringLiteral("{\"type\":\"error\",\"message\":\"%1\"}").arg(QLatin1String(message));
}

QString peerText(const QWebSocket *socket) {
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

// Holds one count up for as long as its connection lives.
class OpenConnection : public QObject {
public:
    OpenConnection(QTcpSocket *connection, std::shared_ptr<int> open)
        : QObject(connection)
        , count(std::move(open)) {}
    ~OpenConnection() override { --*count; }

private:
    std::shared_ptr<int> count;
};

} // namespace

void HttpServer::acceptWebSocketConnections() {
    while (QTcpSocket *socket = webSocketListener->nextPendingConnection()) {
        // Beyond the cap a connection is closed at once: held descriptors
        // would leave none for HTTP.
        if (*webSocketsOpen >= webSocketLimits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counted until the connection object goes. A relay socket cuts every
        // connection of it when it goes itself, so the count rides on a
        // child, not on a signal. One that never becomes a relay socket goes
        // when it ends; one that does goes with its relay socket
        // (adoptConnection).
        ++*webSocketsOpen;
        new OpenConnection(socket, webSocketsOpen);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        webSocketServer->handleConnection(socket);
    }
}

void HttpServer::adoptConnection(QWebSocket *socket) {
    const QList<QTcpSocket *> connections =
        webSocketListener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *connection : connections) {
        if (connection->peerPort() == socket->peerPort() &&
            connection->peerAddress() == socket->peerAddress()) {
            connection->setParent(socket);
            return;
        }
    }
}

void HttpServer::pingSilentSockets() {
    const RelayLiveness liveness(webSocketLimits.idleMs);
    const qint64 now = serverClock.elapsed();
    QList<QWebSocket *> silent;
    for (auto client = clients.begin(); client != clients.end(); ++client) {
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
    adoptConnection(socket);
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
    connect(socket, &QWebSocket::textFrameReceived, this, heard);
    connect(socket, &QWebSocket::binaryFrameReceived, this, heard);
    connect(socket, &QWebSocket::pong, this, heard);
    clients.insert(socket, ClientInfo{.uid = uid,
                                      .client = client,
                                      .heardMs = serverClock.elapsed(),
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
        const UploadAmount stored = storedUploads(dataDirPath(), user->uid);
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

    const QString folder = uploadFolder(dataDirPath(), user->uid, Clock::today());
    if (!QDir().mkpath(folder)) {
        qCDebug(lcServer) << "Failed to create directory for WS files:" << folder;
        socket->sendTextMessage(errorText("Could not create files directory"));
        return;
    }

    QJsonArray relay;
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
        relay.append(QJsonObject{{QStringLiteral("data"), upload.data},
                                 {QStringLiteral("filename"), upload.filename}});
    }

    if (!relay.isEmpty()) {
        const QString destination =
            object.value(QLatin1String("destination")).toString().trimmed().toLower();
        const bool everyKind = destination.isEmpty() || destination == QLatin1String("all");
        const QString forward =
            QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("files"), relay}})
                                  .toJson(QJsonDocument::Compact));
        for (QWebSocket *peer : userSockets.value(registered->uid)) {
            if (peer == socket)
                continue;
            if (everyKind || clients.value(peer).client.toLower() == destination)
                peer->sendTextMessage(forward);
        }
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
