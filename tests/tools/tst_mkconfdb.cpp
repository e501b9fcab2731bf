/*
 * Runs the mkconfdb tool on source files written into a temporary directory and reads the SQLite
 * database it produces back through Qt SQL. build writes the three TSV sources and one .txt file
 * per word group, then runs the tool with the output path as the first argument; open and params
 * read the result back, keying each params row as "sec.key". init deletes conf.db before each test
 * and cleanup drops every named connection after it, so no test sees another's output or
 * connection. A refused build must exit with 1, name the problem on stderr, leave any earlier
 * output as it was and leave no ".part" file; the last test checks the shipped database's columns
 * and cross-table rules.
 */
#include "toolrun.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each group becomes its own source file and one "field.<group>" row in params, so the tests count
// on there being exactly these seven.
const QStringList kGroups{"filterword", "selectnext", "selectprev", "ignorenext",
                          "compfields", "suspfields", "erasefield"};

// A small valid set of sources; each refusal case spoils one of them.
struct Sources {
    // Tab-separated section, key and optional value; "#" starts a comment line, and the trailing
    // space in "z w " is checked as kept.
    QByteArray params = "# invented\nserver\tschm\thttps\nserver\thost\nurl\tx.y\tz w \n";
    // Columns in table order: id, carat, three names, fraction numerator and denominator,
    // required; ids run from 0, and id 0 carries carat 0.
    QByteArray carats = "0\t0\tÖdeme\tÖdeme\tÖdeme\t0\t1\t1\n"
                        "1\t22\t22 Ayar\t22 Ayar Bilezik\t22 Ayar İşçilik\t0\t1\t1\n"
                        "2\t22\tÇeyrek\tÇeyrek Altın\tÇeyrek İşçilik\t7\t4\t0\n";
    // Carat to fineness; carat 14 has a fineness but no carats row, which the tool accepts.
    QByteArray milyem = "22\t916\n14\t585\n";
    QHash<QString, QByteArray> groups;

    // Word sets (compfields, suspfields) hold single words without "*", while the other groups may
    // hold phrases; filterword shows a comment line and stars.
    Sources() {
        for (const QString &g : kGroups)
            groups[g] = "ONE\nTWO WORDS\n";
        groups["compfields"] = "LTD\nSTI\n";
        groups["suspfields"] = "BANKASI\n";
        groups["filterword"] = "# c\nMAAS*\n*IADE*\nKIRA BEDELI\n";
    }
};

// Checks that a VKN's published check digit holds.
bool isValidVkn(const QString &text) {
    // digitValue gives -1 for a non-digit, which makes the check digit fail rather than crash.
    if (text.size() != 10 || text.at(0) == QLatin1Char('0'))
        return false;
    int sum = 0;
    for (int i = 1; i <= 9; ++i) {
        // For "1234567890" each digit equals its position i, so t is 0 everywhere, sum stays 0 and
        // the check digit must be (10 - 0) % 10 = 0, which it is.
        const int t = (text.at(i - 1).digitValue() + 10 - i) % 10;
        if (t != 0) {
            // A nonzero t counts as t·2^(10-i) mod 9, with a result of 0 taken as 9.
            const int p = (t << (10 - i)) % 9;
            sum += p == 0 ? 9 : p;
        }
    }
    return text.at(9).digitValue() == (10 - sum % 10) % 10;
}

// Field names in table order; a missing table gives an empty record and so an empty list, which
// fails the comparisons below.
QStringList columns(QSqlDatabase &db, const QString &table) {
    QStringList names;
    const QSqlRecord r = db.record(table);
    for (int i = 0; i < r.count(); ++i)
        names << r.fieldName(i);
    return names;
}

} // namespace

