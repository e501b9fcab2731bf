/*
 * Tests a connection guard in front of QHttpServer, first as a pure judge of request heads and
 * then live, over loopback, through GuardedEcho. Each live test builds its own server from
 * smallLimits, with its 1000-byte body limit, changes only the limits it studies, and writes raw
 * bytes from QTcpSockets. It then polls with waitUntil for an answer or a close. The guard's
 * counters (openConnections, connectionCap) and an InflightBudget handed over through setAdmission
 * are read back to check what it holds. answerBodies, answered and waitForClose turn the raw bytes
 * a socket receives into something the checks can compare.
 */
#include "conditionwait.h"
#include "server/guardedtcpserver.h"
#include "server/inflightbudget.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// The test process's own resident memory in KiB.
qint64 residentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    // A result of -1 marks a process without /proc; refusedBodyIsNotHeld requires a positive
    // reading before it measures anything.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+)"));
    // With no VmRSS line the capture is empty and the result is 0.
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

// An HTTP server behind the guard on a loopback port, answering /echo with
// the size of the body it got, and /later with its query item n, a moment
// later through a responder.
struct GuardedEcho {
    QHttpServer http;
    // Made in the constructor; tests read its port and its connection counters through it.
    GuardedTcpServer *tcp;

    explicit GuardedEcho(const ConnectionLimits &limits)
        : tcp(new GuardedTcpServer(limits, &http)) {
        http.route("/echo", [](const QHttpServerRequest &request) {
            return QString::number(request.body().size());
        });
        http.route("/later",
                   [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                       // The responder is moved into a shared pointer so the timer's lambda can
                       // still hold it after the handler returns. The answer goes out 5 ms later,
                       // which lets pipelinedRequestsAnsweredInOrder mix late answers with
                       // immediate /echo ones.
                       auto later = std::make_shared<QHttpServerResponder>(std::move(responder));
                       const QByteArray n = request.query().queryItemValue("n").toLatin1();
                       QTimer::singleShot(5, [later, n] { later->write(n, "text/plain"); });
                   });
        // The HTTP server is bound only to a listening guard; if listening fails, connect() gets
        // no connection and returns null.
        if (tcp->listen(QHostAddress::LocalHost, 0))
            http.bind(tcp);
    }

    // A connection from the loopback address from.
    std::unique_ptr<QTcpSocket> connect(const QHostAddress &from = QHostAddress::LocalHost) const {
        auto client = std::make_unique<QTcpSocket>();
        if (!client->bind(from))
            return nullptr;
        client->connectToHost(QHostAddress::LocalHost, tcp->serverPort());
        // Null after 5 s without a connection, so callers can simply QVERIFY the pointer.
        return client->waitForConnected(5000) ? std::move(client) : nullptr;
    }
};

// The bodies of the answers in bytes, as far as they are whole.
QList<QByteArray> answerBodies(const QByteArray &bytes) {
    QList<QByteArray> bodies;
    qsizetype at = 0;
    // Header names are matched case-insensitively; a head without Content-Length counts as having
    // an empty body.
    static const QRegularExpression length(QStringLiteral("(?i)content-length: *(\\d+)"));
    while (true) {
        // Each answer is a head up to its blank line followed by Content-Length bytes. For
        // example, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n10" yields "10" and moves on past
        // it.
        const qsizetype end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        const auto match = length.match(QString::fromLatin1(bytes.mid(at, end - at)));
        const qsizetype size = match.hasMatch() ? match.captured(1).toLongLong() : 0;
        // An answer whose body has not fully arrived ends the walk, so only whole answers are
        // counted and a polling caller just tries again later.
        if (end + 4 + size > bytes.size())
            break;
        bodies.append(bytes.mid(end + 4, size));
        at = end + 4 + size;
    }
    return bodies;
}

// No blank line ever follows, so a connection sent this stays mid-request and does not count as
// idle in the cap tests.
const QByteArray partialHead = "POST /echo HTTP/1.1\r\nHost: x\r\n";
// The two-byte body makes /echo answer "2"; that is why the tests wait for "\r\n\r\n2".
const QByteArray smallRequest = "POST /echo HTTP/1.1\r\nContent-Length: 2\r\n\r\nab";

