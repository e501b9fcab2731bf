#pragma once

// What the relay tests share: a relay connection spoken frame by frame, a
// client on the library's WebSocket, an upload message, and a server
// started with relay settings and users.
#include "conditionwait.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QWebSocket>

// Far above what the server needs, far below what would trouble the machine.
inline constexpr qint64 kServerAddressSpace = 4LL << 30;

// A relay connection spoken frame by frame: it sends what it likes and
// reads only when told to, answering the pings it finds.
struct RawRelay {
    QTcpSocket socket;
    QByteArray unread;
    QByteArray partial;
    QList<QByteArray> messages;
    int closeCode = 0;

    bool open(quint16 port, const QString &token, const QByteArray &kind) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET /ws?client=" + kind + "&token=" + token.toLatin1() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        if (!waitUntil([&] {
                head += socket.readAll();
                return head.contains("\r\n\r\n");
            }) ||
            !head.startsWith("HTTP/1.1 101"))
            return false;
        take(head.mid(head.indexOf("\r\n\r\n") + 4));
        return waitUntil([&] {
                   take(socket.readAll());
                   return !messages.isEmpty();
               }) &&
               messages.first().contains("\"ok\"");
    }

    // A masked frame, as clients send them; the zero mask leaves the
    // payload as it is.
    void send(quint8 opcode, bool fin, const QByteArray &payload) {
        QByteArray frame(1, char((fin ? 0x80 : 0) | opcode));
        const qint64 size = payload.size();
        if (size < 126) {
            frame.append(char(0x80 | size));
        } else if (size < 65536) {
            frame.append(char(0x80 | 126));
            frame.append(char(size >> 8)).append(char(size & 0xff));
        } else {
            frame.append(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((size >> shift) & 0xff));
        }
        frame.append(QByteArray(4, '\0'));
        socket.write(frame + payload);
    }

    // Takes the whole frames of bytes apart.
    void take(const QByteArray &bytes) {
        unread += bytes;
        while (unread.size() >= 2) {
            const quint8 opcode = quint8(unread[0]) & 0x0f;
            const bool fin = quint8(unread[0]) & 0x80;
            qint64 size = quint8(unread[1]) & 0x7f;
            int at = 2;
            if (size == 126) {
                if (unread.size() < 4)
                    return;
                size = (quint8(unread[2]) << 8) | quint8(unread[3]);
                at = 4;
            } else if (size == 127) {
                if (unread.size() < 10)
                    return;
                size = 0;
                for (int i = 2; i < 10; ++i)
                    size = (size << 8) | quint8(unread[i]);
                at = 10;
            }
            if (unread.size() < at + size)
                return;
            const QByteArray payload = unread.mid(at, size);
            unread.remove(0, at + size);
            if (opcode == 0x9) {
                send(0xA, true, payload);
            } else if (opcode == 0x8) {
                closeCode =
                    payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : 0;
            } else if (opcode <= 0x2) {
                partial += payload;
                if (fin) {
                    messages.append(partial);
                    partial.clear();
                }
            }
        }
    }

    // Takes every frame as it comes from now on.
    void readAsItComes() {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(socket.readAll()); });
    }

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
};

// A client on the library's own WebSocket with everything it received.
struct Client {
    QWebSocket socket;
    QStringList messages;
    explicit Client(quint16 port, const QString &token, const QString &kind) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &m) { messages.append(m); });
        socket.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/ws?token=%2&client=%3").arg(port).arg(token, kind)));
    }
    bool waitForMessages(int count) {
        return waitUntil([&] { return messages.size() >= count; });
    }
};

inline QString upload(const QString &filename, const QByteArray &bytes) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"destination", "desktop"},
                                  {"files", QJsonArray{QJsonObject{
                                                {"filename", filename},
                                                {"data", QString::fromLatin1(bytes.toBase64())}}}}})
            .toJson(QJsonDocument::Compact));
}

inline const QString kOk = QStringLiteral("{\"type\":\"ok\"}");

// Starts server with settings, with a user of each name; their tokens.
inline QStringList startRelayServer(ServerProcess &server,
                                    const QList<QPair<QString, QString>> &settings,
                                    const QStringList &users) {
    for (const auto &[key, value] : settings) {
        if (!server.setParam(QStringLiteral("server"), key, value))
            return {};
    }
    server.setAddressSpaceLimit(kServerAddressSpace);
    if (!server.start())
        return {};
    QStringList tokens;
    for (const QString &name : users) {
        server.addUser(name, QStringLiteral("parola"));
        tokens.append(server.login(name, QStringLiteral("parola")));
        if (tokens.last().isEmpty())
            return {};
    }
    return tokens;
}
