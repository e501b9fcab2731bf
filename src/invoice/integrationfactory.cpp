#include "integrationfactory.h"

#include "config/integration.h"
#include "edmintegration.h"
#include "uyumsoftintegration.h"

Integration *newIntegration(int integrator, UserSettings *user) {
    if (integrator == 2) {
        auto *client = new EDMIntegration(user);
        client->loginRequest(user);
        return client;
    }
    return new UyumsoftIntegration(user);
}

void installIntegrationFactory() {
    setIntegrationFactory(&newIntegration);
}
