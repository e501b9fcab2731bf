// The gold-rate service of Config against a local stand-in of the exchange and
// of a linked server.

#include "conditionwait.h"
#include "config/clock.h"
#include "config/config.h"
#include "config/goldrates.h"
#include "config/uihooks.h"
#include "configtesting.h"
#include "exchangestandin.h"
#include "fixture.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <memory>

namespace {

// A Saturday: the worker thread's refresh needs no live page.
const QDateTime pinnedNow(QDate(2024, 3, 9), QTime(12, 0));
// Older than the worker thread's backfill, so only the test asks for it.
const QByteArray oldDay = "2023-06-14";

// Every page built here has low 4.050.000,00 and high 4.150.000,00, so each rate read from it has
// newl 405000 and newh 415000; only the previous close and the close vary.
QByteArray textPage(const char *oldc, const char *close) {
    return ExchangeStandIn::bulletinTextPage(QString::fromLatin1(oldc), "4.050.000,00",
                                             "4.150.000,00", QString::fromLatin1(close));
}

// Cancels every busy indicator shortly after it starts, as a user would.
class CancellingHooks : public UiHooks {
public:
    struct Indicator : BusyIndicator {
        bool canceled = false;
        bool wasCanceled() const override { return canceled; }
    };
    // The label is recorded, then after 100 ms the flag is set and cancel is called. The timer
    // writes through a pointer into the returned indicator, so the caller must keep the indicator
    // alive for those 100 ms.
    std::unique_ptr<BusyIndicator> startBusy(QWidget *, const QString &label, int,
                                             std::function<void()> cancel) override {
        labels.append(label);
        auto indicator = std::make_unique<Indicator>();
        QTimer::singleShot(100, [cancel, flag = &indicator->canceled] {
            *flag = true;
            cancel();
        });
        return indicator;
    }
    QStringList labels;
};

} // namespace

class TestGoldRateService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fetchedOnceThenCachedAndStored();
    void refusedDatesAskNobody_data();
    void refusedDatesAskNobody();
    void missingDayIsAskedAgain();
    void failureMemorySetting_data();
    void failureMemorySetting();
    void failureOfWalkIsRemembered();
    void concurrentLookupsShareOneRequest();
    void sharedFailureAnswersEveryone();
    void previousCloseFromDayBefore();
    void walkBackIsBounded();
    void slowOrBrokenExchange_data();
    void slowOrBrokenExchange();
    void oversizedOrEndlessExchange_data();
    void oversizedOrEndlessExchange();
    void provisionalRateNotStored_data();
    void provisionalRateNotStored();
    void tradingHoursChooseLivePage_data();
    void tradingHoursChooseLivePage();
    void linkedServerRecentDay();
    void linkedServerWholeList();
    void linkedServerSingleObject();
    void linkedServerTodayStored();
    void linkedServerRefusesFallsBack();
    void currencyJsonNewestFirst();
    void exchangeUrlFromParameter();
    void cancelledWaitAnswersEmpty();
    void workerThreadFillsCache();

private:
    int bulletinRequests(const QByteArray &date) const;
    int storedRows(const QByteArray &date) const;
    void newConfig();

    ExchangeStandIn exchange;
    std::unique_ptr<DataDir> fixture;
    std::unique_ptr<Config> config;
};

void TestGoldRateService::initTestCase() {
    QVERIFY(exchange.start());
}

void TestGoldRateService::init() {
    Clock::setNow(pinnedNow);
    qputenv("ORVANTIS_EXCHANGE_URL", exchange.baseUrl().toLatin1());
    fixture = std::make_unique<DataDir>();
    QVERIFY(fixture->writeShipped());
    newConfig();
}

// The Config is released before the fixture so its databases close before their data directory is
// removed. Clock::reset ends the pinned time.
void TestGoldRateService::cleanup() {
    config.reset();
    fixture.reset();
    exchange.clearRequests();
    exchange.clearOverride(ExchangeStandIn::bulletinPath);
    exchange.clearOverride(ExchangeStandIn::currencyPath);
    exchange.setServerRates({});
    exchange.clearBulletins();
    Clock::reset();
}

