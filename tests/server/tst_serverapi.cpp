/*
 * Runs the program once in server mode and checks, over loopback HTTP, the answers that need no
 * login: OPTIONS preflights, 404s for unknown routes, the integration list with its common
 * headers, refused logins, 401 for every protected route without a valid token, zero rates for a
 * future date, 413 for an oversized body, and refusal of bad port arguments at startup.
 * initTestCase sets the body limit and then starts the one shared ServerProcess, and
 * cleanupTestCase stops it. Only invalidPortRefused launches a process of its own.
 */
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// The program in server mode, spoken to over HTTP on loopback.
class TestServerApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void optionsOnEveryPath_data();
    void optionsOnEveryPath();
    void unknownRoutes_data();
    void unknownRoutes();
    void integrations();
    void loginRefusals_data();
    void loginRefusals();
    void tokenRequired_data();
    void tokenRequired();
    void currencyForFutureDate();
    void oversizedBodyRefused();
    void invalidPortRefused_data();
    void invalidPortRefused();

private:
    ServerProcess server;
};

// The limit is set before start, so the server runs with 1048576 bytes (1 MiB), which is half of
// what oversizedBodyRefused sends. If the start fails, QVERIFY2 prints the server's log.
void TestServerApi::initTestCase() {
    QVERIFY(server.setParam("server", "maxbody", "1048576"));
    QVERIFY2(server.start(), server.log().constData());
}

void TestServerApi::cleanupTestCase() {
    server.stop();
}

// Each row is named after its path, so a failure names the route that lacked the preflight answer.
void TestServerApi::optionsOnEveryPath_data() {
    QTest::addColumn<QString>("path");
    for (const char *path : {"/api/parse", "/api/currency", "/api/integrations", "/api/login",
                             "/api/settings", "/api/action", "/api/prepare", "/api/sockets"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

// Every path gets the same empty 200 without a token: a fixed Allow list and CORS headers, with
// 86400 seconds (one day) of preflight caching.
void TestServerApi::optionsOnEveryPath() {
    QFETCH(QString, path);
    const auto reply = server.request("OPTIONS", path);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.body.isEmpty());
    QCOMPARE(reply.headers.value("allow"), QByteArray("GET, POST, PUT, OPTIONS"));
    QCOMPARE(reply.headers.value("access-control-allow-origin"), QByteArray("*"));
    QCOMPARE(reply.headers.value("access-control-max-age"), QByteArray("86400"));
}

void TestServerApi::unknownRoutes_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("unknown path") << QByteArray("GET") << "/api/nothing";
    QTest::newRow("wrong method") << QByteArray("DELETE") << "/api/parse";
    QTest::newRow("root") << QByteArray("GET") << "/";
}

// A missing path, a known path with a method it does not take, and the root all give one fixed 404
// body, still with the CORS header.
void TestServerApi::unknownRoutes() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    const auto reply = server.request(method, path);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.body, QByteArray("[{\"error\":\"EndpointNotFound\"}]"));
    QCOMPARE(reply.headers.value("access-control-allow-origin"), QByteArray("*"));
}

// The body is compared byte for byte, so the key order inside each object and the count of 2 are
// pinned. The date header must be an HTTP date, which ends in GMT.
void TestServerApi::integrations() {
    const auto reply = server.request("GET", "/api/integrations");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body,
             QByteArray("[{\"count\":2,\"integrations\":[{\"display_name\":\"Uyumsoft\",\"id\":"
                        "\"uyumsoft\",\"name\":\"Uyumsoft\"},{\"display_name\":\"EDM\",\"id\":"
                        "\"edm\",\"name\":\"EDM\"}]}]"));
    QCOMPARE(reply.headers.value("server"), QByteArray("Orvantis-Server/1.0"));
    QVERIFY(reply.headers.value("date").endsWith(" GMT"));
    QCOMPARE(reply.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
}

