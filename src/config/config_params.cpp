#include "config/config.h"

#include "config/configlog.h"
#include "config/passwords.h"
#include "config/paths.h"
#include "config/storeerror.h"

#include <QFile>

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

#include <unistd.h>

namespace {

// Parameter holding the key text of stored passwords (see passwords.h).
const QString passKeyParam = QStringLiteral("security.passkey");
const QString rateRetryKey = QStringLiteral("rate.retry");

// A missing or unreadable value takes the default; a large one is cut to
// the bound, so that a failed day is asked for again within the hour.
int rateRetryParam(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        return Config::defaultRateRetryMs;
    return int(std::min<qint64>(value, Config::maxRateRetryMs));
}

// Shorter key texts are taken for a file cut short by a crash.
constexpr qsizetype kMinKeyText = 32;

QString readKeyFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString key = QString::fromLatin1(file.read(4096)).trimmed();
    return key.size() >= kMinKeyText ? key : QString();
}

bool writeKeyFile(const QString &path, const QString &key) {
    QFile::remove(path);
    QFile file(path);
    // Readable by the owner only from its first byte on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    return file.write(key.toLatin1()) == key.size() && file.flush() && ::fsync(file.handle()) == 0;
}

// A positive number, else the default.
qint64 positiveParam(const QString &text, qint64 fallback) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

void Config::setUpPassKey() {
    const QString configured = params.value(passKeyParam);
    if (!configured.isEmpty()) {
        setPasswordKeyText(configured);
        return;
    }
    const QString path = passKeyPath();
    if (QFile::exists(path)) {
        const QString key = readKeyFile(path);
        if (key.isEmpty())
            qCWarning(lcConfig) << "The password key file cannot be read:" << path;
        setPasswordKeyText(key);
        return;
    }
    // First start: the key is written under a waiting name, what was stored
    // under the built-in key is enciphered again in one transaction, and only
    // then does the key take its name. A crash leaves the store as it was or
    // as the waiting key reads it; the next start takes the waiting key and
    // finishes, so no stored password is ever unreadable.
    const QString pending = path + QStringLiteral(".new");
    QString key = readKeyFile(pending);
    const bool waiting = !key.isEmpty();
    if (!waiting)
        key = newPasswordKeyText();
    QString reason;
    if (!(waiting || writeKeyFile(pending, key)) || !reencipherPasswords(key, &reason)) {
        qCWarning(lcConfig) << "No password key file could be made; the built-in key stays:"
                            << reason;
        setPasswordKeyText({});
        return;
    }
    // The store is under the new key now, named or not.
    setPasswordKeyText(key);
    if (!QFile::rename(pending, path))
        qCWarning(lcConfig) << "The password key file keeps its waiting name:" << pending;
}

bool Config::reencipherPasswords(const QString &key, QString *error) {
    if (!userDb.transaction())
        return failWith(error, userDb.lastError().text());
    // Passwords of the users, and the desktop's token for its linked server.
    struct Stored {
        const char *select;
        const char *update;
    };
    static const Stored stores[] = {
        {"SELECT uid, pass FROM users WHERE pass <> ''",
         "UPDATE users SET pass = ? WHERE uid = ? AND pass = ?"},
        {"SELECT uid, sid FROM sessions WHERE uid = 0",
         "UPDATE sessions SET sid = ? WHERE uid = ? AND sid = ?"},
    };
    const QString builtIn = defaultPasswordKeyText();
    for (const Stored &store : stores) {
        QSqlQuery select(userDb);
        if (!select.exec(QLatin1String(store.select))) {
            userDb.rollback();
            return failWith(error, select.lastError().text());
        }
        QList<std::pair<int, QString>> rows;
        while (select.next())
            rows.append({select.value(0).toInt(), select.value(1).toString()});
        select.finish();
        for (const auto &[uid, stored] : std::as_const(rows)) {
            bool deciphered = false;
            const QString plain = decryptPassword(stored, uid, builtIn, &deciphered);
            // Under the new key already, or in plain text: left as it is.
            if (!deciphered)
                continue;
            QSqlQuery update(userDb);
            update.prepare(QLatin1String(store.update));
            update.addBindValue(encryptPassword(plain, uid, key));
            update.addBindValue(uid);
            update.addBindValue(stored);
            if (!update.exec()) {
                userDb.rollback();
                return failWith(error, update.lastError().text());
            }
        }
    }
    if (!userDb.commit())
        return failWith(error, userDb.lastError().text());
    return true;
}

