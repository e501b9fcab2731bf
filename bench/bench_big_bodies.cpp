// How long one user's large bodies and answers keep another user waiting:
// while a client sends an upload of 4, 16 and 64 MB to /api/parse (a file of
// payments far past the text bound), a statement of 7 MB of payments whose
// rows make an answer of many megabytes, and 4 MB JSON bodies of two million
// small numbers or 1.4 million empty objects to /api/prepare and /api/action,
// another user reads its
// settings over and over on a connection of its own. Prints, per body, the
// status, the time to the answer and the other user's slowest and typical
// answers. ORVANTIS_SERVER_PROGRAM picks the program to measure.
#include "parseupload.h"
#include "paymentscsv.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The room a multipart frame and its head take beside the file.
constexpr qint64 kFrameBytes = 1024;
// The pause between two of the other user's requests.
constexpr int kVictimPauseMs = 5;

QByteArray requestHead(const QByteArray &method, const QByteArray &path, const QString &token,
                       const QByteArray &type, qint64 bodyBytes) {
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
           token.toLatin1() + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(bodyBytes) + "\r\n\r\n";
}

// The answer's head and body length once its head has come, else -1.
qint64 answerEnd(const QByteArray &bytes) {
    const qsizetype head = bytes.indexOf("\r\n\r\n");
    if (head < 0)
        return -1;
    const qsizetype at = bytes.toLower().indexOf("content-length:");
    if (at < 0 || at > head)
        return head + 4;
    return head + 4 + bytes.mid(at + 15, bytes.indexOf('\r', at) - at - 15).trimmed().toLongLong();
}

// Reads one whole answer from socket; its status, 0 when none came, and
// its length in bytes.
int readAnswer(QTcpSocket &socket, int waitMs, qint64 *length = nullptr) {
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    qint64 end = -1;
    while (clock.elapsed() < waitMs) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(1000)) {
            if (socket.state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        // Only the head is kept: an answer of many megabytes is counted.
        const QByteArray got = socket.readAll();
        if (end < 0) {
            bytes += got;
            end = answerEnd(bytes);
        } else {
            bytes.resize(bytes.size() + got.size());
        }
        if (end >= 0 && bytes.size() >= end) {
            if (length)
                *length = end;
            return bytes.mid(9, 3).toInt();
        }
    }
    return 0;
}

// The other user: its settings read on one connection, over and over, from
// its own thread, until stopped; each answer's time in microseconds.
class Victim {
public:
    Victim(quint16 port, const QString &token)
        : request(requestHead("GET", "/api/settings", token, "text/plain", 0)) {
        worker = std::thread([this, port] { run(port); });
        while (!ready)
            std::this_thread::yield();
    }
    ~Victim() { stop(); }

    void stop() {
        stopping = true;
        if (worker.joinable())
            worker.join();
    }
    // The answers' times since the last call, sorted.
    std::vector<qint64> take() {
        const std::lock_guard lock(mutex);
        std::vector<qint64> taken;
        taken.swap(times);
        std::sort(taken.begin(), taken.end());
        return taken;
    }
    int failures() const { return failed; }

private:
    void run(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(5000);
        ready = true;
        while (!stopping) {
            QElapsedTimer clock;
            clock.start();
            socket.write(request);
            socket.waitForBytesWritten(ServerProcess::answerWaitMs);
            if (readAnswer(socket, ServerProcess::answerWaitMs) != 200) {
                ++failed;
                socket.abort();
                socket.connectToHost(QHostAddress::LocalHost, port);
                socket.waitForConnected(5000);
            }
            {
                const std::lock_guard lock(mutex);
                times.push_back(clock.nsecsElapsed() / 1000);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kVictimPauseMs));
        }
    }

    QByteArray request;
    std::thread worker;
    std::atomic<bool> ready = false;
    std::atomic<bool> stopping = false;
    std::atomic<int> failed = 0;
    std::mutex mutex;
    std::vector<qint64> times;
};

// Sends head and body on a connection of its own, a megabyte at a time, and
// waits for the whole answer: its status, and the time to it.
int sendBody(quint16 port, const QByteArray &head, const QByteArray &body, qint64 *ms,
             qint64 *answerBytes) {
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return 0;
    socket.write(head);
    for (qsizetype at = 0; at < body.size(); at += kMiB) {
        socket.write(body.constData() + at, std::min<qint64>(kMiB, body.size() - at));
        while (socket.bytesToWrite() > 4 * kMiB) {
            if (!socket.waitForBytesWritten(ServerProcess::answerWaitMs))
                return 0;
        }
    }
    const int status = readAnswer(socket, ServerProcess::answerWaitMs, answerBytes);
    *ms = clock.elapsed();
    return status;
}

