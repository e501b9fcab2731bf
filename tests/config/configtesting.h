#pragma once

#include "config.h"

#include <QTest>

// Unless a test has pointed the exchange at a stand-in, a closed local port:
// no test reaches the real exchange, also when it runs outside ctest.
inline void keepExchangeLocal() {
    if (qEnvironmentVariableIsEmpty("ORVANTIS_EXCHANGE_URL"))
        qputenv("ORVANTIS_EXCHANGE_URL", "http://127.0.0.1:9");
}

// Ends a Config's gold-rate thread, for tests that drive the store alone.
inline void stopRateThread(Config &config) {
    config.threadWorker.requestStop();
    config.workerThread.quit();
    QVERIFY(config.workerThread.wait(5000));
}
