/*
 * Generates session tokens from the system random generator plus the uid's low 24 bits, and
 * derives the SHA-256 hex kept in their place; a token is found again only by hashing its exact
 * UTF-8 text once more.
 */
#include "config/sessiontoken.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

constexpr auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QString makeSessionToken(int uid) {
    // The system generator: the one Qt keeps for secrets.
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()),
                                          random.size() / qsizetype(sizeof(quint32)));
    const quint32 id = quint32(uid);
    // Big-endian order, so uid 70000 (0x011170) gives the bytes 01 11 70; any bits above the low
    // 24 are dropped.
    const char uidBytes[3] = {char((id >> 16) & 0xff), char((id >> 8) & 0xff), char(id & 0xff)};
    return QString::fromLatin1(random.toBase64(base64url) +
                               QByteArray(uidBytes, 3).toBase64(base64url));
}

QString sessionTokenHash(const QString &token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}
