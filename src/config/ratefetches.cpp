#include "config/ratefetches.h"

#include <QMutexLocker>

namespace {

// Beyond this many remembered days the expired ones are dropped.
constexpr qsizetype pruneAbove = 64;

} // namespace

// The comparison is strict: at exactly the remembered end time, the day counts as free to look up
// again.
bool RateFetches::failedRecently(const QByteArray &date, const QDateTime &now) {
    QMutexLocker lock(&mutex);
    const auto it = failedUntil.constFind(date);
    return it != failedUntil.cend() && now < it.value();
}

void RateFetches::rememberFailure(const QByteArray &date, const QDateTime &now, qint64 forMs) {
    QMutexLocker lock(&mutex);
    // Expired entries are swept only once more than 64 days are held, so small maps are never
    // scanned; insert then replaces any earlier end time of the day.
    if (failedUntil.size() > pruneAbove)
        failedUntil.removeIf([&now](const auto &entry) { return entry.value() <= now; });
    failedUntil.insert(date, now.addMSecs(forMs));
}

std::shared_ptr<PendingGet> RateFetches::join(const QString &address, bool *owner) {
    QMutexLocker lock(&mutex);
    // operator[] puts a null entry in place for a new address, and that null marks the first
    // caller as owner.
    std::shared_ptr<PendingGet> &pending = inFlight[address];
    *owner = !pending;
    if (!pending)
        pending = std::make_shared<PendingGet>();
    return pending;
}

void RateFetches::finish(const QString &address, const std::shared_ptr<PendingGet> &pending) {
    // answer is written before answered is set, so a joiner that sees answered also sees a
    // complete answer.
    if (!pending->answered) {
        // The reply went away without finishing: the joiners see a failure.
        pending->answer.error = QNetworkReply::OperationCanceledError;
        pending->answer.errorString = QStringLiteral("Request gave no answer");
        pending->answered = true;
    }
    QMutexLocker lock(&mutex);
    const auto it = inFlight.find(address);
    // Erases only when the entry is still this request, so an entry added later for the same
    // address is left in place.
    if (it != inFlight.end() && it.value() == pending)
        inFlight.erase(it);
}
