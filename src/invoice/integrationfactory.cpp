#include "invoice/integrationfactory.h"

#include "config/integrationseam.h"
#include "config/usersettings.h"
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

bool sendsToTestAccount(const UserSettings &user) {
    return sendsToTestAccount(user, user.integrator == 2 ? EDMIntegration::testUserName
                                                         : UyumsoftIntegration::testUserName);
}

bool sendsToTestAccount(const UserSettings &user, const char *testName) {
    // A window started with --test holds its test account in place of the
    // stored one, whatever name the test account has.
    return user.storedAccount || user.user == QLatin1String(testName);
}

void installIntegrationFactory() {
    setIntegrationFactory(&newIntegration);
}
