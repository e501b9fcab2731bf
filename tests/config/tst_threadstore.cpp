// The store seen from a thread other than its own: customers, gold rates and
// sessions answer as they do on the store's thread, through connections of
// that thread which end with its ThreadStore.

#include "config/config.h"
#include "config/ratestore.h"
#include "config/threadstore.h"
#include "configtesting.h"
#include "fixture.h"

#include <QSqlDatabase>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// The one day init writes a rate for and ask asks for, so the rate is always found.
const QByteArray kDay = "2024-03-07";

// What statement work asks of the store.
struct Answers {
    // The defaulted == compares the four answers field by field.
    qint64 identByName = 0;
    QString nameByIdent;
    qint64 rateClose = 0;
    int sessionUid = 0;
    bool operator==(const Answers &) const = default;
};

// Touches each kind of lookup a statement needs: the customer both by name and by ident, the
// closing rate of kDay and the session's uid.
Answers ask(Config &config, UserSettings &user, const QString &token) {
    Answers answers;
    answers.identByName = user.customerIdent(QStringLiteral("AYSE KAYA"));
    answers.nameByIdent = user.customerByIdent(10000000146).name;
    answers.rateClose = config.rate(kDay).newc;
    answers.sessionUid = config.sessionUser(token);
    return answers;
}

void onOtherThread(const std::function<void()> &work) {
    // QVERIFY here returns only from this helper, but a wait that runs past 30 seconds still fails
    // the test.
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    QVERIFY(thread->wait(30000));
}

} // namespace

class TestThreadStore : public QObject, private StoreWithUser {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void answersAsOnItsOwnThread();
    void connectionsEndWithTheStore();
    void copyKeepsWhatItWasMadeWith();

private:
    QString token;
};

void TestThreadStore::init() {
    openStore(QStringLiteral("kuyumcu"));
    Customer customer;
    customer.ident = 10000000146;
    customer.name = QStringLiteral("AYSE KAYA");
    // The customer, the rate row and the session exist before each test so every thread has
    // something to find.
    QVERIFY(user->saveCustomer(customer, true));
    Rate rate;
    rate.date = kDay;
    rate.oldc = rate.newl = 240000;
    // ask reads newc, so 242000 is the expected close.
    rate.newh = rate.newc = 242000;
    QVERIFY(writeRate(config->rateDb, rate));
    token = config->createSession(user->uid);
    QVERIFY(!token.isEmpty());
}

void TestThreadStore::cleanup() {
    closeStore();
}

void TestThreadStore::answersAsOnItsOwnThread() {
    Answers inStore, alone;
    onOtherThread([&] {
        // The ThreadStore lives until the lambda returns, so ask runs with it in place.
        const ThreadStore store(config.get());
        inStore = ask(*config, *user, token);
    });
    // Without a ThreadStore a rate is still answered, by a short-lived one.
    onOtherThread([&] { alone.rateClose = config->rate(kDay).newc; });
    const Answers home = ask(*config, *user, token);
    QCOMPARE(home.identByName, qint64(10000000146));
    QCOMPARE(home.rateClose, qint64(242000));
    QCOMPARE(home.sessionUid, user->uid);
    // The other thread's answers equal those on the store's thread field for field.
    QVERIFY(inStore == home);
    QCOMPARE(alone.rateClose, home.rateClose);
}

void TestThreadStore::connectionsEndWithTheStore() {
    const QStringList before = QSqlDatabase::connectionNames();
    config->rateCache.clear(); // the day comes from the thread's rate.db connection
    QStringList during;
    onOtherThread([&] {
        const ThreadStore store(config.get());
        ask(*config, *user, token);
        during = QSqlDatabase::connectionNames();
    });
    // While its ThreadStore is in place the thread holds exactly two connections of its own; once
    // it has ended the list is back to what it was.
    QCOMPARE(during.size(), before.size() + 2);
    QCOMPARE(QSqlDatabase::connectionNames(), before);
}

void TestThreadStore::copyKeepsWhatItWasMadeWith() {
    user->combine = 1;
    user->carats[1].enabled = 1;
    user->pass = QStringLiteral("secret");
    // statementCopy takes a snapshot: later changes to user do not reach it, it shares uid and
    // config, and it carries neither the password nor integration.
    const std::unique_ptr<UserSettings> copy = user->statementCopy();
    user->combine = 2;
    user->carats[1].enabled = 0;
    QCOMPARE(copy->uid, user->uid);
    QCOMPARE(copy->config, user->config);
    QCOMPARE(copy->combine, 1);
    QCOMPARE(copy->carats.at(1).enabled, quint8(1));
    QVERIFY(copy->pass.isEmpty());
    QVERIFY(!copy->integration);
}

QTEST_GUILESS_MAIN(TestThreadStore)
#include "tst_threadstore.moc"
