// What one user can make the server keep and wait for, with its default
// settings: WebSocket uploads of 62 MB in a row on one connection (bytes
// stored), and EDM invoice requests of 1,500 rows against an integrator that
// takes 20 ms per recipient check (checks made, another user's wait for a
// one-row send), one request of 20,000 rows, and /api/parse uploads of
// 150,000 and 300,000 one-byte files (the server's resident memory at the
// peak and after the answer, another user's wait for a GET meanwhile).
// ORVANTIS_SERVER_PROGRAM picks the program to measure.
#include "invoicerow.h"
#include "parallelposts.h"
#include "parseupload.h"
#include "residentgrowth.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>
#include <QWebSocket>

#include <cstdio>

namespace {

// Forty uploads go over one connection, and each is counted as stored or refused by the answer it
// gets.
constexpr int kUploads = 40;
// The raw payload is 48,234,496 bytes, which base64 turns into 64,312,664 characters before the
// JSON wrapper is added.
constexpr int kUploadBytes = 46 * 1024 * 1024; // 62 MB as base64
constexpr int kRequests = 16;
constexpr int kRows = 1500;
constexpr int kHugeRows = 20000;
constexpr int kCheckMs = 20;
// This one limit serves as the server's statement read timeout, the many-files loop's cap and
// every wait for an answer in Checks.
constexpr int kLongestWaitMs = 120000;

// The login answer is read as a JSON array, and the "token" of its first element is returned as
// Latin-1 bytes.
QByteArray token(const ServerProcess::Reply &reply) {
    return reply.json().array().first()["token"].toString().toLatin1();
}

// The buyerRows list is wrapped as {"rows": [...]} in compact JSON, the body /api/prepare takes.
QByteArray rowsBody(int rows, int buyers, int firstBuyer) {
    return QJsonDocument(QJsonObject{{"rows", buyerRows(rows, buyers, firstBuyer)}})
        .toJson(QJsonDocument::Compact);
}

// Sizes of regular and hidden files are summed through all subfolders; folders themselves add
// nothing, and a missing folder gives 0.
qint64 bytesUnder(const QString &folder) {
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return bytes;
}

// A single user sends the same large message again and again on one WebSocket, and the files
// folder is measured at the end.
void uploadsInARow() {
    ServerProcess server;
    if (!server.start()) {
        std::printf("server did not start\n");
        return;
    }
    // The user is added after start() and before login(), since the token comes from logging in as
    // that user.
    server.addUser(QStringLiteral("dolduran"), QStringLiteral("parola"));
    QWebSocket socket;
    QStringList answers;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&answers](const QString &m) { answers.append(m); });
    // The WebSocket listens 100 above the HTTP port and takes the login token as a query
    // parameter.
    QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(server.port() + 100));
    url.setQuery(QStringLiteral("token=") +
                 server.login(QStringLiteral("dolduran"), QStringLiteral("parola")));
    socket.open(url);
    (void)QTest::qWaitFor([&] { return !answers.isEmpty(); }, 10000);

    // The message is built once, about 64 MB of text, and reused for every send so only the
    // server's work is timed.
    const QString message = QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{"files", QJsonArray{QJsonObject{
                                      {"filename", "big.pdf"},
                                      {"data", QString::fromLatin1(
                                                   QByteArray(kUploadBytes, 'x').toBase64())}}}}})
            .toJson(QJsonDocument::Compact));
    QElapsedTimer clock;
    clock.start();
    int ok = 0;
    int refused = 0;
    // Each send waits up to 60 s for one more answer; if none comes, answers.value(before) is
    // empty and the send counts as refused.
    for (int i = 0; i < kUploads; ++i) {
        const qsizetype before = answers.size();
        socket.sendTextMessage(message);
        (void)QTest::qWaitFor([&] { return answers.size() > before; }, 60000);
        (answers.value(before).contains(QLatin1String("\"ok\"")) ? ok : refused)++;
    }
    std::printf("uploads of %.0f MB in a row: %d stored, %d refused, %.0f MB on disk, %.1f s\n",
                message.size() / 1e6, ok, refused,
                bytesUnder(server.dataDir() + QStringLiteral("/files")) / 1e6,
                clock.elapsed() / 1000.0);
    server.stop();
}

