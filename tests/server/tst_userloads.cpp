// What one user's large lists, bodies and statements make a server process
// hold (under an address-space limit, its peak resident memory watched) and
// how long they keep another user waiting: ETTN lists and JSON bodies past
// their bounds, a statement whose rows would make a huge answer, one
// spanning many days without a stored rate, and an upload of very many
// small files.
#include "exchangestandin.h"
#include "parseupload.h"
#include "paymentscsv.h"
#include "residentgrowth.h"
#include "serverprocess.h"

#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

constexpr qint64 kServerAddressSpace = 8LL << 30;
// A reading deadline far above what any load makes a reading take, below
// the tests' own wait for an answer.
constexpr int kNoDeadlineMs = 120000;
constexpr qint64 kMiB = 1024 * 1024;

QByteArray bearer(const QString &token) {
    return "Bearer " + token.toLatin1();
}

QString errorText(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject().value("error").toString();
}

// A request on a connection of its own, sent at once; its answer is read as
// it comes.
class RawRequest {
public:
    RawRequest(quint16 port, const QByteArray &text) {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { answer += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write(text);
    }
    bool answered() const { return answer.contains("\r\n\r\n"); }
    QByteArray answer;

private:
    QTcpSocket socket;
};

// Another user's settings, read every 200 ms while busy() holds: the slowest
// answer in ms, or -1 when one was not answered 200.
qint64 slowestVictim(ServerProcess &server, const QString &token, const std::function<bool()> &busy,
                     qint64 mostMs) {
    qint64 slowest = 0;
    QElapsedTimer total;
    total.start();
    do {
        QElapsedTimer clock;
        clock.start();
        if (server.request("GET", "/api/settings", {}, {{"Authorization", bearer(token)}}).status !=
            200)
            return -1;
        slowest = std::max(slowest, clock.elapsed());
        QTest::qWait(200);
    } while (busy() && total.elapsed() < mostMs);
    return slowest;
}

} // namespace

class TestUserLoads : public QObject {
    Q_OBJECT
private slots:
    void listsPastTheirBoundRefused_data();
    void listsPastTheirBoundRefused();
    void largeJsonBodiesLeaveOthersAnswered();
    void largeRowsAnswerRefused();
    void manyFilesHeldByTheirSize();
    void ratesWithinTheDeadline_data();
    void ratesWithinTheDeadline();

private:
    // A server under the address-space limit with two users signed in:
    // heavy, who loads it, and light, who measures it.
    bool startWithUsers(ServerProcess &server, QString *heavy, QString *light);
};

bool TestUserLoads::startWithUsers(ServerProcess &server, QString *heavy, QString *light) {
    server.setAddressSpaceLimit(kServerAddressSpace);
    if (!server.start())
        return false;
    if (server.addUser(QStringLiteral("agir"), QStringLiteral("parola")) <= 0 ||
        server.addUser(QStringLiteral("hafif"), QStringLiteral("parola")) <= 0)
        return false;
    *heavy = server.login(QStringLiteral("agir"), QStringLiteral("parola"));
    *light = server.login(QStringLiteral("hafif"), QStringLiteral("parola"));
    return !heavy->isEmpty() && !light->isEmpty();
}

void TestUserLoads::listsPastTheirBoundRefused_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("figure"); // named by the refusal

    const auto ettns = [](int count) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(QStringLiteral("ettn-%1").arg(i));
        return list;
    };
    for (const char *action : {"query", "send_draft", "cancel"})
        QTest::newRow(action) << QByteArray("POST") << "/api/action"
                              << QJsonDocument(
                                     QJsonObject{{"action", action}, {"ettn_list", ettns(51)}})
                                     .toJson(QJsonDocument::Compact)
                              << "at most 50";
    // Past the JSON bound, refused at the head.
    QTest::newRow("invalid action body")
        << QByteArray("POST") << "/api/action" << QByteArray(300 * 1024, '[') << "262144";
    QTest::newRow("sender filter list")
        << QByteArray("PUT") << "/api/settings"
        << QJsonDocument(QJsonObject{{"app", QJsonObject{{"filterlist", ettns(30000)}}}})
               .toJson(QJsonDocument::Compact)
        << "262144";
    QTest::newRow("login") << QByteArray("POST") << "/api/login"
                           << QByteArray("{\"name\":\"") + QByteArray(300 * 1024, 'a') + "\"}"
                           << "262144";
}

