#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Integrator passwords are needed in plain text to call the integrator, so
// users.pass holds them enciphered with an authenticated cipher (XChaCha20-
// Poly1305), a fresh random nonce per stored value, under a key that
// depends on the uid and on the installation's key text. The key text is
// the conf.db parameter "security.passkey", else the data directory's key
// file (see Config). No key is built into the program.

// Sets the key text used from now on (empty: none, nothing can be stored).
void setPasswordKeyText(const QString &keyText);
QString passwordKeyText();

// A new random key text for one installation.
QString newPasswordKeyText();

// The 32-byte key of a uid: SHA-256 of "<uid>:<key text>".
QByteArray passwordKey(qint32 uid, const QString &keyText = passwordKeyText());

// Stored form: "x1:" and the base64url text (no padding) of nonce, cipher
// text and tag. An empty text stays empty.
QString encryptPassword(const QString &plain, qint32 uid,
                        const QString &keyText = passwordKeyText());

// Whether a stored value is in the stored form above (deciphering or not).
bool isSealedPassword(const QString &stored);

// The plain password of a stored form; empty for an empty one; nothing when
// it is not in the stored form or does not decipher under this uid and key
// (damaged, moved, or another key).
std::optional<QString> decryptPassword(const QString &stored, qint32 uid,
                                       const QString &keyText = passwordKeyText());

// A password sent as base64url (padding optional) of its UTF-8 bytes.
QString decodeBase64Text(const QString &text);

// Lenient base64url: characters outside the alphabet are skipped, padding
// optional.
QByteArray decodeBase64Lenient(const QByteArray &text);
