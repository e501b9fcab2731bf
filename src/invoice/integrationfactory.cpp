#include "invoice/integrationfactory.h"

#include "config/integrationseam.h"
#include "invoice/edmintegration.h"
#include "invoice/uyumsoftintegration.h"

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
