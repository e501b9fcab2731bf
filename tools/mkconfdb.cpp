// mkconfdb: builds the shipped configuration database from its text sources.
//
//   mkconfdb OUTPUT PARAMS.tsv CARATS.tsv MILYEM.tsv GROUP.txt...
//
// Every word group file is named after its group key. The database is
// written under a temporary name and renamed over OUTPUT only when complete.

#include "confsource.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <filesystem>

namespace {

// The params table keeps a def column beside val, and its (sec, key) primary key would also refuse
// a duplicate pair that reached an insert.
const char *const kSchema[] = {
    "CREATE TABLE params (sec TEXT NOT NULL, key TEXT NOT NULL, val TEXT, def TEXT,"
    " PRIMARY KEY (sec, key))",
    "CREATE TABLE carats (id INTEGER PRIMARY KEY, carat INTEGER, cname TEXT, pname TEXT,"
    " lname TEXT, cfnum INTEGER, cfden INTEGER, required INTEGER)",
    "CREATE TABLE milyem (carat INTEGER PRIMARY KEY, cfine INTEGER)",
};

// params holds the params.tsv rows followed by one row per word-group file, so checkConfiguration
// sees both kinds in one list.
struct Sources {
    QList<ParamRow> params;
    QList<CaratRow> carats;
    QList<MilyemRow> milyem;
};

// Argument positions are fixed: 2 params, 3 carats, 4 milyem, 5 onward word groups. The && chain
// stops at the first failing read, so error still describes that file when it is turned into
// message; the cross-file checks run only after every file has been read.
bool readSources(const QStringList &args, Sources &src, QString &message) {
    SourceError error;
    bool ok = readParams(args.at(2), src.params, error) &&
              readCarats(args.at(3), src.carats, error) &&
              readMilyem(args.at(4), src.milyem, error);
    for (qsizetype i = 5; ok && i < args.size(); ++i) {
        ParamRow group;
        ok = readWordGroup(args.at(i), group, error);
        src.params.append(group);
    }
    if (!ok) {
        message = error.toString();
        return false;
    }
    return checkConfiguration(src.params, src.carats, src.milyem, message);
}

// Runs an already prepared query with its bound values and copies the driver's error text into
// message on failure.
bool exec(QSqlQuery &q, QString &message) {
    if (q.exec())
        return true;
    message = q.lastError().text();
    return false;
}

// Creates the three tables, then fills them in schema order. Each exec consumes the positional
// bind values, so every row must bind exactly as many values as its statement has placeholders, in
// column order.
bool writeTables(QSqlDatabase &db, const Sources &src, QString &message) {
    QSqlQuery q(db);
    for (const char *statement : kSchema) {
        if (!q.exec(QString::fromLatin1(statement))) {
            message = q.lastError().text();
            return false;
        }
    }

    q.prepare(QStringLiteral("INSERT INTO params (sec, key, val, def) VALUES (?, ?, ?, ?)"));
    for (const ParamRow &p : src.params) {
        q.addBindValue(p.sec);
        q.addBindValue(p.key);
        q.addBindValue(p.val);
        // Bound a second time for the def column, so the shipped default starts equal to the
        // value.
        q.addBindValue(p.val);
        if (!exec(q, message))
            return false;
    }

    q.prepare(QStringLiteral("INSERT INTO carats (id, carat, cname, pname, lname, cfnum, cfden,"
                             " required) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const CaratRow &c : src.carats) {
        for (const QVariant &v :
             {QVariant(c.id), QVariant(c.carat), QVariant(c.cname), QVariant(c.pname),
              QVariant(c.lname), QVariant(c.cfnum), QVariant(c.cfden), QVariant(c.required)})
            q.addBindValue(v);
        if (!exec(q, message))
            return false;
    }

    q.prepare(QStringLiteral("INSERT INTO milyem (carat, cfine) VALUES (?, ?)"));
    for (const MilyemRow &m : src.milyem) {
        q.addBindValue(m.carat);
        q.addBindValue(m.cfine);
        if (!exec(q, message))
            return false;
    }
    return true;
}

// A named connection is used, and the QSqlDatabase handle lives only in the inner block so that no
// handle is left when removeDatabase drops the connection. All inserts run inside one transaction
// that is committed only when writeTables succeeds.
bool writeDatabase(const QString &path, const Sources &src, QString &message) {
    const QString connection = QStringLiteral("mkconfdb");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            message = db.lastError().text();
        } else {
            ok = db.transaction() && writeTables(db, src, message) && db.commit();
            // A failed transaction() or commit() leaves message empty, because only writeTables
            // fills it, so the driver error is taken here.
            if (!ok && message.isEmpty())
                message = db.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    // Six arguments are the minimum: program, output, three tables and at least one word-group
    // file.
    if (args.size() < 6) {
        err << "usage: mkconfdb OUTPUT PARAMS.tsv CARATS.tsv MILYEM.tsv GROUP.txt...\n";
        return 2;
    }

    Sources src;
    QString message;
    if (!readSources(args, src, message)) {
        err << "mkconfdb: " << message << '\n';
        return 1;
    }

    const QString output = args.at(1);
    const QString partial = output + QStringLiteral(".part");
    // Clears a leftover file from an earlier run; SQLite would open it, and CREATE TABLE would
    // then fail on the tables already in it.
    QFile::remove(partial);
    if (!writeDatabase(partial, src, message)) {
        QFile::remove(partial);
        err << "mkconfdb: cannot write " << output << ": " << message << '\n';
        return 1;
    }
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; on success the
    // finished database takes the output's name.
    std::filesystem::rename(partial.toStdString(), output.toStdString(), ec);
    if (ec) {
        QFile::remove(partial);
        err << "mkconfdb: cannot replace " << output << ": " << QString::fromStdString(ec.message())
            << '\n';
        return 1;
    }
    return 0;
}
