// The program in server mode against clients that mean harm: slow or silent
// connections, a flood of connections, account names chosen to meet another
// account's files or name, oversized uploads and a crash in the middle of one.
#include "conditionwait.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <utility>

#include <signal.h>

namespace {

QByteArray loginBody(const QString &name, const QString &pass) {
    const QJsonObject body{
        {"name", name},
        {"pass", QString::fromLatin1(pass.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                            QByteArray::OmitTrailingEquals))}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

QString today() {
    return QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
}

QString dayFolder(const ServerProcess &server, int uid) {
    return server.dataDir() + QStringLiteral("/files/user_%1/").arg(uid) + today();
}

// A WebSocket client of one user with everything it received.
struct Uploader {
    QWebSocket socket;
    QStringList messages;

    Uploader(const ServerProcess &server, const QString &token) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &m) { messages.append(m); });
        QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port() + 100));
        url.setQuery(QStringLiteral("token=") + token);
        socket.open(url);
    }
    bool ready() {
        return waitUntil([&] { return !messages.isEmpty(); });
    }
    // Sends one upload message and answers the server's reply to it.
    QString upload(const QJsonArray &files) {
        const qsizetype before = messages.size();
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"files", files}}).toJson(QJsonDocument::Compact)));
        (void)waitUntil([&] { return messages.size() > before; });
        return messages.value(before);
    }
};

QJsonArray fileEntries(int count, const QByteArray &data) {
    QJsonArray files;
    for (int i = 0; i < count; ++i) {
        files.append(QJsonObject{{"filename", QStringLiteral("f%1.csv").arg(i)},
                                 {"data", QString::fromLatin1(data.toBase64())}});
    }
    return files;
}

QStringList storedFiles(const QString &folder) {
    return QDir(folder).entryList(QDir::Files);
}

} // namespace

class TestHostileServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void slowConnectionsClosed_data();
    void slowConnectionsClosed();
    void outOfDescriptorsServerRecovers();
    void accountNamesCannotShareAFolder();
    void outerBlanksNameOneAccount();
    void renameToATakenNameChangesNothing();
    void renameNeedsTheCurrentPassword();
    void filesPerMessageCapped();
    void storedUploadsWithinQuota();
    void crashDuringUploadLeavesNoTruncatedFile();

private:
    QString loginStored(const QString &name, int *uid);

    SoapStandIn soap;
    ServerProcess server;
};

void TestHostileServer::initTestCase() {
    QVERIFY(soap.start());
    for (const char *key : {"edm.prod", "edm.test", "uyum.prod", "uyum.test"})
        QVERIFY(server.setParam("url", key, soap.baseUrl()));
    for (const char *key : {"idletimeout", "headtimeout", "stalltimeout"})
        QVERIFY(server.setParam("server", key, "300"));
    QVERIFY(server.setParam("server", "maxfiles", "3"));
    QVERIFY2(server.start(), server.log().constData());
}

void TestHostileServer::cleanupTestCase() {
    server.stop();
}

QString TestHostileServer::loginStored(const QString &name, int *uid) {
    *uid = server.addUser(name, QStringLiteral("parola"));
    return *uid > 0 ? server.login(name, QStringLiteral("parola")) : QString();
}

void TestHostileServer::slowConnectionsClosed_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("silent") << QByteArray() << QByteArray();
    QTest::newRow("unfinished head")
        << QByteArray("GET /api/currency HTTP/1.1\r\nHost: x\r\n") << QByteArray("HTTP/1.1 408");
    QTest::newRow("body one byte short")
        << QByteArray("POST /api/login HTTP/1.1\r\nContent-Length: 100\r\n\r\n") +
               QByteArray(99, ' ')
        << QByteArray("HTTP/1.1 408");
}

void TestHostileServer::slowConnectionsClosed() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, statusLine);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(5000));
    client.write(sent);
    QByteArray answer;
    QVERIFY(waitUntil([&] {
        answer += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    }));
    answer += client.readAll();
    QVERIFY2(answer.startsWith(statusLine), answer.constData());
}

void TestHostileServer::outOfDescriptorsServerRecovers() {
    // Far more connections than the process may hold descriptors: HTTP takes
    // only its share, so the relay still accepts and stores files, and HTTP
    // serves again once the flood is gone.
    ServerProcess tight;
    tight.setDescriptorLimit(64);
    QVERIFY(tight.setParam("server", "maxconnections", "1000"));
    QVERIFY2(tight.start(), tight.log().constData());
    const int uid = tight.addUser(QStringLiteral("dolu"), QStringLiteral("parola"));
    const QString token = tight.login(QStringLiteral("dolu"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 120; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, tight.port());
    }
    // The flood is in place once no connection is still being made: HTTP
    // holds its share, and the rest wait in the queue or were turned away
    // (at the cap, one address keeps one place in the waiting line).
    QVERIFY(waitUntil([&] {
        return std::none_of(flood.begin(), flood.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::HostLookupState ||
                   socket->state() == QAbstractSocket::ConnectingState;
        });
    }));

    Uploader client(tight, token);
    QVERIFY(client.ready());
    QCOMPARE(client.upload(fileEntries(1, "still here")), QStringLiteral("{\"type\":\"ok\"}"));
    QCOMPARE(storedFiles(dayFolder(tight, uid)).size(), 1);

    // The server learns of the flood's end as its closes come in: a request
    // made before that may still be turned away at the cap.
    flood.clear();
    QVERIFY(waitUntil([&] { return tight.request("GET", "/api/integrations").status == 200; }));
}

