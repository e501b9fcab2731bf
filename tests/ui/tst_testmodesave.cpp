// Settings saved from a window started as `orvantis --test`: the test
// account the window uses is never stored as the shop's own account, while
// the other settings changed in the dialog are.

#include "desktopfixture.h"
#include "mainwindow.h"
#include "settings/settingsdialog.h"
#include "settings/settingsform.h"
#include "testmodemain.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

class TestTestModeSave : public QObject {
    Q_OBJECT
private slots:
    void shopAccountKept();
};

void TestTestModeSave::shopAccountKept() {
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    // The shop's own account, as an earlier normal start stored it.
    { MainWindow first; }
    QVERIFY(fixture.dataDir().exec(
        QStringLiteral("user.db"),
        {QStringLiteral("UPDATE users SET name = 'dukkan' WHERE uid = 0"),
         QStringLiteral("INSERT OR REPLACE INTO params (uid, sec, key, val) VALUES "
                        "(0, 'company', 'Company', 'Dükkan Kuyumculuk')")}));
    const auto stored = [&] {
        return fixture.dataDir().rows(
            QStringLiteral("user.db"),
            QStringLiteral("SELECT u.name, p.val FROM users u JOIN params p ON p.uid = u.uid "
                           "AND p.sec = 'company' AND p.key = 'Company' WHERE u.uid = 0"));
    };
    QCOMPARE(stored(), QStringList{QStringLiteral("dukkan|Dükkan Kuyumculuk")});

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.config().testMode);
    QVERIFY(window.user()->user != QStringLiteral("dukkan"));
    QVERIFY(window.user()->company.company != QStringLiteral("Dükkan Kuyumculuk"));
    const QString testUser = window.user()->user;
    {
        SettingsDialog dialog(&window.config(), &window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const SettingsForm &form = dialog.form();
        form.descriptionCheckBox->setChecked(true);
        QTest::mouseClick(form.buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(dialog.saveError().isEmpty(), qPrintable(dialog.saveError()));
    }
    // The window goes on with the test account; the store keeps the shop's.
    QCOMPARE(window.user()->user, testUser);
    QCOMPARE(stored(), QStringList{QStringLiteral("dukkan|Dükkan Kuyumculuk")});
    QCOMPARE(fixture.dataDir().column(QStringLiteral("user.db"),
                                      QStringLiteral("SELECT val FROM params WHERE uid = 0 AND "
                                                     "sec = 'app' AND key = 'autodesc'")),
             QStringList{QStringLiteral("1")});
}

int main(int argc, char **argv) {
    return execStartedWithTest<TestTestModeSave>(argc, argv);
}

#include "tst_testmodesave.moc"