void TestUserLoads::listsPastTheirBoundRefused() {
    // Each refused 413 with its bound in the message; a list within the
    // bound goes on to the integrator.
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, figure);
    ServerProcess server;
    QVERIFY(server.setParam("server", "maxrows", "50"));
    QVERIFY(server.setParam("server", "maxjson", "262144"));
    QString heavy, light;
    QVERIFY2(startWithUsers(server, &heavy, &light), server.log().constData());
    const auto refused = server.request(method, path, body, {{"Authorization", bearer(heavy)}});
    QCOMPARE(refused.status, 413);
    QVERIFY2(errorText(refused).contains(figure), refused.body.constData());
    const auto within =
        server.request("POST", "/api/action", R"({"action":"query","ettn_list":["a","b"]})",
                       {{"Authorization", bearer(heavy)}});
    QVERIFY2(within.status != 413, within.body.constData());
}

void TestUserLoads::largeJsonBodiesLeaveOthersAnswered() {
    // Eight 60 MB bodies of invalid JSON and a 23 MB settings body from one
    // user: each is refused at its head, and the other user is answered
    // meanwhile (how long it waited is printed).
    ServerProcess server;
    QString heavy, light;
    QVERIFY2(startWithUsers(server, &heavy, &light), server.log().constData());
    const ResidentGrowth peak(server.pid());
    // Each declares its whole length and sends its first megabyte: the
    // server answers at the head, or waits for the rest.
    const auto post = [&](const QByteArray &method, const QByteArray &path, qint64 bytes,
                          char filler) {
        return std::make_unique<RawRequest>(
            server.port(), method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                               bearer(heavy) + "\r\nContent-Type: application/json\r\n" +
                               "Content-Length: " + QByteArray::number(bytes) + "\r\n\r\n" +
                               QByteArray(kMiB, filler));
    };
    std::vector<std::unique_ptr<RawRequest>> crowd;
    for (int i = 0; i < 8; ++i)
        crowd.push_back(post("POST", "/api/action", 60 * kMiB, '['));
    crowd.push_back(post("PUT", "/api/settings", 23 * kMiB, '{'));
    const auto allAnswered = [&] {
        return std::all_of(crowd.begin(), crowd.end(), [](const auto &r) { return r->answered(); });
    };
    const qint64 slowest = slowestVictim(
        server, light, [&] { return !allAnswered(); }, ServerProcess::answerWaitMs);
    qInfo("victim's slowest answer %lld ms, peak %lld MB", slowest, peak.peakMb());
    QVERIFY(QTest::qWaitFor(allAnswered, ServerProcess::answerWaitMs));
    for (const auto &request : crowd)
        QVERIFY2(request->answer.startsWith("HTTP/1.1 413"), request->answer.left(300).constData());
    QVERIFY2(slowest >= 0, QByteArray::number(slowest).constData());
}

void TestUserLoads::largeRowsAnswerRefused() {
    // Statements whose rows would make an answer past its bound, four at
    // once: each refused 413 naming the bound, the server's memory stays
    // far below what the answers would take, and the other user's statement
    // is answered.
    ServerProcess server;
    QVERIFY(server.setParam("server", "maxanswer", QString::number(kMiB)));
    // The refusal looked for is the answer's size: no reading deadline comes
    // first, however slowly four such readings go at once.
    QVERIFY(server.setParam("statement", "readtimeout", QString::number(kNoDeadlineMs)));
    QString heavy, light;
    QVERIFY2(startWithUsers(server, &heavy, &light), server.log().constData());
    const ResidentGrowth peak(server.pid());
    const QByteArray large = uploadBody({{QStringLiteral("ekstre.csv"), paymentsCsv(6000, 20)}});
    std::vector<std::unique_ptr<QTcpSocket>> uploads;
    for (int i = 0; i < 4; ++i) {
        uploads.push_back(sendUpload(server.port(), heavy, large));
        QVERIFY(uploads.back());
    }
    const auto small = server.request(
        "POST", "/api/parse", uploadBody({{QStringLiteral("ekstre.csv"), paymentsCsv(3, 3)}}),
        {{"Authorization", bearer(light)}, {"Content-Type", uploadContentType()}});
    QCOMPARE(small.status, 200);
    QCOMPARE(small.json().array().size(), 3);
    for (const auto &upload : uploads) {
        QByteArray answer;
        QVERIFY(QTest::qWaitFor(
            [&] {
                answer += upload->readAll();
                return answer.contains("}]");
            },
            ServerProcess::answerWaitMs));
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(300).constData());
        QVERIFY2(answer.contains(QByteArray::number(kMiB)), answer.constData());
    }
    qInfo("peak %lld MB", peak.peakMb());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    QVERIFY2(peak.peakMb() < 600, QByteArray::number(peak.peakMb()).constData());
#endif
}