bool answered(QTcpSocket &client, QByteArray *answer, const QByteArray &ending) {
    // Keeps appending what arrives until the answer ends with the given ending, usually the echoed
    // body size.
    return waitUntil([&] {
        *answer += client.readAll();
        return answer->endsWith(ending);
    });
}

ConnectionLimits smallLimits() {
    ConnectionLimits limits;
    // Only the body limit is set; every other limit keeps the ConnectionLimits default unless a
    // test changes it.
    limits.maxBodyBytes = 1000;
    return limits;
}

// The session the tests' clients name, in the header or in the query.
int goodSession(const QByteArray &authorization, const QByteArray &target) {
    // Returns session 1 for the token "good" in the Authorization header or the query, and 0
    // otherwise. The admission rows treat 0 as not signed in.
    return authorization == "Bearer good" || target.endsWith("?token=good") ? 1 : 0;
}

bool waitForClose(QTcpSocket &client, QByteArray *answer) {
    const bool closed = waitUntil([&] {
        *answer += client.readAll();
        return client.state() == QAbstractSocket::UnconnectedState;
    });
    *answer += client.readAll();
    return closed;
}

} // namespace

class TestRequestGuard : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void live_data();
    void live();
    void refusedBodyIsNotHeld_data();
    void refusedBodyIsNotHeld();
    void slowConnectionsClosed_data();
    void slowConnectionsClosed();
    void answeredConnectionStaysUntilIdle();
    void connectionCap();
    void idleConnectionMakesRoom();
    void addressShare();
    void tricklingBodyCut();
    void bytesSentAheadBuyNoStall();
    void busyAddressMakesRoom();
    void admission_data();
    void admission();
    void budgetHeldUntilAnswered();
    void sharesHeldApart();
    void pipelinedRequestsAnsweredInOrder();

private:
    QByteArray exchange(const QList<QByteArray> &pieces);
};

void TestRequestGuard::judge_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("verdict");
    const QByteArray line = "POST /api/parse HTTP/1.1\r\nHost: x\r\n";
    QTest::newRow("within limit") << line + "Content-Length: 100\r\n\r\n"
                                  << int(RequestHead::Accepted);
    QTest::newRow("at limit") << line + "content-length: 1000\r\n\r\n"
                              << int(RequestHead::Accepted);
    QTest::newRow("over limit") << line + "CONTENT-LENGTH: 1001\r\n\r\n"
                                << int(RequestHead::TooLarge);
    QTest::newRow("negative") << line + "Content-Length: -5\r\n\r\n" << int(RequestHead::TooLarge);
    QTest::newRow("garbage length") << line + "Content-Length: 12x\r\n\r\n"
                                    << int(RequestHead::TooLarge);
    QTest::newRow("no body") << QByteArray("GET /api/currency HTTP/1.1\r\n\r\n")
                             << int(RequestHead::Accepted);
    QTest::newRow("chunked") << line + "Transfer-Encoding: chunked\r\n\r\n"
                             << int(RequestHead::LengthRequired);
    QTest::newRow("incomplete") << line << int(RequestHead::Incomplete);
    QTest::newRow("endless head") << line + QByteArray(70000, 'a')
                                  << int(RequestHead::HeaderTooLarge);
    // The HTTP server also ends lines with LF alone.
    QTest::newRow("bare LF lines")
        << QByteArray("POST /x HTTP/1.1\nContent-Length: 10\n\n") << int(RequestHead::Accepted);
    QTest::newRow("bare LF lines over limit")
        << QByteArray("POST /x HTTP/1.1\nContent-Length: 300000000\n\n")
        << int(RequestHead::TooLarge);
    QTest::newRow("mixed line ends over limit")
        << QByteArray("POST /x HTTP/1.1\r\nContent-Length: 300000000\n\r\n")
        << int(RequestHead::TooLarge);
    QTest::newRow("plus sign") << line + "Content-Length: +5\r\n\r\n" << int(RequestHead::TooLarge);
    QTest::newRow("two lengths") << line + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n"
                                 << int(RequestHead::BadRequest);
    QTest::newRow("same length twice") << line + "Content-Length: 5\r\nContent-Length: 5\r\n\r\n"
                                       << int(RequestHead::Accepted);
    QTest::newRow("folded header") << line + "Content-Length: 5\r\n 000000\r\n\r\n"
                                   << int(RequestHead::BadRequest);
    QTest::newRow("blank in header name") << line + "Content-Length : 9999\r\n\r\n"
                                          << int(RequestHead::BadRequest);
    QTest::newRow("not a request line")
        << QByteArray("\x16\x03\x01 hello\r\n\r\n") << int(RequestHead::BadRequest);
}