void TestGoldRateService::newConfig() {
    config.reset();
    config = std::make_unique<Config>(false);
    QVERIFY(config->initialized);
    config->requestTimeout = 2000;
    // The tests drive the main worker alone; the thread's own work is
    // checked by workerThreadFillsCache.
    if (QTest::currentTestFunction() != QByteArray("workerThreadFillsCache"))
        stopRateThread(*config);
}

// Counts bulletin requests whose startDate is exactly this day, which is how the tests measure how
// often the service asked the exchange for it.
int TestGoldRateService::bulletinRequests(const QByteArray &date) const {
    int n = 0;
    for (const auto &r : exchange.requests())
        if (r.path == ExchangeStandIn::bulletinPath &&
            r.query.queryItemValue("startDate") == QString::fromLatin1(date))
            ++n;
    return n;
}

// Counts this day's rows in the currency table of rate.db, returning -1 if the query fails so that
// a failure is not mistaken for 0 rows.
int TestGoldRateService::storedRows(const QByteArray &date) const {
    QSqlQuery q(config->rateDb);
    q.prepare("SELECT COUNT(*) FROM currency WHERE date = ?");
    q.addBindValue(QString::fromLatin1(date));
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// The first lookup fetches the day once, caches it and stores one row. The second lookup and the
// price band, made from the page's low and high of 405000 and 415000, are answered from memory
// without a new request.
void TestGoldRateService::fetchedOnceThenCachedAndStored() {
    exchange.setBulletin(oldDay, textPage("4.100.000,00", "4.120.000,00"));
    const Rate first = config->rate(oldDay);
    QCOMPARE(first.date, oldDay);
    QCOMPARE(first.oldc, 410000);
    QCOMPARE(first.newc, 412000);
    QCOMPARE(bulletinRequests(oldDay), 1);
    QCOMPARE(storedRows(oldDay), 1);

    QCOMPARE(config->rate(oldDay).newc, 412000);
    const PriceBand band = config->priceBand(oldDay);
    QCOMPARE(band.low, 405000);
    QCOMPARE(band.high, 415000);
    QCOMPARE(bulletinRequests(oldDay), 1);

    // A new process finds it in rate.db.
    newConfig();
    QCOMPARE(config->rate(oldDay).newc, 412000);
    QCOMPARE(bulletinRequests(oldDay), 1);
}

void TestGoldRateService::refusedDatesAskNobody_data() {
    QTest::addColumn<QByteArray>("date");
    QTest::newRow("before 2020") << QByteArray("2019-12-31");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("tomorrow") << QByteArray("2024-03-10");
    QTest::newRow("not a day") << QByteArray("2023-02-30");
    QTest::newRow("query text") << QByteArray("2023-06-14&endDate=2024-01-01");
    QTest::newRow("quote") << QByteArray("2023-06-1'");
}

// A bulletin is set even for these dates, so a request would have found a page. The zero request
// count therefore shows each date was refused before anyone was asked, and nothing was cached or
// stored.
void TestGoldRateService::refusedDatesAskNobody() {
    QFETCH(QByteArray, date);
    exchange.setBulletin(QString::fromLatin1(date), textPage("4.100.000,00", "4.120.000,00"));
    QVERIFY(config->rate(date).isEmpty());
    QCOMPARE(bulletinRequests(date), 0);
    QCOMPARE(storedRows(date), 0);
    QVERIFY(!config->rateCache.contains(date));
}

void TestGoldRateService::missingDayIsAskedAgain() {
    // The rows of a statement share their days: a failed day is asked for
    // once, however many rows look it up, until its memory runs out.
    for (int row = 0; row < 20; ++row)
        QVERIFY(config->rate(oldDay).isEmpty());
    QCOMPARE(bulletinRequests(oldDay), 1);
    QCOMPARE(storedRows(oldDay), 0);
    QVERIFY(!config->rateCache.contains(oldDay));

    exchange.setBulletin(oldDay, textPage("4.100.000,00", "4.120.000,00"));
    // One millisecond before defaultRateRetryMs the failure is still remembered. At exactly
    // defaultRateRetryMs the day is asked again, so the memory ends on that boundary.
    Clock::setNow(pinnedNow.addMSecs(Config::defaultRateRetryMs - 1));
    QVERIFY(config->rate(oldDay).isEmpty());
    QCOMPARE(bulletinRequests(oldDay), 1);
    Clock::setNow(pinnedNow.addMSecs(Config::defaultRateRetryMs));
    QCOMPARE(config->rate(oldDay).newc, 412000);
    QCOMPARE(bulletinRequests(oldDay), 2);
    QCOMPARE(storedRows(oldDay), 1);
}

// The rate.retry value must fall back to the default when it is absent, negative or not a number.
// 0 turns the failure memory off, and anything above maxRateRetryMs is clamped to it.
void TestGoldRateService::failureMemorySetting_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("retryMs");
    QTest::newRow("absent") << QString() << Config::defaultRateRetryMs;
    QTest::newRow("five seconds") << "5000" << 5000;
    QTest::newRow("off") << "0" << 0;
    QTest::newRow("negative") << "-1" << Config::defaultRateRetryMs;
    QTest::newRow("not a number") << "soon" << Config::defaultRateRetryMs;
    QTest::newRow("past the bound") << "99999999999" << Config::maxRateRetryMs;
}

