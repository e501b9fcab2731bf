// The WebSocket relay of server mode with real WebSocket clients on loopback.
#include "conditionwait.h"
#include "serverprocess.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>

namespace {

// One client connection with everything it received.
struct Client {
    QWebSocket socket;
    // Every text message in the order it arrived. Index 0 is the handshake reply, so relayed
    // content starts at index 1.
    QStringList messages;
    bool closed = false;

    Client() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &m) { messages.append(m); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
    }
    // The wait ends early on close, but the count is checked again, so a connection closed with
    // too few messages fails at once instead of timing out.
    bool waitForMessages(int count) {
        return waitUntil([&] { return messages.size() >= count || closed; }) &&
               messages.size() >= count;
    }
    QJsonObject message(int i) const {
        return QJsonDocument::fromJson(messages.value(i).toUtf8()).object();
    }
};

// The URL-safe alphabet is used without trailing '='. connect percent-encodes the value again
// anyway.
QString base64Url(const QString &text) {
    return QString::fromLatin1(
        text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

class TestWebSocketRelay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tokenHandshake();
    void nameAndPasswordHandshake_data();
    void nameAndPasswordHandshake();
    void refusals_data();
    void refusals();
    void relayByKind();
    void relayToAll();
    void messageErrors_data();
    void messageErrors();
    void oversizedMessageClosesConnection();

private:
    std::unique_ptr<Client> connect(const QList<QPair<QString, QString>> &query);
    std::unique_ptr<Client> connectAs(const QString &token, const QString &kind);

    // A single server is started in initTestCase and shared by every test, together with both
    // users' sessions. Clients from earlier tests may still be connected when a later one runs.
    ServerProcess server;
    QString tokenA, tokenB;
    // This is used to find account A's upload folder in relayByKind.
    int uidA = 0;
};

void TestWebSocketRelay::initTestCase() {
    // The limit is 65536, which the 100000-character message in oversizedMessageClosesConnection
    // goes past.
    QVERIFY(server.setParam("server", "maxmessage", "65536"));
    QVERIFY2(server.start(), server.log().constData());
    uidA = server.addUser("ayse", "parola-a");
    QVERIFY(uidA > 0);
    // A name with a path in it, so relayToAll can check that folders follow the uid and not the
    // name.
    QVERIFY(server.addUser("../mehmet", "parola-b") > 0);
    tokenA = server.login("ayse", "parola-a");
    tokenB = server.login("../mehmet", "parola-b");
    QVERIFY(!tokenA.isEmpty() && !tokenB.isEmpty());
}

void TestWebSocketRelay::cleanupTestCase() {
    server.stop();
}

std::unique_ptr<Client> TestWebSocketRelay::connect(const QList<QPair<QString, QString>> &query) {
    // The WebSocket endpoint is reached 100 ports above the HTTP port.
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port() + 100));
    QUrlQuery items;
    for (const auto &[key, value] : query)
        items.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(items);
    auto client = std::make_unique<Client>();
    client->socket.open(url);
    return client;
}

std::unique_ptr<Client> TestWebSocketRelay::connectAs(const QString &token, const QString &kind) {
    auto client = connect({{"token", token}, {"client", kind}});
    // Without a first message, meaning a handshake reply, a refused or silent connection yields
    // null.
    if (!client->waitForMessages(1))
        return nullptr;
    return client;
}

void TestWebSocketRelay::tokenHandshake() {
    auto client = connectAs(tokenA, "Desktop");
    QVERIFY(client);
    // The exact reply text is checked, including key order, and it echoes the token that was
    // given.
    QCOMPARE(client->messages.first(),
             QStringLiteral("{\"token\":\"%1\",\"type\":\"ok\"}").arg(tokenA));
}

void TestWebSocketRelay::nameAndPasswordHandshake_data() {
    QTest::addColumn<QString>("token");
    QTest::newRow("no token") << QString();
    // Both a missing token and an unknown token fall back to the name and password.
    QTest::newRow("invalid token") << QStringLiteral("not-a-session");
}

void TestWebSocketRelay::nameAndPasswordHandshake() {
    QFETCH(QString, token);
    auto client = connect(
        {{"token", token}, {"name", "ayse"}, {"pass", base64Url("parola-a")}, {"client", "phone"}});
    QVERIFY(client->waitForMessages(1));
    const QJsonObject ok = client->message(0);
    QCOMPARE(ok.value("type").toString(), QStringLiteral("ok"));
    const QString fresh = ok.value("token").toString();
    // A new session token of 47 characters is issued, distinct from the one created at login.
    QCOMPARE(fresh.size(), 47);
    QVERIFY(fresh != tokenA);
    QVERIFY(!client->closed);
}

void TestWebSocketRelay::refusals_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QStringList>("messages");
    // A wrong password with no token closes the connection silently. An unknown token first gets
    // an InvalidToken error, and in both cases the connection closes with the normal code and the
    // same reason.
    QTest::newRow("wrong password") << QString() << base64Url("yanlis") << QStringList{};
    QTest::newRow("bad token") << QStringLiteral("bogus") << base64Url("yanlis")
                               << QStringList{QStringLiteral(
                                      "{\"type\":\"error\",\"message\":\"InvalidToken\"}")};
}

