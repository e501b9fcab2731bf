#include "config/config.h"

#include "config/uihooks.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

UserSettings *Config::user(qint32 uid) {
    const auto found = users.find(uid);
    if (found != users.end())
        return found->second.get();
    return loadUser(uid);
}

UserSettings *Config::loadUser(qint32 uid) {
    auto settings = std::make_unique<UserSettings>(this, uid);
    if (!settings->load())
        return nullptr;
    UserSettings *loaded = settings.get();
    users[uid] = std::move(settings);
    return loaded;
}

bool Config::loadAllUsers() {
    if (!userDb.isValid()) {
        qDebug() << "User database not available";
        return false;
    }
    QSqlQuery query(userDb);
    if (!query.exec(QStringLiteral("SELECT uid FROM users"))) {
        qDebug() << "Failed to load users:" << query.lastError().text();
        return false;
    }
    QList<qint32> uids;
    while (query.next())
        uids.append(query.value(0).toInt());
    query.finish();

    users.clear();
    for (qint32 uid : std::as_const(uids)) {
        auto settings = std::make_unique<UserSettings>(this, uid);
        if (settings->load()) {
            users[uid] = std::move(settings);
            qDebug() << "Loaded user" << uid;
        } else {
            qDebug() << "Failed to load user" << uid;
        }
    }
    qDebug() << "Loaded" << users.size() << "users";
    return true;
}

bool Config::reloadDefaultUser() {
    if (!initialized)
        return false;
    if (serverMode)
        return true;
    return defaultUser.load();
}

bool Config::saveUserSettings(qint32 uid) {
    if (desktopMode)
        return defaultUser.save();
    const auto found = users.find(uid);
    if (found == users.end()) {
        qDebug() << "saveUserSettings: User" << uid << "not found";
        return false;
    }
    return found->second->save();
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
