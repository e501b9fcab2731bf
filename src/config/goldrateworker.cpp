// The gold-rate lookups of ConfigWorker: cache, rate.db, the linked server and
// the exchange's pages.

#include "config/clock.h"
#include "config/config.h"
#include "config/configlog.h"
#include "config/configworker.h"
#include "config/goldrates.h"
#include "config/ratestore.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#ifndef QT_NO_SSL
#include <QSslConfiguration>
#include <QSslSocket>
#endif

namespace {

// Sent as the User-Agent of every exchange request by exchangeRequest; requests to the linked
// server carry their own agent.
const QByteArray browserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
const QString rateLabel = QStringLiteral("Altın kuru yükleniyor: ");

// Ten minutes between calls of refreshToday.
constexpr int refreshIntervalMs = 600000;

QDate dayOf(const QByteArray &date) {
    return QDate::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-dd"));
}

// Monday to Friday (dayOfWeek 1..5), strictly after 09:00 and strictly before 17:00.
bool isTradingTime(const QDateTime &now) {
    return now.date().dayOfWeek() <= 5 && now.time() > QTime(9, 0) && now.time() < QTime(17, 0);
}

// Columns follow the order of the SELECT in storedRate.
Rate rateFromRow(const QSqlQuery &query) {
    Rate rate;
    rate.date = query.value(0).toByteArray();
    rate.oldc = query.value(1).toLongLong();
    rate.newl = query.value(2).toLongLong();
    rate.newh = query.value(3).toLongLong();
    rate.newc = query.value(4).toLongLong();
    return rate;
}

// Whether a request gave an answer to read; a network error is logged.
bool usable(const std::optional<RateAnswer> &answer) {
    // An empty optional means cancelled or timed out; that case is not logged.
    if (!answer)
        return false;
    if (answer->error != QNetworkReply::NoError) {
        qCDebug(lcConfig) << "Network error:" << answer->errorString;
        return false;
    }
    return true;
}

} // namespace

// Cache, then database, then a fetch: rateAtHand answers nullopt only when a fetch is worth
// trying. previousClose calls back into this with a larger walk, so one lookup can chain through
// earlier days.
Rate ConfigWorker::getRate(const QByteArray &date, int walk) {
    if (const std::optional<Rate> known = rateAtHand(date))
        return *known;
    const Rate rate = loadOrFetchRate(date, walk);
    cacheRate(rate);
    return rate;
}

std::optional<Rate> ConfigWorker::rateAtHand(const QByteArray &date) {
    // The canonical form sorts as text in date order, so a byte comparison is enough to refuse
    // days before 2020.
    if (date < QByteArrayLiteral("2020-01-01"))
        return Rate();
    // Only a real day goes on to the cache, the database or a URL.
    if (!isRateDate(date)) {
        qCDebug(lcConfig) << "Refused rate date:" << date.left(32);
        return Rate();
    }
    if (dayOf(date) > Clock::today())
        return Rate();
    const Rate cached = cachedRate(date);
    if (!cached.isEmpty())
        return cached;
    const Rate stored = storedRate(date);
    if (!stored.isEmpty()) {
        cacheRate(stored);
        return stored;
    }
    // An empty Rate here, unlike nullopt, tells getRate not to fetch: the day failed recently and
    // its retry window is still open.
    if (config->rateFetches.failedRecently(date, Clock::now()))
        return Rate();
    return std::nullopt;
}

Rate ConfigWorker::cachedRate(const QByteArray &date) const {
    // The cache lives in config and is shared with other threads, so every read and write takes
    // rateMutex.
    QMutexLocker lock(&config->rateMutex);
    return config->rateCache.value(date);
}

// Empty rates are never cached, so a day that found nothing is looked up again later.
void ConfigWorker::cacheRate(const Rate &rate) {
    if (rate.isEmpty())
        return;
    QMutexLocker lock(&config->rateMutex);
    config->rateCache.insert(rate.date, rate);
}

