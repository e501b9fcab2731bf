// The key of stored passwords: found, or made for a store that needs none
// yet, and every stored password brought under it in the current form.

#include "config/config.h"

#include "config/configlog.h"
#include "config/legacypasswords.h"
#include "config/passwords.h"
#include "config/paths.h"
#include "config/storeerror.h"

#include <QFile>
#include <QSqlDatabase>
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

// One stored password, or the desktop's token for its linked server, as
// read at start.
struct StoredPassword {
    const char *update; // replaces the value: new value, uid, old value
    const char *what;
    int uid = 0;
    QString name;
    QString stored;
    std::optional<QString> plain; // nothing: does not decipher
};

// Reads every stored value: new forms under key, old forms under key, else
// under the key once built in. keyProven: key itself opened one of them.
bool readStoredPasswords(QSqlDatabase &db, const QString &key, bool keyIsNew,
                         QList<StoredPassword> *values, bool *keyProven, QString *error) {
    static const struct {
        const char *select;
        const char *update;
        const char *what;
    } stores[] = {
        {"SELECT uid, pass, name FROM users WHERE pass <> ''",
         "UPDATE users SET pass = ? WHERE uid = ? AND pass = ?", "password"},
        {"SELECT s.uid, s.sid, u.name FROM sessions s LEFT JOIN users u ON u.uid = s.uid "
         "WHERE s.uid = 0",
         "UPDATE sessions SET sid = ? WHERE uid = ? AND sid = ?", "server token"},
    };
    const QString builtIn = legacyBuiltInKeyText();
    *keyProven = false;
    for (const auto &store : stores) {
        QSqlQuery select(db);
        if (!select.exec(QLatin1String(store.select)))
            return failWith(error, select.lastError().text());
        while (select.next()) {
            StoredPassword value{.update = store.update,
                                 .what = store.what,
                                 .uid = select.value(0).toInt(),
                                 .name = select.value(2).toString(),
                                 .stored = select.value(1).toString(),
                                 .plain = std::nullopt};
            if (isSealedPassword(value.stored)) {
                value.plain = decryptPassword(value.stored, value.uid, key);
                *keyProven = *keyProven || value.plain;
            } else if (hasLegacyCipherForm(value.stored)) {
                if (!keyIsNew)
                    value.plain = decipherLegacyPassword(value.stored, value.uid, key);
                *keyProven = *keyProven || value.plain;
                if (!value.plain)
                    value.plain = decipherLegacyPassword(value.stored, value.uid, builtIn);
            } else {
                value.plain = value.stored;
            }
            values->append(value);
        }
    }
    return true;
}

// Enciphers again under key every value not yet in the new form. Under a
// key that opens other values, an old form that does not decipher was
// never enciphered: it is the plain password.
bool reencipherOldForms(QSqlDatabase &db, const QList<StoredPassword> &values, const QString &key,
                        QString *error) {
    for (const StoredPassword &value : values) {
        if (isSealedPassword(value.stored))
            continue;
        QSqlQuery update(db);
        update.prepare(QLatin1String(value.update));
        update.addBindValue(encryptPassword(value.plain.value_or(value.stored), value.uid, key));
        update.addBindValue(value.uid);
        update.addBindValue(value.stored);
        if (!update.exec())
            return failWith(error, update.lastError().text());
    }
    return true;
}

} // namespace

bool Config::setUpPassKey() {
    setPasswordKeyText({});
    passKeyProblem.clear();
    const QString configured = params.value(passKeyParam);
    if (!configured.isEmpty())
        return bringPasswordsUnder(configured, passKeyParam, false);

    const QString path = passKeyPath();
    if (QFile::exists(path)) {
        const QString key = readKeyFile(path);
        if (key.isEmpty())
            return refuseStart(path, QStringLiteral("The password key file cannot be read"));
        return bringPasswordsUnder(key, path, false);
    }
    // A key made at a first start is written under a waiting name, the
    // store is brought under it in one transaction, and only then does it
    // take its name. A crash in between leaves the waiting key, taken up
    // by the next start.
    const QString pending = path + QStringLiteral(".new");
    QString key = readKeyFile(pending);
    if (!key.isEmpty()) {
        if (!bringPasswordsUnder(key, path, false))
            return false;
    } else {
        key = newPasswordKeyText();
        if (key.isEmpty() || !writeKeyFile(pending, key))
            return refuseStart(path, QStringLiteral("No password key file could be made"));
        // Only a store that holds nothing under a lost key takes a new one.
        if (!bringPasswordsUnder(key, path, true)) {
            QFile::remove(pending);
            return false;
        }
    }
    if (!QFile::rename(pending, path))
        qCWarning(lcConfig) << "The password key file keeps its waiting name:" << pending;
    return true;
}

bool Config::refuseStart(const QString &keySource, const QString &why, const QString &orElse) {
    passKeyProblem = keySource;
    qCCritical(lcConfig).noquote()
        << why + QStringLiteral(": ") + keySource +
               QStringLiteral(". Restore it from the backup that holds this user.db; without "
                              "it the stored passwords cannot be read and nothing starts.") +
               orElse;
    return false;
}

bool Config::bringPasswordsUnder(const QString &key, const QString &keySource, bool keyIsNew) {
    QList<StoredPassword> values;
    bool keyProven = false;
    QString reason;
    const auto failed = [&] {
        userDb.rollback();
        qCCritical(lcConfig) << "Stored passwords could not be enciphered again:" << reason;
        return false;
    };
    if (!beginWriting(userDb, &reason))
        return failed();
    if (!readStoredPasswords(userDb, key, keyIsNew, &values, &keyProven, &reason))
        return failed();
    QStringList unread;
    bool onlyOldForms = true;
    for (const StoredPassword &value : std::as_const(values)) {
        if (!value.plain) {
            unread.append(QString::number(value.uid));
            onlyOldForms = onlyOldForms && !isSealedPassword(value.stored);
        }
    }
    if (!unread.isEmpty() && !keyProven) {
        userDb.rollback();
        const QString uids = unread.join(QStringLiteral(", "));
        // Old plain passwords can look enciphered: without a key that opens
        // another value, nothing tells them from values under a lost key.
        return refuseStart(
            keySource,
            (keyIsNew ? QStringLiteral("Stored passwords (uid %1) need a password key that is "
                                       "missing")
                      : QStringLiteral("The password key opens none of the enciphered stored "
                                       "passwords (uid %1)"))
                .arg(uids),
            onlyOldForms ? QStringLiteral(" Should the values of uid %1 be plain passwords an "
                                          "older version kept, no key opens them: clearing them "
                                          "(users.pass) lets the store start without them.")
                               .arg(uids)
                         : QString());
    }
    if (!reencipherOldForms(userDb, values, key, &reason))
        return failed();
    if (!commitWriting(userDb, &reason))
        return failed();
    for (const StoredPassword &value : std::as_const(values))
        if (!value.plain && isSealedPassword(value.stored))
            qCWarning(lcConfig).noquote()
                << QStringLiteral("The stored %1 of user \"%2\" (uid %3) does not decipher with "
                                  "the password key that opens the others: it matches nothing "
                                  "until it is set again")
                       .arg(QLatin1String(value.what), value.name)
                       .arg(value.uid);
    setPasswordKeyText(key);
    return true;
}