void TestGoldRateService::failureMemorySetting() {
    QFETCH(QString, value);
    QFETCH(int, retryMs);
    config.reset();
    DataDir own;
    QList<QPair<QString, QString>> params;
    if (!value.isNull())
        params.append({"rate.retry", value});
    QVERIFY(own.writeConfDb(params) && own.writeDataDb());
    newConfig();
    QCOMPARE(config->rateRetryMs.load(), retryMs);
    QVERIFY(config->rate(oldDay).isEmpty());
    QVERIFY(config->rate(oldDay).isEmpty());
    // Two failed lookups of the same day cost one request while the memory is on and two when it
    // is off.
    QCOMPARE(bulletinRequests(oldDay), retryMs == 0 ? 2 : 1);
    config.reset(); // before its data directory goes
}

void TestGoldRateService::failureOfWalkIsRemembered() {
    // The page of the day has no previous close and the day before fails:
    // both are remembered, so the next rows of either day ask nobody.
    exchange.setBulletin(oldDay, textPage("0", "4.120.000,00"));
    // The day's page reads, but its previous close is 0, so the service tries 2023-06-13, which
    // has no bulletin. The lookup fails as a whole.
    QVERIFY(config->rate(oldDay).isEmpty());
    QVERIFY(config->rate(oldDay).isEmpty());
    QVERIFY(config->rate("2023-06-13").isEmpty());
    QCOMPARE(bulletinRequests(oldDay), 1);
    QCOMPARE(bulletinRequests("2023-06-13"), 1);
}

void TestGoldRateService::concurrentLookupsShareOneRequest() {
    // A second lookup of the day starts on this thread while the first waits
    // (as a second HTTP request of the server does), a third on another
    // thread through a worker of its own: one request answers all three.
    exchange.setBulletin(oldDay, textPage("4.100.000,00", "4.120.000,00"));
    // The 500 ms delay keeps the first request open while the other two lookups start at 100 ms.
    StandInServer::Reply slow = StandInServer::text(textPage("4.100.000,00", "4.120.000,00"));
    slow.delayMs = 500;
    exchange.setOverride(ExchangeStandIn::bulletinPath, slow);

    QThread other;
    // The worker runs its lookup on the other thread and opens its database there with
    // initDatabase before asking for the rate.
    ConfigWorker otherWorker(config.get());
    otherWorker.moveToThread(&other);
    other.start();
    Rate fromOther;
    std::atomic<bool> otherDone = false;
    QTimer::singleShot(100, &otherWorker, [&] {
        if (otherWorker.initDatabase())
            fromOther = otherWorker.getRate(oldDay);
        otherWorker.onThreadFinished(); // releases what it made on its thread
        otherDone = true;
    });
    Rate nested;
    QTimer::singleShot(100, [&] { nested = config->rate(oldDay); });
    const Rate first = config->rate(oldDay);
    QVERIFY(waitUntil([&] { return otherDone.load(); }));
    other.quit();
    QVERIFY(other.wait(QDeadlineTimer(kConditionWaitMs)));

    QCOMPARE(first.newc, 412000);
    QCOMPARE(nested.newc, 412000);
    QCOMPARE(fromOther.newc, 412000);
    // One stored row as well as one request: the three answers do not each save the day.
    QCOMPARE(bulletinRequests(oldDay), 1);
    QCOMPARE(storedRows(oldDay), 1);
}

