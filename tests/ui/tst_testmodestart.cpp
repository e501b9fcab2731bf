// The window started as `orvantis --test` is: the title and the status bar
// say that its sends go to the integrator's test account, whose client it
// holds from the start; the shop's own account never reaches the
// production service, neither at the start nor in a send.

#include "config/clock.h"
#include "desktopfixture.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "soapstandin.h"
#include "statement/row.h"
#include "testmodemain.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QTest>

class TestTestModeStart : public QObject {
    Q_OBJECT
private slots:
    void titleAndStatusBarSaySo();
    void productionNeverReached_data();
    void productionNeverReached();
};

// Runs in the process that main starts through execStartedWithTest, so the fixture's window comes
// up in test mode. The title and the label text are compared whole, and the label must be visible,
// not only present.
void TestTestModeStart::titleAndStatusBarSaySo() {
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.config().testMode);
    QVERIFY(sendsToTestAccount(*window.user()));
    QCOMPARE(window.windowTitle(), QStringLiteral("Orvantis — TEST MODU (test hesabı)"));
    auto *label = window.findChild<QLabel *>(QStringLiteral("testAccountLabel"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("TEST MODU: test hesabı"));
}

// The int is the integrator number stored with the shop's account; row names only label the runs,
// and type 2 also picks the test service's user name.
void TestTestModeStart::productionNeverReached_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("Uyumsoft") << 1;
    QTest::newRow("EDM") << 2;
}

void TestTestModeStart::productionNeverReached() {
    QFETCH(int, type);
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    ScriptedAsk answers;
    SoapStandIn production;
    SoapStandIn testService;
    QVERIFY(production.start() && testService.start());
    production.userName = QStringLiteral("dukkan");
    production.password = QStringLiteral("dukkan-parolasi");
    testService.userName = QString::fromLatin1(type == 2 ? "taluvex" : "Uyumsoft");
    testService.password = QStringLiteral("ornek-test-parolasi");
    {
        // The shop's own account, as a normal start stores it.
        MainWindow first;
        // Built inside a scope so that the first window is gone before the window under test reads
        // the stored account and integrator back.
        UserSettings &user = *first.user();
        user.storedAccount->user = production.userName;
        user.storedAccount->pass = production.password;
        user.integrator = type;
        QVERIFY(user.save());
    }
    QStringList urls;
    for (const char *key : {"edm.prod", "uyum.prod"})
        urls.append(QStringLiteral("UPDATE params SET val = '%1' WHERE sec = 'url' AND key = '%2'")
                        .arg(production.baseUrl(), QLatin1String(key)));
    for (const char *key : {"edm.test", "uyum.test"})
        urls.append(QStringLiteral("UPDATE params SET val = '%1' WHERE sec = 'url' AND key = '%2'")
                        .arg(testService.baseUrl(), QLatin1String(key)));
    QVERIFY(fixture.dataDir().exec(QStringLiteral("conf.db"), urls));

    MainWindow window;
    QCOMPARE(window.user()->integrator, type);
    window.resize(1280, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CompanyInfo &company = window.user()->company;
    company.cityName = QStringLiteral("Ankara");
    company.district = QStringLiteral("Çankaya");
    company.taxOffice = QStringLiteral("Kavaklıdere");
    QVERIFY(importStatements(window, {DesktopFixture::statement(QStringLiteral(
                                         "statements/statement-utf8-semicolon.csv"))}));
    // The integrator checks the request's time against its own clock.
    Clock::reset();
    // Ctrl+Shift+F11 on the table starts the send while the real clock runs; the clock is pinned
    // to noon of the fixture's day only afterwards.
    QTest::keyClick(window.form().tableWidget, Qt::Key_F11,
                    Qt::ControlModifier | Qt::ShiftModifier);
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    // The test service holding a request shows the send really ran, so the zero count for
    // production does not pass on an empty run.
    QVERIFY(!testService.held.isEmpty());
    QCOMPARE(production.requests.size(), 0);
}

int main(int argc, char **argv) {
    return execStartedWithTest<TestTestModeStart>(argc, argv);
}

#include "tst_testmodestart.moc"