// One upload of `files` one-byte files, the bound on files per upload set
// above it: what the server holds at the peak and once it has answered, and
// how long another user's GET of settings waits meanwhile (one every 100 ms).
void manyFilesInOneUpload(int files) {
    // Both parameters are set before start() so the running server reads them: parsefiles equals
    // the file count, so the upload stays within the bound.
    ServerProcess server;
    server.setParam("server", "parsefiles", QString::number(files));
    server.setParam("statement", "readtimeout", QString::number(kLongestWaitMs));
    if (!server.start()) {
        std::printf("server did not start\n");
        return;
    }
    server.addUser(QStringLiteral("dolduran"), QStringLiteral("parola"));
    server.addUser(QStringLiteral("hafif"), QStringLiteral("parola"));
    const QString heavy = server.login(QStringLiteral("dolduran"), QStringLiteral("parola"));
    const QByteArray light =
        "Bearer " + server.login(QStringLiteral("hafif"), QStringLiteral("parola")).toLatin1();
    QList<UploadPart> parts;
    parts.reserve(files);
    for (int i = 0; i < files; ++i)
        parts.append({QStringLiteral("f%1.csv").arg(i), "x"});
    const QByteArray body = uploadBody(parts);
    // The parts are dropped once the body exists, and the 500 ms pause lets the server settle
    // before ResidentGrowth takes its baseline.
    parts.clear();
    QTest::qWait(500);
    const ResidentGrowth growth(server.pid());
    QElapsedTimer clock;
    clock.start();
    // If sendUpload returns null, the loop never runs and the answer stays empty.
    const std::unique_ptr<QTcpSocket> upload = sendUpload(server.port(), heavy, body);
    QByteArray answer;
    qint64 slowest = 0;
    // Each pass reads what has come, stops once the headers have ended and the body ends in "]",
    // and otherwise times one GET by the light user before sleeping 100 ms.
    while (upload && clock.elapsed() < kLongestWaitMs) {
        answer += upload->readAll();
        if (answer.contains("\r\n\r\n") && answer.endsWith("]"))
            break;
        QElapsedTimer wait;
        wait.start();
        server.request("GET", "/api/settings", {}, {{"Authorization", light}});
        slowest = std::max(slowest, wait.elapsed());
        QTest::qWait(100);
    }
    // The answer time can include up to one GET and one 100 ms sleep after the answer actually
    // arrived.
    const double answeredAfter = clock.elapsed() / 1000.0;
    const qint64 peakMb = growth.peakMb();
    QTest::qWait(1000);
    // The first 12 bytes of the answer hold the HTTP version and status code, for example
    // "HTTP/1.1 200".
    std::printf("one upload of %d one-byte files (%.1f MB body): %s after %.1f s; server resident "
                "memory +%lld MB at the peak, +%lld MB a second after the answer; another user's "
                "GET waited at most %.2f s\n",
                files, body.size() / 1e6, qPrintable(QString::fromLatin1(answer.left(12))),
                answeredAfter, peakMb, growth.nowMb(), slowest / 1000.0);
    server.stop();
}

class Checks {
public:
    Checks() {
        soap.start();
        soap.answerDelayMs.insert(QStringLiteral("CheckUserRequest"), kCheckMs);
        server.pointIntegratorsAt(soap.baseUrl());
        server.start();
        posts = ParallelPosts(server.port());
        server.addRates(QDate(2024, 1, 1), 40, 200000);
        soap.userName = QStringLiteral("kasa");
        edmToken = token(server.request("POST", "/api/login", integratorLoginBody("kasa", "edm")));
        soap.userName = QStringLiteral("demo");
        otherToken =
            token(server.request("POST", "/api/login", integratorLoginBody("demo", "uyumsoft")));
    }
    ~Checks() { server.stop(); }

