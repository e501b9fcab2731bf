// Users, login sessions and the desktop's token for its linked server.

#include "config/clock.h"
#include "config/config.h"
#include "config/configlog.h"
#include "config/passwords.h"
#include "config/sessiontoken.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#ifndef QT_NO_SSL
#include <QSslConfiguration>
#include <QSslSocket>
#endif

namespace {

// Session times in the form SQLite's CURRENT_TIMESTAMP writes (UTC, seconds),
// taken from the program's clock so that the 30-day life can be tested.
QString sessionTime(const QDateTime &time) {
    // Converted to UTC in a fixed-width form, so comparing two of these strings as text orders
    // them as times, which the mtime queries rely on.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString sessionCutoff() {
    // Times at or before now minus sessionLifeDays are too old: sessionUser needs an mtime after
    // this value.
    return sessionTime(Clock::now().addDays(-sessionLifeDays));
}

// A token from a linked server goes into URLs and the database: only
// base64url text of a sane length is taken.
bool isTokenText(const QString &token) {
    // The anchors make the whole token match: 1 to 512 characters of the base64url alphabet and
    // nothing else.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,512}$"));
    return form.match(token).hasMatch();
}

} // namespace

UserSettings *Config::createUser(const QString &name) {
    if (!userDb.isValid()) {
        qCDebug(lcConfig) << "User database not available";
        return nullptr;
    }
    // Names are read back trimmed: a name with outer blanks would load as
    // another account's name.
    if (name.trimmed() != name || !userNameProblem(name).isEmpty() || userNameTaken(name)) {
        qCDebug(lcConfig) << "Refused user name:" << name;
        return nullptr;
    }
    // A plain INSERT: replacing an existing name would give it a new uid and
    // cut it off from its settings, customers and sessions.
    QSqlQuery query(userDb);
    // The new account's stored password is empty; authenticate refuses an empty stored value, so
    // it cannot log in until a password is set.
    query.prepare(QStringLiteral("INSERT INTO users (name, pass) VALUES (?, '')"));
    query.addBindValue(name);
    if (!query.exec()) {
        qCDebug(lcConfig) << "Failed to create user:" << query.lastError().text();
        return nullptr;
    }
    // SQLite's rowid for the inserted row becomes the uid that user() loads.
    const int uid = query.lastInsertId().toInt();
    qCDebug(lcConfig) << "Created new user:" << name << "with uid:" << uid;
    return user(uid);
}

bool Config::userExists(const QString &name) {
    if (!userDb.isValid())
        return false;
    QSqlQuery query(userDb);
    query.prepare(QStringLiteral("SELECT 1 FROM users WHERE name = ?"));
    query.addBindValue(name);
    return query.exec() && query.next();
}

