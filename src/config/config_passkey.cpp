// The key of stored passwords: found, or made for a store that needs none
// yet, and every stored password brought under it in the current form.

#include "config/config.h"

#include "config/configlog.h"
#include "config/legacypasswords.h"
#include "config/passwords.h"
#include "config/paths.h"
#include "config/storeerror.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>

namespace {

// Parameter holding the key text of stored passwords (see passwords.h).
const QString passKeyParam = QStringLiteral("security.passkey");

// Shorter key texts are taken for a file cut short.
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

} // namespace

bool Config::setUpPassKey() {
    setPasswordKeyText({});
    passKeyProblem.clear();
    const QString builtIn = legacyBuiltInKeyText();
    const QString configured = params.value(passKeyParam);
    if (!configured.isEmpty())
        return bringPasswordsUnder(configured, {configured, builtIn}, passKeyParam, false);

    const QString path = passKeyPath();
    if (QFile::exists(path)) {
        const QString key = readKeyFile(path);
        if (key.isEmpty())
            return refuseStart(path, QStringLiteral("The password key file cannot be read"));
        return bringPasswordsUnder(key, {key, builtIn}, path, false);
    }
    // A key made at a first start is written under a waiting name, the
    // store is brought under it in one transaction, and only then does it
    // take its name. A crash in between leaves the waiting key, taken up
    // by the next start.
    const QString pending = path + QStringLiteral(".new");
    QString key = readKeyFile(pending);
    if (!key.isEmpty()) {
        if (!bringPasswordsUnder(key, {key, builtIn}, path, false))
            return false;
    } else {
        key = newPasswordKeyText();
        if (key.isEmpty() || !writeKeyFile(pending, key))
            return refuseStart(path, QStringLiteral("No password key file could be made"));
        // Only a store that holds nothing under a lost key takes a new one.
        if (!bringPasswordsUnder(key, {builtIn}, path, true)) {
            QFile::remove(pending);
            return false;
        }
    }
    if (!QFile::rename(pending, path))
        qCWarning(lcConfig) << "The password key file keeps its waiting name:" << pending;
    return true;
}

bool Config::refuseStart(const QString &keySource, const QString &why) {
    passKeyProblem = keySource;
    qCCritical(lcConfig).noquote()
        << why + QStringLiteral(": ") + keySource +
               QStringLiteral(". Restore it from the backup that holds this user.db; without "
                              "it the stored passwords cannot be read and nothing starts.");
    return false;
}

bool Config::bringPasswordsUnder(const QString &key, const QStringList &legacyKeys,
                                 const QString &keySource, bool keyIsNew) {
    int unreadableUid = -1;
    QString reason;
    if (!reencipherPasswords(key, legacyKeys, &unreadableUid, &reason)) {
        if (unreadableUid < 0) {
            qCCritical(lcConfig) << "Stored passwords could not be enciphered again:" << reason;
            return false;
        }
        return refuseStart(keySource,
                           keyIsNew ? QStringLiteral("Stored passwords need a password key that "
                                                     "is missing")
                                    : QStringLiteral("A stored password of user %1 does not "
                                                     "decipher with the password key")
                                          .arg(unreadableUid));
    }
    setPasswordKeyText(key);
    return true;
}

bool Config::reencipherPasswords(const QString &key, const QStringList &legacyKeys,
                                 int *unreadableUid, QString *error) {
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
    const auto fail = [&](const QString &why) {
        userDb.rollback();
        return failWith(error, why);
    };
    const auto unreadable = [&](int uid) {
        *unreadableUid = uid;
        return fail(QStringLiteral("user %1 does not decipher").arg(uid));
    };
    for (const Stored &store : stores) {
        QSqlQuery select(userDb);
        if (!select.exec(QLatin1String(store.select)))
            return fail(select.lastError().text());
        QList<std::pair<int, QString>> rows;
        while (select.next())
            rows.append({select.value(0).toInt(), select.value(1).toString()});
        select.finish();
        for (const auto &[uid, stored] : std::as_const(rows)) {
            if (isSealedPassword(stored)) {
                if (decryptPassword(stored, uid, key))
                    continue;
                return unreadable(uid);
            }
            const std::optional<QString> plain = readLegacyPassword(stored, uid, legacyKeys);
            if (!plain)
                return unreadable(uid);
            QSqlQuery update(userDb);
            update.prepare(QLatin1String(store.update));
            update.addBindValue(encryptPassword(*plain, uid, key));
            update.addBindValue(uid);
            update.addBindValue(stored);
            if (!update.exec())
                return fail(update.lastError().text());
        }
    }
    if (!userDb.commit())
        return failWith(error, userDb.lastError().text());
    return true;
}
