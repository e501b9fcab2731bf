// Two windows on one data folder: window A stores the integrator account
// while window B, opened before, has its settings dialog open. B's OK writes
// only what its clerk changed there, over what A stored.

#include "conditionwait.h"
#include "desktopfixture.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "settings/settingsdialog.h"
#include "settings/settingsform.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

const char *const windowAVariable = "ORVANTIS_SAVING_WINDOW";

const QString accountName = QStringLiteral("dukkan");
const QString accountPassword = QStringLiteral("dukkan-parolasi");
const QString descriptionOfA = QStringLiteral("A penceresinin açıklaması");
// The carat whose share A sets, and the share.
constexpr int caratOfA = 2;
constexpr quint8 shareOfA = 15;

// Window A's whole life in a process of its own: it stores the account, a
// description and a carat's share, as its settings dialog's OK does, and
// ends.
int saveInWindowA() {
    MainWindow window;
    if (!window.config().initialized)
        return 2;
    window.show();
    UserSettings &user = *window.user();
    user.user = accountName;
    user.pass = accountPassword;
    user.description = descriptionOfA;
    user.carats[caratOfA].enabled = true;
    user.carats[caratOfA].minPercent = shareOfA;
    QString error;
    if (!window.config().saveUserSettings(0, &error)) {
        qWarning("%s", qPrintable(error));
        return 3;
    }
    return 0;
}

bool runWindowA() {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(windowAVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForFinished(kConditionWaitMs) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

} // namespace

class TestSettingsTwoWindows : public QObject {
    Q_OBJECT
private slots:
    void okKeepsTheOtherWindowsAccount_data();
    void okKeepsTheOtherWindowsAccount();
};

void TestSettingsTwoWindows::okKeepsTheOtherWindowsAccount_data() {
    QTest::addColumn<QString>("typedDescription");
    QTest::newRow("untouched dialog") << QString();
    QTest::newRow("description changed") << QStringLiteral("B penceresinin açıklaması");
}

void TestSettingsTwoWindows::okKeepsTheOtherWindowsAccount() {
    QFETCH(QString, typedDescription);
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    ScriptedAsk answers;
    MainWindow windowB;
    windowB.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windowB));
    QVERIFY(windowB.user()->user.isEmpty());
    {
        SettingsDialog dialog(&windowB.config(), &windowB);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(runWindowA());
        if (!typedDescription.isEmpty())
            dialog.form().descriptionEdit->setPlainText(typedDescription);
        QTest::mouseClick(dialog.form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(dialog.saveError().isEmpty(), qPrintable(dialog.saveError()));
    }
    // Window B goes on with A's account, and so does the next start.
    QCOMPARE(windowB.user()->user, accountName);
    QCOMPARE(windowB.user()->pass, accountPassword);
    const QString description = typedDescription.isEmpty() ? descriptionOfA : typedDescription;
    QCOMPARE(windowB.user()->description, description);
    QCOMPARE(windowB.user()->carats.at(caratOfA).minPercent, shareOfA);
    QVERIFY(answers.questions.isEmpty());
    MainWindow next;
    QCOMPARE(next.user()->user, accountName);
    QCOMPARE(next.user()->pass, accountPassword);
    QCOMPARE(next.user()->description, description);
    QCOMPARE(next.user()->carats.at(caratOfA).minPercent, shareOfA);
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    installIntegrationFactory();
    if (qEnvironmentVariableIsSet(windowAVariable))
        return saveInWindowA();
    TestSettingsTwoWindows test;
    QTest::setMainSourcePath(__FILE__);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingstwowindows.moc"
