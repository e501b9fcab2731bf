// Two windows on one data folder: window A stores the integrator account,
// removes a carat or changes the labour settings while window B, opened
// before, has its settings dialog open. B's OK writes only what its clerk
// changed there, over what A stored, each carat where it stands now; what
// cannot go together with A's values keeps B's dialog open and is said.

#include "conditionwait.h"
#include "desktopfixture.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "settings/settingsdialog.h"
#include "settings/settingsform.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

const char *const windowAVariable = "ORVANTIS_SAVING_WINDOW";

const QString accountName = QStringLiteral("dukkan");
const QString accountPassword = QStringLiteral("dukkan-parolasi");
const QString descriptionOfA = QStringLiteral("A penceresinin açıklaması");
// The carat whose share A sets, and the share.
constexpr int caratOfA = 2;
constexpr quint8 shareOfA = 15;

// What window A does in its settings dialog, as its clerk would.
enum class ActionOfA { SaveAccount, RemoveCarat, SetLabor };
const QString removedCarat = QStringLiteral("8 Ayar");
const QString tickedCarat = QStringLiteral("Gremse");

bool runWindowA(ActionOfA action = ActionOfA::SaveAccount) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(windowAVariable), QString::number(int(action)));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForFinished(kConditionWaitMs) && child.exitStatus() == QProcess::NormalExit &&
           child.exitCode() == 0;
}

// The row of the carat table that shows the carat of that name; -1 for none.
int caratRow(const SettingsDialog &dialog, const QString &name) {
    const QTableWidget *table = dialog.form().caratTable;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 1) && table->item(row, 1)->text() == name)
            return row;
    }
    return -1;
}

// Brings the tab that holds the widget to the front.
void showTabOf(SettingsDialog &dialog, QWidget *widget) {
    QTabWidget *tabs = dialog.form().tabWidget;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(widget))
            tabs->setCurrentIndex(i);
    }
}

void clickCaratName(SettingsDialog &dialog, int row) {
    QTableWidget *table = dialog.form().caratTable;
    showTabOf(dialog, table);
    QTableWidgetItem *item = table->item(row, 1);
    table->scrollToItem(item);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
}

void tickCarat(SettingsDialog &dialog, const QString &name) {
    const int row = caratRow(dialog, name);
    QVERIFY(row >= 0);
    clickCaratName(dialog, row);
    auto *check = dialog.form().caratTable->cellWidget(row, 0)->findChild<QCheckBox *>();
    QVERIFY(check);
    QTest::mouseClick(check, Qt::LeftButton);
}

void typeValue(SettingsDialog &dialog, QSpinBox *box, int value) {
    showTabOf(dialog, box);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Tab);
}

