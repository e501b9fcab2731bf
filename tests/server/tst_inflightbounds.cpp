// What clients, signed in or not, may make a server process hold (under an
// address-space limit, its peak resident memory watched) and how long they
// may keep the others waiting: large bodies from clients not signed in,
// uploads waiting for a read slot, large prepares, and bodies trickled from
// several addresses into every connection.
#include "conditionwait.h"
#include "invoicerow.h"
#include "parallelposts.h"
#include "parseupload.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Connection = std::unique_ptr<QTcpSocket>;

constexpr qint64 kServerAddressSpace = 8LL << 30;
constexpr qint64 kMiB = 1024 * 1024;

// A field of the server's /proc status in KiB.
qint64 statusKib(const ServerProcess &server, const QByteArray &field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(server.pid()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// How far the server's resident memory has peaked above where it stood when
// made.
struct PeakWatch {
    const ServerProcess &server;
    qint64 startKib = statusKib(server, "VmRSS:");
    qint64 grownMib() const { return (statusKib(server, "VmHWM:") - startKib) / 1024; }
    // Whether it stayed below most; the sanitizers' shadow memory and
    // quarantine say nothing of the program's own.
    bool below(qint64 mostMib) const {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        Q_UNUSED(mostMib);
        return true;
#else
        return grownMib() < mostMib;
#endif
    }
};

// A connection from the loopback address from, sending bytes once
// connected.
Connection sendFrom(quint16 port, const QHostAddress &from, const QByteArray &bytes) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(from))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->write(bytes);
    return socket;
}

// Adds what each connection was answered to answers; true when all are
// closed.
bool allClosed(std::vector<Connection> &connections, QList<QByteArray> *answers) {
    answers->resize(qsizetype(connections.size()));
    bool closed = true;
    for (size_t i = 0; i < connections.size(); ++i) {
        (*answers)[qsizetype(i)] += connections[i]->readAll();
        closed = closed && connections[i]->state() == QAbstractSocket::UnconnectedState;
    }
    return closed;
}

// A plain GET from 127.0.0.1: its latency in ms, or -1 when not answered.
qint64 victimLatency(ServerProcess &server) {
    QElapsedTimer timer;
    timer.start();
    const auto reply = server.request("GET", "/api/integrations");
    return reply.status == 200 ? timer.elapsed() : -1;
}

