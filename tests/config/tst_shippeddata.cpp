/*
 * Starts Config on copies of the shipped conf.db and data.db in an empty data directory and checks
 * what a first start produces: a user.db and a rate.db, a default user whose carats match the
 * shipped ones value for value, word groups that are all non-empty, and a dictionary that holds
 * every name of the source name lists with its listed weight. Both tests copy the data the same
 * way and start Config with false, the desktop form also used in tst_usersettings.
 */
#include "config/config.h"
#include "config/textnorm.h"
#include "fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

// The configuration store on the data that the build ships.
class TestShippedData : public QObject {
    Q_OBJECT
private slots:
    void firstStartOnShippedData();
    void dictionaryHoldsEveryListedName();
};

namespace {

// Both copies must succeed; QFile::copy does not overwrite an existing file, so this relies on the
// DataDir starting empty.
bool copyShipped(const DataDir &dir) {
    return QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/conf.db"), dir.file("conf.db")) &&
           QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/data.db"), dir.file("data.db"));
}

// NAME WEIGHT lines of a name list, comments and blank lines skipped.
QHash<QByteArray, int> readList(const QString &path) {
    QHash<QByteArray, int> names;
    QFile file(path);
    // An unreadable file yields an empty hash, which the size check in
    // dictionaryHoldsEveryListedName then fails on.
    if (!file.open(QIODevice::ReadOnly))
        return names;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")));
        QString word = parts.first();
        // Keys are the normalizeText form in Latin-1, the form looked up in the dictionary below;
        // the weight is the last field, and a later line for the same name replaces an earlier
        // one.
        names.insert(normalizeText(word).toLatin1(), parts.last().toInt());
    }
    return names;
}

} // namespace

void TestShippedData::firstStartOnShippedData() {
    DataDir dir;
    QVERIFY(copyShipped(dir));
    {
        Config config(false);
        QVERIFY(config.initialized);
        QVERIFY(config.defaultUser.carats.size() >= 10);
        for (const WordGroup &group : config.wordGroups)
            QVERIFY2(!group.words.isEmpty(), qPrintable(group.title));
    }
    QVERIFY(QFile::exists(dir.file("user.db")));
    QVERIFY(QFile::exists(dir.file("rate.db")));
    QCOMPARE(dir.column("user.db", "SELECT COUNT(*) FROM clist WHERE uid = 0"), QStringList{"9"});
    QCOMPARE(dir.column("user.db", "SELECT COUNT(*) FROM carats"),
             dir.column("conf.db", "SELECT COUNT(*) FROM carats"));
    // The user's carats are the shipped ones value for value, each stored
    // the same way (quote() tells an integer from a text or a real).
    const QString quoted = "SELECT quote(id), quote(carat), quote(cname), quote(pname), "
                           "quote(lname), quote(cfnum), quote(cfden), quote(required) "
                           "FROM carats ORDER BY id";
    QCOMPARE(dir.rows("user.db", quoted), dir.rows("conf.db", quoted));
}

void TestShippedData::dictionaryHoldsEveryListedName() {
    DataDir dir;
    QVERIFY(copyShipped(dir));
    Config config(false);
    QVERIFY(config.initialized);

    const QHash<QByteArray, int> given =
        readList(QStringLiteral(ORVANTIS_SOURCE_DIR "/data/names/given.txt"));
    const QHash<QByteArray, int> surnames =
        readList(QStringLiteral(ORVANTIS_SOURCE_DIR "/data/names/surnames.txt"));
    // More than 1000 entries in each list guards against comparing an empty or wrong file.
    QVERIFY(given.size() > 1000 && surnames.size() > 1000);
    for (auto it = given.cbegin(); it != given.cend(); ++it)
        QCOMPARE(int(config.dictionary.value(it.key()).givenName), it.value());
    for (auto it = surnames.cbegin(); it != surnames.cend(); ++it)
        QCOMPARE(int(config.dictionary.value(it.key()).surname), it.value());
}

QTEST_GUILESS_MAIN(TestShippedData)
#include "tst_shippeddata.moc"
