#pragma once

#include <QObject>

#include <functional>
#include <memory>

class UserSettings;

// The abstract integrator client. Each UserSettings owns at most one; the
// configuration store only creates, replaces, destroys and asks it to log in.
class Integration : public QObject {
    Q_OBJECT
public:
    explicit Integration(QObject *parent = nullptr);
    ~Integration() override;

    // Checks the user's integrator name and password at the integrator.
    // Returns only when the reply has arrived; the calling thread's events are
    // served meanwhile.
    virtual bool login(UserSettings &user) = 0;
};

// Destroys a client without pulling it out from under a call that still
// waits on it: inside an event loop the deletion is deferred until control
// returns to that loop, otherwise it happens at once.
struct IntegrationDeleter {
    void operator()(Integration *client) const;
};
using IntegrationPtr = std::unique_ptr<Integration, IntegrationDeleter>;

// Makes the client of an integrator type (2 EDM, anything else Uyumsoft) for
// a user; the result is owned by the caller.
using IntegrationFactory = std::function<Integration *(int type, UserSettings *owner)>;

// Installs the factory that createIntegration uses (an empty function removes it).
void setIntegrationFactory(IntegrationFactory factory);

// A new client through the installed factory. Without a factory (or when it
// gives null) the client is an offline placeholder that sends nothing and
// whose login always fails.
IntegrationPtr createIntegration(int type, UserSettings *owner);
