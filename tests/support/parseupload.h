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
