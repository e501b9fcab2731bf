// Users, session tokens and the desktop's login to its linked server.

#include "config/clock.h"
#include "config/config.h"
#include "config/passwords.h"
#include "config/sessiontoken.h"
#include "configtesting.h"
#include "exchangestandin.h"
#include "fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// The fixed clock time each test starts at; session ages are measured from it.
const QDateTime start(QDate(2024, 3, 1), QTime(10, 0));

// Runs sql and returns its first column as text, in row order; a failed query gives an empty list.
QStringList column(const QSqlDatabase &db, const QString &sql) {
    QStringList values;
    QSqlQuery q(db);
    if (q.exec(sql))
        while (q.next())
            values.append(q.value(0).toString());
    return values;
}

} // namespace

class TestSessions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tokenForm_data();
    void tokenForm();
    void storesOnlyTokenHash();
    void sessionLifeBoundary();
    void createUserKeepsExistingUser();
    void createUserRefusesOuterBlanks_data();
    void createUserRefusesOuterBlanks();
    void authenticateRules_data();
    void authenticateRules();
    void lastAccess();
    void storedServerToken();
    void serverLogin();
    void serverLoginRefusals();

private:
    void newConfig(bool serverMode);

    // Started once for the whole test case; its requests and login override are cleared after each
    // test.
    ExchangeStandIn server;
    std::unique_ptr<DataDir> fixture;
    std::unique_ptr<Config> config;
};

void TestSessions::initTestCase() {
    QVERIFY(server.start());
}

// Each test gets a fresh data directory and a server-mode Config, so users and sessions never
// carry over between tests.
void TestSessions::init() {
    Clock::setNow(start);
    fixture = std::make_unique<DataDir>();
    QVERIFY(fixture->writeShipped());
    newConfig(true);
}

// The Config is released before the data directory it uses.
void TestSessions::cleanup() {
    config.reset();
    fixture.reset();
    server.clearRequests();
    server.clearOverride(ExchangeStandIn::loginPath);
    Clock::reset();
}

// The old Config is destroyed before the new one is made, so two Configs never hold the same
// databases open; the rate thread is stopped before any test step runs.
void TestSessions::newConfig(bool serverMode) {
    config.reset();
    config = std::make_unique<Config>(serverMode);
    QVERIFY(config->initialized);
    stopRateThread(*config);
    config->requestTimeout = 2000;
}

void TestSessions::tokenForm_data() {
    QTest::addColumn<int>("uid");
    QTest::addColumn<QString>("ending");
    // The expected endings match the base64url form of the uid's low three bytes, most significant
    // first: 1 is 00 00 01, giving AAAB; 65536 is 01 00 00, giving AQAA; 16777217 is 0x01000001,
    // whose top byte is dropped, so it ends like 1.
    QTest::newRow("1") << 1 << "AAAB";
    QTest::newRow("65536") << 65536 << "AQAA";
    QTest::newRow("16777217") << 16777217 << "AAAB";
}

void TestSessions::tokenForm() {
    QFETCH(int, uid);
    QFETCH(QString, ending);
    // Tokens are 47 characters of the base64url alphabet with no padding, and two tokens made for
    // the same uid differ.
    const QString token = makeSessionToken(uid);
    QCOMPARE(token.size(), 47);
    QVERIFY(token.endsWith(ending));
    QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{47}$").match(token).hasMatch());
    QVERIFY(makeSessionToken(uid) != token);
}

void TestSessions::storesOnlyTokenHash() {
    UserSettings *user = config->createUser("ayse");
    QVERIFY(user);
    const QString token = config->createSession(user->uid);
    QCOMPARE(token.size(), 47);
    // The sessions table holds only sessionTokenHash of the token, 64 characters long, never the
    // token itself.
    const QStringList sids = column(config->userDb, "SELECT sid FROM sessions");
    QCOMPARE(sids, QStringList{sessionTokenHash(token)});
    QCOMPARE(sids.first().size(), 64);
    QCOMPARE(config->validateSession(token), user->uid);
    QCOMPARE(config->userForToken(token), user);
    // The stored value itself is no token.
    QCOMPARE(config->validateSession(sids.first()), 0);
    QCOMPARE(config->validateSession(QString()), 0);
    QVERIFY(!config->userForToken("x"));
}