void TestWebSocketRelay::refusals() {
    QFETCH(QString, token);
    QFETCH(QString, pass);
    QFETCH(QStringList, messages);
    auto client = connect({{"token", token}, {"name", "ayse"}, {"pass", pass}});
    QVERIFY(waitUntil([&] { return client->closed; }));
    QCOMPARE(client->messages, messages);
    QCOMPARE(client->socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(client->socket.closeReason(), QStringLiteral("Unauthorized or invalid credentials"));
}

void TestWebSocketRelay::relayByKind() {
    auto desk1 = connectAs(tokenA, "desktop");
    // The client kind is matched regardless of case, so both of these count as desktops.
    auto desk2 = connectAs(tokenA, "DESKTOP");
    auto phone = connectAs(tokenA, "phone");
    auto other = connectAs(tokenB, "desktop");
    QVERIFY(desk1 && desk2 && phone && other);

    const auto sockets =
        server.request("GET", "/api/sockets", {}, {{"Authorization", tokenA.toLatin1()}});
    QCOMPARE(sockets.body, QByteArray("[{\"clientType\":\"all\"}]"));

    const QByteArray pdf = "%PDF-1.4 deneme";
    const QJsonObject upload{
        {"type", "files"},
        {"destination", " Desktop "},
        {"files", QJsonArray{QJsonObject{{"filename", "../../ekstre.pdf"},
                                         {"data", QString::fromLatin1(pdf.toBase64())}}}}};
    phone->socket.sendTextMessage(QJsonDocument(upload).toJson(QJsonDocument::Compact));

    QVERIFY(phone->waitForMessages(2));
    // The sender is acknowledged with a bare ok.
    QCOMPARE(phone->messages.at(1), QStringLiteral("{\"type\":\"ok\"}"));
    QVERIFY(desk1->waitForMessages(2));
    QVERIFY(desk2->waitForMessages(2));
    const QJsonArray relayed = desk1->message(1).value("files").toArray();
    QCOMPARE(relayed.size(), 1);
    QCOMPARE(relayed.first().toObject().value("filename").toString(),
             QStringLiteral("../../ekstre.pdf"));
    QCOMPARE(relayed.first().toObject().value("data").toString(),
             QString::fromLatin1(pdf.toBase64()));
    // The wait gives stray relays time to arrive before checking that the other user and the
    // sender got nothing more.
    QTest::qWait(200);
    QCOMPARE(other->messages.size(), 1);
    QCOMPARE(phone->messages.size(), 2);

    // Stored under the user's own folder, with directories dropped.
    const QDir day(server.dataDir() + QStringLiteral("/files/user_%1/").arg(uidA) +
                   QDate::currentDate().toString(QStringLiteral("ddMMyyyy")));
    // The saved name follows the upload store's rule, which is the base, an underscore and a
    // stamp.
    const QStringList saved = day.entryList({"ekstre_*.pdf"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QFile file(day.filePath(saved.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pdf);
}

void TestWebSocketRelay::relayToAll() {
    auto desk = connectAs(tokenB, "desktop");
    auto tablet = connectAs(tokenB, "tablet");
    auto sender = connectAs(tokenB, "phone");
    QVERIFY(desk && tablet && sender);
    const QJsonObject upload{
        {"destination", "all"},
        {"files", QJsonArray{QJsonObject{{"filename", "a.csv"}, {"data", "MTIz"}},
                             QJsonObject{{"filename", "empty.csv"}, {"data", ""}}}}};
    sender->socket.sendTextMessage(QJsonDocument(upload).toJson(QJsonDocument::Compact));
    QVERIFY(desk->waitForMessages(2));
    QVERIFY(tablet->waitForMessages(2));
    // Two files were sent but only one is relayed, so the entry with empty data is left out.
    QCOMPARE(desk->message(1).value("files").toArray().size(), 1);
    QVERIFY(sender->waitForMessages(2));
    QCOMPARE(sender->messages.at(1), QStringLiteral("{\"type\":\"ok\"}"));

    // A user name that is no safe folder name reaches no folder: the uid names it.
    const QString day = QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    // The folder is user_2, the second account's uid, and not a name built from its user name.
    QCOMPARE(
        QDir(server.dataDir() + "/files/user_2/" + day).entryList({"a_*.csv"}, QDir::Files).size(),
        1);
    QVERIFY(!QFile::exists(server.dataDir() + "/mehmet"));
}

void TestWebSocketRelay::messageErrors_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");
    QTest::newRow("not json") << "{files"
                              << "Invalid JSON";
    QTest::newRow("array") << "[]"
                           << "Invalid JSON";
    // An object without a files key counts as an unknown type even if its type says files. A files
    // key that is not a non-empty array gets the files error instead.
    QTest::newRow("no files key") << "{\"type\":\"files\"}"
                                  << "Unknown message type";
    QTest::newRow("files not an array") << "{\"files\":\"x\"}"
                                        << "Missing or empty files array";
    QTest::newRow("empty files") << "{\"files\":[]}"
                                 << "Missing or empty files array";
}

void TestWebSocketRelay::messageErrors() {
    QFETCH(QString, message);
    QFETCH(QString, error);
    auto client = connectAs(tokenA, "phone");
    QVERIFY(client);
    client->socket.sendTextMessage(message);
    QVERIFY(client->waitForMessages(2));
    QCOMPARE(client->messages.at(1),
             QStringLiteral("{\"type\":\"error\",\"message\":\"%1\"}").arg(error));
    // Message errors are answered without closing the connection.
    QVERIFY(!client->closed);
}

void TestWebSocketRelay::oversizedMessageClosesConnection() {
    auto client = connectAs(tokenA, "phone");
    QVERIFY(client);
    client->socket.sendTextMessage(QString(100000, QLatin1Char('x')));
    QVERIFY(waitUntil([&] { return client->closed; }));
    // Going past the message limit closes the connection with the too-much-data code instead of an
    // error message.
    QCOMPARE(client->socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
}

QTEST_MAIN(TestWebSocketRelay)
#include "tst_websocketrelay.moc"
