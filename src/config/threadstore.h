#pragma once

#include "config/rate.h"

#include <QByteArray>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class Config;
class ConfigWorker;

// The store as work on a thread other than its Config's sees it: a user.db
// connection and a gold-rate worker of this thread, each opened at its first
// use and closed with this object, on the thread that made it. While it
// lives, the Config's customer and gold-rate lookups on this thread go
// through it. On the Config's own thread it changes nothing.
class ThreadStore {
public:
    explicit ThreadStore(Config *config);
    ~ThreadStore();
    ThreadStore(const ThreadStore &) = delete;
    ThreadStore &operator=(const ThreadStore &) = delete;

    // The innermost ThreadStore of the calling thread for the config, or null.
    static ThreadStore *current(const Config *config);

    QSqlDatabase userDatabase();
    // The rate of a day; a day asked for again gets the first answer.
    Rate rate(const QByteArray &date);

private:
    Config *config;
    ThreadStore *outer;
    QString userConnection;
    QSqlDatabase userDb;
    std::unique_ptr<ConfigWorker> rates;
    QHash<QByteArray, Rate> answered;
};