// One upload of 150,000 one-byte files: what the server holds at the peak,
// and still holds once it has answered, is a small multiple of the body;
// one file past the bound on files per upload is refused, naming it.
void TestUserLoads::manyFilesHeldByTheirSize() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's own memory hides the upload's: only the answer and the
    // bound are checked, on fewer files.
    constexpr int kFiles = 15000;
#else
    constexpr int kFiles = 150000;
#endif
    ServerProcess server;
    QVERIFY(server.setParam("server", "parsefiles", QString::number(kFiles)));
    QVERIFY(server.setParam("statement", "readtimeout", QString::number(kNoDeadlineMs)));
    QString heavy, light;
    QVERIFY2(startWithUsers(server, &heavy, &light), server.log().constData());
    QList<UploadPart> parts;
    for (int i = 0; i < kFiles; ++i)
        parts.append({QStringLiteral("f%1.csv").arg(i), "x"});
    const QByteArray body = uploadBody(parts);
    const ResidentGrowth growth(server.pid());
    const std::unique_ptr<QTcpSocket> upload = sendUpload(server.port(), heavy, body);
    QVERIFY(upload);
    QByteArray answer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            answer += upload->readAll();
            return answer.contains("\r\n\r\n") && answer.endsWith("]");
        },
        ServerProcess::answerWaitMs));
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(300).constData());
    QVERIFY(answer.contains("more notes left out"));
    const qint64 peakMb = growth.peakMb();
    // Let the answer's buffers go.
    QTest::qWait(500);
    const qint64 afterMb = growth.nowMb();
    qInfo("body %lld MB: peak +%lld MB, after the answer +%lld MB", qint64(body.size() / kMiB),
          peakMb, afterMb);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const qint64 bodyMb = body.size() / kMiB + 1;
    QVERIFY2(peakMb < 10 * bodyMb, QByteArray::number(peakMb).constData());
    QVERIFY2(afterMb < 4 * bodyMb, QByteArray::number(afterMb).constData());
#endif

    parts.append({QStringLiteral("one-more.csv"), "x"});
    const ServerProcess::Reply refused =
        server.request("POST", "/api/parse", uploadBody(parts),
                       {{"Authorization", bearer(heavy)}, {"Content-Type", uploadContentType()}});
    QCOMPARE(refused.status, 413);
    QCOMPARE(errorText(refused),
             QStringLiteral("Too many files: at most %1 per upload").arg(kFiles));
}

void TestUserLoads::ratesWithinTheDeadline_data() {
    QTest::addColumn<int>("exchangeMs"); // the exchange's time for each day
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("status");
    // Looked up one after another, 120 days would pass the deadline; together
    // the rows are answered.
    QTest::newRow("many days, together") << 300 << 30000 << 120 << 200;
    // The file is read well within the deadline, even on a busy machine; the
    // rows are refused naming it, long before the exchange answers.
    QTest::newRow("an exchange slower than the deadline") << 60000 << 8000 << 40 << 503;
}

void TestUserLoads::ratesWithinTheDeadline() {
    // A statement of days without stored rates, each a payment: the reading's
    // deadline covers their lookups.
    QFETCH(int, exchangeMs);
    QFETCH(int, deadlineMs);
    QFETCH(int, days);
    QFETCH(int, status);
    ExchangeStandIn exchange;
    QVERIFY(exchange.start());
    exchange.answerSlowlyWithoutFigures(exchangeMs);
    ServerProcess server;
    QVERIFY(server.setParam("statement", "readtimeout", QString::number(deadlineMs)));
    qputenv("ORVANTIS_EXCHANGE_URL", exchange.baseUrl().toLatin1());
    QString heavy, light;
    const bool started = startWithUsers(server, &heavy, &light);
    qunsetenv("ORVANTIS_EXCHANGE_URL");
    QVERIFY2(started, server.log().constData());
    QElapsedTimer clock;
    clock.start();
    const auto reply = server.request(
        "POST", "/api/parse", uploadBody({{QStringLiteral("ekstre.csv"), paymentsCsv(days, days)}}),
        {{"Authorization", bearer(heavy)}, {"Content-Type", uploadContentType()}});
    qInfo("answered %d after %lld ms", reply.status, clock.elapsed());
    QVERIFY2(reply.status == status, reply.body.left(300).constData());
    if (status == 200) {
        QCOMPARE(reply.json().array().size(), days);
        QVERIFY(exchange.requestCount(ExchangeStandIn::bulletinPath) >= days);
    } else {
        QVERIFY2(errorText(reply).contains(QStringLiteral("%1 ms").arg(deadlineMs)),
                 reply.body.constData());
        QVERIFY(clock.elapsed() < exchangeMs);
    }
}

QTEST_MAIN(TestUserLoads)
#include "tst_userloads.moc"
