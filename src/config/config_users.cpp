/*
 * Keeps the Config's cache of per-user settings: user() loads a uid on first request, and
 * loadAllUsers rebuilds the whole cache from the users table. Saving goes to defaultUser in
 * desktop mode and to the cached entry otherwise. Theme changes are set on defaultUser and then
 * passed to the UI hooks once the Config is initialized. userNameProblem checks a proposed name
 * and returns an error key, or an empty string when the name is acceptable.
 */
#include "config/config.h"

#include "config/configlog.h"
#include "config/storeerror.h"
#include "config/uihooks.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

UserSettings *Config::user(qint32 uid) {
    const auto found = users.find(uid);
    if (found != users.end())
        return found->second.get();
    // A failed load returns nullptr and caches nothing, so the next call tries the load again.
    return loadUser(uid);
}

UserSettings *Config::loadUser(qint32 uid) {
    auto settings = std::make_unique<UserSettings>(this, uid);
    if (!settings->load())
        return nullptr;
    UserSettings *loaded = settings.get();
    // The returned pointer stays valid until this entry is replaced or the map is cleared.
    users[uid] = std::move(settings);
    return loaded;
}

bool Config::loadAllUsers() {
    if (!userDb.isValid()) {
        qCDebug(lcConfig) << "User database not available";
        return false;
    }
    QSqlQuery query(userDb);
    if (!query.exec(QStringLiteral("SELECT uid FROM users"))) {
        qCDebug(lcConfig) << "Failed to load users:" << query.lastError().text();
        return false;
    }
    QList<qint32> uids;
    while (query.next())
        uids.append(query.value(0).toInt());
    // All uids are read out and the select is finished before any settings load runs against the
    // same database.
    query.finish();

    // Clearing destroys every cached entry, so pointers handed out earlier by user() dangle. Users
    // that fail to load stay out of the map.
    users.clear();
    for (qint32 uid : std::as_const(uids)) {
        auto settings = std::make_unique<UserSettings>(this, uid);
        if (settings->load()) {
            users[uid] = std::move(settings);
            qCDebug(lcConfig) << "Loaded user" << uid;
        } else {
            qCDebug(lcConfig) << "Failed to load user" << uid;
        }
    }
    qCDebug(lcConfig) << "Loaded" << users.size() << "users";
    return true;
}

bool Config::reloadDefaultUser() {
    if (!initialized)
        return false;
    // Server mode reports success without reloading anything.
    if (serverMode)
        return true;
    return defaultUser.load();
}

bool Config::saveUserSettings(qint32 uid, QString *error) {
    // In desktop mode the uid is ignored.
    if (desktopMode)
        return defaultUser.save(error);
    const auto found = users.find(uid);
    if (found == users.end())
        return failWith(error, QStringLiteral("saveUserSettings: User %1 not found").arg(uid));
    return found->second->save(error);
}

void Config::applyTheme() {
    if (!initialized)
        return;
    uiHooks().applyTheme(defaultUser.theme, initialStyle);
}

void Config::setTheme(const QString &name) {
    defaultUser.theme = name;
    applyTheme();
}

QString userNameProblem(const QString &name) {
    // A whitespace-only name such as "  " gives "UserNameEmpty".
    if (name.trimmed().isEmpty())
        return QStringLiteral("UserNameEmpty");
    for (const QChar c : name) {
        // Any bidi embedding, override, isolate or pop character rejects the name. For example,
        // "ab" followed by U+202E gives "UserNameInvalid".
        switch (c.direction()) {
        case QChar::DirLRE:
        case QChar::DirRLE:
        case QChar::DirLRO:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            return QStringLiteral("UserNameInvalid");
        default:
            break;
        }
        // The marks that only steer direction.
        if (c.category() == QChar::Other_Control || c.unicode() == 0x200e ||
            c.unicode() == 0x200f || c.unicode() == 0x061c)
            return QStringLiteral("UserNameInvalid");
    }
    // An empty result means the name passed every check.
    return {};
}
