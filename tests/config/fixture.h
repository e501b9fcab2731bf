#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

// A temporary data directory that the program uses for as long as the object
// lives (through ORVANTIS_DATA_DIR).
class DataDir {
public:
    DataDir();
    ~DataDir();
    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }

    // A minimal shipped conf.db: params (sec, key, val, def) with the seven
    // word groups and the given extra parameters, a ten-entry carats catalogue
    // (ids 0..9) and a milyem table.
    bool writeConfDb(const QList<QPair<QString, QString>> &extraParams = {}) const;
    // The name dictionary with the given bytes.
    bool writeDataDb(const QByteArray &bytes = QByteArray("\x18\x44\x11\x00", 4)) const;
    // Both of the above with their defaults.
    bool writeShipped() const;

    // Runs statements on one of the directory's databases through a
    // connection of its own.
    bool exec(const QString &dbName, const QStringList &statements) const;
    // The first column of every row of a query.
    QStringList column(const QString &dbName, const QString &sql) const;
    // The rows of a query, columns joined with '|'.
    QStringList rows(const QString &dbName, const QString &sql) const;

private:
    QTemporaryDir dir;
    QByteArray previous;
    bool hadPrevious = false;
};