void TestRequestGuard::judge() {
    QFETCH(QByteArray, head);
    QFETCH(int, verdict);
    QCOMPARE(int(judgeRequestHead(head, 1000)), verdict);
}

QByteArray TestRequestGuard::exchange(const QList<QByteArray> &pieces) {
    // A fresh server for every call, so rows never share connections or counters.
    GuardedEcho echo(smallLimits());
    const auto connection = echo.connect();
    if (!connection)
        return "connect failed";
    QTcpSocket &client = *connection;
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        client.flush();
        // Pieces are written 30 ms apart so the guard gets them in separate reads and has to judge
        // a head that arrives split.
        QTest::qWait(30);
    }
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += client.readAll();
            // Done once a head has come and either a refusal body ending in "]" has arrived, or
            // something follows the head's blank line, such as the echoed size. Whatever arrived
            // within 5 s is returned.
            return answer.contains("\r\n\r\n") &&
                   (answer.endsWith("]") || answer.endsWith("\r\n\r\n") == false);
        },
        5000);
    return answer;
}

void TestRequestGuard::live_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("bodyEnd");

    const QByteArray small =
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n0123456789";
    // A 10-byte body; /echo answers with its size, "10".
    QTest::newRow("small body served")
        << QList<QByteArray>{small} << QByteArray("HTTP/1.1 200") << QByteArray("10");
    // The split falls inside the request line and again inside the headers.
    QTest::newRow("head in pieces served")
        << QList<QByteArray>{small.left(7), small.mid(7, 20), small.mid(27)}
        << QByteArray("HTTP/1.1 200") << QByteArray("10");
    // A declared 5000 bytes against the 1000-byte limit gives 413; refusal bodies end in "}]".
    QTest::newRow("large body refused")
        << QList<QByteArray>{"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n",
                             QByteArray(5000, 'z')}
        << QByteArray("HTTP/1.1 413") << QByteArray("}]");
    QTest::newRow("large head in pieces refused")
        << QList<QByteArray>{"POST /echo HTTP/1.1\r\nHo", "st: x\r\nContent-Length: 5000\r\n\r\n",
                             QByteArray(5000, 'z')}
        << QByteArray("HTTP/1.1 413") << QByteArray("}]");
    // Empty lines before the request line are skipped, and the head after them must still be
    // judged.
    QTest::newRow("empty lines before a large body refused")
        << QList<
               QByteArray>{"\r\n\r\nPOST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n",
                           QByteArray(5000, 'z')}
        << QByteArray("HTTP/1.1 413") << QByteArray("}]");
    QTest::newRow("empty line in its own piece")
        << QList<QByteArray>{"\r\n", "POST /echo HTTP/1.1\r\nContent-Length: 5000\r\n\r\n",
                             QByteArray(5000, 'z')}
        << QByteArray("HTTP/1.1 413") << QByteArray("}]");
    QTest::newRow("empty lines before a small body served")
        << QList<QByteArray>{"\r\n\n" + small} << QByteArray("HTTP/1.1 200") << QByteArray("10");
    // A head with bare LF line ends is judged like a CRLF one.
    QTest::newRow("bare LF head refused")
        << QList<QByteArray>{"POST /echo HTTP/1.1\nContent-Length: 5000\n\n", QByteArray(5000, 'z')}
        << QByteArray("HTTP/1.1 413") << QByteArray("}]");
    // The 43-byte body spells out a head that declares 99999 bytes; the guard must count it as
    // body and not judge it as a second head.
    QTest::newRow("body that looks like a head served")
        << QList<QByteArray>{"POST /echo HTTP/1.1\r\nContent-Length: 43\r\n\r\n",
                             "POST /x HTTP/1.1\r\nContent-Length: 99999\r\n\r\n"}
        << QByteArray("HTTP/1.1 200") << QByteArray("43");
    // The explicit length keeps the embedded zero byte that a C-string constructor would cut off.
    QTest::newRow("binary garbage refused")
        << QList<QByteArray>{QByteArray("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10)}
        << QByteArray("HTTP/1.1 400") << QByteArray("}]");
    // A chunked body has no length to judge in advance, so it is refused with 411.
    QTest::newRow("chunked refused")
        << QList<QByteArray>{"POST /echo HTTP/1.1\r\nTransfer-Encoding: "
                             "chunked\r\n\r\n5\r\nabcde\r\n"}
        << QByteArray("HTTP/1.1 411") << QByteArray("}]");
}

void TestRequestGuard::live() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, bodyEnd);
    const QByteArray answer = exchange(pieces);
    QVERIFY2(answer.startsWith(statusLine), answer.constData());
    QVERIFY2(answer.endsWith(bodyEnd), answer.constData());
    // Every refusal in the table must carry the CORS header.
    if (!statusLine.endsWith("200"))
        QVERIFY(answer.contains("Access-Control-Allow-Origin: *"));
}

