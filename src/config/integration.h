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

    // Marks a call in progress on a client for as long as it lives. A client
    // that is released by its owner during such a call (its integrator was
    // changed while the call waited) is destroyed when the last call ends.
    // Every caller that may wait on a client holds one around the call.
    class CallScope {
    public:
        explicit CallScope(Integration *client);
        ~CallScope();
        CallScope(const CallScope &) = delete;
        CallScope &operator=(const CallScope &) = delete;

    private:
        Integration *client;
    };

private:
    friend struct IntegrationDeleter;
    int activeCalls = 0;
    bool released = false;
};

// Destroys a client, or, while a call on it is in progress (CallScope),
// leaves that to the end of the call.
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
