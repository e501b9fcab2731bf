// The window started as `orvantis --test` is: the title and the status bar
// say that its sends go to the integrator's test account, whose client it
// holds from the start.

#include "desktopfixture.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "testmodemain.h"

#include <QLabel>
#include <QTest>

class TestTestModeStart : public QObject {
    Q_OBJECT
private slots:
    void titleAndStatusBarSaySo();
};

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

int main(int argc, char **argv) {
    return execStartedWithTest<TestTestModeStart>(argc, argv);
}

#include "tst_testmodestart.moc"
