/*
 * Tests how UserSettings obtains its Integration client from an installable factory, and when a
 * replaced client is destroyed. WaitingClient's login spins a local event loop, so code queued
 * through duringWait runs in the middle of the call. Each WaitingClient records its construction
 * and destruction in liveClients. cleanup removes the factory after every test, so it never
 * reaches the next one.
 */
#include "config/usersettings.h"
#include "invoice/integration.h"
#include "offlineintegration.h"

#include <QEventLoop>
#include <QSet>
#include <QTest>
#include <QTimer>

namespace {

bool survivedWait = false;
// WaitingClients constructed and not yet destroyed. They are only compared as pointers, so a freed
// client is looked up without being dereferenced.
QSet<const Integration *> liveClients;

// A client whose login waits in a local event loop, as a network call does.
class WaitingClient : public OfflineIntegration {
public:
    explicit WaitingClient(int integrator)
        : type(integrator) {
        liveClients.insert(this);
    }
    bool login(UserSettings *) override {
        QEventLoop loop;
        // duringWait, queued at 0 ms, fires before this 50 ms quit, so it always runs inside the
        // loop while login is still on the stack.
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        if (duringWait)
            QTimer::singleShot(0, duringWait);
        loop.exec();
        survivedWait = liveClients.contains(this);
        // Succeeds only for integrator 2, and only if this client outlived the wait.
        return survivedWait && type == 2;
    }
    int type;
    std::function<void()> duringWait;

protected:
    ~WaitingClient() override { liveClients.remove(this); }
};

} // namespace

class TestIntegration : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setIntegrationFactory({}); }

    // Without a factory, naming edm still sets integrator 2 but leaves no client, logs the
    // expected warning, and checkLogin fails.
    void withoutFactoryNoClientAndAWarning() {
        UserSettings settings(nullptr, 0);
        settings.user = QStringLiteral("name");
        settings.pass = QStringLiteral("pass");
        QTest::ignoreMessage(QtWarningMsg, "No integrator client factory is installed: users get "
                                           "no integrator client");
        settings.setIntegratorName(QStringLiteral("edm"));
        QVERIFY(!settings.integration);
        QCOMPARE(settings.integrator, 2);
        QVERIFY(!settings.checkLogin());
        // Said once, not for every user.
        UserSettings other(nullptr, 1);
        other.setIntegrator(1);
        QVERIFY(!other.integration);
    }

    void factoryMakesTheClient_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        // Names are trimmed and compared without regard to case; anything but edm, including an
        // empty name, maps to integrator 1.
        QTest::newRow("edm capitals with blanks") << QStringLiteral("  EDM ") << 2;
        QTest::newRow("edm mixed case") << QStringLiteral("eDm") << 2;
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("other") << QStringLiteral("uyumsoft") << 1;
    }
    void factoryMakesTheClient() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QList<QPair<int, UserSettings *>> calls;
        setIntegrationFactory([&calls](int t, UserSettings *owner) {
            calls.append({t, owner});
            return new WaitingClient(t);
        });
        UserSettings settings(nullptr, 4);
        settings.setIntegratorName(name);
        QCOMPARE(settings.integrator, type);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].first, type);
        QCOMPARE(calls[0].second, &settings);
        QCOMPARE(settings.integratorName(),
                 type == 2 ? QStringLiteral("edm") : QStringLiteral("uyumsoft"));

        // The integrator already in force makes no new client.
        settings.setIntegrator(type);
        QCOMPARE(calls.size(), 1);
    }

    // With only a user name, checkLogin returns false before the client's login runs, since
    // duringWait never fires; with both credentials, login runs once and succeeds.
    void checkLoginNeedsBothCredentials() {
        int logins = 0;
        setIntegrationFactory([&logins](int t, UserSettings *) {
            auto *client = new WaitingClient(t);
            client->duringWait = [&logins] { ++logins; };
            return client;
        });
        UserSettings settings(nullptr, 1);
        settings.setIntegrator(2);
        settings.user = QStringLiteral("u");
        QVERIFY(!settings.checkLogin());
        QCOMPARE(logins, 0);
        settings.pass = QStringLiteral("p");
        QVERIFY(settings.checkLogin());
        QCOMPARE(logins, 1);
    }

    void clientReplacedDuringItsCallSurvivesTheCall() {
        setIntegrationFactory([](int t, UserSettings *) { return new WaitingClient(t); });
        UserSettings settings(nullptr, 1);
        settings.user = QStringLiteral("u");
        settings.pass = QStringLiteral("p");
        settings.setIntegrator(2);
        Integration *first = settings.integration.get();
        // Changes the integrator while the first client is still waiting inside its login.
        static_cast<WaitingClient *>(first)->duringWait = [&settings] {
            settings.setIntegrator(1); // the settings form changed the integrator
        };

        // Run inside an event loop as the program does.
        survivedWait = false;
        bool result = false;
        QEventLoop outer;
        // checkLogin runs from a queued call so an outer loop is active; the test expects the
        // replaced client to be destroyed only after its call has returned.
        QTimer::singleShot(0, this, [&] {
            result = settings.checkLogin();
            outer.quit();
        });
        outer.exec();
        QVERIFY(survivedWait); // not destroyed under the call
        QVERIFY(result);
        QVERIFY(!liveClients.contains(first)); // but released once the call ended
        QCOMPARE(settings.integrator, 1);
        QVERIFY(settings.integration.get() != nullptr);
    }

    // With no event loop running, leaving the scope that owns settings destroys its client at
    // once.
    void outsideAnEventLoopDeletionIsImmediate() {
        setIntegrationFactory([](int t, UserSettings *) { return new WaitingClient(t); });
        const Integration *client = nullptr;
        {
            UserSettings settings(nullptr, 1);
            settings.setIntegrator(1);
            client = settings.integration.get();
        }
        QVERIFY(!liveClients.contains(client));
    }
};

QTEST_GUILESS_MAIN(TestIntegration)
#include "tst_integration.moc"
