// The send journal keeps the integrator's production and test accounts
// apart: a send to one never answers for a payment of the other, and what
// earlier versions recorded, without an account, went to production.

#include "config/config.h"
#include "config/usersettings.h"
#include "fixture.h"
#include "invoice/sendjournal.h"

#include <QTest>

namespace {

SendRecord sendOf(const QString &ettn, const QString &rowKey, int mode) {
    SendRecord send;
    send.ettn = ettn;
    send.rowKey = rowKey;
    send.mode = mode;
    send.issueTime = QStringLiteral("10:00:00");
    return send;
}

} // namespace

class TestJournalAccounts : public QObject {
    Q_OBJECT
private slots:
    void olderSendsCountAsProduction();
    void accountsKeptApart_data();
    void accountsKeptApart();
};

void TestJournalAccounts::olderSendsCountAsProduction() {
    // A journal of a version that kept no account: one final invoice of a
    // payment, one of two payments merged, a draft load without an answer.
    DataDir dir;
    QVERIFY(dir.writeShipped());
    QVERIFY(dir.exec(
        "user.db",
        {"CREATE TABLE sends (ettn TEXT PRIMARY KEY, uid INTEGER NOT NULL, rowkey TEXT NOT NULL, "
         "mode INTEGER NOT NULL, stime TEXT NOT NULL, itime TEXT NOT NULL, docid INTEGER NOT "
         "NULL, outcome INTEGER NOT NULL DEFAULT 0, number TEXT, digest TEXT, lines TEXT)",
         "CREATE TABLE send_payments (ettn TEXT NOT NULL, uid INTEGER NOT NULL, rowkey TEXT NOT "
         "NULL, PRIMARY KEY (ettn, rowkey))",
         "INSERT INTO sends VALUES ('e-1', 0, 'k#0', 1, 's', '10:00:00', 1, 1, 'N1', NULL, NULL)",
         "INSERT INTO sends VALUES ('e-2', 0, 'a#0\nb#0', 1, 's', '10:00:00', 2, 1, 'N2', NULL, "
         "NULL)",
         "INSERT INTO send_payments VALUES ('e-2', 0, 'a#0'), ('e-2', 0, 'b#0')",
         "INSERT INTO sends VALUES ('e-3', 0, 'u#0', 0, 's', '10:00:00', 3, 0, NULL, NULL, "
         "NULL)"}));
    Config store(false);
    QVERIFY(store.initialized);
    UserSettings &user = store.defaultUser;
    user.integrator = 1;

    user.user = QStringLiteral("demo");
    const SendJournal production(&user);
    QVERIFY(!production.testAccount());
    QCOMPARE(production.latest(QStringLiteral("k#0"), 1)->invoiceNumber, QStringLiteral("N1"));
    QCOMPARE(production.latest(QStringLiteral("b#0"), 1)->ettn, QStringLiteral("e-2"));
    QVERIFY(production.outcomeUnknown(QStringLiteral("u#0"), 0));
    QVERIFY(production.ofEttn(QStringLiteral("e-1")));

    user.user = QStringLiteral("Uyumsoft");
    const SendJournal test(&user);
    QVERIFY(test.testAccount());
    for (const char *key : {"k#0", "a#0", "b#0", "u#0"}) {
        QVERIFY2(!test.latest(QString::fromLatin1(key), 1), key);
        QVERIFY2(!test.latest(QString::fromLatin1(key), 0), key);
    }
    QVERIFY(!test.ofEttn(QStringLiteral("e-1")));
}

void TestJournalAccounts::accountsKeptApart_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("testName");
    QTest::newRow("Uyumsoft") << 1 << "Uyumsoft";
    QTest::newRow("EDM") << 2 << "taluvex";
}

void TestJournalAccounts::accountsKeptApart() {
    // The same payment sent to both accounts, as a clerk who first tried
    // the program with --test does: each account knows only its own send,
    // and nothing written through one changes the other's.
    QFETCH(int, type);
    QFETCH(QString, testName);
    DataDir dir;
    QVERIFY(dir.writeShipped());
    Config store(false);
    QVERIFY(store.initialized);
    UserSettings &user = store.defaultUser;
    user.integrator = type;
    const QString key = QStringLiteral("k#0");
    const QString merged = QStringLiteral("k#0\nm#0");

    user.user = testName;
    SendJournal test(&user);
    QVERIFY(test.testAccount());
    QVERIFY(test.record({sendOf(QStringLiteral("t-1"), merged, 1)}));
    QVERIFY(test.settle(QStringLiteral("t-1"), SendOutcome::Accepted, QStringLiteral("TST1")));
    QVERIFY(test.record({sendOf(QStringLiteral("t-2"), QStringLiteral("d#0"), 0)}));

    user.user = QStringLiteral("demo");
    SendJournal production(&user);
    QVERIFY(!production.testAccount());
    QVERIFY(!production.latest(key, 1));
    QVERIFY(!production.latest(QStringLiteral("m#0"), 1));
    QVERIFY(!production.outcomeUnknown(QStringLiteral("d#0"), 0));
    QVERIFY(!production.ofEttn(QStringLiteral("t-1")));
    // What the production journal writes under the test account's ETTNs
    // does not reach them.
    QVERIFY(production.settle(QStringLiteral("t-1"), SendOutcome::Cancelled));
    SendRecord deleted = sendOf(QStringLiteral("t-2"), QStringLiteral("d#0"), 0);
    deleted.outcome = SendOutcome::Cancelled;
    QVERIFY(production.mark({deleted}));
    QVERIFY(!production.latest(QStringLiteral("d#0"), 0));

    QVERIFY(production.record({sendOf(QStringLiteral("p-1"), key, 1)}));
    QVERIFY(
        production.settle(QStringLiteral("p-1"), SendOutcome::Accepted, QStringLiteral("GIB1")));
    QCOMPARE(production.latest(key, 1)->invoiceNumber, QStringLiteral("GIB1"));
    QVERIFY(!production.latest(QStringLiteral("m#0"), 1));

    const std::optional<SendRecord> own = test.latest(key, 1);
    QVERIFY(own);
    QCOMPARE(own->ettn, QStringLiteral("t-1"));
    QCOMPARE(own->outcome, SendOutcome::Accepted);
    QCOMPARE(test.latest(QStringLiteral("m#0"), 1)->invoiceNumber, QStringLiteral("TST1"));
    QVERIFY(test.outcomeUnknown(QStringLiteral("d#0"), 0));
    QVERIFY(!test.ofEttn(QStringLiteral("p-1")));
}

QTEST_GUILESS_MAIN(TestJournalAccounts)
#include "tst_journalaccounts.moc"