Rate ConfigWorker::storedRate(const QByteArray &date) {
    QSqlQuery query(db);
    query.prepare(
        QStringLiteral("SELECT date, oldc, newl, newh, newc FROM currency WHERE date = ?"));
    query.addBindValue(QString::fromLatin1(date)); // text, as stored
    if (!query.exec()) {
        qCDebug(lcConfig) << "Database query error:" << query.lastError().text();
        return {};
    }
    if (!query.next())
        return {};
    const Rate rate = rateFromRow(query);
    // A row with impossible prices is treated as no row at all.
    return hasPlausiblePrices(rate) ? rate : Rate();
}

Rate ConfigWorker::loadOrFetchRate(const QByteArray &date, int walk) {
    if (!isRateDate(date) || dayOf(date) > Clock::today())
        return {};
    Rate rate = storedRate(date);
    if (!rate.isEmpty())
        return rate;
    // A day that has just failed is not asked for again for a while: the rows
    // of one statement share their days, and a failing exchange must not be
    // asked once per row.
    if (config->rateFetches.failedRecently(date, Clock::now()))
        return {};
    // previousClose increments walkCuts when a walk runs out, so a change across these fetches
    // shows that the walk was cut during this lookup.
    const int cutsBefore = walkCuts;
    rate = fetchServerRate(date);
    if (rate.isEmpty())
        rate = fetchBulletinRate(date, walk);
    // A day that found nothing is remembered as failed only when no walk was cut, the worker is
    // not stopping, and a retry window is configured.
    if (!rate.isEmpty())
        saveRate(rate);
    else if (walkCuts == cutsBefore && !stopping && config->rateRetryMs > 0)
        // A walk cut short says nothing about the day itself.
        config->rateFetches.rememberFailure(date, Clock::now(), config->rateRetryMs);
    return rate;
}

// Before 17:00 on a weekday, today's rate is only returned and cached by the caller, and true is
// answered without a write; at weekends and after the close it is written.
bool ConfigWorker::saveRate(const Rate &rate) {
    // Today's rate is provisional until the market closes.
    const QDateTime now = Clock::now();
    const QDate day = dayOf(rate.date);
    if (day == now.date() && day.dayOfWeek() <= 5 && now.time() < QTime(17, 0))
        return true;
    return writeRate(db, rate);
}

// The first caller for an address owns the request and sends it; later callers wait on the same
// PendingGet and copy its answer.
std::optional<RateAnswer> ConfigWorker::get(const QNetworkRequest &request, const QString &label) {
    if (!network || stopping)
        return std::nullopt;
    // Callers asking for the same page at once, on this thread or another,
    // share one request.
    const QString address = request.url().toString(QUrl::FullyEncoded);
    bool owner = false;
    const std::shared_ptr<PendingGet> pending = config->rateFetches.join(address, &owner);
    if (!owner) {
        const auto done = [this, pending] { return pending->answered || stopping; };
        // A failed wait, or one ended by stopping before any answer arrived, gives nullopt.
        if (!config->waitFor(done, label, 1000, 2 * config->requestTimeout) || !pending->answered)
            return std::nullopt;
        RateAnswer answer = pending->answer;
        // joined tells fetchServerRate that the owner stores this answer, so a joiner only parses
        // it.
        answer.joined = true;
        return answer;
    }
    QNetworkReply *reply = network->get(request);
    // The handler fills the answer before it sets answered, which joiners poll; pending is
    // captured by value, so it stays alive after this call returns.
    connect(reply, &QNetworkReply::finished, this, [pending, reply] {
        pending->answer.error = reply->error();
        pending->answer.errorString = reply->errorString();
        pending->answer.body = reply->readAll();
        pending->answered = true;
    });
    const QNetworkReply *waited = config->waitReply(reply, label, 1000, config->requestTimeout);
    // rateFetches is told the request is finished on every path, whether the wait succeeded or
    // not.
    config->rateFetches.finish(address, pending);
    if (!waited)
        return std::nullopt;
    return pending->answer;
}

