#include "config/config.h"
#include "config/passwords.h"

#include "config/configlog.h"
#include "config/paths.h"
#include "config/sentday.h"
#include "config/storeerror.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <initializer_list>
#include <utility>

namespace {

const QString configConnection = QStringLiteral("config");
const QString rateConnection = QStringLiteral("rate");
const QString userConnection = QStringLiteral("user");

// The named connection, added when it does not exist yet.
QSqlDatabase connection(const QString &name) {
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, false);
    return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
}

bool restrictToOwner(const QString &path) {
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
            return true;
        // Another process starting at the same moment may have made it.
        if (!file.exists()) {
            qCWarning(lcConfig) << "Cannot create" << path << ":" << file.errorString();
            return false;
        }
    }
    if (file.setPermissions(ownerOnly))
        return true;
    qCWarning(lcConfig) << "Cannot make" << path << "the owner's only:" << file.errorString();
    return false;
}

bool openConnection(QSqlDatabase &db, const QString &path, const char *failure) {
    db.setDatabaseName(path);
    if (db.open())
        return true;
    qCDebug(lcConfig) << failure << db.lastError().text();
    return false;
}

// Runs a statement of the store's shape, waiting for a lock another process
// starting at the same moment holds; only its own failure fails the step.
bool runWaiting(const QSqlDatabase &db, const char *sql, const char *failure) {
    QSqlQuery query(db);
    if (prepareWaiting(query, QString::fromLatin1(sql)) && execWaiting(query))
        return true;
    qCDebug(lcConfig) << failure << query.lastError().text();
    return false;
}

// Adds a column that the table lacks when an earlier version made it.
bool addMissingColumn(const QSqlDatabase &db, const char *table, const char *column,
                      const char *type) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)))) {
        qCDebug(lcConfig) << "Failed to read the columns of" << table << query.lastError().text();
        return false;
    }
    while (query.next()) {
        if (query.value(1).toString() == QLatin1String(column))
            return true;
    }
    return runWaiting(db,
                      QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                          .arg(QLatin1String(table), QLatin1String(column), QLatin1String(type))
                          .toLatin1()
                          .constData(),
                      "Failed to add a column:");
}

// Writes the shared (uid 0) defaults of a section when the check for its
// first key ran and found no row.
void seedSectionDefaults(const QSqlDatabase &db, const char *sec,
                         std::initializer_list<std::pair<const char *, QString>> defaults) {
    QSqlQuery check(db);
    check.prepare(QStringLiteral("SELECT val FROM params WHERE uid = 0 AND sec = ? AND key = ?"));
    check.addBindValue(QString::fromLatin1(sec));
    check.addBindValue(QString::fromLatin1(defaults.begin()->first));
    if (!check.exec() || check.next())
        return;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO params (uid, sec, key, val) VALUES (0, ?, ?, ?)"));
    for (const auto &[key, value] : defaults) {
        insert.bindValue(0, QString::fromLatin1(sec));
        insert.bindValue(1, QString::fromLatin1(key));
        insert.bindValue(2, value);
        insert.exec();
    }
}

// Copies every row of a table to the table of the same name and shape in
// another database, in rowid order, with each value as it is stored. Works
// inside a transaction, where attaching the source would not.
void copyRows(const QSqlDatabase &from, const QSqlDatabase &to, const QString &table) {
    QSqlQuery source(from);
    if (!source.exec(QStringLiteral("SELECT * FROM ") + table))
        return;
    const int columns = source.record().count();
    if (columns == 0)
        return;
    QStringList marks(columns, QStringLiteral("?"));
    QSqlQuery insert(to);
    if (!insert.prepare(
            QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(table, marks.join(QLatin1Char(',')))))
        return;
    while (source.next()) {
        for (int c = 0; c < columns; ++c)
            insert.bindValue(c, source.value(c));
        if (!insert.exec()) {
            qCDebug(lcConfig) << "Failed to copy" << table << "row:" << insert.lastError().text();
            return;
        }
    }
}

} // namespace

