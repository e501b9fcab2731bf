#pragma once

// The integrator client itself belongs to the invoice machinery; the store
// only creates, replaces, releases and asks it to log in.
#include "invoice/integration.h"

#include <functional>

class UserSettings;

// Makes the client of an integrator type (2 EDM, anything else Uyumsoft) for
// a user; the result is owned by the caller.
using IntegrationFactory = std::function<Integration *(int type, UserSettings *owner)>;

// Installs the factory that createIntegration uses (an empty function removes it).
void setIntegrationFactory(IntegrationFactory factory);

// A new client through the installed factory. Without a factory (or when it
// gives null) the client is an offline placeholder that sends nothing and
// whose login always fails.
IntegrationPtr createIntegration(int type, UserSettings *owner);
