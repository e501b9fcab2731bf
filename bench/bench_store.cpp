// The store's own costs on the statement road: the gold-rate lookups of a
// 200-row statement whose days have no stored rate while the exchange fails,
// and the first start of a store on the shipped data. Prints the time and the
// exchange requests of the lookups and the time of each first start.

#include "config/clock.h"
#include "config/config.h"
#include "config/goldrates.h"
#include "exchangestandin.h"
#include "fixture.h"
#include "shippeddata.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int statementRows = 200;
const QDate firstDay(2026, 3, 1);
constexpr int statementDays = 31;

void stopRateThread(Config &config) {
    config.threadWorker.requestStop();
    config.workerThread.quit();
    config.workerThread.wait();
}

// A statement's rows spread over a month, as a bank lists them.
QList<QByteArray> rowDates() {
    QList<QByteArray> dates;
    for (int row = 0; row < statementRows; ++row)
        dates.append(rateDateText(firstDay.addDays(row * statementDays / statementRows)));
    return dates;
}

bool failingExchangeLookups() {
    ExchangeStandIn exchange;
    if (!exchange.start())
        return false;
    exchange.setOverride(ExchangeStandIn::bulletinPath, StandInServer::text("down", 503));
    qputenv("ORVANTIS_EXCHANGE_URL", exchange.baseUrl().toLatin1());
    DataDir dir;
    if (!dir.writeShipped())
        return false;
    Config config(true);
    if (!config.initialized)
        return false;
    stopRateThread(config);
    exchange.clearRequests();

    const QList<QByteArray> dates = rowDates();
    QElapsedTimer clock;
    clock.start();
    int priced = 0;
    for (const QByteArray &date : dates)
        priced += config.priceBand(date).high != 0;
    const qint64 ns = clock.nsecsElapsed();
    std::printf("rate lookups, failing exchange: %d rows over %d days in %.3f s, "
                "%d exchange requests, %d rows priced\n",
                statementRows, statementDays, ns / 1e9,
                exchange.requestCount(ExchangeStandIn::bulletinPath), priced);
    return true;
}

bool firstStarts(int runs) {
    qint64 totalNs = 0;
    for (int run = 0; run < runs; ++run) {
        DataDir dir;
        if (!copyShipped(dir))
            return false;
        QElapsedTimer clock;
        clock.start();
        Config config(true);
        const qint64 ns = clock.nsecsElapsed();
        if (!config.initialized)
            return false;
        stopRateThread(config);
        totalNs += ns;
        std::printf("first start %d: %.1f ms\n", run + 1, ns / 1e6);
    }
    std::printf("first start, mean of %d: %.1f ms\n", runs, totalNs / 1e6 / runs);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    Clock::setNow(QDateTime(firstDay.addDays(statementDays + 1), QTime(18, 0)));
    // The rate thread's first lookups go to a closed local port, never outside.
    const bool ok = failingExchangeLookups() && firstStarts(5);
    Clock::reset();
    if (!ok)
        std::fprintf(stderr, "bench_store: could not set up the store\n");
    return ok ? 0 : 1;
}
