// What one user's readings make the server hold and wait for, with its
// default settings: the rows answer of 1 MB and 8 MB of small payments (its
// size, the time, the server's peak memory, another user's slowest answer
// meanwhile), a statement of 400 days without stored rates against an
// exchange answering in 100 ms, and a sender filter list of 240 KB of long
// entries. ORVANTIS_SERVER_PROGRAM picks the program to measure.
#include "exchangestandin.h"
#include "parseupload.h"
#include "paymentscsv.h"
#include "residentgrowth.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Bytes of one payment line of paymentsCsv.
constexpr int kLineBytes = 140;

QByteArray bearer(const QString &token) {
    return "Bearer " + token.toLatin1();
}

// The exchange's bulletin of every day, the same figures, delayMs late; the
// servers started from now on ask it.
bool startExchange(ExchangeStandIn &exchange, int delayMs) {
    if (!exchange.start())
        return false;
    StandInServer::Reply page;
    page.body = ExchangeStandIn::bulletinTextPage("4.100.000,00", "4.050.000,00", "4.150.000,00",
                                                  "4.120.000,00");
    page.delayMs = delayMs;
    exchange.setOverride(ExchangeStandIn::bulletinPath, page);
    qputenv("ORVANTIS_EXCHANGE_URL", exchange.baseUrl().toLatin1());
    return true;
}

struct Users {
    QString heavy, light;
};

bool startWithUsers(ServerProcess &server, Users *users) {
    if (!server.start())
        return false;
    server.addUser(QStringLiteral("agir"), QStringLiteral("parola"));
    server.addUser(QStringLiteral("hafif"), QStringLiteral("parola"));
    users->heavy = server.login(QStringLiteral("agir"), QStringLiteral("parola"));
    users->light = server.login(QStringLiteral("hafif"), QStringLiteral("parola"));
    return !users->heavy.isEmpty() && !users->light.isEmpty();
}

// One upload of the statement on a connection of its own while the other
// user reads its settings every 200 ms: status, answer bytes, time, peak.
void timedUpload(ServerProcess &server, const Users &users, const QByteArray &csv,
                 const char *label) {
    const ResidentGrowth peak(server.pid());
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QTcpSocket> upload =
        sendUpload(server.port(), users.heavy, uploadBody({{QStringLiteral("e.csv"), csv}}));
    if (!upload) {
        std::printf("%s: not sent\n", label);
        return;
    }
    QByteArray answer;
    qint64 slowest = 0;
    qint64 declared = -1;
    while (clock.elapsed() < ServerProcess::answerWaitMs) {
        QElapsedTimer victim;
        victim.start();
        const int status =
            server.request("GET", "/api/settings", {}, {{"Authorization", bearer(users.light)}})
                .status;
        slowest = std::max(slowest, status == 200 ? victim.elapsed() : ServerProcess::answerWaitMs);
        QTest::qWait(200);
        answer += upload->readAll();
        const qsizetype head = answer.indexOf("\r\n\r\n");
        if (head < 0)
            continue;
        if (declared < 0) {
            const qsizetype at = answer.toLower().indexOf("content-length:");
            declared =
                answer.mid(at + 15, answer.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        }
        if (answer.size() >= head + 4 + declared)
            break;
    }
    std::printf(
        "%s: %s, answer %.1f MB, %.1f s, server peak +%lld MB, other user's slowest %lld ms\n",
        label, answer.left(answer.indexOf('\r')).constData(), double(declared) / kMiB,
        double(clock.elapsed()) / 1000, peak.peakMb(), slowest);
}

void rowsAnswers() {
    ServerProcess server;
    Users users;
    if (!startWithUsers(server, &users)) {
        std::printf("server did not start\n");
        return;
    }
    timedUpload(server, users, paymentsCsv(int(kMiB / kLineBytes), 30), "1 MB of payments");
    timedUpload(server, users, paymentsCsv(int(8 * kMiB / kLineBytes), 30), "8 MB of payments");
}

void manyDaysOfRates() {
    ExchangeStandIn exchange;
    if (!startExchange(exchange, 100))
        return;
    ServerProcess server;
    Users users;
    if (!startWithUsers(server, &users))
        return;
    timedUpload(server, users, paymentsCsv(400, 400), "400 days, exchange 100 ms");
}

void longFilterList() {
    ServerProcess server;
    Users users;
    if (!startWithUsers(server, &users))
        return;
    // Senders of 30 words.
    const QByteArray csv = paymentsCsv(int(kMiB / (kLineBytes + 100)), 30, 28);
    timedUpload(server, users, csv, "1 MB of long names, no filter list");
    // Entries of 1 to 300 words, runs of the names' words, each ending in a
    // word that no name holds.
    QJsonArray entries;
    qsizetype bytes = 0;
    for (int i = 0; bytes < 240 * 1024; ++i) {
        QStringList words;
        for (int w = 0; w < i % 300; ++w)
            words.append(QStringLiteral("K%1").arg((w + i) % 28));
        words.append(QStringLiteral("ZZ"));
        bytes += words.join(' ').size();
        entries.append(words.join(' '));
    }
    const auto put = server.request(
        "PUT", "/api/settings",
        QJsonDocument(
            QJsonObject{{"app", QJsonObject{{"autofilter", "1"}, {"filterlist", entries}}}})
            .toJson(QJsonDocument::Compact),
        {{"Authorization", bearer(users.heavy)}});
    std::printf("filter list of %lld KB in %lld entries: PUT %d\n", qint64(bytes / 1024),
                qint64(entries.size()), put.status);
    timedUpload(server, users, csv, "1 MB of long names, with the filter list");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    manyDaysOfRates();
    ExchangeStandIn exchange;
    if (!startExchange(exchange, 0))
        return 1;
    rowsAnswers();
    longFilterList();
    return 0;
}
