#include "integration.h"

#include <QMutex>
#include <QMutexLocker>

Integration::Integration(QObject *parent)
    : QObject(parent) {}

Integration::~Integration() = default;

Integration::CallScope::CallScope(Integration *client)
    : client(client) {
    if (client)
        ++client->activeCalls;
}

Integration::CallScope::~CallScope() {
    if (client && --client->activeCalls == 0 && client->released)
        delete client;
}

void IntegrationDeleter::operator()(Integration *client) const {
    if (!client)
        return;
    if (client->activeCalls > 0)
        client->released = true;
    else
        delete client;
}

namespace {

// Stands in for a user's client until a real integrator factory is installed:
// sends nothing and never claims a successful login.
class OfflineIntegration final : public Integration {
public:
    bool login(UserSettings &) override { return false; }
};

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
    if (!client)
        client = new OfflineIntegration;
    return IntegrationPtr(client);
}
