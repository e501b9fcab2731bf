#pragma once

#include <QByteArray>
#include <QString>

// Integrator passwords are stored enciphered in users.pass under a key that
// depends on the uid and on a key text. The key text is the conf.db parameter
// "security.passkey"; when that parameter is absent or empty, the
// installation's own key file in the data directory (made at the first
// start, see Config). The program's built-in key text remains for stores
// that cannot hold that file.

// The default key text.
QString defaultPasswordKeyText();
// Sets the key text used from now on (empty: the default).
void setPasswordKeyText(const QString &keyText);
QString passwordKeyText();

// A new random key text for one installation.
QString newPasswordKeyText();

// The 32-byte key of a uid: SHA-256 of "<uid>:<key text>".
QByteArray passwordKey(qint32 uid, const QString &keyText = passwordKeyText());

// Stored form: base64url without padding of the enciphered UTF-8 bytes
// followed by an 8-byte checksum. An empty text stays empty; a text that
// begins with "ENC:" is kept as it is.
QString encryptPassword(const QString &plain, qint32 uid,
                        const QString &keyText = passwordKeyText());

// The plain password of a stored form (an optional "ENC:" prefix is
// accepted). A value that does not decipher is returned unchanged, so a
// password stored in plain text keeps working.
// *deciphered (when given) tells whether it did.
QString decryptPassword(const QString &stored, qint32 uid,
                        const QString &keyText = passwordKeyText(), bool *deciphered = nullptr);

// A password sent as base64url (padding optional) of its UTF-8 bytes.
QString decodeBase64Text(const QString &text);