QByteArray prepareBody(int rows) {
    QJsonArray list;
    for (int i = 0; i < rows; ++i)
        list.append(invoiceRow(QStringLiteral("r%1").arg(i)));
    return QJsonDocument(QJsonObject{{"rows", list}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestInflightBounds : public QObject {
    Q_OBJECT
private slots:
    void anonymousLargeBodiesRefused();
    void waitingUploadsHeldToTheBudget();
    void largePrepareHeldToTheBudget();
    void tricklersLeaveRoomForOthers();
};

void TestInflightBounds::anonymousLargeBodiesRefused() {
    // Bodies of 60 MB declared without a session, most of them sent and
    // the rest kept coming a byte at a time: each is answered 401 at its
    // head, its bytes dropped as they come, and the connection cut.
    ServerProcess server;
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
    const PeakWatch peak{server};
    const QByteArray head =
        "POST /api/parse HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + uploadContentType() +
        "\r\nContent-Length: 62914560\r\n\r\n";
    const QByteArray chunk(8 * kMiB, 'a');
    std::vector<Connection> holders;
    for (int i = 0; i < 25; ++i) {
        holders.push_back(sendFrom(server.port(), QHostAddress("127.0.0.2"), head + chunk));
        QVERIFY(holders.back());
    }
    const qint64 latency = victimLatency(server);
    QList<QByteArray> answers;
    QElapsedTimer trickle;
    trickle.start();
    const bool closed = waitUntil([&] {
        for (const Connection &holder : holders) {
            if (holder->state() == QAbstractSocket::ConnectedState)
                holder->write("z");
        }
        QTest::qWait(500);
        return allClosed(holders, &answers);
    });
    qInfo("victim %lld ms, peak +%lld MiB, cut after %lld ms", latency, peak.grownMib(),
          trickle.elapsed());
    QVERIFY2(latency >= 0, QByteArray::number(latency).constData());
    QVERIFY(closed);
    for (const QByteArray &answer : std::as_const(answers))
        QVERIFY2(answer.startsWith("HTTP/1.1 401"), answer.left(100).constData());
    QVERIFY2(peak.below(64), QByteArray::number(peak.grownMib()).constData());
}

void TestInflightBounds::waitingUploadsHeldToTheBudget() {
    // One user's uploads of 8 MB wait behind a reading that never ends:
    // those that fit the user's share of the budget wait, the others are refused at once, and
    // once the waiting ones go their room is free again.
    ServerProcess server;
    qputenv("ORVANTIS_STATEMENT_READER", ORVANTIS_HANGING_READER);
    QVERIFY(server.setParam("statement", "readslots", "1"));
    QVERIFY(server.setParam("statement", "readtimeout", "120000"));
    QVERIFY(server.setParam("server", "inflight", QString::number(128 * kMiB)));
    QVERIFY(server.setParam("server", "inflightshare", QString::number(64 * kMiB)));
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.addUser(QStringLiteral("yukleyen"), QStringLiteral("parola")) > 0);
    const QString token = server.login(QStringLiteral("yukleyen"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());
    const PeakWatch peak{server};

    std::vector<Connection> uploads;
    uploads.push_back(
        sendUpload(server.port(), token, uploadBody({{QStringLiteral("d.html"), "HANG"}})));
    QVERIFY(waitUntil([&] { return server.childCount() == 1; }));
    const QByteArray large = uploadBody({{QStringLiteral("b.csv"), QByteArray(8 * kMiB, 'b')}});
    for (int i = 0; i < 30; ++i) {
        uploads.push_back(sendUpload(server.port(), token, large));
        QVERIFY(uploads.back());
    }
    int refused = 0;
    const bool refusedAtOnce = waitUntil([&] {
        refused = int(std::count_if(uploads.begin(), uploads.end(), [](const Connection &c) {
            return c->peek(12) == "HTTP/1.1 503";
        }));
        // Three fit the share beside the reading, each holding twice
        // its body.
        return refused >= 27;
    });
    QTest::qWait(500);
    qInfo("%d of 30 refused, peak +%lld MiB", refused, peak.grownMib());
    QVERIFY(refusedAtOnce);
    QCOMPARE(refused, 27);
    for (const Connection &upload : uploads) {
        if (upload->peek(12) != "HTTP/1.1 503")
            QCOMPARE(upload->bytesAvailable(), 0);
    }
    QVERIFY2(peak.below(192), QByteArray::number(peak.grownMib()).constData());

    uploads.clear();
    QVERIFY(waitUntil([&] { return server.childCount() == 0; }));
    const auto again = server.request(
        "POST", "/api/parse", large,
        {{"Authorization", "Bearer " + token.toLatin1()}, {"Content-Type", uploadContentType()}});
    QCOMPARE(again.status, 200);
}

void TestInflightBounds::largePrepareHeldToTheBudget() {
    // The documents of a large prepare count against the budget before
    // they are made; a small one beside it is made.
    SoapStandIn soap;
    QVERIFY(soap.start());
    ServerProcess server;
    QVERIFY(server.pointIntegratorsAt(soap.baseUrl()));
    QVERIFY(server.setParam("server", "inflight", QString::number(64 * kMiB)));
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
    const auto signedIn =
        server.request("POST", "/api/login", integratorLoginBody("demo", "uyumsoft"));
    QCOMPARE(signedIn.status, 200);
    const QByteArray token =
        "Bearer " + signedIn.json().array().first()["token"].toString().toLatin1();

    const auto large =
        server.request("POST", "/api/prepare", prepareBody(2000), {{"Authorization", token}});
    QCOMPARE(large.status, 503);
    QCOMPARE(large.json().array().first()["error"].toString(), QStringLiteral("ServerBusy"));
    const auto small =
        server.request("POST", "/api/prepare", prepareBody(5), {{"Authorization", token}});
    QVERIFY2(small.status == 200, small.body.left(300).constData());
}

void TestInflightBounds::tricklersLeaveRoomForOthers() {
    // Four addresses fill every connection with bodies trickled faster than
    // the minimum pace: a client from elsewhere is still answered at once,
    // each time, as long as they go on.
    ServerProcess server;
    QVERIFY(server.setParam("server", "maxconnections", "32"));
    QVERIFY(server.setParam("server", "maxperaddress", "8"));
    QVERIFY(server.setParam("server", "minrate", "50"));
    QVERIFY(server.setParam("server", "stalltimeout", "2000"));
    QVERIFY2(server.start(), server.log().constData());
    const QByteArray head =
        "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 60000\r\n\r\n";
    // Eight from each of 127.0.0.2 to 127.0.0.5.
    const auto addressOf = [](size_t i) {
        return QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i / 8));
    };
    std::vector<Connection> tricklers;
    for (size_t i = 0; i < 32; ++i) {
        tricklers.push_back(sendFrom(server.port(), addressOf(i), head));
        QVERIFY(tricklers.back());
    }
    // 200 bytes a second each, four times the minimum; one that is cut
    // comes back at once.
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        for (size_t i = 0; i < tricklers.size(); ++i) {
            Connection &trickler = tricklers[i];
            if (trickler->state() == QAbstractSocket::UnconnectedState)
                trickler = sendFrom(server.port(), addressOf(i), head);
            else if (trickler->state() == QAbstractSocket::ConnectedState)
                trickler->write(QByteArray(40, 'z'));
        }
    });
    pace.start(200);
    QTest::qWait(1000);
    for (int round = 0; round < 3; ++round) {
        const qint64 latency = victimLatency(server);
        qInfo("victim %lld ms", latency);
        QVERIFY2(latency >= 0, QByteArray::number(latency).constData());
    }
}

QTEST_MAIN(TestInflightBounds)
#include "tst_inflightbounds.moc"
