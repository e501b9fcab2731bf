#pragma once

#include "conditionwait.h"
#include "config/config.h"
#include "fixture.h"

#include <QTest>

#include <memory>

// Ends a Config's gold-rate thread, for tests that drive the store alone.
inline void stopRateThread(Config &config) {
    config.threadWorker.requestStop();
    config.workerThread.quit();
    QVERIFY(config.workerThread.wait(QDeadlineTimer(kConditionWaitMs)));
}

// A store on a fresh shipped data directory, without its rate thread, with
// one user made for the test.
struct StoreWithUser {
    std::unique_ptr<DataDir> dir;
    std::unique_ptr<Config> config;
    UserSettings *user = nullptr;

    void openStore(const QString &userName) {
        dir = std::make_unique<DataDir>();
        QVERIFY(dir->writeShipped());
        config = std::make_unique<Config>(true);
        QVERIFY(config->initialized);
        stopRateThread(*config);
        user = config->createUser(userName);
        QVERIFY(user);
    }

    void closeStore() {
        config.reset();
        dir.reset();
    }
};