void TestRequestGuard::refusedBodyIsNotHeld_data() {
    QTest::addColumn<QByteArray>("head");
    // 134217728 bytes is 128 MiB, far above the 1000-byte limit.
    const QByteArray head = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 134217728\r\n\r\n";
    QTest::newRow("plain") << head;
    QTest::newRow("after an empty line") << "\r\n" + head;
    QTest::newRow("bare LF lines")
        << QByteArray("POST /echo HTTP/1.1\nHost: x\nContent-Length: 134217728\n\n");
}

void TestRequestGuard::refusedBodyIsNotHeld() {
    // 128 MB refused on arrival: the server side of this very process must
    // not keep what it drops.
    QFETCH(QByteArray, head);
    GuardedEcho echo(smallLimits());
    const auto client = echo.connect();
    QVERIFY(client);
    const qint64 before = residentKib();
    QVERIFY(before > 0);

    client->write(head);
    const QByteArray chunk(1 << 20, 'z');
    qint64 sent = 0;
    QByteArray answer;
    // Writes 1 MiB only once the previous chunk has left the socket, so the client never buffers
    // more than one chunk. The loop ends when the server closes or all 128 MiB have gone.
    const bool done = waitUntil([&] {
        answer += client->readAll();
        if (client->state() != QAbstractSocket::ConnectedState)
            return true;
        if (client->bytesToWrite() == 0 && sent < (qint64(128) << 20)) {
            client->write(chunk);
            sent += chunk.size();
        }
        return sent >= (qint64(128) << 20) && client->bytesToWrite() == 0;
    });
    QVERIFY(done);
    // The server must have taken at least 64 MiB before closing, so the growth check measures a
    // body that was really read and dropped.
    QVERIFY2(sent >= (qint64(64) << 20), QByteArray::number(sent).constData());
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed memory in quarantine: RSS says nothing there.
    const qint64 grown = residentKib() - before;
    // Client and server share this process, so the limit covers both: under 48 MiB of growth after
    // 64 to 128 MiB has passed through.
    QVERIFY2(grown < 48 * 1024, QByteArray::number(grown).constData());
#endif
    QVERIFY(waitForClose(*client, &answer));
    // The 413 must be the first bytes the client sees.
    QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(200).constData());
}

void TestRequestGuard::slowConnectionsClosed_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("statusLine");
    // Silence and empty lines alone end in a close with no answer, while an unfinished head or a
    // short body gets 408.
    QTest::newRow("silent") << QByteArray() << QByteArray();
    QTest::newRow("empty lines only") << QByteArray("\r\n\r\n") << QByteArray();
    QTest::newRow("unfinished head")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\n") << QByteArray("HTTP/1.1 408");
    QTest::newRow("body one byte short")
        << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\n012345678")
        << QByteArray("HTTP/1.1 408");
}

