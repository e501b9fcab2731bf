/*
 * Exercises the configuration store end to end: each slot builds a fresh DataDir, writes the
 * shipped conf.db and data.db, constructs Config (false for the desktop start, true for server
 * mode) and then checks through separate connections what the constructor created, kept, restored
 * or refused. The snapshot helper captures every row of user.db and rate.db, so a test can prove
 * that a start wrote nothing. workerConnections counts the connections that Config's workers leave
 * open. Tests that need an earlier state first run one Config inside a scope, so its destructor
 * closes the databases before the fixture edits them directly.
 */
#include "conditionwait.h"
#include "config/config.h"
#include "config/passwords.h"
#include "fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTest>

#include <memory>

namespace {

// The tables the first start must create in user.db. snapshot walks exactly these and
// firstStartCreatesEverything checks each one exists, so a table added to the schema but missing
// here escapes both checks.
const QStringList userTables = {"params",   "carats", "clist",         "users",         "customers",
                                "sessions", "sends",  "send_payments", "send_documents"};

// Every row of every table of user.db and rate.db, for comparing two states.
QStringList snapshot(const DataDir &dir) {
    // Each row is prefixed with its table name, so identical rows in different tables still count
    // as different entries when two snapshots are compared.
    QStringList all;
    // ORDER BY 1, 2, 3 sorts by the first three columns. This gives a stable order without naming
    // each table's key, so rows rewritten in a different insertion order still compare equal.
    for (const QString &table : userTables)
        for (const QString &row :
             dir.rows("user.db", QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(table)))
            all.append(table + QLatin1Char(':') + row);
    // Exchange-rate rows live in their own database and are ordered by date.
    all += dir.rows("rate.db", QStringLiteral("SELECT * FROM currency ORDER BY date"));
    // Schema object names are included, so an added or dropped table or index also counts as a
    // change even when no row differs.
    all += dir.column("user.db", QStringLiteral("SELECT name FROM sqlite_master ORDER BY name"));
    return all;
}

// QSqlDatabase connection names are process-wide. Counting those that start with worker_ shows
// whether Config's workers opened their connections, and whether destruction or a failed start
// left any behind.
int workerConnections() {
    int count = 0;
    for (const QString &name : QSqlDatabase::connectionNames())
        count += name.startsWith(QLatin1String("worker_")) ? 1 : 0;
    return count;
}

} // namespace

// Each slot builds its own temporary DataDir, so no database state carries over from one test to
// the next.
class TestConfigStore : public QObject {
    Q_OBJECT
private slots:
    // Only the shipped conf.db and data.db exist here. The first start must build user.db and
    // rate.db, seed the default user's rows and load them back into memory.
    void firstStartCreatesEverything() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        Config config(false);
        QVERIFY(config.initialized);
        // The constructor argument false selects the desktop start, which the later server-mode
        // tests contrast with true.
        QVERIFY(config.desktopMode);

