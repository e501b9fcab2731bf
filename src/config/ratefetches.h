#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QNetworkReply>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// The answer of one GET of the rate service, kept apart from the reply so
// that every caller waiting for the same request can read it.
struct RateAnswer {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray body;
    // Set for a caller that joined a request another caller sent.
    bool joined = false;
};

// A GET in flight that later callers for the same address join instead of
// sending their own.
struct PendingGet {
    // Set once answer is complete; answer is not written afterwards.
    std::atomic<bool> answered = false;
    RateAnswer answer;
};

// What the gold-rate workers of one Config share besides the rate cache:
// the days whose lookup failed a moment ago, and the requests in flight.
// Safe to use from any thread.
class RateFetches {
public:
    // True while a failure of the day is remembered at the time now.
    bool failedRecently(const QByteArray &date, const QDateTime &now);
    // Remembers from now on, for forMs, that the day gave no rate.
    void rememberFailure(const QByteArray &date, const QDateTime &now, qint64 forMs);

    // The request in flight for the address, or a new one that the caller
    // then owns (owner is set true) and must end with finish, on the thread
    // that sent it, once its reply has finished or been given up.
    std::shared_ptr<PendingGet> join(const QString &address, bool *owner);
    void finish(const QString &address, const std::shared_ptr<PendingGet> &pending);

private:
    std::mutex mutex; // plain, so that the thread sanitizer sees it
    QHash<QByteArray, QDateTime> failedUntil;
    QHash<QString, std::shared_ptr<PendingGet>> inFlight;
};