void TestRequestGuard::slowConnectionsClosed() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, statusLine);
    ConnectionLimits limits = smallLimits();
    // All three timeouts at 200 ms, so every row closes well within waitUntil's wait.
    limits.idleMs = limits.headMs = limits.stallMs = 200;
    GuardedEcho echo(limits);
    const auto client = echo.connect();
    QVERIFY(client);
    client->write(sent);
    QByteArray answer;
    QVERIFY(waitForClose(*client, &answer));
    QVERIFY2(answer.startsWith(statusLine), answer.constData());
    // A connection closed by timeout must also be released from the guard's count.
    QVERIFY(waitUntil([&] { return echo.tcp->openConnections() == 0; }));
}

void TestRequestGuard::answeredConnectionStaysUntilIdle() {
    // A connection kept alive is served again, then closed once idle.
    ConnectionLimits limits = smallLimits();
    // With idleMs at 300, the connection is served twice and then closed for idleness.
    limits.idleMs = 300;
    GuardedEcho echo(limits);
    const auto client = echo.connect();
    QVERIFY(client);
    const QByteArray request = "POST /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    for (int round = 0; round < 2; ++round) {
        client->write(request);
        QByteArray answer;
        QVERIFY(waitUntil([&] {
            answer += client->readAll();
            return answer.endsWith("\r\n\r\n3");
        }));
        QVERIFY(answer.startsWith("HTTP/1.1 200"));
    }
    QByteArray rest;
    QVERIFY(waitForClose(*client, &rest));
    // Nothing may come after the second answer: an idle close sends no 408.
    QVERIFY(rest.isEmpty());
}

void TestRequestGuard::connectionCap() {
    ConnectionLimits limits = smallLimits();
    limits.maxConnections = 2;
    GuardedEcho echo(limits);
    // The cap reported is the configured one, 2.
    QCOMPARE(echo.tcp->connectionCap(), 2);
    auto first = echo.connect();
    auto second = echo.connect();
    QVERIFY(first && second);
    // Both are in the middle of a request: neither is idle.
    first->write(partialHead);
    second->write(partialHead);
    QVERIFY(waitUntil([&] { return echo.tcp->openConnections() == 2; }));

    // The third waits in the system's queue while two are busy.
    auto third = echo.connect();
    QVERIFY(third);
    third->write(smallRequest);
    // After 300 ms the third is still not taken: two stay open and it has had no answer.
    QTest::qWait(300);
    QCOMPARE(echo.tcp->openConnections(), 2);
    QCOMPARE(third->bytesAvailable(), 0);

    // Once one closes, it is taken and served.
    second->disconnectFromHost();
    QByteArray answer;
    QVERIFY(answered(*third, &answer, "\r\n\r\n2"));
    QVERIFY(echo.tcp->openConnections() <= 2);
}

void TestRequestGuard::idleConnectionMakesRoom() {
    // At the cap a waiting connection closes the one silent longest.
    ConnectionLimits limits = smallLimits();
    limits.maxConnections = 2;
    GuardedEcho echo(limits);
    auto oldest = echo.connect();
    QVERIFY(oldest);
    QVERIFY(waitUntil([&] { return echo.tcp->openConnections() == 1; }));
    // Silent long enough to count as idle.
    QTest::qWait(1100);
    auto busy = echo.connect();
    QVERIFY(busy);
    busy->write(partialHead);
    QVERIFY(waitUntil([&] { return echo.tcp->openConnections() == 2; }));

    auto waiting = echo.connect();
    QVERIFY(waiting);
    waiting->write(smallRequest);
    QByteArray answer;
    QVERIFY(answered(*waiting, &answer, "\r\n\r\n2"));
    // At the cap, the silent oldest connection is closed to make room, and busy, which is
    // mid-head, stays open.
    QVERIFY(waitForClose(*oldest, &answer));
    QCOMPARE(busy->state(), QAbstractSocket::ConnectedState);
}

