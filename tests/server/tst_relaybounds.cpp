// The relay of server mode against clients that try to make it hold memory:
// messages never finished and receivers that never read.
#include "relayclients.h"
#include "residentgrowth.h"

#include <QDir>
#include <QTest>

#include <memory>
#include <vector>

class TestRelayBounds : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unfinishedMessagesBounded();
    void nonReadingDesktopsBounded();
};

void TestRelayBounds::initTestCase() {
#ifdef __SANITIZE_ADDRESS__
    // Memory freed waits in the sanitizer's quarantine of the servers, 256 MB
    // of it by default, and would count as held.
    qputenv("ASAN_OPTIONS", qgetenv("ASAN_OPTIONS") + ":quarantine_size_mb=16");
#endif
}

void TestRelayBounds::unfinishedMessagesBounded() {
    // One user's sockets each start a large message and never end it; the
    // relay keeps within its memory, and another user's upload still goes
    // through.
    ServerProcess server;
    const QStringList tokens = startRelayServer(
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
    const QStringList tokens = startRelayServer(
        server, {{"maxmessage", "8388608"}, {"wsusermemory", "134217728"}}, {"esnaf"});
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

QTEST_MAIN(TestRelayBounds)
#include "tst_relaybounds.moc"