void measure(ServerProcess &server, Victim &victim, const char *label, const QByteArray &head,
             const QByteArray &body) {
    victim.take();
    qint64 ms = 0;
    qint64 answerBytes = 0;
    const int status = sendBody(server.port(), head, body, &ms, &answerBytes);
    // The answer's last bytes leave the server before its socket is let go.
    QThread::msleep(50);
    const std::vector<qint64> times = victim.take();
    const auto at = [&](double share) {
        return times.empty()
                   ? 0.0
                   : double(
                         times[std::min(times.size() - 1, size_t(share * double(times.size())))]) /
                         1000;
    };
    std::printf("%-44s %6d %8.1f %7lld %6zu %7.1f %7.1f %7.1f\n", label, status,
                double(answerBytes) / kMiB, ms, times.size(), at(0.5), at(0.99), at(1.0));
}

// Payments repeated up to bytes: a file far past the statement text bound
// gives no rows, so only its transport is measured.
QByteArray paymentsOf(qint64 bytes) {
    const QByteArray block = paymentsCsv(2000, 30);
    QByteArray file;
    file.reserve(bytes);
    while (file.size() + block.size() <= bytes)
        file += block;
    return file + QByteArray(bytes - file.size(), '\n');
}

// A JSON body of about 4 MB: "rows" holding count copies of value.
QByteArray manyValues(const QByteArray &value, int count) {
    QByteArray json = "{\"rows\":[";
    json.reserve(4 * kMiB + 64);
    for (int i = 0; i < count; ++i)
        json += value + ',';
    json.chop(1);
    return json + "]}";
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // The server's line for each of thousands of requests would fill the
    // pipe of its output, which this program reads only at the end.
    qputenv("QT_LOGGING_RULES", "orvantis.server.debug=false");
    ServerProcess server;
    // Room for the largest JSON body of the measure.
    if (!server.setParam("server", "maxjson", QString::number(5 * kMiB)) || !server.start()) {
        std::fprintf(stderr, "server did not start:\n%s\n", server.log().constData());
        return 1;
    }
    server.addUser(QStringLiteral("agir"), QStringLiteral("parola"));
    server.addUser(QStringLiteral("hafif"), QStringLiteral("parola"));
    const QString heavy = server.login(QStringLiteral("agir"), QStringLiteral("parola"));
    const QString light = server.login(QStringLiteral("hafif"), QStringLiteral("parola"));
    if (heavy.isEmpty() || light.isEmpty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    Victim victim(server.port(), light);
    std::printf("another user's GET /api/settings beside one body (ms)\n");
    std::printf("%-44s %6s %8s %7s %6s %7s %7s %7s\n", "body", "status", "MB back", "ms", "GETs",
                "p50", "p99", "max");
    const auto upload = [&](const char *label, const QByteArray &file) {
        const QByteArray body = uploadBody({{QStringLiteral("e.csv"), file}});
        measure(server, victim, label,
                requestHead("POST", "/api/parse", heavy, uploadContentType(), body.size()), body);
    };
    upload("nothing beside (a 1 KB upload)", paymentsCsv(5, 5));
    for (const qint64 mb : {4, 16, 64}) {
        const QByteArray label = "/api/parse upload of " + QByteArray::number(mb) + " MB";
        upload(label.constData(), paymentsOf(mb * kMiB - kFrameBytes));
    }
    // Payments of 140 bytes each, within the text bound.
    upload("/api/parse 7 MB of payments (large answer)", paymentsCsv(int(7 * kMiB / 140), 30));
    const struct {
        const char *label;
        QByteArray value;
        int count;
    } jsonBodies[] = {{"4 MB JSON, 2M numbers", "7", 2000000},
                      {"4 MB JSON, 1.4M empty objects", "{}", 1400000}};
    for (const char *path : {"/api/prepare", "/api/action"}) {
        for (const auto &json : jsonBodies) {
            const QByteArray body = manyValues(json.value, json.count);
            const QByteArray label = QByteArray(path) + ' ' + json.label;
            measure(server, victim, label.constData(),
                    requestHead("POST", path, heavy, "application/json", body.size()), body);
        }
    }
    victim.stop();
    std::printf("other user's failed requests: %d\n", victim.failures());
    return 0;
}