void TestRequestGuard::addressShare() {
    // One address holds at most its share; another address still gets in.
    ConnectionLimits limits = smallLimits();
    limits.maxConnections = 10;
    limits.maxPerAddress = 2;
    GuardedEcho echo(limits);
    std::vector<std::unique_ptr<QTcpSocket>> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(echo.connect(QHostAddress("127.0.0.2")));
        QVERIFY(busy.back());
        busy.back()->write(partialHead);
    }
    QVERIFY(waitUntil([&] { return echo.tcp->openConnections() == 2; }));
    // Their heads have begun: neither is idle.
    QTest::qWait(200);

    auto third = echo.connect(QHostAddress("127.0.0.2"));
    QVERIFY(third);
    QByteArray answer;
    // A third from the same address is closed at once without a single byte of answer.
    QVERIFY(waitForClose(*third, &answer));
    QVERIFY(answer.isEmpty());

    auto other = echo.connect();
    QVERIFY(other);
    other->write(smallRequest);
    QVERIFY(answered(*other, &answer, "\r\n\r\n2"));
    QCOMPARE(echo.tcp->openConnections(), 3);
}

namespace {

// Writes a byte of the body every 100 ms until the answer ends or the
// connection closes; answers what came back and how many bytes it took.
QByteArray trickleUntilAnswered(QTcpSocket &client, int *trickled) {
    QByteArray answer;
    *trickled = 0;
    (void)waitUntil([&] {
        answer += client.readAll();
        // Stops on the end of a refusal body or on a close.
        if (answer.endsWith("}]") || client.state() != QAbstractSocket::ConnectedState)
            return true;
        client.write("z");
        ++*trickled;
        QTest::qWait(100);
        return false;
    });
    return answer + client.readAll();
}

} // namespace