void pressOk(SettingsDialog &dialog) {
    QTest::mouseClick(dialog.form().buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Window A's settings dialog: the carat removed with Sil, or the labour
// factors set to 100/250 with Tamam.
bool actInWindowA(MainWindow &window, ActionOfA action) {
    SettingsDialog dialog(&window.config(), &window);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    if (action == ActionOfA::RemoveCarat) {
        const int row = caratRow(dialog, removedCarat);
        if (row < 0)
            return false;
        clickCaratName(dialog, row);
        QTest::mouseClick(dialog.form().caratRemoveButton, Qt::LeftButton);
        const bool gone = caratRow(dialog, removedCarat) < 0;
        dialog.reject();
        return gone;
    }
    typeValue(dialog, dialog.form().factorMinSpinBox, 100);
    typeValue(dialog, dialog.form().factorMaxSpinBox, 250);
    pressOk(dialog);
    return dialog.result() == QDialog::Accepted && window.user()->labor.unitMin == 100 &&
           window.user()->labor.unitMax == 250;
}

// Window A's whole life in a process of its own: it stores the account, a
// description and a carat's share, as its settings dialog's OK does, and
// ends.
int saveInWindowA(ActionOfA action) {
    MainWindow window;
    if (!window.config().initialized)
        return 2;
    window.show();
    if (action != ActionOfA::SaveAccount)
        return actInWindowA(window, action) ? 0 : 4;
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

// The carats stored, by id, each "name" with " ✓" when the user offers it.
QStringList storedCarats(DesktopFixture &fixture) {
    return fixture.dataDir().column(
        QStringLiteral("user.db"),
        QStringLiteral("SELECT c.cname || CASE WHEN l.cid IS NULL THEN '' ELSE ' ✓' END "
                       "FROM carats c LEFT JOIN clist l ON l.uid = 0 AND l.cid = c.id "
                       "WHERE c.id > 0 ORDER BY c.id"));
}

// The labour factors and the merge mode stored.
QString storedSettings(DesktopFixture &fixture) {
    const auto value = [&fixture](const char *section, const char *key) {
        return fixture.dataDir()
            .column(QStringLiteral("user.db"),
                    QStringLiteral("SELECT val FROM params WHERE uid = 0 AND sec = '%1' AND "
                                   "key = '%2'")
                        .arg(QLatin1String(section), QLatin1String(key)))
            .value(0);
    };
    return QStringLiteral("labour %1/%2, merge %3")
        .arg(value("labor", "unitmin"), value("labor", "unitmax"), value("app", "combine"));
}

} // namespace

class TestSettingsTwoWindows : public QObject {
    Q_OBJECT
private slots:
    void okKeepsTheOtherWindowsAccount_data();
    void okKeepsTheOtherWindowsAccount();
    void caratTickedAfterRemoval_data();
    void caratTickedAfterRemoval();
    void laborRefusedBesideMerge_data();
    void laborRefusedBesideMerge();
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

void TestSettingsTwoWindows::caratTickedAfterRemoval_data() {
    QTest::addColumn<bool>("twoProcesses");
    QTest::newRow("one process") << false;
    QTest::newRow("two processes") << true;
}

void TestSettingsTwoWindows::caratTickedAfterRemoval() {
    QFETCH(bool, twoProcesses);
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    ScriptedAsk answers;
    MainWindow windowB;
    windowB.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windowB));
    // Windows of one process share the store's connections: both live on.
    std::unique_ptr<MainWindow> windowA;
    // The carats stored after A's removal and B's tick, as before with them.
    QStringList expected;
    for (const CaratConfig &carat : windowB.user()->carats) {
        if (carat.id != 0 && carat.name != removedCarat)
            expected.append(carat.name + (carat.enabled || carat.name == tickedCarat
                                              ? QStringLiteral(" ✓")
                                              : QString()));
    }
    qInfo().noquote() << "carats before:" << storedCarats(fixture).join(QStringLiteral("; "));
    SettingsDialog dialog(&windowB.config(), &windowB);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (twoProcesses) {
        QVERIFY(runWindowA(ActionOfA::RemoveCarat));
    } else {
        windowA = std::make_unique<MainWindow>();
        windowA->show();
        QVERIFY(actInWindowA(*windowA, ActionOfA::RemoveCarat));
    }
    tickCarat(dialog, tickedCarat);
    pressOk(dialog);
    const QStringList after = storedCarats(fixture);
    qInfo().noquote() << "carats after:" << after.join(QStringLiteral("; "));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The rows of B are read again: their carats moved.
    QVERIFY(dialog.caratsRemoved());
    QVERIFY2(answers.questions.isEmpty(), qPrintable(answers.questions.value(0).text));
    // Every carat but the removed one, once, at its place; the ticked one ticked.
    QCOMPARE(after, expected);
    QStringList ids;
    for (int id = 0; id <= expected.size(); ++id)
        ids.append(QString::number(id));
    QCOMPARE(fixture.dataDir().column(QStringLiteral("user.db"),
                                      QStringLiteral("SELECT id FROM carats ORDER BY id")),
             ids);
    // The window that stayed open goes on with the carats as stored.
    QStringList shown;
    for (const CaratConfig &carat : windowB.user()->carats) {
        if (carat.id != 0)
            shown.append(carat.name + (carat.enabled ? QStringLiteral(" ✓") : QString()));
    }
    QCOMPARE(shown, after);
}

void TestSettingsTwoWindows::laborRefusedBesideMerge_data() {
    QTest::addColumn<bool>("twoProcesses");
    QTest::newRow("one process") << false;
    QTest::newRow("two processes") << true;
}

void TestSettingsTwoWindows::laborRefusedBesideMerge() {
    QFETCH(bool, twoProcesses);
    DesktopFixture fixture;
    QVERIFY(fixture.isValid());
    ScriptedAsk answers;
    MainWindow windowB;
    windowB.show();
    QVERIFY(QTest::qWaitForWindowExposed(&windowB));
    windowB.user()->labor.unitMin = 300;
    windowB.user()->labor.unitMax = 500;
    windowB.user()->combine = 0;
    QVERIFY(windowB.config().saveUserSettings(0));
    std::unique_ptr<MainWindow> windowA;
    qInfo().noquote() << "settings before:" << storedSettings(fixture);
    SettingsDialog dialog(&windowB.config(), &windowB);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (twoProcesses) {
        QVERIFY(runWindowA(ActionOfA::SetLabor));
    } else {
        windowA = std::make_unique<MainWindow>();
        windowA->show();
        QVERIFY(actInWindowA(*windowA, ActionOfA::SetLabor));
    }
    typeValue(dialog, dialog.form().factorMinSpinBox, 350);
    showTabOf(dialog, dialog.form().combineAllRadio);
    QTest::mouseClick(dialog.form().combineAllRadio, Qt::LeftButton);
    pressOk(dialog);
    qInfo().noquote() << "settings after B's OK:" << storedSettings(fixture)
                      << (dialog.isVisible() ? "(dialog open)" : "(dialog closed)")
                      << answers.questions.size() << "message(s)";
    QCOMPARE(storedSettings(fixture), QStringLiteral("labour 100/250, merge 0"));
    // The dialog stays open, says why and keeps what the clerk set.
    QVERIFY(dialog.isVisible());
    QCOMPARE(answers.questions.size(), 1);
    QVERIFY2(answers.questions.first().text.contains(QStringLiteral("Max 250")),
             qPrintable(answers.questions.first().text));
    QCOMPARE(dialog.form().factorMinSpinBox->value(), 350);
    QVERIFY(dialog.form().combineAllRadio->isChecked());
    // OK again takes what the dialog shows.
    pressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(answers.questions.size(), 1);
    qInfo().noquote() << "settings after B's second OK:" << storedSettings(fixture);
    QCOMPARE(storedSettings(fixture),
             QStringLiteral("labour 350/%1, merge 1").arg(dialog.form().factorMaxSpinBox->value()));
    QCOMPARE(windowB.user()->combine, 1);
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    installIntegrationFactory();
    if (qEnvironmentVariableIsSet(windowAVariable))
        return saveInWindowA(ActionOfA(qEnvironmentVariableIntValue(windowAVariable)));
    TestSettingsTwoWindows test;
    QTest::setMainSourcePath(__FILE__);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingstwowindows.moc"
