// Load on the server on loopback: clients post a 200-row CSV statement to
// /api/parse, first 1, 2, 4, 8 and 16 at once, then 8 while one more client
// asks for /api/currency, then a long run whose resident memory is sampled.
// Prints requests/s, latency percentiles, the memory series and each goal.
#include "processstatus.h"
#include "serverprocess.h"
#include "statementcsv.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Latencies {
    QList<qint64> us;
    // Sorts in place and returns milliseconds from microsecond samples. The index is p × size
    // capped at size - 1: 100 samples at p = 0.99 give index 99, and p = 1.0 gives the maximum.
    double percentile(double p) {
        if (us.isEmpty())
            return 0;
        std::sort(us.begin(), us.end());
        return us[qMin(us.size() - 1, qsizetype(p * double(us.size())))] / 1000.0;
    }
};

struct RunResult {
    int parses = 0;
    int failures = 0;
    // Stays -1 until the first statement is answered without error.
    int rows = -1;
    double seconds = 0;
    Latencies parse;
    Latencies currency;
    double parsesPerSecond() const { return seconds > 0 ? parses / seconds : 0; }
};

// Clients that each keep one request open at a time until the run ends.
class Load {
public:
    Load(ServerProcess &to, const QByteArray &bearer, const QByteArray &upload)
        : server(to)
        , token(bearer)
        , body(upload) {}

    // parseClients post statements and currencyClients ask for the rates
    // until parseLimit statements are answered or limitMs has passed;
    // sample (when given) is called after every answered statement.
    RunResult run(int parseClients, int currencyClients, int parseLimit, qint64 limitMs,
                  const std::function<void(int)> &sample = {}) {
        RunResult result;
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        int open = 0;
        int started = 0;
        std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
        // started counts parse requests only, but every client checks over(). Reaching parseLimit
        // therefore also stops the currency clients.
        const auto over = [&] { return started >= parseLimit || clock.elapsed() > limitMs; };
        std::function<void(QNetworkAccessManager *, bool)> next = [&](QNetworkAccessManager *net,
                                                                      bool parse) {
            // A client whose run is over sends nothing more. The last one to finish quits the
            // loop.
            if (over()) {
                if (open == 0)
                    loop.quit();
                return;
            }
            if (parse)
                ++started;
            ++open;
            QNetworkRequest request(QUrl(
                QStringLiteral("http://127.0.0.1:%1%2")
                    .arg(server.port())
                    .arg(parse ? QStringLiteral("/api/parse") : QStringLiteral("/api/currency"))));
            request.setRawHeader("Authorization", "Bearer " + token);
            request.setTransferTimeout(60000);
            QElapsedTimer timer;
            timer.start();
            QNetworkReply *reply;
            if (parse) {
                request.setRawHeader("Content-Type", "multipart/form-data; boundary=BENCH");
                reply = net->post(request, body);
            } else {
                reply = net->get(request);
            }
            // The timer is copied in at send time. On finish, the handler calls next on the same
            // manager, so each client keeps exactly one request open.
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, timer, net, parse] {
                (parse ? result.parse : result.currency).us.append(timer.nsecsElapsed() / 1000);
                --open;
                // Transport errors and HTTP error statuses both count as failures. Their latency
                // is still recorded.
                if (reply->error() != QNetworkReply::NoError) {
                    ++result.failures;
                } else if (parse) {
                    ++result.parses;
                    if (result.rows < 0)
                        result.rows = int(QJsonDocument::fromJson(reply->readAll()).array().size());
                    if (sample)
                        sample(result.parses);
                }
                reply->deleteLater();
                next(net, parse);
            });
        };
        // The first parseClients managers post statements, and the rest ask for rates.
        for (int i = 0; i < parseClients + currencyClients; ++i) {
            managers.push_back(std::make_unique<QNetworkAccessManager>());
            next(managers.back().get(), i < parseClients);
        }
        // If over() already held when the clients were set up, nothing was sent and exec would
        // never return, so it is skipped.
        if (open > 0)
            loop.exec();
        // Includes the time spent draining requests still open when the limit was reached.
        result.seconds = clock.elapsed() / 1000.0;
        return result;
    }

private:
    ServerProcess &server;
    QByteArray token;
    QByteArray body;
};

// The machine's load average over the last minute, as uptime shows it.
QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    // The first field of /proc/loadavg. "?" when the file cannot be read.
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

