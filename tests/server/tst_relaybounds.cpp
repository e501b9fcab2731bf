// The relay of server mode against clients that try to make it hold memory
// or time: messages never finished, receivers that never read, handshakes
// never finished, bursts of messages beside a large upload folder; and a
// receiver that reads slowly, which must still get its message.
#include "conditionwait.h"
#include "residentgrowth.h"
#include "serverprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace {

// Far above what the server needs, far below what would trouble the machine.
constexpr qint64 kServerAddressSpace = 4LL << 30;

// A relay connection spoken frame by frame: it sends what it likes and
// reads only when told to, answering the pings it finds.
struct RawRelay {
    QTcpSocket socket;
    QByteArray unread;
    QByteArray partial;
    QList<QByteArray> messages;
    int closeCode = 0;

    bool open(quint16 port, const QString &token, const QByteArray &kind) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET /ws?client=" + kind + "&token=" + token.toLatin1() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        if (!waitUntil([&] {
                head += socket.readAll();
                return head.contains("\r\n\r\n");
            }) ||
            !head.startsWith("HTTP/1.1 101"))
            return false;
        take(head.mid(head.indexOf("\r\n\r\n") + 4));
        return waitUntil([&] {
                   take(socket.readAll());
                   return !messages.isEmpty();
               }) &&
               messages.first().contains("\"ok\"");
    }

    // A masked frame, as clients send them; the zero mask leaves the
    // payload as it is.
    void send(quint8 opcode, bool fin, const QByteArray &payload) {
        QByteArray frame(1, char((fin ? 0x80 : 0) | opcode));
        const qint64 size = payload.size();
        if (size < 126) {
            frame.append(char(0x80 | size));
        } else if (size < 65536) {
            frame.append(char(0x80 | 126));
            frame.append(char(size >> 8)).append(char(size & 0xff));
        } else {
            frame.append(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((size >> shift) & 0xff));
        }
        frame.append(QByteArray(4, '\0'));
        socket.write(frame + payload);
    }

    // Takes the whole frames of bytes apart.
    void take(const QByteArray &bytes) {
        unread += bytes;
        while (unread.size() >= 2) {
            const quint8 opcode = quint8(unread[0]) & 0x0f;
            const bool fin = quint8(unread[0]) & 0x80;
            qint64 size = quint8(unread[1]) & 0x7f;
            int at = 2;
            if (size == 126) {
                if (unread.size() < 4)
                    return;
                size = (quint8(unread[2]) << 8) | quint8(unread[3]);
                at = 4;
            } else if (size == 127) {
                if (unread.size() < 10)
                    return;
                size = 0;
                for (int i = 2; i < 10; ++i)
                    size = (size << 8) | quint8(unread[i]);
                at = 10;
            }
            if (unread.size() < at + size)
                return;
            const QByteArray payload = unread.mid(at, size);
            unread.remove(0, at + size);
            if (opcode == 0x9) {
                send(0xA, true, payload);
            } else if (opcode == 0x8) {
                closeCode =
                    payload.size() >= 2 ? (quint8(payload[0]) << 8) | quint8(payload[1]) : 0;
            } else if (opcode <= 0x2) {
                partial += payload;
                if (fin) {
                    messages.append(partial);
                    partial.clear();
                }
            }
        }
    }

    // Takes every frame as it comes from now on.
    void readAsItComes() {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { take(socket.readAll()); });
    }

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
};

// A client on the library's own WebSocket with everything it received.
struct Client {
    QWebSocket socket;
    QStringList messages;
    explicit Client(quint16 port, const QString &token, const QString &kind) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &m) { messages.append(m); });
        socket.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/ws?token=%2&client=%3").arg(port).arg(token, kind)));
    }
    bool waitForMessages(int count) {
        return waitUntil([&] { return messages.size() >= count; });
    }
};

QString upload(const QString &filename, const QByteArray &bytes) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"destination", "desktop"},
                                  {"files", QJsonArray{QJsonObject{
                                                {"filename", filename},
                                                {"data", QString::fromLatin1(bytes.toBase64())}}}}})
            .toJson(QJsonDocument::Compact));
}

const QString kOk = QStringLiteral("{\"type\":\"ok\"}");

} // namespace

class TestRelayBounds : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unfinishedMessagesBounded();
    void nonReadingDesktopsBounded();
    void handshakeBurstLeavesRoom();
    void messageBurstBesideManyFiles();
    void slowReaderGetsWholeMessage();

private:
    // Starts server with settings, with a user of each name; their tokens.
    QStringList startWith(ServerProcess &server, const QList<QPair<QString, QString>> &settings,
                          const QStringList &users);
};

void TestRelayBounds::initTestCase() {
#ifdef __SANITIZE_ADDRESS__
    // Memory freed waits in the sanitizer's quarantine of the servers, 256 MB
    // of it by default, and would count as held.
    qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":quarantine_size_mb=16");
#endif
}

QStringList TestRelayBounds::startWith(ServerProcess &server,
                                       const QList<QPair<QString, QString>> &settings,
                                       const QStringList &users) {
    for (const auto &[key, value] : settings) {
        if (!server.setParam(QStringLiteral("server"), key, value))
            return {};
    }
    server.setAddressSpaceLimit(kServerAddressSpace);
    if (!server.start())
        return {};
    QStringList tokens;
    for (const QString &name : users) {
        server.addUser(name, QStringLiteral("parola"));
        tokens.append(server.login(name, QStringLiteral("parola")));
        if (tokens.last().isEmpty())
            return {};
    }
    return tokens;
}

