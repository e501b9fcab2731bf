#pragma once

// What the hostile-client tests share: logins, answers and a user's
// WebSocket on the program in server mode.
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

inline QByteArray base64url(const QString &text) {
    return text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

inline QByteArray loginBody(const QString &name, const QString &pass) {
    return QJsonDocument(
               QJsonObject{{"name", name}, {"pass", QString::fromLatin1(base64url(pass))}})
        .toJson(QJsonDocument::Compact);
}

inline QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

// A WebSocket of a user; true once the server said "ok".
struct Relay {
    QWebSocket socket;
    QStringList messages;
    Relay(const ServerProcess &server, const QString &token) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &m) { messages.append(m); });
        socket.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/ws?token=%2").arg(server.port() + 100).arg(token)));
    }
    bool accepted() const {
        return !messages.isEmpty() && messages.first().contains(QLatin1String("\"ok\""));
    }
};
