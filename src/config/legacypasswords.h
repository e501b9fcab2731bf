#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The forms older stores kept passwords in, read only to encipher them again
// once: a keystream of the key text XORed over the password with an 8-byte
// SHA-256 checksum beside it (optionally after "ENC:"), under the
// installation's key text or the one once built into the program; and plain
// text.

// The key text older programs had built in.
QString legacyBuiltInKeyText();

// The plain password of an old stored value: deciphered under the first of
// keyTexts it checks out with, or the value itself when it cannot be that
// cipher form. Nothing when it has the cipher form and deciphers under none
// (stored under a key that is not at hand).
std::optional<QString> readLegacyPassword(const QString &stored, qint32 uid,
                                          const QStringList &keyTexts);