void TestRequestGuard::tricklingBodyCut() {
    // A byte every 100 ms never stalls, but falls below 100 bytes a second.
    ConnectionLimits limits = smallLimits();
    // A stall limit of 500 ms is never hit by a 100 ms gap, so only the 100 bytes a second minimum
    // can cut it; at 10 bytes a second, the 1000-byte body would take 100 s.
    limits.stallMs = 500;
    limits.minBytesPerSecond = 100;
    GuardedEcho echo(limits);
    auto client = echo.connect();
    QVERIFY(client);
    client->write("POST /echo HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
    int trickled = 0;
    const QByteArray answer = trickleUntilAnswered(*client, &trickled);
    QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
}

void TestRequestGuard::bytesSentAheadBuyNoStall() {
    // Most of the body at once, then a byte every 100 ms: it never stalls
    // and stays ahead of the pace on average, but not in any one period.
    ConnectionLimits limits = smallLimits();
    // The 900 bytes sent up front would cover the 100 bytes a second pace for 9 s if counted as
    // credit. The trickle is 10 bytes a second, so the pace must be judged over recent periods.
    limits.stallMs = 300;
    limits.minBytesPerSecond = 100;
    GuardedEcho echo(limits);
    auto client = echo.connect();
    QVERIFY(client);
    client->write("POST /echo HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + QByteArray(900, 'a'));
    int trickled = 0;
    const QByteArray answer = trickleUntilAnswered(*client, &trickled);
    QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
    // Had the bytes sent ahead bought time, their 900 would have paid for
    // the pace until 90 more came; a slower trickle only comes to fewer.
    QVERIFY2(trickled < 90, QByteArray::number(trickled).constData());
}

void TestRequestGuard::busyAddressMakesRoom() {
    // One address fills every connection with bodies sent well above the
    // pace: a client from another address takes the slot of one of them.
    ConnectionLimits limits = smallLimits();
    limits.maxConnections = 4;
    limits.maxPerAddress = 4;
    // At 1 byte a second, the two bytes each busy client sent keep it above the pace, so none of
    // them is cut for slowness.
    limits.minBytesPerSecond = 1;
    GuardedEcho echo(limits);
    std::vector<std::unique_ptr<QTcpSocket>> busy;
    for (int i = 0; i < 4; ++i) {
        busy.push_back(echo.connect(QHostAddress("127.0.0.2")));
        QVERIFY(busy.back());
        // Four connections from one address fill both the cap of 4 and that address's share of 4.
        busy.back()->write("POST /echo HTTP/1.1\r\nContent-Length: 1000\r\n\r\nab");
    }
    QVERIFY(waitUntil([&] { return echo.tcp->openConnections() == 4; }));

    // Another connection of the same address waits its turn.
    auto same = echo.connect(QHostAddress("127.0.0.2"));
    QVERIFY(same);
    same->write(smallRequest);
    QTest::qWait(300);
    // The fifth from the same address must not be served, and none of the four gets an answer
    // either.
    QCOMPARE(same->bytesAvailable(), 0);
    for (const auto &client : busy)
        QCOMPARE(client->bytesAvailable(), 0);

    auto other = echo.connect();
    QVERIFY(other);
    other->write(smallRequest);
    QByteArray answer;
    // A client from another address is served anyway, in the slot freed by one of the four.
    QVERIFY(answered(*other, &answer, "\r\n\r\n2"));
    // Exactly one made room, and was told so.
    QByteArray cut;
    const auto stillOpen = [&] {
        int open = 0;
        for (const auto &client : busy) {
            // Gathers whatever the busy clients receive, so the check below can see which one was
            // told it was cut.
            cut += client->readAll();
            open += client->state() == QAbstractSocket::ConnectedState;
        }
        return open;
    };
    // Exactly one is closed, and still only one after 200 ms more. Its only answer is a 503.
    QVERIFY(waitUntil([&] { return stillOpen() == 3; }));
    QTest::qWait(200);
    QCOMPARE(stillOpen(), 3);
    QVERIFY2(cut.startsWith("HTTP/1.1 503") && cut.count("HTTP/1.1") == 1, cut.constData());
}

void TestRequestGuard::admission_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("small body, no session") << QByteArray("/echo") << QByteArray() << 100
                                            << qint64(10000) << QByteArray("HTTP/1.1 200");
    QTest::newRow("large body, no session") << QByteArray("/echo") << QByteArray() << 101
                                            << qint64(10000) << QByteArray("HTTP/1.1 401");
    QTest::newRow("large body, unknown session")
        << QByteArray("/echo") << QByteArray("Bearer bad") << 500 << qint64(10000)
        << QByteArray("HTTP/1.1 401");
    QTest::newRow("large body, session in the header")
        << QByteArray("/echo") << QByteArray("Bearer good") << 500 << qint64(10000)
        << QByteArray("HTTP/1.1 200");
    QTest::newRow("large body, session in the query")
        << QByteArray("/echo?token=good") << QByteArray() << 500 << qint64(10000)
        << QByteArray("HTTP/1.1 200");
    // A body holds twice its size: 500 bytes holds 1000, exactly a budget of 1000, so it fits.
    QTest::newRow("twice the body fits") << QByteArray("/echo") << QByteArray("Bearer good") << 500
                                         << qint64(1000) << QByteArray("HTTP/1.1 200");
    // 1000 can never fit a budget of 999 even when nothing else is held, so the answer is 413.
    QTest::newRow("twice the body can never fit")
        << QByteArray("/echo") << QByteArray("Bearer good") << 500 << qint64(999)
        << QByteArray("HTTP/1.1 413");
}

void TestRequestGuard::admission() {
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, authorization);
    QFETCH(int, bodyBytes);
    QFETCH(qint64, budget);
    QFETCH(QByteArray, statusLine);
    ConnectionLimits limits = smallLimits();
    limits.maxAnonymousBodyBytes = 100;
    GuardedEcho echo(limits);
    // Shared with the guard; the test keeps its own pointer to read held() afterwards.
    const auto inflight = std::make_shared<InflightBudget>(budget);
    echo.tcp->setAdmission(inflight, goodSession);
    auto client = echo.connect();
    QVERIFY(client);
    QByteArray request = "POST " + target + " HTTP/1.1\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    client->write(request + "Content-Length: " + QByteArray::number(bodyBytes) + "\r\n\r\n" +
                  QByteArray(bodyBytes, 'b'));
    QByteArray answer;
    // Served rows wait for the echoed size; refusals wait for the close.
    if (statusLine.endsWith("200"))
        QVERIFY(answered(*client, &answer, "\r\n\r\n" + QByteArray::number(bodyBytes)));
    else
        QVERIFY(waitForClose(*client, &answer));
    QVERIFY2(answer.startsWith(statusLine), answer.constData());
    if (statusLine.endsWith("503"))
        QVERIFY(answer.contains("\r\nRetry-After: 5\r\n"));
    // Whatever the outcome, nothing stays held.
    QVERIFY(waitUntil([&] { return inflight->held() == 0; }));
}