void TestGoldRateService::sharedFailureAnswersEveryone() {
    // The shared request fails: every caller gets no rate, none asks again.
    StandInServer::Reply failing = StandInServer::text("down", 503);
    failing.delayMs = 300;
    exchange.setOverride(ExchangeStandIn::bulletinPath, failing);
    // nested starts with a non-empty Rate so that waitUntil only succeeds once the nested lookup
    // has returned and overwritten it.
    Rate nested{"x"};
    QTimer::singleShot(50, [&] { nested = config->rate(oldDay); });
    QVERIFY(config->rate(oldDay).isEmpty());
    QVERIFY(waitUntil([&] { return nested.isEmpty(); }));
    // Once the shared request has failed, this later call is answered from the failure memory.
    QVERIFY(config->rate(oldDay).isEmpty());
    QCOMPARE(bulletinRequests(oldDay), 1);
}

void TestGoldRateService::previousCloseFromDayBefore() {
    exchange.setBulletin(oldDay, textPage("0", "4.120.000,00"));
    exchange.setBulletin("2023-06-13", textPage("4.000.000,00", "4.090.000,00"));
    const Rate rate = config->rate(oldDay);
    // The day's own previous close is 0, so oldc is taken from the close of 2023-06-13, which is
    // 409000.
    QCOMPARE(rate.oldc, 409000);
    QCOMPARE(rate.newc, 412000);
    // The day before was cached by that walk, so looking it up now makes no second request.
    QCOMPARE(config->rate("2023-06-13").newc, 409000);
    QCOMPARE(bulletinRequests("2023-06-13"), 1);
}

void TestGoldRateService::walkBackIsBounded() {
    // Every page has figures but no previous close: the walk must stop.
    exchange.setOverride(ExchangeStandIn::bulletinPath,
                         StandInServer::text(textPage("0", "4.120.000,00")));
    QVERIFY(config->rate(oldDay).isEmpty());
    int pages = 0;
    // Walk requests only go to earlier days, and YYYY-MM-DD text sorts like the dates, so
    // comparing the text against oldDay catches the day's page and every page of the walk.
    for (const auto &r : exchange.requests())
        pages += r.path == ExchangeStandIn::bulletinPath &&
                 r.query.queryItemValue("startDate") <= QString::fromLatin1(oldDay);
    // The day's page plus maxCloseWalk earlier days, and no more.
    QCOMPARE(pages, ConfigWorker::maxCloseWalk + 1);
}

void TestGoldRateService::slowOrBrokenExchange_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("hangUp");
    // Slower than any load makes the time-out: ended before it, the call did
    // not wait for the answer.
    QTest::newRow("slow") << 200 << kConditionWaitMs << QByteArray() << false;
    QTest::newRow("server error") << 500 << 0 << QByteArray() << false;
    QTest::newRow("not http") << 200 << 0 << QByteArray("\x16\x03garbage\r\n\r\n") << false;
    QTest::newRow("hang up") << 200 << 0 << QByteArray() << true;
}

