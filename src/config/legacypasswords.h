#pragma once

#include <QString>

#include <optional>

// The forms older stores kept passwords in, read only to encipher them again
// once: a keystream of the key text XORed over the password with an 8-byte
// SHA-256 checksum beside it (optionally after "ENC:"), under the
// installation's key text or the one once built into the program; and plain
// text.

// The key text older programs had built in.
QString legacyBuiltInKeyText();

// Whether a stored value has the old cipher form: base64url only (after an
// optional "ENC:") of at least one byte and the checksum. Anything else was
// kept in plain text; a plain password can have this form too, and only a
// key that opens the value tells the two apart.
bool hasLegacyCipherForm(const QString &stored);

// The plain password of a value in the old cipher form under keyText;
// nothing when it does not check out (another key or uid, or plain text).
std::optional<QString> decipherLegacyPassword(const QString &stored, qint32 uid,
                                              const QString &keyText);
