// One user, or many addresses not signed in, take all they can of what the
// server shares out (the in-flight budget, the connections, the relay's
// handshakes) for as long as they like: another user is still answered
// within a few seconds each time, never refused for room someone else holds,
// and the server's memory stays bounded.
#include "conditionwait.h"
#include "parseupload.h"
#include "residentgrowth.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Connection = std::unique_ptr<QTcpSocket>;

constexpr qint64 kServerAddressSpace = 8LL << 30;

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

QHostAddress loopback(int n) {
    return QHostAddress(QStringLiteral("127.0.%1.%2").arg(n / 250).arg(2 + n % 250));
}

// The status of the answer to one request sent on a new connection from
// 127.0.0.1, 0 when its whole answer did not come.
int statusWithin(quint16 port, const QByteArray &request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    QByteArray answer;
    const bool whole = waitUntil([&] {
        answer += socket.readAll();
        const qsizetype end = answer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const qsizetype at = answer.toLower().indexOf("content-length:");
        const qint64 length =
            at < 0 ? 0
                   : answer.mid(at + 15, answer.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        return answer.size() >= end + 4 + length;
    });
    return whole ? answer.mid(9, 3).toInt() : 0;
}

QByteArray loginRequest(const QByteArray &name, const QByteArray &password) {
    const QByteArray body =
        "{\"name\":\"" + name + "\",\"pass\":\"" +
        password.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + "\"}";
    return "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray settingsRequest(const QString &token) {
    return "GET /api/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
           token.toLatin1() + "\r\n\r\n";
}

QByteArray uploadRequest(const QString &token, const QByteArray &body) {
    return "POST /api/parse HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
           token.toLatin1() + "\r\nContent-Type: " + uploadContentType() +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Another user's tries while the others take what they can, each kept going
// by keepUp between tries: how many were answered, and not 503.
struct Tries {
    int made = 0;
    int answered = 0;
    QList<int> statuses;
};

Tries tryMeanwhile(int count, const std::function<int(int)> &oneTry,
                   const std::function<void()> &keepUp) {
    Tries tries;
    for (int i = 0; i < count; ++i) {
        keepUp();
        const int status = oneTry(i);
        ++tries.made;
        tries.statuses.append(status);
        tries.answered += status != 0 && status != 503 ? 1 : 0;
        QTest::qWait(200);
    }
    return tries;
}

// Whether the server's peak growth stayed below mostMb; the sanitizers'
// shadow memory and quarantine say nothing of the program's own.
bool peakBelow(const ResidentGrowth &peak, qint64 mostMb) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    Q_UNUSED(peak);
    Q_UNUSED(mostMb);
    return true;
#else
    return peak.peakMb() < mostMb;
#endif
}

QByteArray described(const Tries &tries, qint64 peakMb) {
    QByteArray text = QByteArray::number(tries.answered) + " of " + QByteArray::number(tries.made) +
                      " answered, peak +" + QByteArray::number(peakMb) + " MB, statuses";
    for (int status : tries.statuses)
        text += ' ' + QByteArray::number(status);
    return text;
}

bool signIn(ServerProcess &server, const QString &name, QString *token) {
    if (server.addUser(name, QStringLiteral("parola")) <= 0)
        return false;
    *token = server.login(name, QStringLiteral("parola"));
    return !token->isEmpty();
}

} // namespace

class TestFairShares : public QObject {
    Q_OBJECT
private slots:
    void oneUserHoldsOnlyItsShareOfTheBudget();
    void waitingAnswersCountAgainstTheirUser();
    void unsignedTricklersLeaveRoomForUsers();
    void relayHandshakesFromManyAddresses();
};

void TestFairShares::oneUserHoldsOnlyItsShareOfTheBudget() {
    // Eight connections of one user declare the largest body and trickle
    // it at the minimum pace: they hold their user's share, not the whole
    // budget, and another user signs in and sends meanwhile.
    ServerProcess server;
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
    QString hog;
    QString other;
    QVERIFY(signIn(server, QStringLiteral("hepsi"), &hog));
    QVERIFY(signIn(server, QStringLiteral("diger"), &other));
    const ResidentGrowth peak(server.pid());

    const QByteArray head =
        "POST /api/parse HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + hog.toLatin1() +
        "\r\nContent-Type: " + uploadContentType() + "\r\nContent-Length: 67108864\r\n\r\n";
    std::vector<Connection> tricklers;
    for (int i = 0; i < 8; ++i) {
        tricklers.push_back(sendFrom(server.port(), QHostAddress("127.0.0.2"), head));
        QVERIFY(tricklers.back());
    }
    QElapsedTimer pace;
    pace.start();
    const auto keepUp = [&] {
        // Above the minimum of 1 KB a second.
        const QByteArray bytes(int(pace.restart() * 2), 'z');
        for (const Connection &trickler : tricklers) {
            if (trickler->state() == QAbstractSocket::ConnectedState)
                trickler->write(bytes);
        }
    };
    const QByteArray small = uploadBody({{QStringLiteral("a.csv"), "Tarih;Tutar\n"}});
    const Tries tries = tryMeanwhile(
        12,
        [&](int i) {
            return statusWithin(server.port(), i % 2 ? uploadRequest(other, small)
                                                     : loginRequest("diger", "parola"));
        },
        keepUp);
    qInfo("%s", described(tries, peak.peakMb()).constData());
    QCOMPARE(tries.answered, tries.made);
    int refused = 0;
    for (const Connection &trickler : tricklers)
        refused += trickler->peek(12) == "HTTP/1.1 503";
    // Twice 64 MB each, two of them fill a quarter of the budget.
    QCOMPARE(refused, 6);
    QVERIFY2(peakBelow(peak, 256), QByteArray::number(peak.peakMb()).constData());
}