void TestSessions::sessionLifeBoundary() {
    const int uid = config->createUser("ali")->uid;
    const QString used = config->createSession(uid);
    const QString idle = config->createSession(uid);

    // One hour short of 30 days after start, the used session is still valid; validating it
    // restarts its life, while idle is never touched.
    Clock::setNow(start.addDays(29).addSecs(23 * 3600));
    QCOMPARE(config->validateSession(used), uid); // and its life starts again

    // At 30 days and one second, idle has expired and is removed; used, refreshed a day earlier,
    // survives.
    Clock::setNow(start.addDays(30).addSecs(1));
    QVERIFY(config->deleteExpiredSessions());
    QCOMPARE(config->validateSession(idle), 0);
    QCOMPARE(config->validateSession(used), uid);
    QCOMPARE(column(config->userDb, "SELECT sid FROM sessions"),
             QStringList{sessionTokenHash(used)});
    QVERIFY(config->deleteExpiredSessions()); // nothing left to remove
}

void TestSessions::createUserKeepsExistingUser() {
    UserSettings *first = config->createUser("mehmet");
    QVERIFY(first);
    const int uid = first->uid;
    first->pass = "gizli";
    QVERIFY(config->saveUserSettings(uid));
    const QString token = config->createSession(uid);

    // A second createUser with the same name returns null and keeps the first account, its
    // password and its session; names are compared with case.
    QVERIFY(!config->createUser("mehmet"));
    QVERIFY(config->userExists("mehmet"));
    QVERIFY(!config->userExists("MEHMET"));
    UserSettings *again = config->authenticate("mehmet", "gizli");
    QVERIFY(again);
    QCOMPARE(again->uid, uid);
    QCOMPARE(config->validateSession(token), uid);
}

void TestSessions::createUserRefusesOuterBlanks_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("leading blank") << " alice";
    QTest::newRow("trailing blank") << "alice ";
    QTest::newRow("trailing tab") << "alice\t";
}

void TestSessions::createUserRefusesOuterBlanks() {
    // A name loads back trimmed: stored with blanks it would turn into
    // another account's name and never keep its own password.
    QFETCH(QString, name);
    QVERIFY(!config->createUser(name));
    QVERIFY(!config->userExists(name));
    QVERIFY(config->createUser("alice"));
}

void TestSessions::authenticateRules_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("accepted");
    // The name and the password must both match exactly, in case and in blanks; an empty given
    // password is refused even when the stored one is empty too.
    QTest::newRow("right") << "parola"
                           << "veli"
                           << "parola" << true;
    QTest::newRow("wrong") << "parola"
                           << "veli"
                           << "parolа" << false;
    QTest::newRow("other case name") << "parola"
                                     << "Veli"
                                     << "parola" << false;
    QTest::newRow("blank added") << "parola"
                                 << "veli"
                                 << "parola " << false;
    QTest::newRow("empty given") << "parola"
                                 << "veli"
                                 << "" << false;
    QTest::newRow("both empty") << ""
                                << "veli"
                                << "" << false;
    QTest::newRow("unknown") << "parola"
                             << "nobody"
                             << "parola" << false;
}

void TestSessions::authenticateRules() {
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(QString, given);
    QFETCH(bool, accepted);
    // init makes a fresh Config for each row, so veli is created anew every time.
    UserSettings *user = config->createUser("veli");
    user->pass = stored;
    QVERIFY(config->saveUserSettings(user->uid));
    QCOMPARE(config->authenticate(name, given) != nullptr, accepted);
}

void TestSessions::lastAccess() {
    const int uid = config->createUser("zeynep")->uid;
    QCOMPARE(config->lastAccess(uid), 0);
    // Access times are milliseconds; a user never seen reads as 0.
    QVERIFY(config->setLastAccess(uid, 1709287200123));
    QCOMPARE(config->lastAccess(uid), 1709287200123);
    QVERIFY(config->setLastAccess(999, 1)); // no row: nothing updated
    QCOMPARE(config->lastAccess(999), 0);
    // The local user never logs in, whatever its password.
    QVERIFY(!config->authenticate("", "x"));
}

