// The program started twice at the same moment on a data directory it has
// never seen: both windows make or find user.db, come up with a ready
// store, and write to it.

#include "conditionwait.h"
#include "config/config.h"
#include "desktopfixture.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <array>

namespace {

const char *const gateVariable = "ORVANTIS_TWO_STARTS_GATE";

// A child's whole life: it says it is ready, waits for the gate to open and
// then opens its window on the inherited data directory. Its exit code says
// how that went: 0 a ready store that took a save.
int startInChild(const QString &gate) {
    QFile ready(QDir(gate).filePath(QString::number(QCoreApplication::applicationPid())));
    if (!ready.open(QIODevice::WriteOnly) ||
        !waitUntil([&] { return QFileInfo::exists(QDir(gate).filePath("go")); }))
        return 4;
    MainWindow window;
    if (!window.config().initialized)
        return 2;
    window.show();
    QString error;
    if (!window.config().saveUserSettings(0, &error)) {
        qWarning("%s", qPrintable(error));
        return 3;
    }
    return 0;
}

} // namespace

class TestTwoStarts : public QObject {
    Q_OBJECT
private slots:
    void bothStoresReady();
    void unreadyStoreTakesNoWork();
};

void TestTwoStarts::bothStoresReady() {
    // Each round on a fresh directory: the race is the making of user.db.
    for (int round = 0; round < 5; ++round) {
        DesktopFixture fixture;
        QVERIFY(fixture.isValid());
        // The shipped files and the rates only: the store the program keeps
        // is made by the two starts.
        const QStringList shipped{QStringLiteral("conf.db"), QStringLiteral("data.db"),
                                  QStringLiteral("rate.db")};
        QDir data(fixture.dataDir().path());
        for (const QString &name : data.entryList(QDir::Files)) {
            if (!shipped.contains(name))
                QVERIFY(data.remove(name));
        }
        QCOMPARE(data.entryList(QDir::Files).size(), shipped.size());
        QTemporaryDir gate;
        QVERIFY(gate.isValid());
        std::array<QProcess, 2> children;
        for (QProcess &child : children) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QString::fromLatin1(gateVariable), gate.path());
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {});
        }
        for (QProcess &child : children)
            QVERIFY(child.waitForStarted());
        QVERIFY(waitUntil([&] { return QDir(gate.path()).entryList(QDir::Files).size() == 2; }));
        QFile go(QDir(gate.path()).filePath(QStringLiteral("go")));
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        for (QProcess &child : children) {
            QVERIFY(child.waitForFinished(kConditionWaitMs));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }
    }
}

void TestTwoStarts::unreadyStoreTakesNoWork() {
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    // A user.db that cannot be opened: the store does not start.
    const QString userDb = fixture.dataDir().file(QStringLiteral("user.db"));
    QVERIFY(QFile::remove(userDb));
    QVERIFY(QDir().mkpath(userDb));
    ScriptedAsk answers;
    answers.answers = {QMessageBox::Yes, QMessageBox::Yes};
    MainWindow window;
    QVERIFY(!window.config().initialized);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(importStatements(window, {DesktopFixture::statement(QStringLiteral(
                                         "statements/statement-utf8-semicolon.csv"))}));
    QTest::keyClick(window.form().tableWidget, Qt::Key_F11, Qt::ControlModifier);
    QTest::keyClick(window.form().tableWidget, Qt::Key_F9);
    QVERIFY(window.rowSet().rows.isEmpty());
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    installIntegrationFactory();
    if (const QString gate = qEnvironmentVariable(gateVariable); !gate.isEmpty())
        return startInChild(gate);
    TestTwoStarts test;
    QTest::setMainSourcePath(__FILE__);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twostarts.moc"
