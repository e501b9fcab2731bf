// Load on the server on loopback: concurrent clients post a 200-row statement
// to /api/parse and fetch /api/currency, for a bounded time and count.
// Prints requests/s, latency percentiles and the server's memory.
#include "serverprocess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

const char *const kNames[] = {"AHMET YILMAZ",  "AYSE KAYA",    "MEHMET DEMIR", "FATMA CELIK",
                              "MUSTAFA SAHIN", "EMINE YILDIZ", "ALI OZTURK",   "HATICE AYDIN"};

// A statement of rows payments on the days of the seeded month.
QByteArray statement(int rows) {
    QByteArray text = "Tarih;Aciklama;Tutar;Bakiye\n";
    for (int i = 0; i < rows; ++i) {
        const QDate day = QDate(2026, 11, 2).addDays(i % 25);
        const qint64 amount = 100000 + (i * 7919) % 50000000;
        text += day.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() +
                ";FAST GONDEREN: " + kNames[i % 8] + " REF " + QByteArray::number(100000 + i) +
                ";" + QByteArray::number(amount / 100) + "," +
                QByteArray::number(100 + amount % 100).right(2) + ";0,00\n";
    }
    return text;
}

qint64 statusKiB(qint64 pid, const char *field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    cli.addOption({"clients", "Concurrent clients.", "n", "8"});
    cli.addOption({"seconds", "Longest run time.", "s", "60"});
    cli.addOption({"requests", "Requests in all.", "n", "10000"});
    cli.process(app);
    const int clients = cli.value("clients").toInt();
    const int seconds = cli.value("seconds").toInt();
    const int total = cli.value("requests").toInt();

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
    const QString token = server.login("bench", "bench-pass");
    if (token.isEmpty()) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }

    const QByteArray body = "--BENCH\r\nContent-Disposition: form-data; name=\"file\"; "
                            "filename=\"ekstre.csv\"\r\nContent-Type: text/csv\r\n\r\n" +
                            statement(200) + "\r\n--BENCH--\r\n";

    QList<QNetworkAccessManager *> managers;
    for (int i = 0; i < clients; ++i)
        managers.append(new QNetworkAccessManager(&app));

    QList<qint64> latencies[2];
    int started = 0, finished = 0, failures = 0, parsedRows = -1;
    qint64 rssAfterWarmup = -1;
    QElapsedTimer clock;
    clock.start();

    std::function<void(int)> next = [&](int client) {
        if (started >= total || clock.elapsed() > seconds * 1000LL) {
            if (finished == started)
                app.quit();
            return;
        }
        const int kind = started++ % 2; // 0 parse, 1 currency
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                                         .arg(server.port())
                                         .arg(kind == 0 ? "/api/parse" : "/api/currency")));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        request.setTransferTimeout(30000);
        QElapsedTimer *timer = new QElapsedTimer;
        timer->start();
        QNetworkReply *reply;
        if (kind == 0) {
            request.setRawHeader("Content-Type", "multipart/form-data; boundary=BENCH");
            reply = managers[client]->post(request, body);
        } else {
            reply = managers[client]->get(request);
        }
        QObject::connect(reply, &QNetworkReply::finished, &app, [&, reply, timer, kind, client] {
            latencies[kind].append(timer->nsecsElapsed() / 1000);
            delete timer;
            if (reply->error() != QNetworkReply::NoError)
                ++failures;
            else if (kind == 0 && parsedRows < 0)
                parsedRows = int(QJsonDocument::fromJson(reply->readAll()).array().size());
            reply->deleteLater();
            if (++finished == 200)
                rssAfterWarmup = statusKiB(server.pid(), "VmRSS:");
            next(client);
        });
    };
    for (int i = 0; i < clients; ++i)
        next(i);
    app.exec();

    const double elapsed = clock.elapsed() / 1000.0;
    std::printf("clients %d, requests %d in %.2f s: %.1f requests/s, %d failed\n", clients,
                finished, elapsed, finished / elapsed, failures);
    std::printf("rows per /api/parse answer: %d\n", parsedRows);
    const char *names[2] = {"/api/parse", "/api/currency"};
    for (int k = 0; k < 2; ++k) {
        QList<qint64> &l = latencies[k];
        std::sort(l.begin(), l.end());
        if (l.isEmpty())
            continue;
        const auto pct = [&l](double p) {
            return l[qMin(l.size() - 1, qsizetype(p * l.size()))] / 1000.0;
        };
        std::printf("%-14s n=%lld  p50 %.1f ms  p90 %.1f ms  p99 %.1f ms  max %.1f ms\n", names[k],
                    qint64(l.size()), pct(0.5), pct(0.9), pct(0.99), l.last() / 1000.0);
    }
    std::printf(
        "server memory: RSS after 200 requests %lld KiB, RSS at end %lld KiB, peak %lld KiB\n",
        rssAfterWarmup, statusKiB(server.pid(), "VmRSS:"), statusKiB(server.pid(), "VmHWM:"));
    return failures == 0 ? 0 : 1;
}
