#pragma once

#include <functional>
#include <memory>

// The store knows a user's integrator client only by name: the invoice layer
// defines the clients, registers how they are released and logged in, and
// installs the factory that makes them.
class Integration;
class UserSettings;

// What the store asks of a client. Every client registers these when it is
// made, so a client the store holds can always be released.
struct IntegrationOps {
    // Deletes the client now, or once its calls that still wait have returned.
    void (*release)(Integration *client) = nullptr;
    // Asks the integrator whether the user's name and password are accepted.
    bool (*login)(Integration *client, UserSettings *user) = nullptr;
};
void registerIntegrationOps(const IntegrationOps &ops);

struct IntegrationDeleter {
    void operator()(Integration *client) const;
};
using IntegrationPtr = std::unique_ptr<Integration, IntegrationDeleter>;

// Makes the client of an integrator type (2 EDM, anything else Uyumsoft) for
// a user; the result is owned by the caller.
using IntegrationFactory = std::function<Integration *(int type, UserSettings *owner)>;

// Installs the factory that createIntegration uses (an empty function removes it).
void setIntegrationFactory(IntegrationFactory factory);

// A new client through the installed factory; null without one, which is
// logged once: a program that forgot to install it must not fail silently.
IntegrationPtr createIntegration(int type, UserSettings *owner);

// The client's answer to a login check; false for a null client.
bool loginIntegration(Integration *client, UserSettings *user);
