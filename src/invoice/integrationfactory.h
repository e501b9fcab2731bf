#pragma once

class Integration;
class UserSettings;

// The client of an integrator number for a user, owned by the caller: 2 gives
// an EDM client, which logs in at once (the outcome is not looked at), any
// other number an Uyumsoft client. The row link is left empty.
Integration *newIntegration(int integrator, UserSettings *user);

// Whether the client made for the user sends to its integrator's test
// account: the user signs in under that integrator's test name, which
// selects the test service (the --test start swaps in such an account).
bool sendsToTestAccount(const UserSettings &user);

// Makes the configuration store's createIntegration build these clients.
// Called once at program start (and by tests that need real clients).
void installIntegrationFactory();