void TestGoldRateService::slowOrBrokenExchange() {
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, raw);
    QFETCH(bool, hangUp);
    // A 300 ms timeout makes each of these failures end well inside kConditionWaitMs.
    config->requestTimeout = 300;
    StandInServer::Reply reply =
        StandInServer::text(textPage("4.100.000,00", "4.120.000,00"), status);
    reply.delayMs = delayMs;
    reply.raw = raw;
    reply.hangUp = hangUp;
    exchange.setOverride(ExchangeStandIn::bulletinPath, reply);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(config->rate(oldDay).isEmpty());
    QVERIFY2(clock.elapsed() < kConditionWaitMs, "waited for the slow exchange");
    // Beyond not waiting, a failed answer must leave no row in rate.db and no cache entry.
    QCOMPARE(storedRows(oldDay), 0);
    QVERIFY(!config->rateCache.contains(oldDay));
}

void TestGoldRateService::oversizedOrEndlessExchange_data() {
    QTest::addColumn<StandInServer::Reply>("reply");
    StandInServer::Reply flood = StandInServer::text({});
    flood.floodBytes = qint64(256) * 1024 * 1024;
    StandInServer::Reply endless = StandInServer::text({});
    endless.endless = true;
    StandInServer::Reply trickle = StandInServer::text(textPage("4.100.000,00", "4.120.000,00"));
    // The whole page trickles for longer than the test waits.
    trickle.trickleMs = int(kConditionWaitMs / trickle.body.size()) + 1;
    QTest::newRow("256 MB") << flood;
    QTest::newRow("never ending") << endless;
    QTest::newRow("trickling") << trickle;
}

void TestGoldRateService::oversizedOrEndlessExchange() {
    QFETCH(StandInServer::Reply, reply);
    // Data keeps moving, so only the size cap and the whole-page deadline
    // end these.
    config->requestTimeout = 2 * kConditionWaitMs;
    // A 1 MB cap stops the 256 MB flood. The 1000 ms deadline for the whole answer stops the
    // endless body and the trickle.
    config->answerCapBytes = 1024 * 1024;
    config->answerDeadlineMs = 1000;
    exchange.setOverride(ExchangeStandIn::bulletinPath, reply);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(config->rate(oldDay).isEmpty());
    // Neither the endless answer nor the trickle ends within this wait
    // by itself.
    QVERIFY2(clock.elapsed() < kConditionWaitMs, "waited past the deadline");
    QCOMPARE(storedRows(oldDay), 0);
}

void TestGoldRateService::provisionalRateNotStored_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("rows");
    QTest::newRow("friday 16:59:59") << QDateTime(QDate(2024, 3, 8), QTime(16, 59, 59)) << 0;
    QTest::newRow("friday 17:00") << QDateTime(QDate(2024, 3, 8), QTime(17, 0)) << 1;
    QTest::newRow("saturday 10:00") << QDateTime(QDate(2024, 3, 9), QTime(10, 0)) << 1;
}

void TestGoldRateService::provisionalRateNotStored() {
    QFETCH(QDateTime, now);
    QFETCH(int, rows);
    Clock::setNow(now);
    const QByteArray today = rateDateText(now.date());
    // saveRate returns true in each row, even where nothing is stored. Today's own figures are
    // held back from rate.db before 17:00 on a weekday, and stored from 17:00 or on a Saturday.
    QVERIFY(config->mainWorker.saveRate(Rate{today, 1, 2, 3, 4}));
    QCOMPARE(storedRows(today), rows);
}

void TestGoldRateService::tradingHoursChooseLivePage_data() {
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("live");
    QTest::newRow("09:00:00.000") << QTime(9, 0) << false;
    QTest::newRow("09:00:00.001") << QTime(9, 0, 0, 1) << true;
    QTest::newRow("16:59:59.999") << QTime(16, 59, 59, 999) << true;
    QTest::newRow("17:00:00.000") << QTime(17, 0) << false;
}