Config::Config(bool server)
    : args(QCoreApplication::arguments())
    , columns(ColumnCount, ColumnDef{})
    , defaultUser(this, 0)
    , serverMode(server)
    , desktopMode(!server)
    , mainWorker(this, 0)
    , threadWorker(this, 100) {
    for (int id = 0; id < WordGroupCount; ++id)
        wordGroups[id] = makeWordGroup(id);
    columns = defaultColumns();
    for (const ColumnDef &column : std::as_const(columns))
        tableWidth += column.width;
    configDb = connection(configConnection);
    initialized = runStartSequence();
}

Config::~Config() {
    threadWorker.requestStop();
    workerThread.quit();
    workerThread.wait();
    // Release the handles so that the connection names are free again.
    configDb = QSqlDatabase();
    userDb = QSqlDatabase();
    rateDb = QSqlDatabase();
    for (const QString &name : {configConnection, userConnection, rateConnection}) {
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
    }
}

bool Config::runStartSequence() {
    // Known before the user is read, so that the stored account never
    // signs in when a test account takes its place.
    testMode = startsInTestMode();
    if (!openDatabases() || !loadDictionary() || !loadParams() || !loadUsers())
        return false;
    applyTestMode();
    return startWorkers();
}

bool Config::reinitialize() {
    if (!runStartSequence())
        return false;
    initialized = true;
    return true;
}

bool Config::openDatabases() {
    if (!openConnection(configDb, confDbPath(), "Failed to open config database:"))
        return false;
    rateDb = connection(rateConnection);
    if (!openConnection(rateDb, rateDbPath(), "Failed to open rate database:"))
        return false;
    userDb = connection(userConnection);
    // It holds the integrator passwords and the session hashes: the owner's
    // alone, from its first byte on (SQLite gives its journals the same).
    if (!restrictToOwner(userDbPath()) ||
        !openConnection(userDb, userDbPath(), "Failed to open user database:"))
        return false;
    if (!createCurrencyTable())
        return false;
    // A new user.db gets its tables and default rows in one transaction: one
    // write to disk instead of one per row, and nothing half-made on failure.
    // A program started at the same moment waits for the other's.
    QString why;
    if (!beginWriting(userDb, &why)) {
        qCDebug(lcConfig) << "Failed to start transaction for user database:" << why;
        return false;
    }
    if (createParamsTable() && createCaratsTable() && createClistTable() && createUsersTable() &&
        createCustomersTable() && createSessionsTable() && createSendsTables() &&
        commitWriting(userDb, &why))
        return true;
    qCDebug(lcConfig) << "Failed to set up user database:" << why;
    userDb.rollback();
    return false;
}

bool Config::createParamsTable() {
    if (!runWaiting(userDb,
                    "CREATE TABLE IF NOT EXISTS params (uid INTEGER NOT NULL, sec TEXT NOT NULL, "
                    "key TEXT NOT NULL, val TEXT, mtime DATETIME DEFAULT CURRENT_TIMESTAMP, "
                    "PRIMARY KEY (uid, sec, key))",
                    "Failed to create params table:"))
        return false;

    seedSectionDefaults(userDb, "app",
                        {{"theme", QStringLiteral("Otomatik")},
                         {"combine", QStringLiteral("0")},
                         {"autofilter", QStringLiteral("0")},
                         {"filterlist", QString("")},
                         {"autodesc", QStringLiteral("0")},
                         {"description", QString("")}});
    seedSectionDefaults(userDb, "labor",
                        {{"taxratio", QStringLiteral("20")},
                         {"unitmin", QStringLiteral("300")},
                         {"unitmax", QStringLiteral("500")},
                         {"limit", QStringLiteral("100")}});
    return true;
}