bool Config::loadParams() {
    QSqlQuery query(configDb);
    if (!query.prepare(QStringLiteral("SELECT * FROM params")) || !query.exec())
        return false;

    while (query.next()) {
        const QString sec = query.value(0).toString();
        const QString key = query.value(1).toString();
        const QString val = query.value(2).toString();
        const QString def = query.value(3).toString();
        if (sec == QLatin1String("field")) {
            for (WordGroup &group : wordGroups) {
                if (wordGroupKey(group.id) == key) {
                    group.words = splitWords(val);
                    group.defaultWords = splitWords(def);
                    break;
                }
            }
            continue;
        }
        params.insert(sec + QLatin1Char('.') + key, val);
    }

    const QString host = params.value(QStringLiteral("server.host"));
    if (!host.isEmpty()) {
        serverUrl = params.value(QStringLiteral("server.schm")) + QStringLiteral("://") + host;
        const QString port = params.value(QStringLiteral("server.port"));
        if (!port.isEmpty())
            serverUrl += QLatin1Char(':') + port;
    }
    setUpPassKey();
    rateRetryMs = rateRetryParam(params.value(rateRetryKey));
    answerCapBytes =
        positiveParam(params.value(QStringLiteral("url.maxanswer")), defaultAnswerCapBytes);
    answerDeadlineMs = int(std::min<qint64>(
        positiveParam(params.value(QStringLiteral("url.deadline")), defaultAnswerDeadlineMs),
        std::numeric_limits<int>::max()));
    return true;
}

bool Config::saveWordGroups(QString *error) {
    // The seven rows belong together: either all are written or none.
    if (!configDb.transaction())
        return failWith(error, QStringLiteral("Failed to start transaction for word groups: %1")
                                   .arg(configDb.lastError().text()));
    QSqlQuery insert(configDb);
    insert.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO params (sec, key, val, def) VALUES ('field', ?, ?, ?)"));
    for (const WordGroup &group : wordGroups) {
        insert.bindValue(0, wordGroupKey(group.id));
        insert.bindValue(1, joinWords(group.words));
        insert.bindValue(2, joinWords(group.defaultWords));
        if (!insert.exec()) {
            const QString reason = QStringLiteral("Failed to save word group %1: %2")
                                       .arg(wordGroupKey(group.id), insert.lastError().text());
            insert.finish();
            configDb.rollback();
            return failWith(error, reason);
        }
    }
    insert.finish();
    if (!configDb.commit()) {
        const QString reason =
            QStringLiteral("Failed to commit word groups: %1").arg(configDb.lastError().text());
        configDb.rollback();
        return failWith(error, reason);
    }
    return true;
}

bool Config::resetWordGroups(QString *error) {
    QSqlQuery query(configDb);
    if (!query.exec(QStringLiteral("UPDATE params SET val = def WHERE sec = 'field'")))
        return failWith(
            error, QStringLiteral("Failed to reset word groups: %1").arg(query.lastError().text()));
    return true;
}

QString Config::globalParam(const QString &key) const {
    return params.value(key);
}

QString testParam(const Config &config, const QString &prefix, const char *name) {
    return config.params.value(prefix + QString::fromLatin1(name));
}

void Config::applyTestMode() {
    if (serverMode)
        return;
    if (args.size() < 2 || args.last() != QLatin1String("--test")) {
        testMode = false;
        return;
    }
    testMode = true;

    const QString prefix =
        defaultUser.integrator == 2 ? QStringLiteral("test.edm.") : QStringLiteral("test.uyum.");
    CompanyInfo &company = defaultUser.company;
    company.taxNo = testParam(*this, prefix, "taxno").trimmed();
    company.company = testParam(*this, prefix, "company").trimmed();
    company.address = testParam(*this, prefix, "address").trimmed();
    company.firstName = testParam(*this, prefix, "firstname").trimmed();
    company.lastName = testParam(*this, prefix, "lastname").trimmed();
    defaultUser.user = testParam(*this, prefix, "user");
    defaultUser.pass = testParam(*this, prefix, "pass");
}