    // Requests of 1,500 rows at once, then another user's one-row send.
    void manyRequests(int buyers, const char *what) {
        const qsizetype checksBefore = soap.requestsOf("CheckUserRequest").size();
        QElapsedTimer clock;
        clock.start();
        QList<QNetworkReply *> big;
        // firstBuyer goes 10000, 20000, up to 160000 across the 16 requests.
        for (int r = 0; r < kRequests; ++r)
            big.append(post("/api/prepare", edmToken, rowsBody(kRows, buyers, 10000 * (r + 1))));
        (void)QTest::qWaitFor(
            [&] { return soap.requestsOf("CheckUserRequest").size() > checksBefore; }, 10000);

        QElapsedTimer wait;
        wait.start();
        const QJsonObject send{{"destination", "final"},
                               {"rows", QJsonArray{invoiceRow(QString::fromLatin1(what))}}};
        QNetworkReply *other =
            post("/api/action", otherToken, QJsonDocument(send).toJson(QJsonDocument::Compact));
        (void)QTest::qWaitFor([&] { return other->isFinished(); }, kLongestWaitMs);
        const qint64 otherMs = wait.elapsed();
        // allDone is false if any large request is still open after kLongestWaitMs; the elapsed
        // time printed then covers the whole wait.
        const bool allDone = QTest::qWaitFor(
            [&] {
                return std::all_of(big.cbegin(), big.cend(),
                                   [](const QNetworkReply *reply) { return reply->isFinished(); });
            },
            kLongestWaitMs);
        std::printf("%d requests of %d rows, %s: %lld recipient checks, all answered %s %.1f s; "
                    "another user's one-row send waited %.2f s\n",
                    kRequests, kRows, what,
                    qint64(soap.requestsOf("CheckUserRequest").size() - checksBefore),
                    allDone ? "after" : "not within", clock.elapsed() / 1000.0, otherMs / 1000.0);
    }

    // One request carries 20,000 rows, each with its own buyer, starting from buyer 500000.
    void hugeRequest() {
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply =
            post("/api/prepare", edmToken, rowsBody(kHugeRows, kHugeRows, 500000));
        const bool done = QTest::qWaitFor([&] { return reply->isFinished(); }, kLongestWaitMs);
        std::printf(
            "one request of %d rows, a buyer each: %s after %.1f s\n", kHugeRows,
            done ? qPrintable(
                       QStringLiteral("status %1")
                           .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()))
                 : "not answered",
            clock.elapsed() / 1000.0);
    }

private:
    // Every request goes through ParallelPosts with the given bearer token.
    QNetworkReply *post(const char *path, const QByteArray &bearer, const QByteArray &body) {
        return posts.post(QLatin1String(path), bearer, body);
    }

    SoapStandIn soap;
    ServerProcess server;
    // The port is 0 here until the constructor assigns the started server's port.
    ParallelPosts posts{0};
    QByteArray edmToken, otherToken;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // stdout is line-buffered so each result shows as soon as it is printed, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("program: %s\n", qPrintable(ServerProcess::program()));
    // --many-files measures the uploads of many files alone.
    const bool manyFilesOnly = app.arguments().contains(QStringLiteral("--many-files"));
    // The many-files runs come first, each with a server of its own, and --many-files ends the run
    // after them.
    manyFilesInOneUpload(150000);
    manyFilesInOneUpload(300000);
    if (manyFilesOnly)
        return 0;
    uploadsInARow();
    {
        // hugeRequest runs on the same server right after the 100-buyer requests.
        Checks checks;
        checks.manyRequests(100, "100 buyers");
        checks.hugeRequest();
    }
    {
        // A fresh server: nothing left running from the runs above.
        Checks checks;
        // A buyer for each of the 1,500 rows makes every row need a recipient check of its own.
        checks.manyRequests(kRows, "a buyer each");
    }
    return 0;
}