void TestHostileServer::accountNamesCannotShareAFolder() {
    int slashUid = 0;
    int lookalikeUid = 0;
    const QString slashToken = loginStored(QStringLiteral("p/q"), &slashUid);
    // The second account is named after the first one's former folder.
    const QString lookalikeToken =
        loginStored(QStringLiteral("user_%1").arg(slashUid), &lookalikeUid);
    QVERIFY(!slashToken.isEmpty() && !lookalikeToken.isEmpty());

    Uploader slash(server, slashToken);
    Uploader lookalike(server, lookalikeToken);
    QVERIFY(slash.ready() && lookalike.ready());
    QCOMPARE(slash.upload(fileEntries(1, "from p/q")), QStringLiteral("{\"type\":\"ok\"}"));
    QCOMPARE(lookalike.upload(fileEntries(1, "from lookalike")),
             QStringLiteral("{\"type\":\"ok\"}"));

    QCOMPARE(storedFiles(dayFolder(server, slashUid)).size(), 1);
    QCOMPARE(storedFiles(dayFolder(server, lookalikeUid)).size(), 1);
    QVERIFY(!QFile::exists(server.dataDir() + "/files/p"));
}

void TestHostileServer::outerBlanksNameOneAccount() {
    soap.userName = QStringLiteral("alice");
    soap.password = QStringLiteral("parola-a");
    QStringList uidParts;
    for (const char *name : {" alice", "alice ", " alice", "alice"}) {
        const auto reply = server.request("POST", "/api/login", loginBody(name, "parola-a"));
        QCOMPARE(reply.status, 200);
        const QByteArray token = first(reply).value("token").toString().toLatin1();
        const auto settings =
            server.request("GET", "/api/settings", {}, {{"Authorization", token}});
        QCOMPARE(first(settings).value("user").toObject().value("name").toString(),
                 QStringLiteral("alice"));
        // The token's last four characters carry its uid.
        uidParts.append(QString::fromLatin1(token.right(4)));
    }
    QCOMPARE(uidParts, QStringList(4, uidParts.first()));
    soap.userName = QStringLiteral("demo");
    soap.password = QStringLiteral("secret");
}

void TestHostileServer::renameToATakenNameChangesNothing() {
    int carolUid = 0;
    int daveUid = 0;
    const QByteArray carol = loginStored(QStringLiteral("carol"), &carolUid).toLatin1();
    QVERIFY(!loginStored(QStringLiteral("dave"), &daveUid).isEmpty());
    QVERIFY(!carol.isEmpty());
    const QHash<QByteArray, QByteArray> auth{{"Authorization", carol}};

    const auto taken =
        server.request("PUT", "/api/settings", R"({"user":{"name":" dave "}})", auth);
    QCOMPARE(taken.status, 409);
    QCOMPARE(first(taken).value("error").toString(), QStringLiteral("UserNameTaken"));
    const auto settings = server.request("GET", "/api/settings", {}, auth);
    QCOMPARE(first(settings).value("user").toObject().value("name").toString(),
             QStringLiteral("carol"));
    QVERIFY(!server.login(QStringLiteral("carol"), QStringLiteral("parola")).isEmpty());
    QVERIFY(!server.login(QStringLiteral("dave"), QStringLiteral("parola")).isEmpty());

    // Carol's uploads stay hers.
    Uploader upload(server, QString::fromLatin1(carol));
    QVERIFY(upload.ready());
    QCOMPARE(upload.upload(fileEntries(1, "carol")), QStringLiteral("{\"type\":\"ok\"}"));
    QCOMPARE(storedFiles(dayFolder(server, carolUid)).size(), 1);
    QVERIFY(!QDir(dayFolder(server, daveUid)).exists());
}

void TestHostileServer::renameNeedsTheCurrentPassword() {
    int uid = 0;
    const QByteArray token = loginStored(QStringLiteral("eve"), &uid).toLatin1();
    QVERIFY(!token.isEmpty());
    const QHash<QByteArray, QByteArray> auth{{"Authorization", token}};
    const auto rename = [&](const char *current) {
        QJsonObject user{{"name", "evelyn"}};
        if (current)
            user.insert("oldpass",
                        QJsonDocument::fromJson(loginBody({}, QString::fromLatin1(current)))
                            .object()
                            .value("pass"));
        return server.request("PUT", "/api/settings",
                              QJsonDocument(QJsonObject{{"user", user}}).toJson(), auth);
    };
    const auto name = [&] {
        return first(server.request("GET", "/api/settings", {}, auth))
            .value("user")
            .toObject()
            .value("name")
            .toString();
    };

    // A token alone does not hand the name over: the owner still logs in to
    // its own account, and so to its own journal.
    const auto without = rename(nullptr);
    QCOMPARE(without.status, 400);
    QCOMPARE(first(without).value("error").toString(), QStringLiteral("CurrentPasswordRequired"));
    const auto wrong = rename("yanlis");
    QCOMPARE(wrong.status, 403);
    QCOMPARE(first(wrong).value("error").toString(), QStringLiteral("CurrentPasswordWrong"));
    QCOMPARE(name(), QStringLiteral("eve"));
    const QString again = server.login(QStringLiteral("eve"), QStringLiteral("parola"));
    QCOMPARE(again.right(4), QString::fromLatin1(token.right(4)));

    // With it, a free name is taken, and logs in.
    QCOMPARE(rename("parola").status, 200);
    QCOMPARE(name(), QStringLiteral("evelyn"));
    QCOMPARE(server.login(QStringLiteral("evelyn"), QStringLiteral("parola")).right(4),
             QString::fromLatin1(token.right(4)));
}