bool Config::createCaratsTable() {
    const qint32 count = caratCount();
    if (count > 0)
        return true;
    if (count < 0) {
        // Rows that cannot be counted may still be there: never drop them.
        qCDebug(lcConfig) << "Failed to count carats rows; the table is left as it is";
        return false;
    }

    QString createSql;
    {
        QSqlQuery query(configDb);
        if (query.exec(QStringLiteral(
                "SELECT sql FROM sqlite_master WHERE type='table' AND name='carats'")) &&
            query.next())
            createSql = query.value(0).toString();
    }
    if (createSql.isEmpty())
        return false;
    {
        QSqlQuery query(userDb);
        if (query.exec(QStringLiteral("DROP TABLE IF EXISTS carats")) && query.exec(createSql))
            copyRows(configDb, userDb, QStringLiteral("carats"));
    }
    return caratCount() > 0;
}

bool Config::createClistTable() {
    if (!runWaiting(userDb,
                    "CREATE TABLE IF NOT EXISTS clist (uid INTEGER NOT NULL, cid INTEGER NOT "
                    "NULL, minperc INTEGER NOT NULL, PRIMARY KEY (uid, cid))",
                    "Failed to create clist table:"))
        return false;

    QSqlQuery count(userDb);
    if (count.exec(QStringLiteral("SELECT COUNT(*) FROM clist WHERE uid = 0")) && count.next() &&
        count.value(0).toInt() == 0) {
        QSqlQuery insert(userDb);
        insert.prepare(QStringLiteral("INSERT INTO clist (uid, cid, minperc) VALUES (?, ?, ?)"));
        for (int cid = 1; cid <= 9; ++cid) {
            insert.bindValue(0, 0);
            insert.bindValue(1, cid);
            insert.bindValue(2, 0);
            if (!insert.exec())
                qCDebug(lcConfig) << "Failed to insert default clist cid" << cid << ":"
                                  << insert.lastError().text();
        }
    }
    return true;
}

bool Config::createCurrencyTable() {
    return runWaiting(rateDb,
                      "CREATE TABLE IF NOT EXISTS currency (date TEXT PRIMARY KEY, oldc INTEGER, "
                      "newl INTEGER, newh INTEGER, newc INTEGER)",
                      "Failed to create currency table:");
}

bool Config::createUsersTable() {
    if (!runWaiting(userDb,
                    "CREATE TABLE IF NOT EXISTS users (uid INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "name TEXT NOT NULL UNIQUE, pass TEXT, base TEXT, ctime DATETIME DEFAULT "
                    "CURRENT_TIMESTAMP, atime INTEGER DEFAULT 0)",
                    "Failed to create users table:"))
        return false;
    QSqlQuery insert(userDb);
    if (!insert.exec(QStringLiteral(
            "INSERT OR IGNORE INTO users (uid, name, pass, base) VALUES (0, '', '', '')")))
        qCDebug(lcConfig) << "Failed to insert default user:" << insert.lastError().text();
    return true;
}

bool Config::createCustomersTable() {
    return runWaiting(userDb,
                      "CREATE TABLE IF NOT EXISTS customers (uid INTEGER NOT NULL, ident INTEGER "
                      "NOT NULL, name TEXT NOT NULL, addr TEXT, mtime DATETIME DEFAULT "
                      "CURRENT_TIMESTAMP, PRIMARY KEY (uid, ident))",
                      "Failed to create customers table:");
}

namespace {

// The sends of a payment's day, for the look-up of payments that another
// statement line may have invoiced.
const QByteArray sendsDayIndex =
    QByteArray("CREATE INDEX IF NOT EXISTS idx_sends_day ON sends(uid, ") + sentDayExpression + ")";

} // namespace

