#include "config/ratestore.h"
#include "config/configlog.h"
#include "config/storeerror.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// Writes the day through prepareWaiting and execWaiting, which wait on a held store lock, and a
// failure at either step is logged with the SQL error and gives false.
bool writeRate(const QSqlDatabase &db, const Rate &rate) {
    QSqlQuery query(db);
    if (!prepareWaiting(query,
                        QStringLiteral("INSERT OR REPLACE INTO currency (date, oldc, newl, newh, "
                                       "newc) VALUES (?, ?, ?, ?, ?)"))) {
        qCWarning(lcConfig) << "Failed to save currency data:" << query.lastError().text();
        return false;
    }
    // The date bytes are bound as a Latin-1 string, and the prices as 64-bit integers in
    // hundredths.
    query.addBindValue(QString::fromLatin1(rate.date));
    query.addBindValue(rate.oldc);
    query.addBindValue(rate.newl);
    query.addBindValue(rate.newh);
    query.addBindValue(rate.newc);
    if (!execWaiting(query)) {
        qCWarning(lcConfig) << "Failed to save currency data:" << query.lastError().text();
        return false;
    }
    return true;
}