// Unparsable text and a JSON array count as invalid JSON. An object with no pass, a pass that is
// not a string, or an empty name gives NoNamePass.
void TestServerApi::loginRefusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("not json") << QByteArray("{name") << 400 << "InvalidJSON";
    QTest::newRow("array") << QByteArray("[]") << 400 << "InvalidJSON";
    QTest::newRow("no pass") << QByteArray("{\"name\":\"a\"}") << 400 << "NoNamePass";
    QTest::newRow("empty name") << QByteArray("{\"name\":\"\",\"pass\":\"eA\"}") << 400
                                << "NoNamePass";
    QTest::newRow("pass not text")
        << QByteArray("{\"name\":\"a\",\"pass\":5}") << 400 << "NoNamePass";
}

// The error object repeats the HTTP status in its "status" field, and its timestamp must not end
// in 'Z'.
void TestServerApi::loginRefusals() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    const auto reply = server.request("POST", "/api/login", body);
    QCOMPARE(reply.status, status);
    const QJsonObject object = reply.json().array().first().toObject();
    QCOMPARE(object.value("error").toString(), error);
    QCOMPARE(object.value("status").toInt(), status);
    QVERIFY(!object.value("timestamp").toString().endsWith('Z'));
}

void TestServerApi::tokenRequired_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::newRow("parse without token") << QByteArray("POST") << "/api/parse" << QByteArray();
    QTest::newRow("settings with bad token")
        << QByteArray("GET") << "/api/settings" << QByteArray("Bearer nope");
    QTest::newRow("sockets, bad query token")
        << QByteArray("GET") << "/api/sockets?token=abc" << QByteArray();
    QTest::newRow("action") << QByteArray("POST") << "/api/action" << QByteArray("x");
    QTest::newRow("prepare") << QByteArray("POST") << "/api/prepare" << QByteArray();
    QTest::newRow("put settings") << QByteArray("PUT") << "/api/settings" << QByteArray();
}

// An empty column sends no Authorization header at all. The "{}" body goes even with GET, and 401
// on every row means the token is checked before the body.
void TestServerApi::tokenRequired() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, authorization);
    QHash<QByteArray, QByteArray> headers;
    if (!authorization.isEmpty())
        headers.insert("Authorization", authorization);
    const auto reply = server.request(method, path, "{}", headers);
    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.json().array().first().toObject().value("error").toString(),
             QStringLiteral("InvalidToken"));
}

// A date after today gets 200 with every rate field 0 and the date echoed back, not an error.
void TestServerApi::currencyForFutureDate() {
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    const auto reply = server.request("GET", "/api/currency?date=" + tomorrow);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("[{\"date\":\"") + tomorrow.toLatin1() +
                             "\",\"newc\":0,\"newh\":0,\"newl\":0,\"oldc\":0}]");
}

// 2 * 1024 * 1024 = 2097152 bytes is twice the 1048576-byte limit set in initTestCase, so the size
// refusal must win over parsing the body.
void TestServerApi::oversizedBodyRefused() {
    // The shipped limit is far above this; the test server gets a small one.
    const auto reply = server.request("POST", "/api/login", QByteArray(2 * 1024 * 1024, ' '),
                                      {{"Content-Type", "application/json"}});
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.json().array().first().toObject().value("error").toString(),
             QStringLiteral("PayloadTooLarge"));
}

void TestServerApi::invalidPortRefused_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("text") << "abc";
    QTest::newRow("zero") << "0";
    QTest::newRow("beyond 16 bits") << "70000";
    QTest::newRow("negative") << "-1";
}

// The program is run directly, with the data-directory variable set to the shared server's
// directory. It must exit on its own with code 1 within 10 seconds; if it keeps running,
// waitForFinished fails the test.
void TestServerApi::invalidPortRefused() {
    QFETCH(QString, port);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVANTIS_DATA_DIR", server.dataDir());
    process.setProcessEnvironment(env);
    process.start(ServerProcess::program(), {"--server", "--host", "127.0.0.1", "--port", port});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 1);
}

QTEST_MAIN(TestServerApi)
#include "tst_serverapi.moc"
