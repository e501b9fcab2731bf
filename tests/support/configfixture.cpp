/*
 * Builds a throwaway data directory for one test and points ORVANTIS_DATA_DIR at it. buildConfDb
 * creates conf.db with a fixed carat and fineness catalogue plus the caller's params, and an empty
 * data.db sits beside it. The destructor puts the variable back as it was. isValid is true only
 * when the temporary directory, the empty data.db and every SQL statement all succeeded.
 */
#include "configfixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

bool buildConfDb(const QString &path, const QList<QPair<QString, QString>> &params) {
    // A fresh connection name on each call keeps fixtures from clashing in QSqlDatabase's registry
    // of named connections.
    const QString name = QStringLiteral("fixture_") + QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery q(db);
        const char *statements[] = {
            "CREATE TABLE params (sec TEXT NOT NULL, key TEXT NOT NULL, val TEXT, def TEXT, "
            "PRIMARY KEY (sec, key))",
            "CREATE TABLE carats (id INTEGER PRIMARY KEY, carat INTEGER, cname TEXT, pname TEXT, "
            "lname TEXT, cfnum INTEGER, cfden INTEGER, required INTEGER)",
            "CREATE TABLE milyem (carat INTEGER PRIMARY KEY, cfine INTEGER)",
            "INSERT INTO carats VALUES (0, 0, 'Tahsilat', '', '', 0, 1, 0)",
            "INSERT INTO carats VALUES (1, 22, '22 Ayar', 'Bilezik', 'Iscilik', 0, 1, 1)",
            "INSERT INTO carats VALUES (2, 14, '14 Ayar', 'Kolye', 'Iscilik', 0, 1, 0)",
            "INSERT INTO carats VALUES (3, 24, 'Gram', 'Gram Altin', 'Iscilik', 1, 1, 0)",
            "INSERT INTO milyem VALUES (14, 585)",
            "INSERT INTO milyem VALUES (22, 916)",
            "INSERT INTO milyem VALUES (24, 995)",
        };
        // Once ok is false, the && skips every later statement; if open failed, none of them run.
        for (const char *sql : statements)
            ok = ok && q.exec(QString::fromLatin1(sql));
        q.prepare(QStringLiteral("INSERT INTO params (sec, key, val, def) VALUES (?, ?, ?, ?)"));
        for (const auto &param : params) {
            // A name is split at its first dot, so "a.b" becomes section a and key b. Without a
            // dot, left(-1) and mid(0) both give the whole name. The value fills both val and def.
            const qsizetype dot = param.first.indexOf(QLatin1Char('.'));
            q.addBindValue(param.first.left(dot));
            q.addBindValue(param.first.mid(dot + 1));
            q.addBindValue(param.second);
            q.addBindValue(param.second);
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

ConfigFixture::ConfigFixture(const QList<QPair<QString, QString>> &params)
    : m_previous(qgetenv("ORVANTIS_DATA_DIR")) {
    if (!m_dir.isValid())
        return;
    // Opening data.db for writing creates it as an empty file.
    QFile dictionary(m_dir.filePath(QStringLiteral("data.db")));
    m_valid = dictionary.open(QIODevice::WriteOnly) &&
              buildConfDb(m_dir.filePath(QStringLiteral("conf.db")), params);
    qputenv("ORVANTIS_DATA_DIR", m_dir.path().toLocal8Bit());
    // Never the real exchange, also when a test runs outside ctest.
    if (qEnvironmentVariableIsEmpty("ORVANTIS_EXCHANGE_URL"))
        qputenv("ORVANTIS_EXCHANGE_URL", "http://127.0.0.1:9");
}

ConfigFixture::~ConfigFixture() {
    if (m_previous.isEmpty())
        qunsetenv("ORVANTIS_DATA_DIR");
    else
        qputenv("ORVANTIS_DATA_DIR", m_previous);
}