void printGoal(const char *what, bool met) {
    std::printf("goal: %-58s %s\n", what, met ? "met" : "NOT met");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"seconds", "Time for each client count.", "s", "5"});
    cli.addOption({"memory-requests", "Statements in the memory run.", "n", "10000"});
    cli.process(app);
    const qint64 stepMs = cli.value("seconds").toLongLong() * 1000;
    const int memoryRequests = cli.value("memory-requests").toInt();

    ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "server did not start:\n%s\n", server.log().constData());
        return 1;
    }
    if (!server.addRates(QDate(2026, 10, 28), 40, 590000) ||
        server.addUser("bench", "bench-pass") <= 0) {
        std::fprintf(stderr, "could not seed the data directory\n");
        return 1;
    }
    const QByteArray token = server.login("bench", "bench-pass").toLatin1();
    if (token.isEmpty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    // Built by hand. Its boundary must match the "BENCH" boundary that run sets in Content-Type.
    const QByteArray body = "--BENCH\r\nContent-Disposition: form-data; name=\"file\"; "
                            "filename=\"ekstre.csv\"\r\nContent-Type: text/csv\r\n\r\n" +
                            benchStatement(200) + "\r\n--BENCH--\r\n";
    Load load(server, token, body);
    int failures = 0;
    std::printf("machine load at start: %s (over %d cores)\n", loadAverage().constData(),
                QThread::idealThreadCount());

    // Warm-up: the rates of the statement's days reach the cache.
    failures += load.run(1, 0, 20, stepMs).failures;

    std::printf("POST /api/parse, 200-row CSV statement, %lld s per client count\n", stepMs / 1000);
    std::printf("%8s %12s %10s %10s %8s\n", "clients", "requests/s", "p50 ms", "p99 ms", "rows");
    // Indexed by the client count itself, 1 to 16, so 17 slots are needed.
    double perSecond[17] = {};
    for (int clients : {1, 2, 4, 8, 16}) {
        // INT_MAX leaves time as the only limit for each step.
        RunResult r = load.run(clients, 0, INT_MAX, stepMs);
        failures += r.failures;
        perSecond[clients] = r.parsesPerSecond();
        std::printf("%8d %12.1f %10.1f %10.1f %8d\n", clients, r.parsesPerSecond(),
                    r.parse.percentile(0.5), r.parse.percentile(0.99), r.rows);
    }

    RunResult mixed = load.run(8, 1, INT_MAX, stepMs);
    failures += mixed.failures;
    const double currencyP99 = mixed.currency.percentile(0.99);
    std::printf("GET /api/currency while 8 clients parse: n=%lld p50 %.1f ms p99 %.1f ms "
                "max %.1f ms (parses %.1f/s)\n",
                qint64(mixed.currency.us.size()), mixed.currency.percentile(0.5), currencyP99,
                mixed.currency.percentile(1.0), mixed.parsesPerSecond());

    // Memory: the resident set every tenth of the run, 8 clients.
    QList<qint64> rss;
    // With the default 10000 statements, a sample is taken every 1000 answers, ten in all. Small
    // counts still sample every answer.
    const int every = qMax(1, memoryRequests / 10);
    // One hour is a backstop. The statement count normally ends this run.
    RunResult longRun = load.run(8, 0, memoryRequests, 3600 * 1000LL, [&](int answered) {
        if (answered % every == 0)
            rss.append(statusKiB(server.pid(), "VmRSS:"));
    });
    failures += longRun.failures;
    std::printf("memory over %d statements (%.1f requests/s): RSS KiB every %d:", longRun.parses,
                longRun.parsesPerSecond(), every);
    for (qint64 kib : std::as_const(rss))
        std::printf(" %lld", kib);
    std::printf("; peak %lld KiB\n", statusKiB(server.pid(), "VmHWM:"));
    // Flat: the second half of the run grows the resident set by under 5 %.
    const qint64 middle = rss.size() >= 2 ? rss.at(rss.size() / 2 - 1) : -1;
    // With ten samples, middle is the fifth. Flat means the last sample is at most 5 % above it,
    // by integer division. Fewer than two samples count as not flat.
    const bool flat = middle > 0 && rss.last() <= middle + middle / 20;

    std::printf("failed requests: %d; machine load at end: %s\n", failures,
                loadAverage().constData());
    printGoal("/api/parse >= 200 requests/s with 8 clients", perSecond[8] >= 200);
    printGoal("/api/parse with 8 clients >= 3.5x its 1-client figure",
              perSecond[8] >= 3.5 * perSecond[1]);
    printGoal("/api/currency p99 < 20 ms while 8 clients parse", currencyP99 < 20);
    printGoal("server memory flat over the long run (second half grows < 5 %)", flat);
    // Only failed requests set the exit code. Unmet goals are printed but still exit with 0.
    return failures == 0 ? 0 : 1;
}