bool Config::createSendsTables() {
    // One row per invoice that left for an integrator, written before it
    // leaves, with the buyer and line it carried; a load is numbered once for
    // all its invoices. Each payment of an invoice made of several is listed
    // on its own. Load documents, which older versions kept whole, are
    // dropped: they grew the store by megabytes a send. account tells the
    // integrator's production account (0) from its test account (1); sends
    // recorded before it was kept went to production.
    return runWaiting(userDb,
                      "CREATE TABLE IF NOT EXISTS sends (ettn TEXT PRIMARY KEY, uid INTEGER NOT "
                      "NULL, rowkey TEXT NOT NULL, mode INTEGER NOT NULL, stime TEXT NOT NULL, "
                      "itime TEXT NOT NULL, docid INTEGER NOT NULL, outcome INTEGER NOT NULL "
                      "DEFAULT 0, number TEXT, digest TEXT, lines TEXT, account INTEGER NOT "
                      "NULL DEFAULT 0)",
                      "Failed to create sends table:") &&
           addMissingColumn(userDb, "sends", "digest", "TEXT") &&
           addMissingColumn(userDb, "sends", "lines", "TEXT") &&
           addMissingColumn(userDb, "sends", "account", "INTEGER NOT NULL DEFAULT 0") &&
           runWaiting(userDb,
                      "CREATE INDEX IF NOT EXISTS idx_sends_row ON sends(uid, rowkey, mode)",
                      "Failed to create index on sends:") &&
           runWaiting(userDb,
                      "CREATE TABLE IF NOT EXISTS send_payments (ettn TEXT NOT NULL, uid INTEGER "
                      "NOT NULL, rowkey TEXT NOT NULL, PRIMARY KEY (ettn, rowkey))",
                      "Failed to create send_payments table:") &&
           runWaiting(userDb,
                      "CREATE INDEX IF NOT EXISTS idx_send_payments_row ON send_payments(uid, "
                      "rowkey)",
                      "Failed to create index on send_payments:") &&
           runWaiting(userDb,
                      "CREATE TABLE IF NOT EXISTS send_documents (docid INTEGER PRIMARY KEY "
                      "AUTOINCREMENT, uid INTEGER NOT NULL, document TEXT NOT NULL)",
                      "Failed to create send_documents table:") &&
           runWaiting(userDb, "UPDATE send_documents SET document = '' WHERE document <> ''",
                      "Failed to drop old load documents:") &&
           runWaiting(userDb, sendsDayIndex.constData(),
                      "Failed to create the day index on sends:");
}

bool Config::createSessionsTable() {
    if (!runWaiting(userDb,
                    "CREATE TABLE IF NOT EXISTS sessions (sid TEXT PRIMARY KEY, uid INTEGER NOT "
                    "NULL, mtime DATETIME DEFAULT CURRENT_TIMESTAMP)",
                    "Failed to create sessions table:"))
        return false;
    QSqlQuery index(userDb);
    if (!index.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sessions_uid ON sessions(uid)")))
        qCDebug(lcConfig) << "Failed to create index on sessions.uid:" << index.lastError().text();
    if (!index.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_sessions_updated_at ON sessions(mtime)")))
        qCDebug(lcConfig) << "Failed to create index on sessions.mtime:"
                          << index.lastError().text();
    return true;
}

bool Config::loadUsers() {
    if (serverMode)
        return loadAllUsers();
    QSqlQuery query(userDb);
    if (query.exec(QStringLiteral("SELECT sid FROM sessions WHERE uid = 0")) && query.next() &&
        query.value(0).isValid())
        token = decryptPassword(query.value(0).toString(), 0).value_or(QString());
    return defaultUser.load();
}

bool Config::startWorkers() {
    if (workerThread.isRunning())
        return true;
    if (!mainWorker.initDatabase()) {
        qCDebug(lcConfig) << "Failed to initialize main thread ConfigWorker database";
        return false;
    }
    if (desktopMode && !serverUrl.isEmpty()) {
        threadWorker.serverUrl = serverUrl;
        mainWorker.serverUrl = serverUrl;
    }
    threadWorker.moveToThread(&workerThread);
    QObject::connect(&workerThread, &QThread::started, &threadWorker,
                     &ConfigWorker::onThreadStarted);
    QObject::connect(&workerThread, &QThread::finished, &threadWorker,
                     &ConfigWorker::onThreadFinished);
    workerThread.start(QThread::InheritPriority);
    return true;
}
