#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

// A private data directory for one test: a small conf.db (params, a carat
// catalogue, fineness table) and an empty name dictionary, with
// ORVANTIS_DATA_DIR pointing at it while the fixture lives. Unless a test has
// pointed ORVANTIS_EXCHANGE_URL at a stand-in, it is set to a closed local port.
class ConfigFixture {
public:
    // params: (section.key, value) rows added to conf.db.
    explicit ConfigFixture(const QList<QPair<QString, QString>> &params = {});
    ~ConfigFixture();

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_valid = false;
};