class TestMkconfdb : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString output() const { return dir.filePath(QStringLiteral("conf.db")); }

    // Returns -1 when a source cannot be written, apart from the 0 and 1 the tests expect from the
    // tool; groups follow QHash order, so the test fixes no order for them.
    int build(const Sources &s, QString *errors = nullptr) {
        QStringList args{output()};
        const QList<QPair<QString, QByteArray>> files{
            {"params.tsv", s.params}, {"carats.tsv", s.carats}, {"milyem.tsv", s.milyem}};
        for (const auto &[name, text] : files) {
            args << dir.filePath(name);
            if (!writeText(args.back(), text))
                return -1;
        }
        for (auto it = s.groups.cbegin(); it != s.groups.cend(); ++it) {
            args << dir.filePath(it.key() + QStringLiteral(".txt"));
            if (!writeText(args.back(), it.value()))
                return -1;
        }
        return runTool(QStringLiteral(MKCONFDB_PATH), args, errors);
    }

    // Opens a database read-only under its own connection name.
    static QSqlDatabase open(const QString &path, const QString &name) {
        // Each connection needs its own name so that several databases can be open at once;
        // cleanup removes them all.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so checking the shipped database cannot change it; open's result is left to
        // callers, which check isOpen.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
        return db;
    }

    static QHash<QString, QPair<QString, QString>> params(QSqlDatabase &db) {
        QHash<QString, QPair<QString, QString>> rows;
        QSqlQuery q(QStringLiteral("SELECT * FROM params"), db);
        while (q.next())
            rows.insert(q.value(0).toString() + '.' + q.value(1).toString(),
                        {q.value(2).toString(), q.value(3).toString()});
        return rows;
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        // missingGroupIsRefused relies on this to show that a refused build writes nothing.
        QFile::remove(output());
    }
    void cleanup() {
        for (const QString &name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
    }

    void writesSourcesAsRows() {
        QString errors;
        QCOMPARE(build(Sources(), &errors), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(!QFile::exists(output() + QStringLiteral(".part")));
        QSqlDatabase db = open(output(), "small");
        QVERIFY(db.isOpen());

        const auto rows = params(db);
        QCOMPARE(rows.value("server.schm"), qMakePair(QString("https"), QString("https")));
        QVERIFY(rows.contains("server.host"));
        QCOMPARE(rows.value("server.host").first, QString());
        QCOMPARE(rows.value("url.x.y").first, QString("z w ")); // taken as written
        // Group lines are joined with ':' after the comment line is dropped, and the default
        // equals the value.
        QCOMPARE(rows.value("field.filterword"), qMakePair(QString("MAAS*:*IADE*:KIRA BEDELI"),
                                                           QString("MAAS*:*IADE*:KIRA BEDELI")));
        // Three params rows from the source plus one per group.
        QCOMPARE(rows.size(), 3 + kGroups.size());

        QSqlQuery q(QStringLiteral("SELECT * FROM carats ORDER BY id"), db);
        QVERIFY(q.last());
        for (int i = 0; i < 8; ++i)
            QCOMPARE(q.value(i).toString(),
                     QString("2|22|Çeyrek|Çeyrek Altın|Çeyrek İşçilik|7|4|0").split('|').at(i));
    }

    void badSourcesAreRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        // Ids must follow on from 0 without a gap, so 2 after 0 is reported against the expected
        // 1.
        QTest::newRow("id gap") << "carats"
                                << QByteArray("0\t0\tA\tB\tC\t0\t1\t1\n2\t22\tA\tB\tC\t0\t1\t1\n")
                                << "id must be 1";
        QTest::newRow("id 0 with a carat")
            << "carats" << QByteArray("0\t22\tA\tB\tC\t0\t1\t1\n") << "carat must lie in 0..0";
        QTest::newRow("carat without fineness")
            << "carats" << QByteArray("0\t0\tA\tB\tC\t0\t1\t1\n1\t18\tA\tB\tC\t0\t1\t1\n")
            << "carat 18 of id 1 has no fineness";
        // 35/10 shares the factor 5 and so is not in lowest terms.
        QTest::newRow("fraction not reduced")
            << "carats" << QByteArray("0\t0\tA\tB\tC\t0\t1\t1\n1\t22\tA\tB\tC\t35\t10\t0\n")
            << "35/10";
        QTest::newRow("weighed with a denominator")
            << "carats" << QByteArray("0\t0\tA\tB\tC\t0\t1\t1\n1\t22\tA\tB\tC\t0\t2\t0\n") << "0/2";
        QTest::newRow("empty name")
            << "carats" << QByteArray("0\t0\tA\t\tC\t0\t1\t1\n") << "every name";
        QTest::newRow("fineness twice")
            << "milyem" << QByteArray("22\t916\n22\t917\n") << "carat 22 given twice";
        QTest::newRow("parameter twice")
            << "params" << QByteArray("a\tb\tc\na\tb\td\n") << "parameter a.b given twice";
        QTest::newRow("group in params")
            << "params" << QByteArray("field\tfilterword\tX\n") << "own files";
        QTest::newRow("lower-case word") << "filterword" << QByteArray("Maas\n") << "Maas";
        QTest::newRow("double space") << "erasefield" << QByteArray("FAST  GELEN\n") << "FAST";
        QTest::newRow("colon") << "erasefield" << QByteArray("A:B\n") << "A:B";
        QTest::newRow("star alone") << "selectnext" << QByteArray("*\n") << "\"*\"";
        QTest::newRow("star in a word set") << "compfields" << QByteArray("LTD*\n") << "LTD*";
        QTest::newRow("phrase in a word set")
            << "suspfields" << QByteArray("SAN TIC\n") << "one word";
        QTest::newRow("word twice")
            << "ignorenext" << QByteArray("ALICI\nALICI\n") << "listed twice";
    }
    void badSourcesAreRefused() {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        Sources s;
        if (file == "carats")
            s.carats = text;
        else if (file == "milyem")
            s.milyem = text;
        else if (file == "params")
            s.params = text;
        else
            s.groups[file] = text;
        // A stale output written first shows that a refused build leaves an existing file
        // untouched.
        QVERIFY(writeText(output(), "old"));
        QString errors;
        QCOMPARE(build(s, &errors), 1);
        QVERIFY2(errors.contains(message), qPrintable(errors));
        QCOMPARE(readBytes(output()), QByteArray("old"));
        QVERIFY(!QFile::exists(output() + QStringLiteral(".part")));
    }

    void missingGroupIsRefused() {
        Sources s;
        s.groups.remove("selectprev");
        QString errors;
        QCOMPARE(build(s, &errors), 1);
        QVERIFY2(errors.contains("word group selectprev is missing"), qPrintable(errors));
        // init removed conf.db, so its absence means the tool wrote none.
        QVERIFY(!QFile::exists(output()));
    }

    void shippedDatabaseIsComplete() {
        // The path comes from a compile-time macro for the shipped data directory, not from the
        // temporary one.
        QSqlDatabase db = open(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/conf.db"), "shipped");
        QVERIFY(db.isOpen());
        QCOMPARE(columns(db, "params"), QStringList({"sec", "key", "val", "def"}));
        QCOMPARE(columns(db, "carats"), QStringList({"id", "carat", "cname", "pname", "lname",
                                                     "cfnum", "cfden", "required"}));
        QCOMPARE(columns(db, "milyem"), QStringList({"carat", "cfine"}));

        const auto rows = params(db);
        for (const QString &g : kGroups) {
            const auto group = rows.value("field." + g);
            QVERIFY2(!group.first.isEmpty(), qPrintable(g));
            QCOMPARE(group.second, group.first);
            // An empty element means two colons in a row or a colon at either end.
            QVERIFY2(!group.first.split(':').contains(QString()), qPrintable(g));
        }
        const QStringList plainKeys{"server.schm",   "server.host",  "server.port",
                                    "url.exchange",  "url.edm.prod", "url.edm.test",
                                    "url.uyum.prod", "url.uyum.test"};
        for (const QString &key : plainKeys)
            QVERIFY2(rows.contains(key), qPrintable(key));
        QCOMPARE(rows.value("server.host").first, QString()); // no linked server shipped
        const QStringList accountKeys{"taxno",    "company", "address", "firstname",
                                      "lastname", "user",    "pass"};
        for (const QString &account : QStringList{"test.edm.", "test.uyum."}) {
            for (const QString &key : accountKeys)
                QVERIFY2(!rows.value(account + key).first.isEmpty(), qPrintable(account + key));
            // Both test accounts must carry a tax number that passes isValidVkn.
            QVERIFY(isValidVkn(rows.value(account + "taxno").first));
        }

        QSet<int> fine;
        QSqlQuery m(QStringLiteral("SELECT carat, cfine FROM milyem"), db);
        while (m.next()) {
            fine.insert(m.value(0).toInt());
            // Fineness is in thousandths, so it must lie in 1..1000.
            QVERIFY(m.value(1).toInt() > 0 && m.value(1).toInt() <= 1000);
        }
        QSqlQuery q(QStringLiteral("SELECT id, carat, cfnum, cfden FROM carats ORDER BY id"), db);
        int expectedId = 0;
        while (q.next()) {
            QCOMPARE(q.value(0).toInt(), expectedId++);
            if (q.value(0).toInt() > 0)
                QVERIFY2(fine.contains(q.value(1).toInt()), qPrintable(q.value(1).toString()));
            QVERIFY(q.value(3).toInt() >= 1);
            // gcd(0, 1) is 1, so 0/1 passes while 0/2 gives 2 and fails, in line with the refusal
            // of "0/2" above.
            QCOMPARE(std::gcd(q.value(2).toInt(), q.value(3).toInt()), 1);
        }
        QVERIFY(expectedId >= 10); // a new user enables ids 1 to 9
    }
};

QTEST_GUILESS_MAIN(TestMkconfdb)
#include "tst_mkconfdb.moc"
