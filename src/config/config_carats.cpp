/*
 * Reads and edits the carat rows of user.db and the fineness values of configDb's milyem table,
 * and keeps the carat lists of loaded users in step with them. A carat's id is also its position
 * in each user's list: applyCaratList indexes that list by clist's cid, and removeCarat renumbers
 * both tables in one transaction so the positions stay packed. loadCaratList builds each entry
 * from the stored row and the milyem fineness of its carat. After a removal, every loaded user's
 * list is rebuilt so that a later save writes no stale ids.
 */
#include "config/config.h"
#include "config/configlog.h"
#include "config/storeerror.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Ids are held in 8 bits; a row outside 0..127 cannot stand at its position.
constexpr int maxCaratId = 127;

// Binds values by position in their order. It answers false when prepare or exec fails, and leaves
// the error on query for the caller to read.
bool execBound(QSqlQuery &query, const QString &sql, const QVariantList &values) {
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

QList<CaratConfig> Config::loadCaratList() {
    QList<CaratConfig> list;
    QSqlQuery query(userDb);
    // A failed select gives an empty list, the same as an empty table.
    if (!query.exec(QStringLiteral("SELECT id, carat, cname, pname, lname, cfnum, cfden, required "
                                   "FROM carats ORDER BY id"))) {
        qCDebug(lcConfig) << "Failed to load carat config list:" << query.lastError().text();
        return list;
    }
    QSqlQuery fine(configDb);
    // The statement is prepared once and rebound for each row.
    fine.prepare(QStringLiteral("SELECT cfine FROM milyem WHERE carat = ?"));
    while (query.next()) {
        const int id = query.value(0).toInt();
        // A skipped row leaves no gap in the list, so later entries sit one position below their
        // id.
        if (id < 0 || id > maxCaratId) {
            qCDebug(lcConfig) << "Carat row out of range skipped:" << id;
            continue;
        }
        CaratConfig entry;
        entry.id = qint8(id);
        entry.carat = query.value(1).toInt();
        entry.name = query.value(2).toString();
        entry.productName = query.value(3).toString();
        entry.laborName = query.value(4).toString();
        const qint64 cfnum = query.value(5).toLongLong();
        const qint64 cfden = query.value(6).toLongLong();
        entry.required = quint8(query.value(7).toInt());

        qint64 cfine = 0;
        fine.bindValue(0, entry.carat);
        // A carat with no milyem row gets fineness 0/1000.
        if (fine.exec() && fine.next())
            cfine = fine.value(0).toLongLong();
        entry.fineness = Fraction(cfine, 1000);

        // A stored cfnum of 0 marks a gram carat with grammage 1/cfden. For example, cfnum 5 and
        // cfden 2 give a piece carat of 5/2.
        entry.grammage = Fraction(cfnum == 0 ? 1 : cfnum, cfden);
        entry.type = cfnum == 0 ? CaratConfig::Gram : CaratConfig::Piece;
        entry.percentBase = percentBase(entry.carat, entry.type);
        list.append(entry);
    }
    return list;
}

bool Config::saveCarat(const CaratConfig &carat) {
    QSqlQuery query(userDb);
    // Gram carats are written with cfnum 0 so that loadCaratList reads them back as Gram, and a
    // denominator below 1 is stored as 1.
    const qint64 cfnum = carat.type == CaratConfig::Gram ? 0 : carat.grammage.num;
    const qint64 cfden = carat.grammage.den < 1 ? 1 : carat.grammage.den;
    return execBound(
        query,
        QStringLiteral("INSERT OR REPLACE INTO carats (id, carat, cname, pname, "
                       "lname, cfnum, cfden, required) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {int(carat.id), carat.carat, carat.name, carat.productName, carat.laborName, cfnum, cfden,
         int(carat.required)});
}

QList<qint32> Config::caratValues() {
    QList<qint32> values;
    QSqlQuery query(configDb);
    // A failed query gives an empty list; otherwise the carat values come in ascending order.
    if (!query.exec(QStringLiteral("SELECT carat FROM milyem ORDER BY carat")))
        return values;
    while (query.next())
        values.append(query.value(0).toInt());
    return values;
}

bool Config::applyCaratList(QList<CaratConfig> &carats, qint32 uid, QString *error) {
    QSqlQuery query(userDb);
    if (!execBound(query,
                   QStringLiteral("SELECT cid, minperc FROM clist WHERE uid = ? ORDER BY cid"),
                   {uid})) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        const qint64 cid = query.value(0).toLongLong();
        // cid is taken as a list position, so clist rows beyond the list are ignored. Entries with
        // no clist row keep the enabled and minPercent they were loaded with.
        if (cid < 0 || cid >= carats.size())
            continue;
        carats[cid].enabled = 1;
        // The value is cut to 8 bits, so a stored 300 reads as 44.
        carats[cid].minPercent = quint8(query.value(1).toInt());
    }
    return true;
}

