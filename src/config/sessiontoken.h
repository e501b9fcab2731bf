#pragma once

#include <QByteArray>
#include <QString>

// A new session token: 43 characters of base64url from 32 random bytes, then 4
// for the uid's low 24 bits (47 in all). The uid part is informative only.
QString makeSessionToken(int uid);

// What the sessions table keeps in place of a token: its SHA-256 as lower-case
// hex, so that a copy of the database yields no usable token.
QString sessionTokenHash(const QString &token);