void TestSessions::storedServerToken() {
    newConfig(false);
    // In client mode, the server's token is kept under uid 0 in the sessions table.
    const QString first = makeSessionToken(7);
    const QString second = makeSessionToken(7);
    config->storeToken(first);
    config->storeToken(second);
    QCOMPARE(config->token, second);
    // Storing a second token replaces the first, leaving a single row whose sid is not the plain
    // token; decryptPassword with 0 turns it back into the token.
    const QStringList sids = column(config->userDb, "SELECT sid FROM sessions WHERE uid = 0");
    QCOMPARE(sids.size(), 1);
    QVERIFY(!sids.first().contains(second));
    QCOMPARE(decryptPassword(sids.first(), 0), second);

    // A new Config reads the stored token back when it starts.
    newConfig(false);
    QCOMPARE(config->token, second);

    // An empty token clears both the held value and the row.
    config->storeToken(QString());
    QVERIFY(config->token.isEmpty());
    QVERIFY(column(config->userDb, "SELECT sid FROM sessions WHERE uid = 0").isEmpty());
}

void TestSessions::serverLogin() {
    newConfig(false);
    const QString issued = makeSessionToken(3);
    server.setLoginToken(issued);
    config->serverUrl = server.baseUrl();
    config->defaultUser.user = "taluvex";
    config->defaultUser.pass = "Şifre?>";
    // Integrator 2 is sent as base edm in the login body.
    config->defaultUser.setIntegrator(2);

    QVERIFY(config->serverLogin());
    QCOMPARE(config->token, issued);
    QCOMPARE(server.requestCount(ExchangeStandIn::loginPath), 1);
    const auto request = server.requests().constLast();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value("name").toString(), QString("taluvex"));
    QCOMPARE(body.value("base").toString(), QString("edm"));
    const QString pass = body.value("pass").toString();
    // The password is sent base64-encoded with no padding, plus or slash, and decodes back to the
    // original text, non-ASCII letters included.
    QVERIFY(!pass.contains('=') && !pass.contains('+') && !pass.contains('/'));
    QCOMPARE(decodeBase64Text(pass), QString("Şifre?>"));

    // A token already held: no request.
    QVERIFY(config->serverLogin());
    QCOMPARE(server.requestCount(ExchangeStandIn::loginPath), 1);
}

void TestSessions::serverLoginRefusals() {
    newConfig(false);
    config->defaultUser.user = "demo";
    config->defaultUser.pass = "demo";
    // No serverUrl is set yet, so login fails before any request is made.
    QVERIFY(!config->serverLogin()); // no linked server
    config->serverUrl = server.baseUrl();
    // A 300 ms timeout makes the last reply, delayed 5000 ms, count as no answer.
    config->requestTimeout = 300;

    // Each reply must be refused: a token holding characters outside the token alphabet, an object
    // instead of an array, an empty array, a body that is not JSON, a 401 error, and a reply
    // slower than the timeout.
    const QList<StandInServer::Reply> answers = {
        StandInServer::json(R"([{"token":"abc/def?x=1"}])"),
        StandInServer::json(R"({"token":"abc"})"),
        StandInServer::json("[]"),
        StandInServer::json("<html>"),
        StandInServer::json(R"([{"error":"InvalidLogin"}])", 401),
        [] {
            StandInServer::Reply slow = StandInServer::json(R"([{"token":"abc"}])");
            slow.delayMs = 5000;
            return slow;
        }(),
    };
    for (const StandInServer::Reply &answer : answers) {
        server.setOverride(ExchangeStandIn::loginPath, answer);
        QVERIFY(!config->serverLogin());
        QVERIFY(config->token.isEmpty());
    }
    // No refused login leaves a stored token behind.
    QVERIFY(column(config->userDb, "SELECT sid FROM sessions WHERE uid = 0").isEmpty());
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
