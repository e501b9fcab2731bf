#include "config/passwords.h"
#include "config/configlog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

namespace {

const QByteArray::Base64Options urlOptions =
    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

const QString encPrefix = QStringLiteral("ENC:");

QMutex keyMutex;
QString configuredKeyText;

QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// Lenient base64url: characters outside the alphabet are skipped, padding optional.
QByteArray decodeLenient(const QByteArray &text) {
    QByteArray clean;
    clean.reserve(text.size());
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
            clean.append(c);
    }
    return QByteArray::fromBase64(clean, QByteArray::Base64UrlEncoding);
}

// The same keystream enciphers and deciphers.
QByteArray applyKeystream(const QByteArray &data, qint32 uid, const QString &keyText) {
    const QByteArray key = passwordKey(uid, keyText);
    const QByteArray second = sha256(key).left(16);
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = char(data[i] ^ key[i % 32] ^ second[i % 16]);
    return out;
}

} // namespace

QString defaultPasswordKeyText() {
    return QStringLiteral("orvantis-gold-ledger-7391-kestrel-amber-harbor-quill-4826-cedars");
}

void setPasswordKeyText(const QString &keyText) {
    QMutexLocker lock(&keyMutex);
    configuredKeyText = keyText;
}

QString passwordKeyText() {
    QMutexLocker lock(&keyMutex);
    return configuredKeyText.isEmpty() ? defaultPasswordKeyText() : configuredKeyText;
}

QString newPasswordKeyText() {
    QByteArray random(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()),
                                          random.size() / qsizetype(sizeof(quint32)));
    return QString::fromLatin1(random.toBase64(urlOptions));
}

QByteArray passwordKey(qint32 uid, const QString &keyText) {
    return sha256((QString::number(uid) + QLatin1Char(':') + keyText).toUtf8());
}

QString encryptPassword(const QString &plain, qint32 uid, const QString &keyText) {
    if (plain.isEmpty() || plain.startsWith(encPrefix))
        return plain;
    const QByteArray bytes = plain.toUtf8();
    const QByteArray sealed = applyKeystream(bytes, uid, keyText) + sha256(bytes).left(8);
    return QString::fromLatin1(sealed.toBase64(urlOptions));
}

QString decryptPassword(const QString &stored, qint32 uid, const QString &keyText,
                        bool *deciphered) {
    if (deciphered)
        *deciphered = false;
    if (stored.isEmpty())
        return stored;
    const QString body = stored.startsWith(encPrefix) ? stored.mid(encPrefix.size()) : stored;
    const QByteArray sealed = decodeLenient(body.toLatin1());
    if (sealed.size() < 8)
        return stored;
    const QByteArray checksum = sealed.right(8);
    const QByteArray plain = applyKeystream(sealed.left(sealed.size() - 8), uid, keyText);
    if (sha256(plain).left(8) != checksum) {
        qCDebug(lcConfig) << "Password decryption checksum mismatch for user" << uid;
        return stored;
    }
    if (deciphered)
        *deciphered = true;
    return QString::fromUtf8(plain);
}

QString decodeBase64Text(const QString &text) {
    return QString::fromUtf8(decodeLenient(text.toLatin1()));
}