void TestRequestGuard::budgetHeldUntilAnswered() {
    // A body holds twice its size from its head on, until its answer is
    // sent or its client goes.
    GuardedEcho echo(smallLimits());
    const auto inflight = std::make_shared<InflightBudget>(10000);
    echo.tcp->setAdmission(inflight, goodSession);
    const QByteArray head = "POST /echo HTTP/1.1\r\nContent-Length: 400\r\n\r\n";
    auto answeredClient = echo.connect();
    auto leaving = echo.connect();
    QVERIFY(answeredClient && leaving);
    answeredClient->write(head + QByteArray(100, 'a'));
    leaving->write(head);
    // Both heads declare 400 bytes, so 2 × 800 = 1600 is held as soon as the heads are read. This
    // holds even though one client has sent only 100 bytes of its body and the other none.
    QVERIFY(waitUntil([&] { return inflight->held() == 1600; }));
    answeredClient->write(QByteArray(300, 'a'));
    QByteArray answer;
    QVERIFY(answered(*answeredClient, &answer, "\r\n\r\n400"));
    // The answered body releases its 800; the one still waiting keeps 800.
    QVERIFY(waitUntil([&] { return inflight->held() == 800; }));
    leaving->abort();
    // A client that aborts mid-body releases its hold as well.
    QVERIFY(waitUntil([&] { return inflight->held() == 0; }));
}

void TestRequestGuard::sharesHeldApart() {
    // A signed-in user's waiting body holds its share: its next one is
    // refused, while a client not signed in, from the same address, is
    // served from its own.
    GuardedEcho echo(smallLimits());
    const auto inflight = std::make_shared<InflightBudget>(10000, 1000);
    echo.tcp->setAdmission(inflight, goodSession);
    const QByteArray head =
        "POST /echo HTTP/1.1\r\nAuthorization: Bearer good\r\nContent-Length: 400\r\n\r\n";
    auto waiting = echo.connect();
    QVERIFY(waiting);
    waiting->write(head);
    QVERIFY(waitUntil([&] { return inflight->held() == 800; }));
    auto second = echo.connect();
    QVERIFY(second);
    second->write(head + QByteArray(400, 'b'));
    QByteArray answer;
    QVERIFY(waitForClose(*second, &answer));
    // The second body from the same session is refused with 503 while the first still holds.
    QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.constData());
    auto anonymous = echo.connect();
    QVERIFY(anonymous);
    anonymous->write("POST /echo HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'b'));
    answer.clear();
    // The anonymous 100-byte body, from the same address, is served under a holder of its own.
    QVERIFY(answered(*anonymous, &answer, "\r\n\r\n100"));
    QCOMPARE(inflight->heldBy(holderOf(1, QStringLiteral("127.0.0.1"))), 800);
}

void TestRequestGuard::pipelinedRequestsAnsweredInOrder() {
    // Answers made at once and answers made later, alternating, all sent
    // at once: every request gets its own answer, in order.
    GuardedEcho echo(smallLimits());
    auto client = echo.connect();
    QVERIFY(client);
    QByteArray requests;
    QList<QByteArray> expected;
    for (int i = 0; i < 100; ++i) {
        // Odd requests go to /later, answered 5 ms later; even ones post an i-byte body to /echo,
        // and the first of those, with 0 bytes, is answered "0".
        if (i % 2) {
            requests += "GET /later?n=" + QByteArray::number(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
            expected.append(QByteArray::number(i));
        } else {
            const QByteArray body(i, 'b');
            requests +=
                "POST /echo HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\n\r\n" + body;
            expected.append(QByteArray::number(body.size()));
        }
    }
    // All 100 requests go out in one write, so the server sees them pipelined.
    client->write(requests);
    QByteArray answer;
    QVERIFY(waitUntil([&] {
        answer += client->readAll();
        return answerBodies(answer).size() >= 100;
    }));
    // Waits 50 ms more and reads again, so any extra answer beyond the hundred shows up in the
    // comparison.
    QTest::qWait(50);
    answer += client->readAll();
    QCOMPARE(answerBodies(answer), expected);
}

QTEST_MAIN(TestRequestGuard)
#include "tst_requestguard.moc"