// Only times strictly after 09:00 and strictly before 17:00 on a weekday read the live page; at
// exactly 09:00:00.000 and at 17:00 the bulletin is asked instead. The bulletin of 2024-03-10
// provides the previous close for the live rate. Requests are cleared after setup so the counts
// cover refreshToday alone. A live rate is cached but not stored.
void TestGoldRateService::tradingHoursChooseLivePage() {
    QFETCH(QTime, time);
    QFETCH(bool, live);
    const QDate monday(2024, 3, 11);
    Clock::setNow(QDateTime(monday, time));
    exchange.setLivePage(ExchangeStandIn::livePage(
        {{"4.000.000,00", "4.200.000,00", "4.100.000,00", "2024-03-11"}}));
    exchange.setBulletin("2024-03-10", textPage("4.000.000,00", "4.090.000,00"));
    exchange.clearRequests();
    config->mainWorker.refreshToday();
    QCOMPARE(exchange.requestCount(ExchangeStandIn::livePath), live ? 1 : 0);
    QCOMPARE(bulletinRequests("2024-03-11"), live ? 0 : 1);
    if (live) {
        const Rate today = config->mainWorker.cachedRate("2024-03-11");
        QCOMPARE(today.newc, 410000);
        QCOMPARE(today.oldc, 409000); // close of the day before
        QCOMPARE(storedRows("2024-03-11"), 0);
    }
}

// With a server URL set, a recent day comes from the server's currency path. That answer is
// stored, and the exchange's bulletin is never asked. The request to the server must carry the
// client's own user-agent header.
void TestGoldRateService::linkedServerRecentDay() {
    exchange.setServerToday(pinnedNow.date());
    exchange.setServerRates({{"2024-03-08", 400000, 399000, 402000, 401000}});
    config->mainWorker.serverUrl = exchange.baseUrl();
    const Rate rate = config->rate("2024-03-08");
    QCOMPARE(rate.newc, 401000);
    QCOMPARE(storedRows("2024-03-08"), 1);
    QCOMPARE(bulletinRequests("2024-03-08"), 0);
    const auto requests = exchange.requests();
    const auto asked = std::find_if(requests.begin(), requests.end(), [](const auto &r) {
        return r.path == ExchangeStandIn::currencyPath;
    });
    QVERIFY(asked != requests.end());
    QCOMPARE(asked->headers.value("user-agent"), QByteArray("Orvantis-Client/1.0"));
}

// One request to the server returns the whole list. It stores both days, and the later lookup of
// 2023-06-13 is answered from that without a second request.
void TestGoldRateService::linkedServerWholeList() {
    exchange.setServerToday(pinnedNow.date());
    exchange.setServerRates(
        {{"2023-06-13", 1, 2, 3, 4}, {QString::fromLatin1(oldDay), 5, 6, 7, 8}});
    config->mainWorker.serverUrl = exchange.baseUrl();
    const Rate rate = config->rate(oldDay); // answered as the gzipped list
    QCOMPARE(rate.newc, 8);
    QCOMPARE(storedRows("2023-06-13"), 1);
    QCOMPARE(config->rate("2023-06-13").newc, 4);
    QCOMPARE(exchange.requestCount(ExchangeStandIn::currencyPath), 1);
}

// A server answer that is a single object rather than a list is still accepted and stored.
void TestGoldRateService::linkedServerSingleObject() {
    config->mainWorker.serverUrl = exchange.baseUrl();
    exchange.setOverride(
        ExchangeStandIn::currencyPath,
        StandInServer::json(R"({"date":"2024-03-07","oldc":5,"newl":6,"newh":7,"newc":8})"));
    QCOMPARE(config->rate("2024-03-07").newc, 8);
    QCOMPARE(storedRows("2024-03-07"), 1);
}

// The 17:00 rule holds back the exchange's own figures, not a server's rows.
void TestGoldRateService::linkedServerTodayStored() {
    // Friday noon is before 17:00, yet the server's row for that day is cached and stored.
    const QDateTime friday(QDate(2024, 3, 8), QTime(12, 0));
    Clock::setNow(friday);
    exchange.setServerToday(friday.date());
    exchange.setServerRates({{"2024-03-08", 400000, 399000, 402000, 401000}});
    config->mainWorker.serverUrl = exchange.baseUrl();
    QCOMPARE(config->rate("2024-03-08").newc, 401000);
    QVERIFY(config->rateCache.contains("2024-03-08"));
    QCOMPARE(storedRows("2024-03-08"), 1);
}