// The server's answer may hold many days; all are saved by the owner, but only the row for date is
// returned.
Rate ConfigWorker::fetchServerRate(const QByteArray &date) {
    if (serverUrl.isEmpty() || !isRateDate(date))
        return {};
    QNetworkRequest request(
        QUrl(QStringLiteral("%1/api/currency?date=%2").arg(serverUrl, QString::fromLatin1(date))));
    request.setRawHeader("User-Agent", "Orvantis-Client/1.0");
#ifndef QT_NO_SSL
    if (config->testMode) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }
#endif
    const std::optional<RateAnswer> answer = get(request, rateLabel + QString::fromLatin1(date));
    if (!usable(answer))
        return {};
    QList<Rate> rates;
    if (answer->joined) {
        // The caller that sent the request stores the whole answer.
        bool ok = false;
        rates = parseCurrencyList(answer->body, &ok);
    } else if (!parseAndSaveCurrencyRates(answer->body, &rates)) {
        return {};
    }
    // Only an exact date match counts; other rows in the answer never stand in for the asked day.
    for (const Rate &rate : std::as_const(rates))
        if (rate.date == date)
            return rate;
    return {};
}

// taken receives only rows that were written and cached; false when the body is unreadable or no
// row could be saved.
bool ConfigWorker::parseAndSaveCurrencyRates(const QByteArray &body, QList<Rate> *taken) {
    bool ok = false;
    const QList<Rate> rates = parseCurrencyList(body, &ok);
    if (!ok)
        return false;
    int saved = 0;
    for (const Rate &rate : rates) {
        // Rows are stored as the server sends them, today's too: holding back
        // a provisional rate is for the exchange's own figures (saveRate).
        if (!writeRate(db, rate)) {
            qCDebug(lcConfig) << "Failed to insert currency data for" << rate.date;
            continue;
        }
        cacheRate(rate);
        if (taken)
            taken->append(rate);
        ++saved;
    }
    if (saved == 0) {
        qCDebug(lcConfig) << "Warning: No currency rates were saved to database";
        return false;
    }
    return true;
}

// exchangeUrl already has its trailing slashes removed, so path must start with its own slash.
QNetworkRequest ConfigWorker::exchangeRequest(const QString &path, const QUrlQuery &query) const {
    QUrl url(config->exchangeUrl() + path);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", browserAgent);
    return request;
}

// Asks for a one-day period: the start and end dates are the same day.
Rate ConfigWorker::fetchBulletinRate(const QByteArray &date, int walk) {
    if (!isRateDate(date))
        return {};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("op"), QStringLiteral("fetchDonemselVerileri"));
    query.addQueryItem(QStringLiteral("startDate"), QString::fromLatin1(date));
    query.addQueryItem(QStringLiteral("endDate"), QString::fromLatin1(date));
    const std::optional<RateAnswer> answer =
        get(exchangeRequest(QStringLiteral("/periodic-bulletin.php"), query),
            rateLabel + QString::fromLatin1(date));
    if (!answer)
        return {}; // cancelled: no pause
    const Rate rate = usable(answer) ? parseBulletin(date, answer->body, walk) : Rate();
    // Every answered request pauses for fetchDelay, errors included, which spaces out the requests
    // of a backfill.
    pause(fetchDelay);
    return rate;
}

// The date comes from the request, not from the page.
Rate ConfigWorker::parseBulletin(const QByteArray &date, const QByteArray &body, int walk) {
    Rate rate;
    if (!parseBulletinFigures(body, rate))
        return {};
    rate.date = date;
    // A bulletin without a previous close takes it from the day before, one walk step further.
    if (rate.oldc == 0)
        rate.oldc = previousClose(date, walk + 1);
    if (rate.oldc == 0)
        return {};
    return rate;
}