bool Config::userNameTaken(const QString &name, int exceptUid) {
    if (!userDb.isValid())
        return false;
    // SQLite folds only ASCII letters: the names are compared here.
    QSqlQuery query(userDb);
    // Rows with uid 0 or below are not compared; uid 0 is also the sessions row that storeToken
    // uses for the server token.
    if (!query.exec(QStringLiteral("SELECT uid, name FROM users WHERE uid > 0")))
        return false;
    while (query.next()) {
        // exceptUid lets an account keep its own name: user 5 renaming "ali" to "Ali" is not
        // refused because of its own row.
        if (query.value(0).toInt() != exceptUid &&
            query.value(1).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

UserSettings *Config::authenticate(const QString &name, const QString &password) {
    // An empty password never logs in, not even against an empty stored one.
    if (!userDb.isValid() || name.isEmpty() || password.isEmpty())
        return nullptr;
    QSqlQuery query(userDb);
    query.prepare(QStringLiteral("SELECT uid, pass FROM users WHERE name = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return nullptr;
    const int uid = query.value(0).toInt();
    // uid 0 cannot log in, whatever it stores.
    if (uid == 0)
        return nullptr;
    // A stored value that does not decipher matches nothing, not even itself.
    const std::optional<QString> stored = decryptPassword(query.value(1).toString(), uid);
    // A stored empty password, for instance that of a freshly created account, fails here even if
    // the same empty text were sent.
    if (!stored || stored->isEmpty() || *stored != password)
        return nullptr;
    return user(uid);
}

qint64 Config::lastAccess(int uid) {
    if (!userDb.isValid())
        return 0;
    QSqlQuery query(userDb);
    query.prepare(QStringLiteral("SELECT atime FROM users WHERE uid = ?"));
    query.addBindValue(uid);
    // A missing user, a failed query and a stored 0 all give 0.
    return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
}

bool Config::setLastAccess(int uid, qint64 msecsSinceEpoch) {
    if (!userDb.isValid())
        return false;
    QSqlQuery query(userDb);
    query.prepare(QStringLiteral("UPDATE users SET atime = ? WHERE uid = ?"));
    query.addBindValue(msecsSinceEpoch);
    query.addBindValue(uid);
    if (!query.exec()) {
        qCDebug(lcConfig) << "Failed to update atime for user" << uid << ":"
                          << query.lastError().text();
        return false;
    }
    return true;
}

QString Config::createSession(int uid) {
    if (!userDb.isValid())
        return {};
    // The caller gets the token itself, while the row keeps sessionTokenHash of it; every lookup
    // hashes the token it is given the same way.
    const QString sessionToken = makeSessionToken(uid);
    QSqlQuery query(userDb);
    query.prepare(QStringLiteral("INSERT INTO sessions (sid, uid, mtime) VALUES (?, ?, ?)"));
    query.addBindValue(sessionTokenHash(sessionToken));
    query.addBindValue(uid);
    query.addBindValue(sessionTime(Clock::now()));
    if (!query.exec()) {
        qCDebug(lcConfig) << "Failed to create session for user" << uid << ":"
                          << query.lastError().text();
        return {};
    }
    return sessionToken;
}

int Config::validateSession(const QString &sessionToken) {
    // Only a valid session is touched; sessionUser alone reads without extending the session's
    // life.
    const int uid = sessionUser(sessionToken);
    if (uid != 0)
        touchSession(sessionToken);
    return uid;
}

int Config::sessionUser(const QString &sessionToken) {
    if (!userDb.isValid() || sessionToken.isEmpty())
        return 0;
    QSqlQuery query(userDatabase());
    // mtime is compared as text with the cutoff, which works because both come from sessionTime.
    query.prepare(QStringLiteral("SELECT uid FROM sessions WHERE sid = ? AND mtime > ?"));
    query.addBindValue(sessionTokenHash(sessionToken));
    query.addBindValue(sessionCutoff());
    if (!query.exec()) {
        qCDebug(lcConfig) << "Failed to validate session:" << query.lastError().text();
        return 0;
    }
    // No row means an unknown token or an expired one; both give 0.
    return query.next() ? query.value(0).toInt() : 0;
}

bool Config::touchSession(const QString &sessionToken) {
    if (!userDb.isValid() || sessionToken.isEmpty())
        return false;
    // A session used again within the same second already holds that time:
    // no statement, and no wait for the disk, on every request.
    const QString now = sessionTime(Clock::now());
    const QString sid = sessionTokenHash(sessionToken);
    // sessionTouches remembers, per hashed sid, the last second written; a repeat within that
    // second returns true without touching the database.
    if (sessionTouches.value(sid) == now)
        return true;
    QSqlQuery query(userDb);
    // The row is only written when its time differs; an unknown or expired sid changes nothing and
    // still returns true.
    query.prepare(QStringLiteral("UPDATE sessions SET mtime = ? WHERE sid = ? AND mtime <> ?"));
    query.addBindValue(now);
    query.addBindValue(sid);
    query.addBindValue(now);
    if (!query.exec()) {
        qCDebug(lcConfig) << "Failed to update session:" << query.lastError().text();
        return false;
    }
    // The cache is cleared as a whole rather than pruned; each session then writes once more on
    // its next touch.
    if (sessionTouches.size() >= maxSessionTouches)
        sessionTouches.clear();
    sessionTouches.insert(sid, now);
    return true;
}

bool Config::endOtherSessions(int uid, const QString &keptToken) {
    // uid 0 is refused, so the server token's row is never removed here.
    if (!userDb.isValid() || uid <= 0)
        return false;
    QSqlQuery query(userDb);
    // Removes every session of the user except the one whose hash matches keptToken.
    query.prepare(QStringLiteral("DELETE FROM sessions WHERE uid = ? AND sid <> ?"));
    query.addBindValue(uid);
    query.addBindValue(sessionTokenHash(keptToken));
    if (!query.exec()) {
        qCWarning(lcConfig) << "Failed to end the sessions of user" << uid << ":"
                            << query.lastError().text();
        return false;
    }
    return true;
}

UserSettings *Config::userForToken(const QString &sessionToken) {
    const int uid = validateSession(sessionToken);
    // Like validateSession, this extends the session it finds.
    return uid == 0 ? nullptr : user(uid);
}

bool Config::deleteExpiredSessions() {
    if (!userDb.isValid())
        return false;
    QSqlQuery query(userDb);
    // Rows whose mtime is before the cutoff go; the count is only logged when something was
    // removed.
    query.prepare(QStringLiteral("DELETE FROM sessions WHERE mtime < ?"));
    query.addBindValue(sessionCutoff());
    if (!query.exec()) {
        qCDebug(lcConfig) << "Failed to cleanup old sessions:" << query.lastError().text();
        return false;
    }
    if (query.numRowsAffected() > 0)
        qCDebug(lcConfig) << "Cleaned up" << query.numRowsAffected() << "old session(s)";
    return true;
}

bool Config::serverLogin() {
    // Without a default user, a password and a server URL there is nothing to log in with.
    if (defaultUser.user.isEmpty() || defaultUser.pass.isEmpty() || serverUrl.isEmpty())
        return false;
    // A token already held is reused without asking the server whether it is still valid.
    if (!token.isEmpty())
        return true;
    QNetworkAccessManager *network = networkManager();
    if (!network)
        return false;
    QNetworkRequest request(QUrl(serverUrl + QStringLiteral("/api/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
#ifndef QT_NO_SSL
    // In test mode the server's certificate is not verified.
    if (testMode) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }
#endif
    const QJsonObject body{
        {QStringLiteral("name"), defaultUser.user},
        {QStringLiteral("pass"),
         QString::fromLatin1(defaultUser.pass.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                                QByteArray::OmitTrailingEquals))},
        {QStringLiteral("base"), defaultUser.integratorName()},
    };
    QNetworkReply *reply =
        waitReply(network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)),
                  QStringLiteral("Oturum açılıyor..."), 1000, requestTimeout);
    if (!reply || reply->error() != QNetworkReply::NoError)
        return false;
    QJsonParseError error;
    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll(), &error);
    // The answer must be a JSON array whose first element is an object with a "token" string.
    if (error.error != QJsonParseError::NoError || !answer.isArray() || answer.array().isEmpty())
        return false;
    const QString received =
        answer.array().first().toObject().value(QStringLiteral("token")).toString();
    // The token is checked before it goes into URLs and the database, and a token of the wrong
    // form is not kept.
    if (!isTokenText(received))
        return false;
    storeToken(received);
    return true;
}

void Config::storeToken(QString newToken) {
    // The token is set in memory first, so it is used even when the user database is not
    // available.
    token = std::move(newToken);
    if (!userDb.isValid())
        return;
    QSqlQuery query(userDb);
    // Any earlier token row goes first; an empty token only clears it.
    query.exec(QStringLiteral("DELETE FROM sessions WHERE uid = 0"));
    if (token.isEmpty())
        return;
    // The server's token is a secret: kept enciphered like a password.
    query.prepare(QStringLiteral("INSERT INTO sessions (sid, uid, mtime) VALUES (?, 0, ?)"));
    // The token is sealed under uid 0; with no key text encryptPassword gives an empty string, and
    // that empty string is what this row then stores.
    query.addBindValue(encryptPassword(token, 0));
    query.addBindValue(sessionTime(Clock::now()));
    // A failed insert is only logged, and the token stays in memory for this run.
    if (!query.exec())
        qCDebug(lcConfig) << "Failed to save token to sessions:" << query.lastError().text();
}
