#include "integration.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

Integration::Integration(QObject *parent)
    : QObject(parent) {}

Integration::~Integration() = default;

void IntegrationDeleter::operator()(Integration *client) const {
    if (!client)
        return;
    // A call on this client may be waiting in a nested event loop of this
    // thread; deleteLater runs only after control is back in the loop that
    // was running here, that is after such a call has returned.
    if (client->thread() == QThread::currentThread() && QThread::currentThread()->loopLevel() > 0)
        client->deleteLater();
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
