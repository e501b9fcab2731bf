#include "config/clock.h"

#include <QMutexLocker>

#include <mutex>

namespace {

// A plain mutex, which the thread sanitizer sees through.
std::mutex clockMutex;
QDateTime pinnedNow;

} // namespace

namespace Clock {

QDateTime now() {
    {
        QMutexLocker lock(&clockMutex);
        if (pinnedNow.isValid())
            return pinnedNow;
    }
    return QDateTime::currentDateTime();
}

QDate today() {
    return now().date();
}

void setNow(const QDateTime &fixed) {
    QMutexLocker lock(&clockMutex);
    pinnedNow = fixed;
}

void reset() {
    QMutexLocker lock(&clockMutex);
    pinnedNow = QDateTime();
}

} // namespace Clock
