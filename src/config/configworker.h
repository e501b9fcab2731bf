#pragma once

#include "rate.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

class Config;
class QNetworkAccessManager;
class QTimer;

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

    // The rate of a day: empty before 2020-01-01 and after today; otherwise
    // from the shared cache, else from the currency table (then cached).
    Rate getRate(const QByteArray &date);
    Rate cachedRate(const QByteArray &date);
    void cacheRate(const Rate &rate);
    Rate loadOrFetchRate(const QByteArray &date);

    Config *config;
    QSqlDatabase db;
    QNetworkAccessManager *network = nullptr;
    QTimer *timer = nullptr;
    QString serverUrl;
    int fetchDelay = 0;    // ms pause after each bulletin request
    int backfillDelay = 0; // copied into fetchDelay when a backfill starts

private:
    void releaseThreadResources();
    QString connectionName;
};
