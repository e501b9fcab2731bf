/*
 * Loads the params table of configDb and keeps the word groups and the test-mode account in step
 * with it. In loadParams, rows of section "field" fill the word groups, and every other row goes
 * into params under "sec.key". The server URL and the answer and retry limits are then derived
 * from those entries, and the pass key is set up last, so a key failure fails the whole load.
 * saveWordGroups writes all groups in one transaction, while resetWordGroups copies each group's
 * def over its val in the table only.
 */
#include "config/config.h"

#include "config/configlog.h"
#include "config/integrationseam.h"
#include "config/storeerror.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace {

const QString rateRetryKey = QStringLiteral("rate.retry");

// A missing or unreadable value takes the default; a large one is cut to
// the bound, so that a failed day is asked for again within the hour.
int rateRetryParam(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        return Config::defaultRateRetryMs;
    // For example, "5000000" gives 3600000, "-1" or "x" gives 120000, and "0" gives 0.
    return int(std::min<qint64>(value, Config::maxRateRetryMs));
}

// A positive number, else the default.
qint64 positiveParam(const QString &text, qint64 fallback) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Zero, negative or unreadable text takes the fallback, so "0" for url.maxanswer keeps the 32
    // MiB default.
    return ok && value > 0 ? value : fallback;
}

} // namespace

bool Config::loadParams() {
    QSqlQuery query(configDb);
    // The columns are read by position, as sec, key, val and def.
    if (!query.prepare(QStringLiteral("SELECT * FROM params")) || !query.exec())
        return false;

    while (query.next()) {
        const QString sec = query.value(0).toString();
        const QString key = query.value(1).toString();
        const QString val = query.value(2).toString();
        const QString def = query.value(3).toString();
        if (sec == QLatin1String("field")) {
            for (WordGroup &group : wordGroups) {
                // A field row whose key matches no group is dropped and does not reach params.
                if (wordGroupKey(group.id) == key) {
                    group.words = splitWords(val);
                    group.defaultWords = splitWords(def);
                    break;
                }
            }
            continue;
        }
        params.insert(sec + QLatin1Char('.') + key, val);
    }

    const QString host = params.value(QStringLiteral("server.host"));
    if (!host.isEmpty()) {
        serverUrl = params.value(QStringLiteral("server.schm")) + QStringLiteral("://") + host;
        const QString port = params.value(QStringLiteral("server.port"));
        if (!port.isEmpty())
            serverUrl += QLatin1Char(':') + port;
    }
    rateRetryMs = rateRetryParam(params.value(rateRetryKey));
    answerCapBytes =
        positiveParam(params.value(QStringLiteral("url.maxanswer")), defaultAnswerCapBytes);
    // The value is read as 64 bits and cut to the largest int before narrowing, so a huge setting
    // does not wrap.
    answerDeadlineMs = int(std::min<qint64>(
        positiveParam(params.value(QStringLiteral("url.deadline")), defaultAnswerDeadlineMs),
        std::numeric_limits<int>::max()));
    return setUpPassKey();
}

bool Config::saveWordGroups(QString *error) {
    // The seven rows belong together: either all are written or none.
    QString why;
    if (!beginWriting(configDb, &why))
        return failWith(error,
                        QStringLiteral("Failed to start transaction for word groups: %1").arg(why));
    QSqlQuery insert(configDb);
    insert.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO params (sec, key, val, def) VALUES ('field', ?, ?, ?)"));
    for (const WordGroup &group : wordGroups) {
        insert.bindValue(0, wordGroupKey(group.id));
        insert.bindValue(1, joinWords(group.words));
        insert.bindValue(2, joinWords(group.defaultWords));
        if (!insert.exec()) {
            const QString reason = QStringLiteral("Failed to save word group %1: %2")
                                       .arg(wordGroupKey(group.id), insert.lastError().text());
            insert.finish();
            configDb.rollback();
            return failWith(error, reason);
        }
    }
    insert.finish();
    if (!commitWriting(configDb, &why)) {
        const QString reason = QStringLiteral("Failed to commit word groups: %1").arg(why);
        configDb.rollback();
        return failWith(error, reason);
    }
    return true;
}

bool Config::resetWordGroups(QString *error) {
    QSqlQuery query(configDb);
    // Only the table changes: wordGroups in memory keep their words until loadParams runs again.
    if (!query.exec(QStringLiteral("UPDATE params SET val = def WHERE sec = 'field'")))
        return failWith(
            error, QStringLiteral("Failed to reset word groups: %1").arg(query.lastError().text()));
    return true;
}

QString Config::globalParam(const QString &key) const {
    // An absent key gives an empty string.
    return params.value(key);
}

QString testParam(const Config &config, const QString &prefix, const char *name) {
    // For example, prefix "test.edm." and name "user" look up "test.edm.user".
    return config.params.value(prefix + QString::fromLatin1(name));
}

bool Config::startsInTestMode() const {
    return !serverMode && args.size() >= 2 && args.last() == QLatin1String("--test");
}

void Config::applyTestMode() {
    testMode = startsInTestMode();
    if (!testMode)
        return;

    // Integrator 2 reads the test.edm. parameters, and any other integrator reads test.uyum.
    const QString prefix =
        defaultUser.integrator == 2 ? QStringLiteral("test.edm.") : QStringLiteral("test.uyum.");
    const auto param = [&](const char *name) { return testParam(*this, prefix, name); };
    // The stored account is kept aside before the test account replaces it.
    defaultUser.storedAccount = defaultUser.account();
    // User and password are used as given, while the other fields are trimmed.
    defaultUser.setAccount({param("user"), param("pass"), param("taxno").trimmed(),
                            param("company").trimmed(), param("address").trimmed(),
                            param("firstname").trimmed(), param("lastname").trimmed()});
    // The client made at the load signed in with the stored account; the
    // test account gets one of its own, which signs in with it.
    defaultUser.adoptIntegration(defaultUser.integrator,
                                 createIntegration(defaultUser.integrator, &defaultUser));
}
