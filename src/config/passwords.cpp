/*
 * Seals passwords with XChaCha20-Poly1305 under a 32-byte key that SHA-256 derives from the uid
 * and the installation's key text, and opens them again with the tag checked. The key text sits in
 * one mutex-guarded global: setPasswordKeyText writes it, and passwordKeyText reads it as the
 * default argument of the other calls, from any thread. A sealed value is "x1:" followed by
 * base64url of nonce, cipher text and tag. Lenient base64url decoders for passwords sent as text
 * end the file.
 */
#include "config/passwords.h"
#include "config/configlog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <sodium.h>

namespace {

// The URL-safe alphabet without '=' keeps both stored values and key texts free of padding
// characters.
const QByteArray::Base64Options urlOptions =
    QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// isSealedPassword looks at this prefix alone, and decryptPassword strips it before decoding.
const QString sealedPrefix = QStringLiteral("x1:");

constexpr qsizetype kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr qsizetype kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);

// Guards configuredKeyText, which the default arguments read on whatever thread calls them.
QMutex keyMutex;
QString configuredKeyText;

bool sodiumReady() {
    // Safe to call from any thread, any number of times.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const unsigned char *bytes(const QByteArray &data) {
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data) {
    return reinterpret_cast<unsigned char *>(data.data());
}

} // namespace

void setPasswordKeyText(const QString &keyText) {
    QMutexLocker lock(&keyMutex);
    configuredKeyText = keyText;
}

QString passwordKeyText() {
    QMutexLocker lock(&keyMutex);
    return configuredKeyText;
}

QString newPasswordKeyText() {
    // 32 random bytes become 43 base64url characters; an empty result means libsodium could not
    // start, which encryptPassword treats as having no key.
    QByteArray random(32, Qt::Uninitialized);
    if (!sodiumReady())
        return {};
    randombytes_buf(random.data(), size_t(random.size()));
    return QString::fromLatin1(random.toBase64(urlOptions));
}

QByteArray passwordKey(qint32 uid, const QString &keyText) {
    // For uid 7 and key text "k" the digest is of the UTF-8 of "7:k"; its 32 bytes match the key
    // size asserted above, and a value copied to another uid does not decipher.
    return QCryptographicHash::hash((QString::number(uid) + QLatin1Char(':') + keyText).toUtf8(),
                                    QCryptographicHash::Sha256);
}

QString encryptPassword(const QString &plain, qint32 uid, const QString &keyText) {
    // An empty password stays empty, and decryptPassword gives an empty text back for it.
    if (plain.isEmpty())
        return plain;
    if (keyText.isEmpty() || !sodiumReady()) {
        qCWarning(lcConfig) << "No password key: the password of user" << uid << "is not stored";
        return {};
    }
    const QByteArray message = plain.toUtf8();
    const QByteArray key = passwordKey(uid, keyText);
    // Layout is nonce, then cipher text as long as the message, then tag; a 5-byte password takes
    // 24 + 5 + 16 = 45 bytes, which is 60 characters after "x1:".
    QByteArray sealed(kNonceBytes + message.size() + kTagBytes, Qt::Uninitialized);
    // A fresh nonce per call means the same password stored twice gives two different texts.
    randombytes_buf(sealed.data(), size_t(kNonceBytes));
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytes(sealed) + kNonceBytes, &written,
                                               bytes(message), quint64(message.size()), nullptr, 0,
                                               nullptr, bytes(sealed), bytes(key));
    return sealedPrefix + QString::fromLatin1(sealed.toBase64(urlOptions));
}

bool isSealedPassword(const QString &stored) {
    return stored.startsWith(sealedPrefix);
}

std::optional<QString> decryptPassword(const QString &stored, qint32 uid, const QString &keyText) {
    if (stored.isEmpty())
        return QString();
    if (!isSealedPassword(stored) || keyText.isEmpty() || !sodiumReady())
        return std::nullopt;
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(sealedPrefix.size()).toLatin1(),
                                                     QByteArray::Base64UrlEncoding);
    // Fewer bytes than nonce and tag together cannot be a sealed value; this check also keeps the
    // message size below from going negative.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray key = passwordKey(uid, keyText);
    QByteArray message(sealed.size() - kNonceBytes - kTagBytes, Qt::Uninitialized);
    unsigned long long read = 0;
    // The length passed covers cipher text and tag; a wrong key text, a wrong uid or any altered
    // byte fails the tag, and nothing is returned then.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            bytes(message), &read, nullptr, bytes(sealed) + kNonceBytes,
            quint64(sealed.size() - kNonceBytes), nullptr, 0, bytes(sealed), bytes(key)) != 0) {
        qCDebug(lcConfig) << "A stored password of user" << uid << "does not decipher";
        return std::nullopt;
    }
    return QString::fromUtf8(message);
}

QByteArray decodeBase64Lenient(const QByteArray &text) {
    QByteArray clean;
    clean.reserve(text.size());
    for (char c : text) {
        // Only A–Z, a–z, 0–9, '-' and '_' are kept, so padding, line breaks and any other
        // character are dropped before decoding.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
            clean.append(c);
    }
    return QByteArray::fromBase64(clean, QByteArray::Base64UrlEncoding);
}

QString decodeBase64Text(const QString &text) {
    // toLatin1 turns characters outside Latin-1 into '?', which the filter then drops; the decoded
    // bytes are read as UTF-8.
    return QString::fromUtf8(decodeBase64Lenient(text.toLatin1()));
}
