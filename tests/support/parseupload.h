// An /api/parse upload as the tests send it: named files in a multipart body
// with the boundary XyZ, and the X-File-Notes header read back.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpSocket>

#include <memory>

struct UploadPart {
    QString name;
    QByteArray data;
};

inline const QByteArray &uploadContentType() {
    static const QByteArray type("multipart/form-data; boundary=XyZ");
    return type;
}

inline QByteArray uploadBody(const QList<UploadPart> &parts) {
    QByteArray body;
    for (const UploadPart &part : parts) {
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                part.name.toUtf8() + "\"\r\n\r\n" + part.data + "\r\n";
    }
    return body + "--XyZ--\r\n";
}

// The header's notes as (file, code) pairs.
inline QList<QPair<QString, QString>> uploadNotes(const QByteArray &header) {
    QList<QPair<QString, QString>> notes;
    for (const QJsonValue &note : QJsonDocument::fromJson(header).array()) {
        const QJsonObject object = note.toObject();
        notes.append({object.value("file").toString(), object.value("code").toString()});
    }
    return notes;
}

// An upload on a connection of its own, sent whole, which the caller may
// close at will; null when it cannot be sent.
inline std::unique_ptr<QTcpSocket> sendUpload(quint16 port, const QString &token,
                                              const QByteArray &body) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    socket->write("POST /api/parse HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                  token.toLatin1() + "\r\nContent-Type: " + uploadContentType() +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(30000))
            return nullptr;
    }
    return socket;
}