// Steps back one day at a time through getRate; a step goes further only when that day's own
// bulletin also lacks a previous close, and an empty day ends the walk with 0.
qint64 ConfigWorker::previousClose(const QByteArray &date, int walk) {
    // Each step back may fetch a page; holidays never last this long.
    if (walk > maxCloseWalk) {
        ++walkCuts;
        qCDebug(lcConfig) << "No previous close within" << maxCloseWalk << "days before" << date;
        return 0;
    }
    const QDate day = dayOf(date);
    if (!day.isValid())
        return 0;
    const Rate rate = getRate(rateDateText(day.addDays(-1)), walk);
    if (rate.isEmpty())
        return 0;
    // The earlier day's close is preferred, and its own previous close is used when the close is
    // 0.
    return rate.newc != 0 ? rate.newc : rate.oldc;
}

// Prefers the linked server's rate for today and falls back to the exchange's live index page.
Rate ConfigWorker::fetchLiveRate(const QByteArray &date) {
    const Rate server = fetchServerRate(date);
    if (!server.isEmpty())
        return server;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("op"), QStringLiteral("fetchPayEndeksleri"));
    query.addQueryItem(QStringLiteral("mainIndexGroupId"), QStringLiteral("2"));
    query.addQueryItem(QStringLiteral("subIndexGroupId"), QStringLiteral("11"));
    const std::optional<RateAnswer> answer =
        get(exchangeRequest(QStringLiteral("/bist-pay-indexes.php"), query),
            QStringLiteral("Güncel altın kuru yükleniyor..."));
    return usable(answer) ? parseResponseLive(answer->body) : Rate();
}

Rate ConfigWorker::parseResponseLive(const QByteArray &body) {
    return parseLivePage(body);
}

// Outside trading time, today is looked up like any past day; during trading, the live rate is
// fetched every time and only cached, never written.
void ConfigWorker::refreshToday() {
    const QDateTime now = Clock::now();
    const QByteArray today = rateDateText(now.date());
    if (!isTradingTime(now)) {
        cacheRate(loadOrFetchRate(today));
        return;
    }
    // The live page carries no previous close, so the one cached earlier is kept and replaces
    // whatever the fetch gave.
    const qint64 remembered = cachedRate(today).oldc;
    Rate rate = fetchLiveRate(today);
    rate.oldc = remembered;
    cacheRate(rate);
    if (remembered != 0)
        return;
    // The previous close is looked up only while none is cached, which keeps later refreshes from
    // walking back again.
    const qint64 close = previousClose(today);
    if (close == 0)
        return;
    rate.oldc = close;
    // A failed live fetch leaves the date empty, and the date is needed as the cache key.
    if (rate.date.isEmpty())
        rate.date = today;
    cacheRate(rate);
}

// fetchDelay stays at backfillDelay afterwards; stopping is checked between days, so at most one
// day's lookup runs after a stop request.
void ConfigWorker::backfill() {
    fetchDelay = backfillDelay;
    const QList<QByteArray> dates = backfillDates(Clock::today());
    for (const QByteArray &date : dates) {
        if (stopping)
            break;
        getRate(date);
    }
}

// The timer is a child of the worker and first fires one interval after start, not at once.
void ConfigWorker::startRefreshTimer() {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ConfigWorker::refreshToday);
    timer->setInterval(refreshIntervalMs);
    timer->start();
}

void ConfigWorker::requestStop() {
    stopping = true;
    // Queued to the thread this worker lives in, so the aborts run there; aborted replies end the
    // waits in get.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!network)
                return;
            const QList<QNetworkReply *> replies = network->findChildren<QNetworkReply *>();
            for (QNetworkReply *reply : replies)
                reply->abort();
        },
        Qt::QueuedConnection);
}

// Sleeps in slices of at most 20 ms, so a stop request ends the pause within one slice; no events
// are processed meanwhile.
void ConfigWorker::pause(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!stopping && !deadline.hasExpired())
        QThread::msleep(quint64(qMin<qint64>(20, deadline.remainingTime())));
}
