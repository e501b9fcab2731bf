// The program in server mode against one client that tries to take what
// the others need: connections held by trickling or silence, WebSockets by
// the hundred or silent ones; and leftovers of a crash.
#include "conditionwait.h"
#include "hostileclient.h"
#include "pipelining.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <vector>

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// A connection to the server from the loopback address from.
std::unique_ptr<QTcpSocket> connectFrom(const ServerProcess &server, quint16 port,
                                        const QHostAddress &from) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(from))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port ? port : server.port());
    return socket;
}

int connectedCount(const Sockets &sockets) {
    return int(std::count_if(sockets.begin(), sockets.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
}

// Starts server with the given "server" settings.
bool startWith(ServerProcess &server, const QList<QPair<QString, QString>> &settings) {
    for (const auto &[key, value] : settings) {
        if (!server.setParam(QStringLiteral("server"), key, value))
            return false;
    }
    return server.start();
}

// A plain GET from another address gets its answer.
bool servedMeanwhile(ServerProcess &server) {
    return server.request("GET", "/api/integrations").status == 200;
}

} // namespace

class TestHostileClients : public QObject {
    Q_OBJECT
private slots:
    void silentFloodLeavesRoom();
    void tricklingFloodLeavesRoom();
    void webSocketFloodLeavesDescriptors();
    void silentWebSocketClosed();
    void relayOutlastsItsCaps();
    void leftoverPartFileRemoved();
};

void TestHostileClients::silentFloodLeavesRoom() {
    // One address fills every connection and says nothing: the one silent
    // longest makes room for a request from elsewhere.
    ServerProcess tight;
    QVERIFY(tight.setParam("server", "maxconnections", "20"));
    QVERIFY(tight.setParam("server", "maxperaddress", "20"));
    QVERIFY2(tight.start(), tight.log().constData());
    Sockets flood;
    for (int i = 0; i < 30; ++i)
        flood.push_back(connectFrom(tight, 0, QHostAddress("127.0.0.2")));
    QVERIFY(waitUntil([&] { return connectedCount(flood) >= 20; }));
    // Silent long enough to count as idle.
    QTest::qWait(1100);
    QVERIFY(servedMeanwhile(tight));
}

void TestHostileClients::tricklingFloodLeavesRoom() {
    // Bodies trickling in a byte at a time: one address holds no more than
    // its share, and each such body is cut once it falls behind the pace.
    ServerProcess tight;
    QVERIFY2(startWith(tight, {{"maxconnections", "20"},
                               {"maxperaddress", "10"},
                               {"stalltimeout", "1000"},
                               {"minrate", "50"}}),
             tight.log().constData());
    Sockets flood;
    for (int i = 0; i < 30; ++i) {
        flood.push_back(connectFrom(tight, 0, QHostAddress("127.0.0.2")));
        flood.back()->write("POST /api/login HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
    }
    QVERIFY(waitUntil([&] { return connectedCount(flood) >= 10; }));
    QVERIFY(servedMeanwhile(tight));
    QByteArray cut;
    const bool allCut = waitUntil([&] {
        for (auto &socket : flood) {
            const QByteArray got = socket->readAll();
            cut += got;
            // Told to go: it goes.
            if (!got.isEmpty())
                socket->abort();
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write("z");
        }
        QTest::qWait(200);
        return connectedCount(flood) == 0;
    });
    QVERIFY(allCut);
    QVERIFY2(cut.contains("HTTP/1.1 408"), cut.left(300).toPercentEncoding().constData());
}

void TestHostileClients::webSocketFloodLeavesDescriptors() {
    // A user opens sockets by the hundred under a small descriptor limit:
    // it gets its share, another user and HTTP still get in.
    ServerProcess tight;
    tight.setDescriptorLimit(128);
    QVERIFY(tight.setParam("server", "wsperuser", "8"));
    QVERIFY2(tight.start(), tight.log().constData());
    tight.addUser(QStringLiteral("sel"), QStringLiteral("parola"));
    tight.addUser(QStringLiteral("diger"), QStringLiteral("parola"));
    const QString flooder = tight.login(QStringLiteral("sel"), QStringLiteral("parola"));
    const QString other = tight.login(QStringLiteral("diger"), QStringLiteral("parola"));
    QVERIFY(!flooder.isEmpty() && !other.isEmpty());

    std::vector<std::unique_ptr<Relay>> flood;
    for (int i = 0; i < 200; ++i)
        flood.push_back(std::make_unique<Relay>(tight, flooder));
    QVERIFY(waitUntil([&] {
        return std::all_of(flood.begin(), flood.end(), [](const auto &relay) {
            return !relay->messages.isEmpty() ||
                   relay->socket.state() == QAbstractSocket::UnconnectedState;
        });
    }));
    const auto accepted = std::count_if(flood.begin(), flood.end(),
                                        [](const auto &relay) { return relay->accepted(); });
    QCOMPARE(accepted, 8);

    QVERIFY(servedMeanwhile(tight));
    Relay second(tight, other);
    QVERIFY(waitUntil([&] { return !second.messages.isEmpty(); }));
    QVERIFY(second.accepted());
}

void TestHostileClients::silentWebSocketClosed() {
    // A socket that answers no ping is closed; those that answer stay, over
    // many idle periods.
    ServerProcess relay;
    // Two seconds leave a busy machine's late timers and a starved test
    // process room without closing an answering client.
    QVERIFY(relay.setParam("server", "wsidletimeout", "2000"));
    QVERIFY2(relay.start(), relay.log().constData());
    relay.addUser(QStringLiteral("sessiz"), QStringLiteral("parola"));
    const QString token = relay.login(QStringLiteral("sessiz"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());
    QElapsedTimer clock;
    clock.start();

    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, relay.port() + 100);
    QVERIFY(silent.waitForConnected(5000));
    silent.write(
        "GET /ws?token=" + token.toLatin1() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QVERIFY(waitUntil([&] { return silent.bytesAvailable() > 0; }));
    QVERIFY(silent.readAll().startsWith("HTTP/1.1 101"));

    std::vector<std::unique_ptr<Relay>> answering;
    for (int i = 0; i < 8; ++i)
        answering.push_back(std::make_unique<Relay>(relay, token));
    const auto allConnected = [&] {
        return std::all_of(answering.begin(), answering.end(), [](const auto &client) {
            return client->accepted() && client->socket.state() == QAbstractSocket::ConnectedState;
        });
    };
    QVERIFY(waitUntil(allConnected));
    QVERIFY(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
    // Six idle periods, each with a ping and its answer.
    while (clock.elapsed() < 12000) {
        QTest::qWait(100);
        QVERIFY(allConnected());
    }
}

void TestHostileClients::relayOutlastsItsCaps() {
    // Many more connections one after another than any cap allows at once:
    // each ends, and the next one is served as the first was.
    ServerProcess tight;
    QVERIFY2(startWith(tight, {{"wsmaxconnections", "8"},
                               {"wsperuser", "4"},
                               {"maxconnections", "8"},
                               {"maxperaddress", "4"}}),
             tight.log().constData());
    tight.addUser(QStringLiteral("uzun"), QStringLiteral("parola"));
    const QString token = tight.login(QStringLiteral("uzun"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());

    const QString upload = QStringLiteral(R"({"files":[{"filename":"e.csv","data":"%1"}]})")
                               .arg(QString::fromLatin1(QByteArray("Tarih;Tutar\r\n").toBase64()));
    int uploaded = 0;
    for (int i = 0; i < 200; ++i) {
        Relay client(tight, token);
        if (!waitUntil([&] { return client.accepted(); }))
            break;
        client.socket.sendTextMessage(upload);
        if (!waitUntil([&] { return client.messages.size() >= 2; }) ||
            client.messages[1] != QLatin1String(R"({"type":"ok"})"))
            break;
        ++uploaded;
        // Half leave properly, half just go.
        if (i % 2)
            client.socket.abort();
        else
            client.socket.close();
        QVERIFY(
            waitUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    }
    QCOMPARE(uploaded, 200);

    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        QTcpSocket http;
        http.connectToHost(QHostAddress::LocalHost, tight.port());
        if (!http.waitForConnected(5000))
            break;
        http.write(request("GET", "/api/integrations"));
        QByteArray bytes;
        if (!waitUntil([&] {
                bytes += http.readAll();
                return !answersIn(bytes).isEmpty();
            }))
            break;
        ++answered;
    }
    QCOMPARE(answered, 100);
}

void TestHostileClients::leftoverPartFileRemoved() {
    // A part file a day old is a crash's leftover; a fresh one may be an
    // upload under way in another process and stays.
    ServerProcess restarted;
    const QString folder = restarted.dataDir() + QStringLiteral("/files/user_1/01122026");
    QVERIFY(QDir().mkpath(folder));
    const QString stale = folder + QStringLiteral("/.upload-AbCdEf.part");
    const QString fresh = folder + QStringLiteral("/.upload-GhIjKl.part");
    const QString named = folder + QStringLiteral("/ekstre_1.csv");
    for (const QString &path : {stale, fresh, named}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("yarim");
    }
    for (const QString &path : {stale, named}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                 QFileDevice::FileModificationTime));
    }
    QVERIFY2(restarted.start(), restarted.log().constData());
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(fresh));
    QVERIFY(QFile::exists(named));
}

QTEST_MAIN(TestHostileClients)
#include "tst_hostileclients.moc"