void TestRelayBounds::unfinishedMessagesBounded() {
    // One user's sockets each start a large message and never end it; the
    // relay keeps within its memory, and another user's upload still goes
    // through.
    ServerProcess server;
    const QStringList tokens = startWith(
        server, {{"wsusermemory", "16777216"}, {"wsmemory", "33554432"}}, {"saldiran", "esnaf"});
    QVERIFY2(tokens.size() == 2, server.log().constData());
    const quint16 port = server.port() + 100;
    ResidentGrowth growth(server.pid());

    std::vector<std::unique_ptr<RawRelay>> hogs;
    for (int i = 0; i < 16; ++i) {
        hogs.push_back(std::make_unique<RawRelay>());
        QVERIFY(hogs.back()->open(port, tokens[0], "phone"));
        hogs.back()->readAsItComes();
    }
    const QByteArray piece(1 << 20, 'a');
    for (int round = 0; round < 16; ++round) {
        for (auto &hog : hogs) {
            if (hog->connected())
                hog->send(round == 0 ? 0x1 : 0x0, false, piece);
        }
        QTest::qWait(50);
    }
    // Every socket's message is either held within the share or cut.
    QVERIFY(waitUntil([&] {
        return std::count_if(hogs.begin(), hogs.end(),
                             [](const auto &hog) { return !hog->connected(); }) >= 12;
    }));
    QVERIFY(std::any_of(hogs.begin(), hogs.end(), [](const auto &hog) {
        return hog->closeCode == QWebSocketProtocol::CloseCodeTooMuchData;
    }));

    Client desk(port, tokens[1], "desktop");
    Client phone(port, tokens[1], "phone");
    QVERIFY(desk.waitForMessages(1) && phone.waitForMessages(1));
    phone.socket.sendTextMessage(upload("ekstre.csv", "tarih;tutar\n"));
    QVERIFY(phone.waitForMessages(2));
    QCOMPARE(phone.messages.at(1), kOk);
    QVERIFY(desk.waitForMessages(2));
    QCOMPARE(server.request("GET", "/api/integrations").status, 200);
    qInfo("server grew %lld MB at its peak", growth.peakMb());
    // 16 sockets of 16 MB text each would hold 512 MB as the messages grow.
    QVERIFY2(growth.peakMb() < 160, QByteArray::number(growth.peakMb()).constData());
}

void TestRelayBounds::nonReadingDesktopsBounded() {
    // Fifteen desktops read nothing while a phone sends large messages: the
    // relay holds a bounded queue for each and tells the phone when they
    // cannot take a message; nothing it was not told "ok" about is stored.
    ServerProcess server;
    const QStringList tokens =
        startWith(server, {{"maxmessage", "8388608"}, {"wsusermemory", "134217728"}}, {"esnaf"});
    QVERIFY2(tokens.size() == 1, server.log().constData());
    const quint16 port = server.port() + 100;

    std::vector<std::unique_ptr<RawRelay>> desks;
    for (int i = 0; i < 15; ++i) {
        desks.push_back(std::make_unique<RawRelay>());
        QVERIFY(desks.back()->open(port, tokens[0], "desktop"));
        // Reads no further.
        desks.back()->socket.setReadBufferSize(1);
    }
    Client phone(port, tokens[0], "phone");
    QVERIFY(phone.waitForMessages(1));
    ResidentGrowth growth(server.pid());

    const QByteArray file(4 << 20, 'x');
    int oks = 0;
    int busy = 0;
    for (int i = 0; i < 10; ++i) {
        phone.socket.sendTextMessage(upload(QStringLiteral("ekstre%1.csv").arg(i), file));
        QVERIFY(phone.waitForMessages(2 + i));
        const QString answer = phone.messages.last();
        if (answer == kOk)
            ++oks;
        else if (answer.contains(QLatin1String("busy")))
            ++busy;
        else
            QFAIL(qPrintable(answer));
    }
    QVERIFY(oks >= 1);
    QVERIFY(busy >= 1);
    qInfo("server grew %lld MB at its peak: %d ok, %d busy", growth.peakMb(), oks, busy);
    // 15 copies of ten 5.6 MB messages would be 840 MB.
    QVERIFY2(growth.peakMb() < 300, QByteArray::number(growth.peakMb()).constData());
    const QString day = QDate::currentDate().toString(QStringLiteral("ddMMyyyy"));
    QCOMPARE(QDir(server.dataDir() + "/files/user_1/" + day).entryList(QDir::Files).size(), oks);
}

void TestRelayBounds::handshakeBurstLeavesRoom() {
    // One address opens handshakes by the hundred and never ends them: it
    // holds no more than its share, each only for the handshake's time, and
    // desktops elsewhere still get in.
    ServerProcess server;
    const QStringList tokens = startWith(server, {{"wshandshaketimeout", "1500"}}, {"esnaf"});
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

void TestRelayBounds::messageBurstBesideManyFiles() {
    // A user with ten thousand stored files sends hundreds of one-file
    // messages in one burst: HTTP and the relay answer promptly meanwhile.
    ServerProcess server;
    const QStringList tokens = startWith(server, {{"uploadquotafiles", "20000"}}, {"esnaf"});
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

void TestRelayBounds::slowReaderGetsWholeMessage() {
    // A desktop reads a large message far more slowly than the idle limit:
    // what it takes shows it is there, though its pong waits behind the data.
    constexpr int kIdleMs = 2000;
    ServerProcess server;
    const QStringList tokens =
        startWith(server, {{"wsidletimeout", QString::number(kIdleMs)}, {"maxmessage", "16777216"}},
                  {"esnaf"});
    QVERIFY2(tokens.size() == 1, server.log().constData());
    // Made before the clients connect: they answer their pings meanwhile.
    const QByteArray file(6 << 20, 'y');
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
    // At most 640 KB a second: twelve seconds or more for the message.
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

QTEST_MAIN(TestRelayBounds)
#include "tst_relaybounds.moc"
