// The relay of server mode against bursts: handshakes never finished and
// hundreds of messages beside a large upload folder; and a receiver that
// reads slowly, which must still get its message.
#include "relayclients.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <memory>
#include <vector>

class TestRelayBursts : public QObject {
    Q_OBJECT
private slots:
    void handshakeBurstLeavesRoom();
    void messageBurstBesideManyFiles();
    void slowReaderGetsWholeMessage();
};

void TestRelayBursts::handshakeBurstLeavesRoom() {
    // One address opens handshakes by the hundred and never ends them: it
    // holds no more than its share, each only for the handshake's time, and
    // desktops elsewhere still get in.
    ServerProcess server;
    const QStringList tokens =
        startRelayServer(server, {{"wshandshaketimeout", "1500"}}, {"esnaf"});
    QVERIFY2(tokens.size() == 1, server.log().constData());
    const quint16 port = server.port() + 100;
    Client before(port, tokens[0], "desktop");
    QVERIFY(before.waitForMessages(1));

    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 256; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QVERIFY(socket->bind(QHostAddress("127.0.0.2")));
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        flood.push_back(std::move(socket));
    }
    const auto open = [&] {
        return std::count_if(flood.begin(), flood.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState;
        });
    };
    QVERIFY(waitUntil([&] { return open() <= 8; }));

    QElapsedTimer clock;
    clock.start();
    Client after(port, tokens[0], "desktop");
    QVERIFY(after.waitForMessages(1));
    qInfo("another desktop got in after %lld ms", clock.elapsed());
    QCOMPARE(before.socket.state(), QAbstractSocket::ConnectedState);
    // The handshakes left unfinished end with their time limit.
    QVERIFY(waitUntil([&] { return open() == 0; }));
}

void TestRelayBursts::messageBurstBesideManyFiles() {
    // A user with ten thousand stored files sends hundreds of one-file
    // messages in one burst: HTTP and the relay answer promptly meanwhile.
    ServerProcess server;
    const QStringList tokens = startRelayServer(server, {{"uploadquotafiles", "20000"}}, {"esnaf"});
    QVERIFY2(tokens.size() == 1, server.log().constData());
    const QString old = server.dataDir() + "/files/user_1/01012020";
    QVERIFY(QDir().mkpath(old));
    for (int i = 0; i < 10000; ++i) {
        QFile file(QStringLiteral("%1/eski%2.csv").arg(old).arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const quint16 port = server.port() + 100;
    Client phone(port, tokens[0], "phone");
    QVERIFY(phone.waitForMessages(1));

    constexpr int kMessages = 500;
    for (int i = 0; i < kMessages; ++i)
        phone.socket.sendTextMessage(upload(QStringLiteral("e%1.csv").arg(i), "1;2\n"));
    phone.socket.flush();
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(server.request("GET", "/api/integrations").status, 200);
    const qint64 httpMs = clock.elapsed();
    QVERIFY(phone.waitForMessages(1 + kMessages));
    qInfo("HTTP answered in %lld ms, %d messages in %lld ms", httpMs, kMessages, clock.elapsed());
    QCOMPARE(phone.messages.count(kOk), kMessages);
}

void TestRelayBursts::slowReaderGetsWholeMessage() {
    // A desktop reads a large message far more slowly than the idle limit:
    // what it takes shows it is there, though its pong waits behind the data.
    constexpr int kIdleMs = 2000;
    ServerProcess server;
    const QStringList tokens = startRelayServer(
        server, {{"wsidletimeout", QString::number(kIdleMs)}, {"maxmessage", "16777216"}},
        {"esnaf"});
    QVERIFY2(tokens.size() == 1, server.log().constData());
    // Made before the clients connect: they answer their pings meanwhile.
    const QByteArray file(3 << 20, 'y');
    const QString message = upload("buyuk.pdf", file);
    const quint16 port = server.port() + 100;
    RawRelay desk;
    QVERIFY(desk.open(port, tokens[0], "desktop"));
    desk.socket.setReadBufferSize(32 * 1024);
    Client phone(port, tokens[0], "phone");
    QVERIFY(phone.waitForMessages(1));

    phone.socket.sendTextMessage(message);
    QElapsedTimer clock;
    clock.start();
    // At most 640 KB a second: six seconds or more for the message.
    while ((desk.messages.size() < 2 || phone.messages.size() < 2) && desk.connected() &&
           clock.elapsed() < 300000) {
        desk.take(desk.socket.read(32 * 1024));
        QTest::qWait(50);
    }
    desk.take(desk.socket.readAll());
    QCOMPARE(phone.messages.value(1), kOk);
    QVERIFY2(desk.messages.size() == 2,
             qPrintable(QStringLiteral("closed after %1 ms").arg(clock.elapsed())));
    const QJsonObject relayed = QJsonDocument::fromJson(desk.messages.at(1)).object();
    QCOMPARE(relayed.value("files").toArray().first().toObject().value("data").toString().size(),
             file.toBase64().size());
    QVERIFY(clock.elapsed() > 2 * kIdleMs);
}

QTEST_MAIN(TestRelayBursts)
#include "tst_relaybursts.moc"