void TestHostileServer::filesPerMessageCapped() {
    int uid = 0;
    const QString token = loginStored(QStringLiteral("many"), &uid);
    Uploader client(server, token);
    QVERIFY(client.ready());
    QCOMPARE(client.upload(fileEntries(4, "x")),
             QStringLiteral("{\"type\":\"error\",\"message\":\"Too many files\"}"));
    QVERIFY(storedFiles(dayFolder(server, uid)).isEmpty());
    QCOMPARE(client.upload(fileEntries(3, "x")), QStringLiteral("{\"type\":\"ok\"}"));
    QCOMPARE(storedFiles(dayFolder(server, uid)).size(), 3);
}

// Uploads in a row on one connection stop at the user's quota, of bytes or of
// files; an upload past it keeps nothing, and other users keep theirs.
void TestHostileServer::storedUploadsWithinQuota() {
    ServerProcess quota;
    QVERIFY(quota.setParam("server", "uploadquota", "100000"));
    QVERIFY(quota.setParam("server", "uploadquotafiles", "5"));
    QVERIFY2(quota.start(), quota.log().constData());
    const QString refused =
        QStringLiteral("{\"type\":\"error\",\"message\":\"Upload quota exceeded\"}");
    const QString ok = QStringLiteral("{\"type\":\"ok\"}");
    const auto everyFile = [&quota](int uid) {
        return QDir(dayFolder(quota, uid)).entryList(QDir::Files | QDir::Hidden);
    };

    const int uid = quota.addUser(QStringLiteral("dolduran"), QStringLiteral("parola"));
    Uploader client(quota, quota.login(QStringLiteral("dolduran"), QStringLiteral("parola")));
    QVERIFY(client.ready());
    QStringList answers;
    for (int i = 0; i < 5; ++i)
        answers.append(client.upload(fileEntries(1, QByteArray(30000, 'a'))));
    QCOMPARE(answers, (QStringList{ok, ok, ok, refused, refused}));
    QCOMPARE(everyFile(uid).size(), 3);
    // Up to the quota exactly, then the count of files bounds it.
    QCOMPARE(client.upload(fileEntries(2, QByteArray(5000, 'b'))), ok);
    QCOMPARE(client.upload(fileEntries(1, "c")), refused);
    QCOMPARE(everyFile(uid).size(), 5);

    // The first file of this upload would fit alone: neither is kept.
    const int otherUid = quota.addUser(QStringLiteral("diger"), QStringLiteral("parola"));
    Uploader other(quota, quota.login(QStringLiteral("diger"), QStringLiteral("parola")));
    QVERIFY(other.ready());
    QCOMPARE(other.upload(fileEntries(2, QByteArray(60000, 'd'))), refused);
    QVERIFY(everyFile(otherUid).isEmpty());
    QCOMPARE(other.upload(fileEntries(1, QByteArray(60000, 'd'))), ok);
    QCOMPARE(everyFile(otherUid).size(), 1);
}

void TestHostileServer::crashDuringUploadLeavesNoTruncatedFile() {
    ServerProcess victim;
    QVERIFY2(victim.start(), victim.log().constData());
    const int uid = victim.addUser(QStringLiteral("kurban"), QStringLiteral("parola"));
    const QString token = victim.login(QStringLiteral("kurban"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());

    // The server is killed the moment anything appears in the day's folder.
    const QString folder = dayFolder(victim, uid);
    QVERIFY(QDir().mkpath(folder));
    QFileSystemWatcher watcher({folder});
    const qint64 pid = victim.pid();
    bool killed = false;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        if (!std::exchange(killed, true))
            ::kill(pid_t(pid), SIGKILL);
    });

    Uploader client(victim, token);
    QVERIFY(client.ready());
    const QByteArray data(40 * 1024 * 1024, 'k');
    client.socket.sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"files", fileEntries(1, data)}})
                              .toJson(QJsonDocument::Compact)));
    QVERIFY(waitUntil([&] { return killed; }));

    // Whatever reached the disk under a name is whole.
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files)) {
        if (!file.fileName().startsWith(QLatin1Char('.')))
            QCOMPARE(file.size(), data.size());
    }
}

QTEST_MAIN(TestHostileServer)
#include "tst_hostileserver.moc"
