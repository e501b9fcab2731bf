#pragma once

#include "config.h"

#include <QTest>

// Ends a Config's gold-rate thread, for tests that drive the store alone.
inline void stopRateThread(Config &config) {
    config.threadWorker.requestStop();
    config.workerThread.quit();
    QVERIFY(config.workerThread.wait(5000));
}