        const QStringList tables = dir.column(
            "user.db", QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        for (const QString &table : userTables)
            QVERIFY2(tables.contains(table), qPrintable(table));
        QCOMPARE(dir.column("rate.db", QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                      "type='table'")),
                 QStringList{"currency"});
        // Only indexes named idx_ are compared, so SQLite's automatic sqlite_autoindex_ indexes
        // for primary keys do not affect the list.
        const QStringList indexes = dir.column(
            "user.db", QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name "
                                      "LIKE 'idx_%' ORDER BY name"));
        QCOMPARE(indexes, (QStringList{"idx_send_payments_row", "idx_sends_day", "idx_sends_row",
                                       "idx_sessions_uid", "idx_sessions_updated_at"}));

        // Rowid order is insertion order, so this also fixes the order in which the defaults are
        // seeded. uid 0 is the default user.
        QCOMPARE(dir.rows("user.db", QStringLiteral("SELECT uid, sec, key, val FROM params ORDER "
                                                    "BY rowid")),
                 (QStringList{"0|app|theme|Otomatik", "0|app|combine|0", "0|app|autofilter|0",
                              "0|app|filterlist|", "0|app|autodesc|0", "0|app|description|",
                              "0|labor|taxratio|20", "0|labor|unitmin|300", "0|labor|unitmax|500",
                              "0|labor|limit|100"}));
        // clist columns are uid, cid, minperc. The default user gets a row for carats 1 to 9 but
        // none for 0, and a row is what marks a carat enabled (see the loop at the end of this
        // test).
        QCOMPARE(dir.rows("user.db", QStringLiteral("SELECT * FROM clist ORDER BY cid")),
                 (QStringList{"0|1|0", "0|2|0", "0|3|0", "0|4|0", "0|5|0", "0|6|0", "0|7|0",
                              "0|8|0", "0|9|0"}));
        // The default user's row has empty name, pass and base, and an atime of 0.
        QCOMPARE(dir.rows("user.db", QStringLiteral("SELECT uid, name, pass, base, atime FROM "
                                                    "users")),
                 QStringList{"0||||0"});
        // The carats catalogue is copied row for row from conf.db.
        QCOMPARE(dir.rows("user.db", QStringLiteral("SELECT * FROM carats ORDER BY id")),
                 dir.rows("conf.db", QStringLiteral("SELECT * FROM carats ORDER BY id")));
        // The table definition text is also identical, so the copy follows the shipped schema
        // rather than one written into the program.
        QCOMPARE(dir.column("user.db", QStringLiteral("SELECT sql FROM sqlite_master WHERE "
                                                      "name='carats'")),
                 dir.column("conf.db", QStringLiteral("SELECT sql FROM sqlite_master WHERE "
                                                      "name='carats'")));

        // The default user as loaded from those rows.
        const UserSettings &user = config.defaultUser;
        QCOMPARE(user.uid, 0);
        QCOMPARE(user.user, QString());
        QCOMPARE(user.pass, QString());
        // An empty base yields integrator 1. In serverModeLoadsEveryUser a base of 'edm' yields 2.
        QCOMPARE(user.integrator, 1);
        QVERIFY(!user.integration); // no client factory in these tests
        QCOMPARE(user.theme, QStringLiteral("Otomatik"));
        QCOMPARE(user.combine, 0);
        // The stored description is empty but the loaded one is not, so an empty value is replaced
        // by a built-in text when loaded.
        QCOMPARE(user.description, QString::fromUtf8("KREDİ KARTI SATIŞI"));
        // The stored taxratio 20 is read as a percentage: 20/100 reduces to 1/5.
        QCOMPARE(user.labor.taxRatio, Fraction(1, 5));
        QCOMPARE(user.labor.unitMin, 300);
        QCOMPARE(user.labor.unitMax, 500);
        QCOMPARE(user.labor.limit, 100);
        QCOMPARE(user.labor.level, 3);
        // The ten catalogue entries arrive in id order, so each index equals its id.
        QCOMPARE(user.carats.size(), 10);
        for (int k = 0; k < user.carats.size(); ++k) {
            QCOMPARE(int(user.carats[k].id), k);
            // Only id 0 is disabled, because clist has no row for it.
            QCOMPARE(int(user.carats[k].enabled), k == 0 ? 0 : 1);
        }
        // No sessions row exists yet, so there is no token to load.
        QVERIFY(config.token.isEmpty());

        // The column layout and word groups are checked through a few sample entries rather than
        // in full.
        QCOMPARE(config.columns.size(), 13);
        QCOMPARE(config.tableWidth, 1465);
        QCOMPARE(config.columns[1].title, QString::fromUtf8("Gönderen"));
        QCOMPARE(config.columns[0].alignment, 0x84);
        QCOMPARE(config.columns[0].monospace, true);
        QCOMPARE(config.columns[4].kind, 2);
        // Stored word lists are split on ':' into byte strings; wordLists covers the edge cases of
        // that split.
        QCOMPARE(config.wordGroups[4].words, (QList<QByteArray>{"LTD", "STI", "AS"}));
        QCOMPARE(config.wordGroups[6].title, QStringLiteral("Kelimeleri Temizle"));
    }

    void secondStartChangesNothing() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        {
            // Runs inside a scope so the first Config's connections are closed before snapshot
            // reads the files.
            Config first(false);
            QVERIFY(first.initialized);
        }
        const QStringList before = snapshot(dir);
        QTest::qSleep(1100); // a rewritten row would get a later mtime
        {
            Config second(false);
            QVERIFY(second.initialized);
        }
        // An identical snapshot means the second start neither re-seeded, altered nor re-created
        // anything that the first one made.
        QCOMPARE(snapshot(dir), before);
    }

    void sendsOfAnEarlierVersionGetFingerprints() {
        // A journal written before documents had fingerprints keeps its rows
        // and gains the columns; the load documents it kept whole are dropped.
        DataDir dir;
        QVERIFY(dir.writeShipped());
        // These tables are created in the older layout before any start, so Config finds them
        // already present and must migrate them rather than create them.
        QVERIFY(dir.exec("user.db",
                         {"CREATE TABLE sends (ettn TEXT PRIMARY KEY, uid INTEGER NOT NULL, rowkey "
                          "TEXT NOT NULL, mode INTEGER NOT NULL, stime TEXT NOT NULL, itime TEXT "
                          "NOT NULL, docid INTEGER NOT NULL, outcome INTEGER NOT NULL DEFAULT 0, "
                          "number TEXT)",
                          "INSERT INTO sends VALUES ('e-1', 3, 'k#0', 1, 's', '10:00:00', 1, 1, "
                          "'N1')",
                          "CREATE TABLE send_documents (docid INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "uid INTEGER NOT NULL, document TEXT NOT NULL)",
                          "INSERT INTO send_documents VALUES (1, 3, '<Invoice>' || "
                          "hex(zeroblob(40000)) || '</Invoice>')"}));
        {
            Config config(false);
            QVERIFY(config.initialized);
        }
        // The old row keeps its outcome and number. The added digest and lines columns are NULL
        // for it, shown here as '-'.
        QCOMPARE(dir.rows("user.db", QStringLiteral("SELECT ettn, outcome, number, "
                                                    "COALESCE(digest, '-'), COALESCE(lines, '-') "
                                                    "FROM sends")),
                 QStringList{"e-1|1|N1|-|-"});
        // The document row keeps its docid, but its text, which was 80000 hex characters of
        // hex(zeroblob(40000)) plus the tags, is emptied to length 0.
        QCOMPARE(dir.rows("user.db", QStringLiteral("SELECT docid, length(document) FROM "
                                                    "send_documents")),
                 QStringList{"1|0"});
    }

    void missingDefaultsAreRestored() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        { Config first(false); }
        // Removing one default and changing another shows that a start restores only what is
        // missing and never overwrites a value the user changed.
        QVERIFY(dir.exec("user.db", {"DELETE FROM params WHERE sec = 'app' AND key = 'theme'",
                                     "UPDATE params SET val = '2' WHERE key = 'combine'",
                                     "DELETE FROM carats"}));
        Config config(false);
        QVERIFY(config.initialized);
        // ORDER BY key DESC puts 'theme' before 'combine', so the restored default comes first and
        // the kept change second.
        QCOMPARE(dir.column("user.db", "SELECT val FROM params WHERE key IN ('theme', 'combine') "
                                       "ORDER BY key DESC"),
                 (QStringList{"Otomatik", "2"}));
        // The emptied carats table is filled again from the shipped catalogue.
        QCOMPARE(dir.rows("user.db", QStringLiteral("SELECT * FROM carats ORDER BY id")),
                 dir.rows("conf.db", QStringLiteral("SELECT * FROM carats ORDER BY id")));
    }

    void uncountableCaratsNeverDropped() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        { Config first(false); }
        // A renamed carat makes any recopy visible, because a recopy would bring back the shipped
        // name.
        QVERIFY(dir.exec("user.db", {"UPDATE carats SET cname = 'Kendi Adı' WHERE id = 2"}));
        const QStringList rows = dir.rows("user.db", "SELECT id, cname FROM carats ORDER BY id");
        QCOMPARE(rows.size(), 10);
        // An index whose collation this connection does not know: the rows
        // are there, but counting them fails.
        QVERIFY(dir.exec("user.db", {"CREATE INDEX odd ON carats(cname COLLATE NOCASE)",
                                     "PRAGMA writable_schema=ON",
                                     "UPDATE sqlite_master SET sql = 'CREATE INDEX odd ON "
                                     "carats(cname COLLATE unknowncoll)' WHERE name = 'odd'",
                                     "PRAGMA writable_schema=OFF"}));
        {
            Config config(false);
            // caratCount returns -1 for a count that failed, which is distinct from 0 for an empty
            // table, and the start is abandoned instead of treating the table as empty.
            QCOMPARE(config.caratCount(), -1);
            QVERIFY(!config.initialized);
        }
        // All ten rows, including the renamed one, are untouched, so a failed count never leads to
        // the catalogue being copied over them.
        QCOMPARE(dir.rows("user.db", "SELECT id, cname FROM carats ORDER BY id"), rows);

        // A missing table counts as empty and is copied again.
        QVERIFY(dir.exec("user.db", {"DROP TABLE carats"}));
        Config config(false);
        QVERIFY(config.initialized);
        // A dropped table counts as 0 rows, so the catalogue is copied in again and the start
        // succeeds.
        QCOMPARE(config.caratCount(), 10);
    }

    void existingClistRowAndTokenKept() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        // Both tables exist before the first start. Config must keep their rows and their minperc
        // value rather than seed its defaults over them.
        QVERIFY(dir.exec("user.db", {"CREATE TABLE clist (uid INTEGER NOT NULL, cid INTEGER NOT "
                                     "NULL, minperc INTEGER NOT NULL, PRIMARY KEY (uid, cid))",
                                     "INSERT INTO clist VALUES (0, 4, 10)",
                                     "CREATE TABLE sessions (sid TEXT PRIMARY KEY, uid INTEGER NOT "
                                     "NULL, mtime DATETIME DEFAULT CURRENT_TIMESTAMP)",
                                     "INSERT INTO sessions (sid, uid) VALUES ('tok', 0)"}));
        Config config(false);
        QVERIFY(config.initialized);
        // Only the existing row remains: the nine default rows are not added to a clist that
        // already holds a row for uid 0.
        QCOMPARE(dir.rows("user.db", "SELECT * FROM clist"), QStringList{"0|4|10"});
        // The sessions row for uid 0 supplies the token.
        QCOMPARE(config.token, QStringLiteral("tok"));
        QCOMPARE(int(config.defaultUser.carats[4].enabled), 1);
        QCOMPARE(int(config.defaultUser.carats[4].minPercent), 10);
        // Carat 3 has no clist row, so it stays disabled while carat 4 picks up its stored minimum
        // percent.
        QCOMPARE(int(config.defaultUser.carats[3].enabled), 0);
    }

    // Each row takes away one thing the start needs, and every case must fail the same way without
    // starting the worker thread.
    void failedStartStep_data() {
        QTest::addColumn<QString>("setup");
        QTest::newRow("no data directory") << "nodir";
        QTest::newRow("no data.db") << "nodict";
        QTest::newRow("conf.db without carats") << "nocarats";
        QTest::newRow("conf.db without params") << "noparams";
        QTest::newRow("no conf.db") << "noconf";
    }
    void failedStartStep() {
        QFETCH(QString, setup);
        DataDir dir;
        // The || short-circuit skips writing conf.db in the noconf case; the line below does the
        // same for data.db in the nodict case.
        QVERIFY(setup == "noconf" || dir.writeConfDb());
        QVERIFY(setup == "nodict" || dir.writeDataDb());
        if (setup == "nocarats")
            QVERIFY(dir.exec("conf.db", {"DROP TABLE carats"}));
        if (setup == "noparams")
            QVERIFY(dir.exec("conf.db", {"DROP TABLE params"}));
        // Replaces the variable the fixture set, so Config looks in a directory that does not
        // exist.
        if (setup == "nodir")
            qputenv("ORVANTIS_DATA_DIR", dir.file("missing").toLocal8Bit());

        // Held in a unique_ptr so the test can destroy it at a chosen point and then check the
        // connections.
        auto config = std::make_unique<Config>(false);
        QVERIFY(!config->initialized);
        QVERIFY(!config->workerThread.isRunning());
        config.reset(); // returns at once: the thread never started
        // A failed start leaves no worker connection behind.
        QCOMPARE(workerConnections(), 0);
    }

    void workerThreadStoppedAtDestruction() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        auto config = std::make_unique<Config>(false);
        QVERIFY(config->initialized);
        QVERIFY(config->workerThread.isRunning());
        QVERIFY(config->mainWorker.network);
        // Two connections are expected, the main worker's and the thread worker's. The thread
        // worker opens its own on workerThread, which may happen after the constructor returns,
        // hence the polling wait.
        QTRY_COMPARE_WITH_TIMEOUT(workerConnections(), 2,
                                  kConditionWaitMs); // the thread worker opened its own
        QVERIFY(config->threadWorker.thread() == &config->workerThread);

        bool finished = false;
        // A direct connection sets the flag in the emitting thread at once. A queued call would
        // need an event loop the test never runs, so the flag would not show that the destructor
        // waited for the thread.
        connect(
            &config->workerThread, &QThread::finished, this, [&finished] { finished = true; },
            Qt::DirectConnection);
        config.reset();
        QVERIFY(finished);
        QCOMPARE(workerConnections(), 0);
        // The named connections to the three databases are removed along with the workers'.
        for (const char *name : {"config", "user", "rate"})
            QVERIFY(!QSqlDatabase::contains(QString::fromLatin1(name)));
    }

    void serverModeLoadsEveryUser() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        { Config first(false); }
        // ali's password is stored enciphered for uid 3, while veli's is plain text. Both must
        // load.
        QVERIFY(dir.exec("user.db",
                         {QStringLiteral("INSERT INTO users (uid, name, pass, base) VALUES (3, "
                                         "'ali', '%1', 'edm')")
                              .arg(encryptPassword("gizli", 3)),
                          "INSERT INTO users (uid, name, pass, base) VALUES (4, 'veli', "
                          "'plainpass', 'uyumsoft')"}));
        Config config(true);
        QVERIFY(config.initialized);
        QVERIFY(config.serverMode);
        // Three entries: the default user uid 0 plus uids 3 and 4.
        QCOMPARE(config.users.size(), size_t(3));
        UserSettings *ali = config.user(3);
        QVERIFY(ali);
        QCOMPARE(ali->user, QStringLiteral("ali"));
        // The stored cipher text is deciphered when the users are loaded.
        QCOMPARE(ali->pass, QStringLiteral("gizli"));
        QCOMPARE(ali->integrator, 2);
        // A plain stored value is taken as the password as it is.
        QCOMPARE(config.user(4)->pass, QStringLiteral("plainpass"));
        // An unknown uid returns null and adds no entry, as the unchanged size on the next line
        // shows.
        QVERIFY(!config.user(99));
        QCOMPARE(config.users.size(), size_t(3));

        // QTest fails the test if a message registered with ignoreMessage never arrives, so this
        // also checks that the lookup failure is logged.
        QTest::ignoreMessage(QtDebugMsg, "saveUserSettings: User 99 not found");
        QVERIFY(!config.saveUserSettings(99));
        QVERIFY(config.saveUserSettings(3));
    }

    // The stored value is split on ':'. Every colon separates two words, so "AB:" gives an empty
    // last word and "A::B" an empty middle one. An empty string gives no words at all rather than
    // one empty word.
    void wordLists_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<QByteArray>>("words");
        QTest::newRow("two words") << "AB:CD" << QList<QByteArray>{"AB", "CD"};
        QTest::newRow("trailing colon") << "AB:" << QList<QByteArray>{"AB", ""};
        QTest::newRow("double colon") << "A::B" << QList<QByteArray>{"A", "", "B"};
        QTest::newRow("empty") << "" << QList<QByteArray>{};
        // Words are held as Latin-1 bytes, so Ç becomes the single byte 0xC7.
        QTest::newRow("latin-1 letter") << QString::fromUtf8("ÇAY")
                                        << QList<QByteArray>{"\xC7"
                                                             "AY"};
        // A letter outside Latin-1 cannot be encoded and becomes '?'.
        QTest::newRow("outside latin-1")
            << QString::fromUtf8("ŞEKER") << QList<QByteArray>{"?EKER"};
    }
    void wordLists() {
        QFETCH(QString, stored);
        QFETCH(QList<QByteArray>, words);
        DataDir dir;
        QVERIFY(dir.writeShipped());
        // Only the selectprev group is changed in the shipped conf.db before the start.
        QVERIFY(dir.exec("conf.db", {QStringLiteral("UPDATE params SET val = '%1' WHERE key = "
                                                    "'selectprev'")
                                         .arg(stored)}));
        {
            Config config(false);
            QCOMPARE(config.wordGroups[SelectPrev].words, words);
            // Saving and reloading must give back the same list in every row, including an empty
            // list and lists with empty words.
            QVERIFY(config.saveWordGroups());
        }
        Config again(false);
        QCOMPARE(again.wordGroups[SelectPrev].words, words);
        // The other groups keep their shipped words through the save.
        QCOMPARE(again.wordGroups[FilterWord].words, (QList<QByteArray>{"IADE", "VIRMAN"}));
    }

    void wordGroupsSavedTogether() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        Config config(false);
        QVERIFY(config.initialized);
        // The trigger created below fires on INSERT, so the save must fail once it reaches the
        // fourth group's row.
        const QStringList before =
            dir.rows("conf.db", "SELECT * FROM params WHERE sec = 'field' ORDER BY key");
        // The fourth row cannot be written.
        QVERIFY(
            dir.exec("conf.db", {"CREATE TRIGGER block BEFORE INSERT ON params WHEN "
                                 "NEW.key = 'ignorenext' BEGIN SELECT RAISE(ABORT, 'no'); END"}));
        // Every group is changed, so a save that ran without failing would alter every row.
        for (WordGroup &group : config.wordGroups)
            group.words.append("NEW");
        // The failure leaves all rows as they were, including those written before the blocked
        // one, so the groups are saved together or not at all.
        QVERIFY(!config.saveWordGroups());
        QCOMPARE(dir.rows("conf.db", "SELECT * FROM params WHERE sec = 'field' ORDER BY key"),
                 before);

        QVERIFY(dir.exec("conf.db", {"DROP TRIGGER block"}));
        QVERIFY(config.saveWordGroups());
        QCOMPARE(dir.column("conf.db", "SELECT val FROM params WHERE key = 'filterword'"),
                 QStringList{"IADE:VIRMAN:NEW"});
        // resetWordGroups writes the shipped lists back, and the appended "NEW" is gone.
        QVERIFY(config.resetWordGroups());
        QCOMPARE(dir.column("conf.db", "SELECT val FROM params WHERE key = 'filterword'"),
                 QStringList{"IADE:VIRMAN"});
    }

    void serverUrl_data() {
        QTest::addColumn<QString>("schm");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("full") << "https"
                              << "srv.local"
                              << "14441"
                              << "https://srv.local:14441";
        // Without a port, the ':' is left out as well.
        QTest::newRow("no port") << "http"
                                 << "srv.local"
                                 << ""
                                 << "http://srv.local";
        // Without a host, the URL is empty even though a scheme and a port are set.
        QTest::newRow("no host") << "http"
                                 << ""
                                 << "14441"
                                 << "";
    }
    void serverUrl() {
        QFETCH(QString, schm);
        QFETCH(QString, host);
        QFETCH(QString, port);
        DataDir dir;
        QVERIFY(
            dir.writeConfDb({{"server.schm", schm}, {"server.host", host}, {"server.port", port}}));
        QVERIFY(dir.writeDataDb());
        Config config(false);
        QVERIFY(config.initialized);
        QTEST(config.serverUrl, "url");
        // The thread worker is given the same URL the store built.
        QCOMPARE(config.threadWorker.serverUrl, config.serverUrl);
        // globalParam returns the raw stored value, not the value built from it.
        QCOMPARE(config.globalParam("server.host"), host);
    }

    void testMode_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("integrator");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("company");
        // Test mode is chosen only by an exact "--test" as the last argument and only outside
        // server mode; its company comes from the integrator's test parameters.
        QTest::newRow("only argument, uyumsoft")
            << false << QStringList{"p", "--test"} << 1 << true << "Uyum Test";
        QTest::newRow("only argument, edm")
            << false << QStringList{"p", "--test"} << 2 << true << "EDM Test";
        QTest::newRow("not last") << false << QStringList{"p", "--test", "x"} << 2 << false << "";
        QTest::newRow("other case") << false << QStringList{"p", "--TEST"} << 1 << false << "";
        QTest::newRow("no argument") << false << QStringList{"p"} << 1 << false << "";
        QTest::newRow("server mode") << true << QStringList{"p", "--test"} << 1 << false << "";
    }
    void testMode() {
        QFETCH(bool, server);
        QFETCH(QStringList, args);
        QFETCH(int, integrator);
        QFETCH(bool, on);
        QFETCH(QString, company);
        DataDir dir;
        // The padded values show that the company is trimmed (" EDM Test " becomes "EDM Test")
        // while the EDM user name keeps its spaces.
        QVERIFY(dir.writeConfDb({{"test.edm.company", " EDM Test "},
                                 {"test.edm.user", " edmuser "},
                                 {"test.edm.pass", "edmpass"},
                                 {"test.uyum.company", "Uyum Test"},
                                 {"test.uyum.taxno", "1234567890"}}));
        QVERIFY(dir.writeDataDb());
        Config config(server);
        QVERIFY(config.initialized);
        // Test mode is decided from args at the applyTestMode call, so args and the integrator are
        // set before calling it.
        config.args = args;
        config.defaultUser.setIntegrator(integrator);
        // This value is a marker: test mode clears lastName, and otherwise it stays as set here.
        config.defaultUser.company.lastName = "kept unless test mode";
        config.applyTestMode();
        QCOMPARE(config.testMode, on);
        // When test mode is off, no field is checked.
        if (!on)
            return;
        QCOMPARE(config.defaultUser.company.company, company);
        QCOMPARE(config.defaultUser.company.lastName, QString());
        if (integrator == 2) {
            QCOMPARE(config.defaultUser.user, QStringLiteral(" edmuser "));
            QCOMPARE(config.defaultUser.pass, QStringLiteral("edmpass"));
        } else {
            // The Uyum test company supplies a tax number and leaves the user name empty; the EDM
            // one supplies a user name and password instead.
            QCOMPARE(config.defaultUser.company.taxNo, QStringLiteral("1234567890"));
            QCOMPARE(config.defaultUser.user, QString());
        }
    }

    void passwordKeyFromParameter() {
        DataDir dir;
        // With the security.passkey parameter set, its text is the password key and no passkey
        // file is written.
        QVERIFY(dir.writeConfDb({{"security.passkey", "installation-key"}}));
        QVERIFY(dir.writeDataDb());
        {
            Config config(false);
            QVERIFY(config.initialized);
            QCOMPARE(passwordKeyText(), QStringLiteral("installation-key"));
        }
        QVERIFY(!QFile::exists(dir.file("passkey")));
        // A second directory without that parameter shows the other way: a key file is created.
        DataDir plain;
        QVERIFY(plain.writeShipped());
        Config config(false);
        QFile key(plain.file("passkey"));
        // Once the owner and current-user read and write bits are masked off, nothing may remain,
        // so group and others have no access to the key.
        QCOMPARE(key.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY(key.open(QIODevice::ReadOnly));
        // The key in use is exactly the file's contents.
        QCOMPARE(passwordKeyText(), QString::fromLatin1(key.readAll()));
    }

    void oldFormsEncipheredOnce() {
        // What older programs stored (under the installation's key, under
        // the key they had built in, in plain text) is enciphered again at
        // the next start, once; nothing of the old forms remains.
        DataDir dir;
        QVERIFY(dir.writeShipped());
        { Config first(false); }
        // The key file is replaced with a different key text before the old-form values are
        // inserted below.
        QVERIFY(QFile::remove(dir.file("passkey")));
        QFile key(dir.file("passkey"));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("site-key-text-of-one-installation-0123");
        key.close();
        // Three passwords and a session id, each in a form an older program stored; the expected
        // readings are asserted below.
        QVERIFY(dir.exec(
            "user.db",
            {"INSERT INTO users (uid, name, pass, base) VALUES (3, 'ali', '5zC04S3JPqgW6Swqpg', "
             "'edm')",
             "INSERT INTO users (uid, name, pass, base) VALUES (4, 'veli', 'plainpass', "
             "'uyumsoft')",
             "INSERT INTO users (uid, name, pass, base) VALUES (5, 'ayse', "
             "'5Zr63ElYnyD1WfhG0A3SKF5VlQ', 'edm')",
             "INSERT INTO sessions (sid, uid) VALUES ('54b3iyo0rMvP6EXakub12XFN85M', 0)"}));
        // Collects the stored passwords of uids above 0 in uid order, then the session id, so the
        // values before and after the next start can be compared.
        const auto stored = [&] {
            return dir.column("user.db", "SELECT pass FROM users WHERE uid > 0 ORDER BY uid") +
                   dir.column("user.db", "SELECT sid FROM sessions WHERE uid = 0");
        };
        QStringList after;
        {
            Config config(true);
            QVERIFY(config.initialized);
            QCOMPARE(config.user(3)->pass, QStringLiteral("gizli"));
            QCOMPARE(config.user(4)->pass, QStringLiteral("plainpass"));
            QCOMPARE(config.user(5)->pass, QString::fromUtf8("Şifre-çğ"));
            after = stored();
            // Four values: three passwords and one session id.
            QCOMPARE(after.size(), 4);
            for (const QString &value : std::as_const(after))
                QVERIFY2(isSealedPassword(value), qPrintable(value));
            // The session id is enciphered under uid 0 and reads back as the server token.
            QCOMPARE(decryptPassword(after.last(), 0), std::optional<QString>("server-token"));
            // The stored text itself is no password.
            QVERIFY(!config.authenticate(QStringLiteral("ali"), after.first()));
            // The old stored form is no longer accepted as ali's password.
            QVERIFY(!config.authenticate(QStringLiteral("ali"), "5zC04S3JPqgW6Swqpg"));
            QVERIFY(config.authenticate(QStringLiteral("ali"), QStringLiteral("gizli")));
        }
        {
            Config again(false);
            QVERIFY(again.initialized);
            // A desktop start reads the same session token back.
            QCOMPARE(again.token, QStringLiteral("server-token"));
        }
        // The desktop start wrote nothing new, so the old forms are enciphered only once.
        QCOMPARE(stored(), after);
    }

    void lostKeyRefusesStart_data() {
        QTest::addColumn<QByteArray>("keyFile"); // empty: deleted
        QTest::addColumn<bool>("oldForm");
        QTest::newRow("deleted") << QByteArray() << false;
        // Ten bytes stand for a truncated key file, and a lone newline for an empty one.
        QTest::newRow("cut short") << QByteArray("0123456789") << false;
        QTest::newRow("empty") << QByteArray("\n") << false;
        QTest::newRow("another installation's")
            << QByteArray("another-installation-key-text-0123456789") << false;
        // This row stores the password in an old form under a replaced key file, then deletes that
        // file too.
        QTest::newRow("deleted, old form") << QByteArray() << true;
    }
    void lostKeyRefusesStart() {
        // Passwords stored under a key that is not at hand: the store does not
        // start and says what to restore; no key takes the lost one's place.
        QFETCH(QByteArray, keyFile);
        QFETCH(bool, oldForm);
        DataDir dir;
        QVERIFY(dir.writeShipped());
        QByteArray key;
        {
            // A server-mode start with one user and a saved password. Its key bytes are kept so
            // the last part of the test can restore them.
            Config first(true);
            QVERIFY(first.initialized);
            QVERIFY(first.createUser(QStringLiteral("ali")));
            first.user(1)->pass = QStringLiteral("gizli");
            QVERIFY(first.saveUserSettings(1));
            QFile file(dir.file("passkey"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            key = file.readAll();
        }
        if (oldForm) {
            QVERIFY(QFile::remove(dir.file("passkey")));
            QFile site(dir.file("passkey"));
            QVERIFY(site.open(QIODevice::WriteOnly));
            site.write("site-key-text-of-one-installation-0123");
            site.close();
            // Puts the same old-form text and uid 3 used in oldFormsEncipheredOnce in place of the
            // new-form value.
            QVERIFY(dir.exec("user.db", {"UPDATE users SET pass = '5zC04S3JPqgW6Swqpg' WHERE uid "
                                         "= 1",
                                         "UPDATE users SET uid = 3 WHERE uid = 1"}));
        }
        // The key file is removed, and only the rows with bytes have a replacement written.
        QVERIFY(QFile::remove(dir.file("passkey")));
        if (!keyFile.isEmpty()) {
            QFile file(dir.file("passkey"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(keyFile);
        }
        const QStringList before = snapshot(dir);
        {
            // The critical message must arrive, naming the passkey file and telling the user to
            // restore it from the backup.
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression(QStringLiteral("password key.*passkey. "
                                                                   "Restore it from the backup")));
            Config config(true);
            QVERIFY(!config.initialized);
            // passKeyProblem holds the path of the key file that must be restored.
            QCOMPARE(config.passKeyProblem, dir.file("passkey"));
            // No key text is left loaded after the refusal.
            QCOMPARE(passwordKeyText(), QString());
        }
        // A refused start changes no database row.
        QCOMPARE(snapshot(dir), before);
        // No waiting passkey.new is left behind either.
        QVERIFY(!QFile::exists(dir.file("passkey.new")));
        QFile file(dir.file("passkey"));
        // The key file is neither created nor overwritten, so whatever was found stays as it was.
        if (keyFile.isEmpty()) {
            QVERIFY(!file.exists());
        } else {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), keyFile);
            file.close();
        }
        // The saved key is the new-form one, and the old-form case replaced that value, so
        // restoring it is checked only for the other rows.
        if (oldForm)
            return;
        // The key restored: every account reads again.
        QFile::remove(dir.file("passkey"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(key);
        file.close();
        Config restored(true);
        QVERIFY(restored.initialized);
        QVERIFY(restored.authenticate(QStringLiteral("ali"), QStringLiteral("gizli")));
    }

    // One odd value for ayse, uid 3, tried under different key situations.
    void oddValueUnderTheKey_data() {
        QTest::addColumn<QString>("ayse");       // her stored value; empty: a damaged new form
        QTest::addColumn<bool>("othersStored");  // ali and veli keep enciphered passwords
        QTest::addColumn<QByteArray>("keyFile"); // empty: the store's own
        QTest::addColumn<QString>("refusal");    // empty: it starts
        const QString plain = QStringLiteral("Kuyumcu2024abc");
        // Plain text stored where a cipher text is expected, under the store's own key.
        QTest::newRow("plain in the old cipher form") << plain << true << QByteArray() << QString();
        // The value for this row is built in the test body, enciphered under a key the store never
        // had.
        QTest::newRow("damaged new form") << QString() << true << QByteArray() << QString();
        // A key that opens none of the three stored values stops the start, and the message lists
        // their uids.
        QTest::newRow("another key")
            << plain << true << QByteArray("another-installation-key-text-0123456789")
            << QStringLiteral("opens none of the enciphered stored passwords \\(uid 1, 2, 3\\)");
        // With the other passwords cleared, ayse's plain value is the only stored one. The key
        // opens nothing, so the start is refused with a message about restoring the key or
        // clearing plain passwords.
        QTest::newRow("only plain values in the old cipher form")
            << plain << false << QByteArray()
            << QStringLiteral("opens none.*\\(uid 3\\).*Restore it from the backup.*plain "
                              "passwords.*clearing them");
    }
    void oddValueUnderTheKey() {
        // One value that does not decipher: under a key that opens others it
        // is that user's alone (an old form is plain text, a new one is
        // damaged); a key that opens none stops the start.
        QFETCH(QString, ayse);
        QFETCH(bool, othersStored);
        QFETCH(QByteArray, keyFile);
        QFETCH(QString, refusal);
        DataDir dir;
        QVERIFY(dir.writeShipped());
        {
            Config first(true);
            // Creates ali (uid 1) and veli (uid 2), each with a saved password under the store's
            // key.
            for (const QString &name : {QStringLiteral("ali"), QStringLiteral("veli")}) {
                UserSettings *user = first.createUser(name);
                QVERIFY(user);
                user->pass = name + QStringLiteral("-parola");
                QVERIFY(first.saveUserSettings(user->uid));
            }
        }
        const bool damaged = ayse.isEmpty();
        if (damaged)
            ayse = encryptPassword("ayse-parola", 3, "a-key-this-store-never-had-0123456789");
        QVERIFY(dir.exec("user.db",
                         {QStringLiteral("INSERT INTO users (uid, name, pass, base) VALUES (3, "
                                         "'ayse', '%1', 'edm')")
                              .arg(ayse)}));
        // Cleared passwords do not count as enciphered, as the refusal message for this row lists
        // only uid 3.
        if (!othersStored)
            QVERIFY(dir.exec("user.db", {"UPDATE users SET pass = '' WHERE uid IN (1, 2)"}));
        if (!keyFile.isEmpty()) {
            QFile file(dir.file("passkey"));
            // Truncate makes the written key replace the old bytes completely.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(keyFile);
        }
        const QStringList before = snapshot(dir);
        const auto ayseStored = [&] {
            return dir.column("user.db", "SELECT pass FROM users WHERE uid = 3").value(0);
        };
        // On refusal, the start must log the expected message and leave every row unchanged.
        if (!refusal.isEmpty()) {
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(refusal));
            Config config(true);
            QVERIFY(!config.initialized);
            QCOMPARE(config.passKeyProblem, dir.file("passkey"));
            QCOMPARE(snapshot(dir), before);
            return;
        }
        // A damaged new-form value is only warned about, naming the user and uid, and the start
        // goes on.
        if (damaged)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                     "password of user \"ayse\" \\(uid 3\\) does not decipher")));
        Config config(true);
        QVERIFY(config.initialized);
        QVERIFY(config.authenticate(QStringLiteral("ali"), QStringLiteral("ali-parola")));
        QVERIFY(config.authenticate(QStringLiteral("veli"), QStringLiteral("veli-parola")));
        if (damaged) {
            // Left as it is, and matching nothing, not even itself.
            QCOMPARE(ayseStored(), ayse);
            QVERIFY(!config.authenticate(QStringLiteral("ayse"), QStringLiteral("ayse-parola")));
            QVERIFY(!config.authenticate(QStringLiteral("ayse"), ayse));
            QCOMPARE(config.user(3)->pass, QString());
        } else {
            // Enciphered in the new form; the plain text logs in.
            QVERIFY(isSealedPassword(ayseStored()));
            QCOMPARE(decryptPassword(ayseStored(), 3), std::optional<QString>(ayse));
            QVERIFY(config.authenticate(QStringLiteral("ayse"), ayse));
        }
    }

    void waitingKeyTakenUp() {
        // A crash after the store was brought under a new key, before the key
        // took its name: the next start takes the waiting key and finishes.
        DataDir dir;
        QVERIFY(dir.writeShipped());
        {
            Config first(true);
            QVERIFY(first.createUser(QStringLiteral("ali")));
            first.user(1)->pass = QStringLiteral("gizli");
            QVERIFY(first.saveUserSettings(1));
        }
        // Leaves the store's key only under passkey.new, the state a crash between re-enciphering
        // and renaming would leave.
        QVERIFY(QFile::rename(dir.file("passkey"), dir.file("passkey.new")));
        const QStringList before = snapshot(dir);
        Config config(true);
        QVERIFY(config.initialized);
        QVERIFY(config.authenticate(QStringLiteral("ali"), QStringLiteral("gizli")));
        // The waiting key has been moved to passkey.
        QVERIFY(QFile::exists(dir.file("passkey")));
        QVERIFY(!QFile::exists(dir.file("passkey.new")));
        // The rows already matched the waiting key, so the start takes the key up without
        // rewriting them.
        QCOMPARE(snapshot(dir), before);
    }

    void storeWithoutPasswordsTakesNewKey() {
        // Nothing stored under the lost key: a new one is made, as at the
        // first start.
        DataDir dir;
        QVERIFY(dir.writeShipped());
        {
            Config first(true);
            // The user is created without a password, so nothing is stored under the key that is
            // about to be lost.
            QVERIFY(first.createUser(QStringLiteral("ali")));
        }
        QFile file(dir.file("passkey"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray lost = file.readAll();
        file.close();
        QVERIFY(file.remove());
        Config config(true);
        QVERIFY(config.initialized);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A new key is made rather than the lost one being written back.
        QVERIFY(file.readAll() != lost);
    }

    void userDbOwnerOnly() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        // Masks off the owner and current-user bits, so only group and other permissions remain.
        const auto othersMay = [&] {
            return QFile::permissions(dir.file("user.db")) &
                   ~(ownerOnly | QFile::ReadUser | QFile::WriteUser);
        };
        { Config first(false); }
        QCOMPARE(othersMay(), QFile::Permissions());
        // One made readable by all is made the owner's again.
        QVERIFY(QFile::setPermissions(dir.file("user.db"),
                                      ownerOnly | QFile::ReadGroup | QFile::ReadOther));
        Config config(false);
        QVERIFY(config.initialized);
        QCOMPARE(othersMay(), QFile::Permissions());
    }

    void dictionary_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("example") << QByteArray("\x18\x44\x11\x00", 4) << QStringList{"AB=3,1"};
        // codes 1,2,1,3 | 5,0,1,3: the second record of the same word wins
        QTest::newRow("repeated word")
            << QByteArray("\x08\x82\x32\x80\x23\x00\x00", 7) << QStringList{"C=5,0"};
        // Inputs too short to hold a record give an empty dictionary rather than a failed load.
        QTest::newRow("too short") << QByteArray("\x18\x44", 2) << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        // a record that runs past the end: length 31 with two codes left
        QTest::newRow("incomplete") << QByteArray("\x18\x7F\x00\x00", 4) << QStringList{};
    }
    void dictionary() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        DataDir dir;
        QVERIFY(dir.writeShipped());
        // The constructor loads the default dictionary. The file is then overwritten and loaded
        // again, so the empty expected lists show that a reload replaces the earlier entries
        // rather than adding to them.
        Config config(false);
        QVERIFY(dir.writeDataDb(bytes));
        // The load reports success even for the too-short, empty and incomplete inputs.
        QVERIFY(config.loadDictionary());
        QStringList found;
        for (auto it = config.dictionary.cbegin(); it != config.dictionary.cend(); ++it)
            found.append(QStringLiteral("%1=%2,%3")
                             .arg(QString::fromLatin1(it.key()))
                             .arg(it.value().givenName)
                             .arg(it.value().surname));
        // Sorted so the comparison does not depend on the container's iteration order.
        found.sort();
        QCOMPARE(found, entries);
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestConfigStore)
#include "tst_configstore.moc"