void Config::reloadCarats() {
    defaultUser.carats = loadCaratList();
    // The result is not checked: when the clist query fails, the default user keeps the carats as
    // loaded, with none enabled from clist.
    applyCaratList(defaultUser.carats, defaultUser.uid);
}

qint32 Config::addCarat(qint32 carat, const QString &cname, const QString &pname,
                        const QString &lname, qint32 cfnum, qint32 cfden, qint32 required,
                        QString *error) {
    QSqlQuery next(userDb);
    // The new id is one above the largest, so ids 0, 1 and 2 give 3, and an empty table gives 1.
    if (!next.exec(QStringLiteral("SELECT COALESCE(MAX(id),0)+1 FROM carats")) || !next.next()) {
        failWith(
            error,
            QStringLiteral("Failed to find the next carat id: %1").arg(next.lastError().text()));
        return -1;
    }
    const int id = next.value(0).toInt();
    QSqlQuery insert(userDb);
    if (!execBound(insert,
                   QStringLiteral("INSERT INTO carats (id, carat, cname, pname, lname, cfnum, "
                                  "cfden, required) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {id, carat, cname, pname, lname, cfnum, cfden, required})) {
        failWith(
            error,
            QStringLiteral("Failed to add carat %1: %2").arg(id).arg(insert.lastError().text()));
        return -1;
    }
    return id;
}

bool Config::removeCarat(qint32 id, QString *error) {
    // Id 0 labels the paid-only line and must stay first.
    if (id == 0)
        return failWith(error, QStringLiteral("Carat 0 cannot be removed"));

    // A carat's id is its position in every carat list, so the carats above
    // the removed one move down by one, in carats and clist alike, in the same
    // transaction as the removal.
    QString why;
    if (!beginWriting(userDb, &why))
        return failWith(
            error, QStringLiteral("Failed to start transaction for carat removal: %1").arg(why));
    QSqlQuery query(userDb);
    bool ok = execBound(query, QStringLiteral("DELETE FROM clist WHERE cid = ?"), {id}) &&
              execBound(query, QStringLiteral("DELETE FROM carats WHERE id = ?"), {id});
    // numRowsAffected belongs to the last statement run, the carats delete. When no carat had this
    // id, nothing is shifted, the empty transaction is committed, and the call still answers true.
    const bool removed = ok && query.numRowsAffected() > 0;
    // For example, removing id 2 from ids 0..4 turns 3 and 4 into -3 and -4, then into 2 and 3.
    if (ok && removed) {
        // Two steps through negative ids keep the keys unique while they shift.
        ok = execBound(query, QStringLiteral("UPDATE carats SET id = -id WHERE id > ?"), {id}) &&
             execBound(query, QStringLiteral("UPDATE carats SET id = -id - 1 WHERE id < 0"), {}) &&
             execBound(query, QStringLiteral("UPDATE clist SET cid = -cid WHERE cid > ?"), {id}) &&
             execBound(query, QStringLiteral("UPDATE clist SET cid = -cid - 1 WHERE cid < 0"), {});
    }
    if (!ok) {
        const QString reason =
            QStringLiteral("Failed to remove carat %1: %2").arg(id).arg(query.lastError().text());
        // The query is finished before the rollback or commit, so no active statement is left on
        // the connection.
        query.finish();
        userDb.rollback();
        return failWith(error, reason);
    }
    query.finish();
    if (!commitWriting(userDb, &why)) {
        const QString reason = QStringLiteral("Failed to commit carat removal: %1").arg(why);
        userDb.rollback();
        return failWith(error, reason);
    }
    if (removed)
        refreshLoadedCaratLists();
    return true;
}

void Config::refreshLoadedCaratLists() {
    // A list loaded before the renumbering would write the old ids back on
    // its next save.
    for (auto &[uid, settings] : users) {
        // Each user's list is loaded from the tables again and then re-enabled from that user's
        // clist rows.
        settings->carats = loadCaratList();
        applyCaratList(settings->carats, uid);
    }
    reloadCarats();
}

qint32 Config::caratCount() {
    QSqlQuery query(userDb);
    // Either a failed statement or a missing result row sends the count to the table check.
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM carats")) || !query.next()) {
        // A missing table simply has no rows; any other failure is "unknown".
        QSqlQuery exists(userDb);
        if (exists.exec(QStringLiteral(
                "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='carats'")) &&
            exists.next() && exists.value(0).toInt() == 0)
            return 0;
        return -1;
    }
    return query.value(0).toInt();
}
