#pragma once

class Integration;
class UserSettings;

// The client of an integrator number for a user, owned by the caller: 2 gives
// an EDM client, which logs in at once (the outcome is not looked at), any
// other number an Uyumsoft client. The row link is left empty.
Integration *newIntegration(int integrator, UserSettings *user);

// Whether the client made for the user sends to its integrator's test
// account, and so to its test service: a window started with --test, whose
// test account stands in for the stored one, or a user who signs in under
// that integrator's test name.
bool sendsToTestAccount(const UserSettings &user);
// The same for a client whose integrator's test name is testName, whatever
// integrator the user's setting names.
bool sendsToTestAccount(const UserSettings &user, const char *testName);

// Makes the configuration store's createIntegration build these clients.
// Called once at program start (and by tests that need real clients).
void installIntegrationFactory();
