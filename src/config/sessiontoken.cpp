#include "config/sessiontoken.h"

#include <QCryptographicHash>
#include <QRandomGenerator64>

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QString makeSessionToken(int uid) {
    QByteArray random(32, Qt::Uninitialized);
    for (char &byte : random)
        byte = char(QRandomGenerator64::global()->generate() >> 24);
    const quint32 id = quint32(uid);
    const char uidBytes[3] = {char((id >> 16) & 0xff), char((id >> 8) & 0xff), char(id & 0xff)};
    return QString::fromLatin1(random.toBase64(base64url) +
                               QByteArray(uidBytes, 3).toBase64(base64url));
}

QString sessionTokenHash(const QString &token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}
