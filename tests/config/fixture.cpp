/*
 * Sets up a throwaway data directory for config tests by pointing ORVANTIS_DATA_DIR at it for the
 * fixture's lifetime, then fills it with a seeded SQLite conf.db and a data.db written from bytes.
 * Every database access goes through withDatabase, which opens a one-off QSQLITE connection on a
 * file in the directory, runs a body and tears the connection down. Tests can also run their own
 * statements and read results back as strings.
 */
#include "fixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <QtDebug>

namespace {

template <typename Body> bool withDatabase(const QString &path, Body body) {
    static int serial = 0;
    // Each call gets its own connection name, so no call picks up a connection another call
    // registered.
    const QString name = QStringLiteral("fixture_%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The body runs only if the file opened; ok is false for either failure.
        ok = db.open() && body(db);
        db.close();
    }
    // The handle's scope ended above, so no QSqlDatabase copy is alive when the connection is
    // removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool run(QSqlDatabase &db, const QString &sql, const QVariantList &values = {}) {
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        qWarning() << "fixture prepare" << sql << query.lastError().text();
        return false;
    }
    // Values bind positionally, in the order of the ? marks.
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning() << "fixture exec" << sql << query.lastError().text();
        return false;
    }
    return true;
}

} // namespace

DataDir::DataDir() {
    // The prior value, or its absence, is kept so the destructor restores the environment exactly.
    hadPrevious = qEnvironmentVariableIsSet("ORVANTIS_DATA_DIR");
    previous = qgetenv("ORVANTIS_DATA_DIR");
    qputenv("ORVANTIS_DATA_DIR", dir.path().toLocal8Bit());
}

DataDir::~DataDir() {
    if (hadPrevious)
        qputenv("ORVANTIS_DATA_DIR", previous);
    else
        qunsetenv("ORVANTIS_DATA_DIR");
}

bool DataDir::writeConfDb(const QList<QPair<QString, QString>> &extraParams) const {
    return withDatabase(file(QStringLiteral("conf.db")), [&](QSqlDatabase &db) {
        // ok chains through every statement below with &&, so after the first failure no further
        // SQL runs and the whole write reports false.
        bool ok = run(db, QStringLiteral("CREATE TABLE params (sec TEXT NOT NULL, key TEXT NOT "
                                         "NULL, val TEXT, def TEXT, PRIMARY KEY (sec, key))")) &&
                  run(db, QStringLiteral("CREATE TABLE carats (id INTEGER PRIMARY KEY, carat "
                                         "INTEGER, cname TEXT, pname TEXT, lname TEXT, cfnum "
                                         "INTEGER, cfden INTEGER, required INTEGER)")) &&
                  run(db, QStringLiteral("CREATE TABLE milyem (carat INTEGER PRIMARY KEY, cfine "
                                         "INTEGER)"));
        // Each row becomes a params entry in section 'field', with key, val and def taken in that
        // order.
        const QList<QStringList> groups = {
            {"filterword", "IADE:VIRMAN", "IADE:VIRMAN"},
            {"selectnext", "GONDEREN", "GONDEREN"},
            {"selectprev", "", ""},
            {"ignorenext", "ACIKLAMA:", "ACIKLAMA"},
            {"compfields", "LTD:STI:AS", "LTD:STI"},
            {"suspfields", "KUYUMCULUK", "KUYUMCULUK"},
            {"erasefield", "*HAVALE*", "*HAVALE*"},
        };
        for (const QStringList &g : groups)
            ok = ok && run(db, QStringLiteral("INSERT INTO params VALUES ('field', ?, ?, ?)"),
                           {g[0], g[1], g[2]});
        for (const auto &[key, value] : extraParams) {
            // A key splits at its first dot: "field.filterword" gives section "field" and key
            // "filterword", and INSERT OR REPLACE then overrides the seeded row with that primary
            // key, with an empty def. Without a dot indexOf gives -1, so left(-1) and mid(0) both
            // yield the whole key.
            const int dot = key.indexOf(QLatin1Char('.'));
            ok = ok && run(db, QStringLiteral("INSERT OR REPLACE INTO params VALUES (?, ?, ?, '')"),
                           {key.left(dot), key.mid(dot + 1), value});
        }
        struct Carat {
            int id, carat;
            const char *name;
            int cfnum, cfden, required;
        };
        const Carat catalogue[] = {
            {0, 0, "Ödeme", 0, 1, 1},      {1, 22, "22 Ayar", 0, 1, 1},
            {2, 14, "14 Ayar", 0, 1, 0},   {3, 8, "8 Ayar", 0, 1, 0},
            {4, 18, "18 Ayar", 0, 1, 0},   {5, 21, "21 Ayar", 0, 1, 0},
            {6, 24, "Has", 0, 1, 0},       {7, 22, "Çeyrek", 175, 100, 0},
            {8, 22, "Yarım", 350, 100, 0}, {9, 22, "Tam", 700, 100, 0},
        };
        // cname is the name itself, pname appends " Altın", and lname is the same fixed text for
        // every row.
        for (const Carat &c : catalogue)
            ok = ok && run(db, QStringLiteral("INSERT INTO carats VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                           {c.id, c.carat, QString::fromUtf8(c.name),
                            QString::fromUtf8(c.name) + QStringLiteral(" Altın"),
                            QStringLiteral("İşçilik"), c.cfnum, c.cfden, c.required});
        for (const auto &[carat, fine] : QList<QPair<int, int>>{
                 {8, 333}, {14, 585}, {18, 750}, {21, 875}, {22, 916}, {24, 995}})
            ok = ok && run(db, QStringLiteral("INSERT INTO milyem VALUES (?, ?)"), {carat, fine});
        return ok;
    });
}

bool DataDir::writeDataDb(const QByteArray &bytes) const {
    QFile file(this->file(QStringLiteral("data.db")));
    // Succeeds only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool DataDir::writeShipped() const {
    return writeConfDb() && writeDataDb();
}

bool DataDir::exec(const QString &dbName, const QStringList &statements) const {
    return withDatabase(file(dbName), [&](QSqlDatabase &db) {
        // Stops at the first failing statement; the ones before it stay applied.
        for (const QString &sql : statements) {
            if (!run(db, sql))
                return false;
        }
        return true;
    });
}

QStringList DataDir::column(const QString &dbName, const QString &sql) const {
    QStringList values;
    withDatabase(file(dbName), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // On an open or query failure the list comes back empty, the same as for a query with no
        // rows.
        if (!query.exec(sql))
            return false;
        while (query.next())
            values.append(query.value(0).toString());
        return true;
    });
    return values;
}

QStringList DataDir::rows(const QString &dbName, const QString &sql) const {
    QStringList values;
    withDatabase(file(dbName), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            return false;
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < query.record().count(); ++i)
                cells.append(query.value(i).toString());
            // Each row flattens to its cells joined by '|', e.g. id 1 and "22 Ayar" give "1|22
            // Ayar".
            values.append(cells.join(QLatin1Char('|')));
        }
        return true;
    });
    return values;
}
