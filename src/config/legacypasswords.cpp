/*
 * Reads passwords kept in an older sealed form: an optional "ENC:" prefix, then base64url text
 * that decodes to ciphertext followed by an 8-byte checksum. The plaintext comes from XORing each
 * ciphertext byte with two keystreams derived from the user id and a key text. It is accepted only
 * when the first 8 bytes of its SHA-256 equal the stored checksum.
 */
#include "config/legacypasswords.h"
#include "config/passwords.h"

#include <QCryptographicHash>

namespace {

const QString encPrefix = QStringLiteral("ENC:");
constexpr qsizetype kChecksumBytes = 8;

QByteArray sha256(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

bool isBase64UrlText(const QString &text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
              u == '-' || u == '_'))
            return false;
    }
    return true;
}

QString cipherBody(const QString &stored) {
    return stored.startsWith(encPrefix) ? stored.mid(encPrefix.size()) : stored;
}

QByteArray applyKeystream(const QByteArray &data, qint32 uid, const QString &keyText) {
    const QByteArray key = passwordKey(uid, keyText);
    const QByteArray second = sha256(key).left(16);
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        out[i] = char(data[i] ^ key[i % 32] ^ second[i % 16]);
    return out;
}

} // namespace

QString legacyBuiltInKeyText() {
    return QStringLiteral("orvantis-gold-ledger-7391-kestrel-amber-harbor-quill-4826-cedars");
}

bool hasLegacyCipherForm(const QString &stored) {
    const QString body = cipherBody(stored);
    // More than 8 decoded bytes means at least one byte of ciphertext beside the checksum, so an
    // empty body never has this form.
    return isBase64UrlText(body) && decodeBase64Lenient(body.toLatin1()).size() > kChecksumBytes;
}

std::optional<QString> decipherLegacyPassword(const QString &stored, qint32 uid,
                                              const QString &keyText) {
    if (!hasLegacyCipherForm(stored))
        return std::nullopt;
    const QByteArray sealed = decodeBase64Lenient(cipherBody(stored).toLatin1());
    const QByteArray plain =
        applyKeystream(sealed.left(sealed.size() - kChecksumBytes), uid, keyText);
    // A wrong key text or uid almost always fails here instead of yielding garbage text.
    if (sha256(plain).left(kChecksumBytes) != sealed.right(kChecksumBytes))
        return std::nullopt;
    return QString::fromUtf8(plain);
}
