/*
 * Builds the data directory from ORVANTIS_DATA_DIR, or else from the program's folder, and names
 * each store and the key file inside it.
 */
#include "config/paths.h"

#include <QCoreApplication>

QString dataDirPath() {
    const QString overridden = qEnvironmentVariable("ORVANTIS_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden + QLatin1Char('/');
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../data/");
}

QString confDbPath() {
    return dataDirPath() + QStringLiteral("conf.db");
}

QString rateDbPath() {
    return dataDirPath() + QStringLiteral("rate.db");
}

QString userDbPath() {
    return dataDirPath() + QStringLiteral("user.db");
}

QString dataDbPath() {
    return dataDirPath() + QStringLiteral("data.db");
}

QString passKeyPath() {
    return dataDirPath() + QStringLiteral("passkey");
}
