/*
 * Holds one process-wide client factory behind a mutex and builds clients through it, falling back
 * to an offline client whose user is owner when no factory is installed or it returns null.
 */
#include "integration.h"

#include "invoice/offlineintegration.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex factoryMutex;
IntegrationFactory installedFactory;

} // namespace

void setIntegrationFactory(IntegrationFactory factory) {
    QMutexLocker lock(&factoryMutex);
    installedFactory = std::move(factory);
}

IntegrationPtr createIntegration(int type, UserSettings *owner) {
    IntegrationFactory factory;
    {
        QMutexLocker lock(&factoryMutex);
        factory = installedFactory;
    }
    Integration *client = factory ? factory(type, owner) : nullptr;
    if (!client) {
        client = new OfflineIntegration;
        client->user = owner;
    }
    return IntegrationPtr(client);
}