void TestFairShares::waitingAnswersCountAgainstTheirUser() {
    // One user fills every connection from four addresses, each with two
    // uploads pipelined behind the user's own readings, which never end:
    // every connection waits for an answer, and another user still gets in.
    qputenv("ORVANTIS_STATEMENT_READER", ORVANTIS_HANGING_READER);
    ServerProcess server;
    QVERIFY(server.setParam("statement", "readslots", "2"));
    QVERIFY(server.setParam("statement", "userslots", "1"));
    QVERIFY(server.setParam("statement", "readtimeout", "120000"));
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
    QString hog;
    QString other;
    QVERIFY(signIn(server, QStringLiteral("hepsi"), &hog));
    QVERIFY(signIn(server, QStringLiteral("diger"), &other));
    const ResidentGrowth peak(server.pid());

    const QByteArray upload = uploadRequest(hog, uploadBody({{QStringLiteral("d.html"), "HANG"}}));
    std::vector<Connection> hogs;
    for (int i = 0; i < 256; ++i) {
        hogs.push_back(sendFrom(server.port(), loopback(i / 64), upload + upload));
        QVERIFY(hogs.back());
    }
    QVERIFY(waitUntil([&] { return server.childCount() == 1; }));
    QTest::qWait(2000);
    const Tries tries = tryMeanwhile(
        8, [&](int) { return statusWithin(server.port(), settingsRequest(other)); }, [] {});
    qInfo("%s", described(tries, peak.peakMb()).constData());
    QCOMPARE(tries.answered, tries.made);
    QVERIFY2(peakBelow(peak, 256), QByteArray::number(peak.peakMb()).constData());
}

void TestFairShares::unsignedTricklersLeaveRoomForUsers() {
    // 256 addresses each trickle the largest body allowed before sign-in,
    // and come back at once when cut: a signed-in user still finds a
    // connection, and so does a login.
    ServerProcess server;
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
    QString other;
    QVERIFY(signIn(server, QStringLiteral("diger"), &other));
    const ResidentGrowth peak(server.pid());

    const QByteArray head =
        "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 65536\r\n\r\n";
    std::vector<Connection> tricklers;
    for (int i = 0; i < 256; ++i) {
        tricklers.push_back(sendFrom(server.port(), loopback(i), head));
        QVERIFY(tricklers.back());
    }
    QElapsedTimer pace;
    pace.start();
    const auto keepUp = [&] {
        const QByteArray bytes(int(pace.restart() * 2), 'z');
        for (size_t i = 0; i < tricklers.size(); ++i) {
            Connection &trickler = tricklers[i];
            if (trickler->state() == QAbstractSocket::UnconnectedState)
                trickler = sendFrom(server.port(), loopback(int(i)), head);
            else if (trickler->state() == QAbstractSocket::ConnectedState)
                trickler->write(bytes);
        }
    };
    QTest::qWait(1000);
    const Tries tries = tryMeanwhile(
        12,
        [&](int i) {
            return statusWithin(server.port(),
                                i % 2 ? loginRequest("diger", "parola") : settingsRequest(other));
        },
        keepUp);
    qInfo("%s", described(tries, peak.peakMb()).constData());
    QCOMPARE(tries.answered, tries.made);
    QVERIFY2(peakBelow(peak, 128), QByteArray::number(peak.peakMb()).constData());
}

void TestFairShares::relayHandshakesFromManyAddresses() {
    // 32 addresses each keep eight relay handshakes open and unfinished,
    // opening another when one is cut: a desktop gets in each time.
    ServerProcess server;
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
    QString other;
    QVERIFY(signIn(server, QStringLiteral("diger"), &other));
    const ResidentGrowth peak(server.pid());
    const quint16 port = server.port() + 100;

    const QByteArray partial = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    std::vector<Connection> flood;
    for (int i = 0; i < 256; ++i)
        flood.push_back(sendFrom(port, loopback(i / 8), partial));
    const auto keepUp = [&] {
        for (size_t i = 0; i < flood.size(); ++i) {
            if (flood[i]->state() == QAbstractSocket::UnconnectedState)
                flood[i] = sendFrom(port, loopback(int(i) / 8), partial);
        }
    };
    QTest::qWait(1000);
    const Tries tries = tryMeanwhile(
        10,
        [&](int) {
            QWebSocket desktop;
            bool ok = false;
            QObject::connect(&desktop, &QWebSocket::textMessageReceived,
                             [&](const QString &message) { ok = message.contains("\"ok\""); });
            desktop.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?token=%2&client=desktop")
                                  .arg(port)
                                  .arg(other)));
            return waitUntil([&] { return ok; }) ? 200 : 0;
        },
        keepUp);
    qInfo("%s", described(tries, peak.peakMb()).constData());
    QCOMPARE(tries.answered, tries.made);
}

QTEST_MAIN(TestFairShares)
#include "tst_fairshares.moc"
