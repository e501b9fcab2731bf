/*
 * Keeps the installed client factory and the registered release and login operations behind one
 * mutex, so the store can make, free and log in clients it knows only by declaration. Each use
 * copies what is installed while holding the lock and calls it after unlocking, so the operations
 * in force at call time apply.
 */
#include "config/integrationseam.h"
#include "config/configlog.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <mutex>

namespace {

QMutex seamMutex;
IntegrationFactory installedFactory;
IntegrationOps installedOps;

IntegrationOps currentOps() {
    QMutexLocker lock(&seamMutex);
    return installedOps;
}

} // namespace

void registerIntegrationOps(const IntegrationOps &ops) {
    QMutexLocker lock(&seamMutex);
    installedOps = ops;
}

void IntegrationDeleter::operator()(Integration *client) const {
    if (!client)
        return;
    // A client exists only once its constructor has registered the operations.
    currentOps().release(client);
}

void setIntegrationFactory(IntegrationFactory factory) {
    QMutexLocker lock(&seamMutex);
    installedFactory = std::move(factory);
}

IntegrationPtr createIntegration(int type, UserSettings *owner) {
    IntegrationFactory factory;
    {
        QMutexLocker lock(&seamMutex);
        factory = installedFactory;
    }
    if (!factory) {
        // call_once limits the warning to the first call without a factory in the process, even
        // across threads.
        static std::once_flag warned;
        std::call_once(
            warned, [] {
                qCWarning(lcConfig)
                    << "No integrator client factory is installed: users get no integrator client";
            });
        return nullptr;
    }
    return IntegrationPtr(factory(type, owner));
}

bool loginIntegration(Integration *client, UserSettings *user) {
    if (!client)
        return false;
    return currentOps().login(client, user);
}
