// The window started as `orvantis --test` is: the title and the status bar
// say that its sends go to the integrator's test account, whose client it
// holds from the start.

#include "desktopfixture.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <vector>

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

// The application gets the command line of a start with --test; Qt Test
// reads its own options from the command line as given.
int main(int argc, char **argv) {
    std::vector<char *> arguments(argv, argv + argc);
    char test[] = "--test";
    arguments.push_back(test);
    int count = argc + 1;
    QApplication app(count, arguments.data());
    installIntegrationFactory();
    TestTestModeStart testCase;
    return QTest::qExec(&testCase, argc, argv);
}

#include "tst_testmodestart.moc"