void TestGoldRateService::linkedServerRefusesFallsBack() {
    exchange.setServerToday(pinnedNow.date());
    config->mainWorker.serverUrl = exchange.baseUrl();
    exchange.setBulletin("2024-03-07", textPage("4.100.000,00", "4.120.000,00"));
    QCOMPARE(config->rate("2024-03-07").newc, 412000); // server answered 404
    QCOMPARE(bulletinRequests("2024-03-07"), 1);
}

void TestGoldRateService::currencyJsonNewestFirst() {
    // At Saturday 18:00 saveRate stores every day. The days are saved out of order, and
    // currencyJson(2) must return the two newest, newest first.
    Clock::setNow(QDateTime(QDate(2024, 3, 9), QTime(18, 0)));
    for (const char *day : {"2024-01-02", "2024-01-04", "2024-01-03"})
        QVERIFY(config->mainWorker.saveRate(Rate{day, 1, 2, 3, 4}));
    QJsonArray list = config->currencyJson(2);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].toObject().value("date").toString(), QString("2024-01-04"));
    QCOMPARE(list[1].toObject().value("date").toString(), QString("2024-01-03"));
    QCOMPARE(list[0].toObject().value("newc").toInteger(), 4);
}

void TestGoldRateService::exchangeUrlFromParameter() {
    config.reset();
    const QString local = exchange.baseUrl() + "/";
    DataDir withParam;
    QVERIFY(withParam.writeConfDb({{"url.exchange", local}}) && withParam.writeDataDb());
    qunsetenv("ORVANTIS_EXCHANGE_URL");
    Config own(false);
    QCOMPARE(own.exchangeUrl(), exchange.baseUrl()); // trailing '/' dropped
    qputenv("ORVANTIS_EXCHANGE_URL", exchange.baseUrl().toLatin1());
}

// CancellingHooks cancels the busy indicator after 100 ms. The hooks are removed before they go
// out of scope. Exactly one indicator must have started, with a label naming the day.
void TestGoldRateService::cancelledWaitAnswersEmpty() {
    CancellingHooks hooks;
    setUiHooks(&hooks);
    // The answer and the pause after it both last longer than the test
    // waits: a cancelled request waits for neither.
    config->requestTimeout = 2 * kConditionWaitMs;
    config->mainWorker.fetchDelay = kConditionWaitMs;
    StandInServer::Reply slow = StandInServer::text(textPage("4.100.000,00", "4.120.000,00"));
    slow.delayMs = kConditionWaitMs;
    exchange.setOverride(ExchangeStandIn::bulletinPath, slow);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(config->rate(oldDay).isEmpty());
    setUiHooks(nullptr);
    QVERIFY(clock.elapsed() < kConditionWaitMs);
    QCOMPARE(hooks.labels, QStringList{"Altın kuru yükleniyor: 2023-06-14"});
    QCOMPARE(storedRows(oldDay), 0);
}

void TestGoldRateService::workerThreadFillsCache() {
    // Today (a Saturday) and a day of the backfill, both from the bulletin.
    exchange.setBulletin("2024-03-09", textPage("4.100.000,00", "4.120.000,00"));
    exchange.setBulletin("2024-03-06", textPage("4.000.000,00", "4.010.000,00"));
    // Waits until the worker thread has reached 2024-03-06, a day inside the backfill, so that
    // config.reset below stops it partway through.
    QVERIFY(waitUntil([&] { return config->mainWorker.cachedRate("2024-03-06").newc == 401000; }));
    QCOMPARE(config->mainWorker.cachedRate("2024-03-09").newc, 412000);
    // Stopping in the middle of the backfill ends the thread at once: the
    // rest of it, each request waiting its time-out for an exchange that
    // cannot answer while this thread is held, would take far longer.
    QElapsedTimer clock;
    clock.start();
    config.reset();
    QVERIFY(clock.elapsed() < kConditionWaitMs);
    // 2023-12-09 is the last date backfillDates gives for 2024-03-09, so the lack of any request
    // for it shows the backfill was cut short.
    QVERIFY(bulletinRequests("2023-12-09") == 0);
}

QTEST_GUILESS_MAIN(TestGoldRateService)
#include "tst_goldrateservice.moc"
