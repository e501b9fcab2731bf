#pragma once

#include "config/rate.h"
#include "config/ratefetches.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <optional>

class Config;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;
class QUrlQuery;

// A gold-rate worker of a Config. One stays on the main thread and answers
// lookups; the other runs on the Config's worker thread. Each has its own
// connection to rate.db and its own network manager, both made on its thread.
class ConfigWorker : public QObject {
    Q_OBJECT
public:
    explicit ConfigWorker(Config *config, int backfillDelay = 0);
    ~ConfigWorker() override;

    // Opens the worker's own rate.db connection and creates its network
    // manager on the current thread.
    bool initDatabase();
    // Worker thread start and end (connected to QThread::started/finished).
    void onThreadStarted();
    void onThreadFinished();

    // Gold-rate lookups. walk counts the days already stepped back while
    // looking for a previous close.
    Rate getRate(const QByteArray &date, int walk = 0);
    // The rate of a day as far as it is known without asking the network
    // (an empty one for a day that has none, or failed a moment ago);
    // nothing when only a fetch can tell.
    std::optional<Rate> rateAtHand(const QByteArray &date);
    void refreshToday();
    void backfill();
    void startRefreshTimer();
    Rate cachedRate(const QByteArray &date) const;
    void cacheRate(const Rate &rate);
    Rate loadOrFetchRate(const QByteArray &date, int walk = 0);
    bool saveRate(const Rate &rate);
    Rate fetchServerRate(const QByteArray &date);
    // Writes the rows of a linked server's currency answer; the rows taken
    // are appended to taken when it is given.
    bool parseAndSaveCurrencyRates(const QByteArray &body, QList<Rate> *taken = nullptr);
    Rate fetchBulletinRate(const QByteArray &date, int walk = 0);
    Rate parseBulletin(const QByteArray &date, const QByteArray &body, int walk = 0);
    qint64 previousClose(const QByteArray &date, int walk = 0);
    Rate fetchLiveRate(const QByteArray &date);
    Rate parseResponseLive(const QByteArray &body);
    // Thread-safe: ends the backfill and aborts the requests in flight so
    // that the thread can quit at once.
    void requestStop();

    // Days a search for a previous close may step back.
    static constexpr int maxCloseWalk = 10;

    Config *config;
    QSqlDatabase db;
    QNetworkAccessManager *network = nullptr;
    QTimer *timer = nullptr;
    QString serverUrl;
    int fetchDelay = 0;    // ms pause after each bulletin request
    int backfillDelay = 0; // copied into fetchDelay when a backfill starts

private:
    void releaseThreadResources();
    Rate storedRate(const QByteArray &date);
    // Sends a GET, or joins the same one in flight, and waits for its answer;
    // nothing when the wait was cancelled or the worker is stopping.
    std::optional<RateAnswer> get(const QNetworkRequest &request, const QString &label);
    QNetworkRequest exchangeRequest(const QString &path, const QUrlQuery &query) const;
    void pause(int ms);
    std::atomic<bool> stopping = false;
    int walkCuts = 0; // times a search for a previous close hit its bound
    QString connectionName;
};
