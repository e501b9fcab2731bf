/*
 * Turns a settings digest text into a version number, and converts ';'-separated word lists to and
 * from JSON arrays. Splitting a list and joining it again yields the list trimmed, with blank
 * entries dropped.
 */
#include "config/settingsdigest.h"

#include <QCryptographicHash>
#include <QtEndian>

quint32 settingsDigestHash(const QString &text) {
    if (text.isEmpty())
        return 1;
    const QByteArray md5 = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    // The first four MD5 bytes are read as one big-endian integer. A remainder of 0 is mapped to 1
    // so that a version is never 0, the value settingsHash answers without a store.
    const quint32 v = qFromBigEndian<quint32>(md5.constData());
    const quint32 hash = v % 1000000u;
    return hash == 0 ? 1 : hash;
}

QJsonArray splitToJsonArray(const QString &text) {
    QJsonArray array;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        array.append(part.trimmed());
    return array;
}

QString joinJsonArray(const QJsonValue &value) {
    if (!value.isArray())
        return {};
    QStringList kept;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isString())
            continue;
        const QString word = element.toString().trimmed();
        if (!word.isEmpty())
            kept.append(word);
    }
    return kept.join(QLatin1Char(';'));
}
