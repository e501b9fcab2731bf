// The settings dialog against a fresh fixture data directory for every test:
// the round trip of every setting through the store, the login check against
// the SOAP stand-in, the word groups, the carats and the refusals.

#include "desktopfixture.h"
#include "soapstandin.h"

#include "common/desktopuihooks.h"
#include "import/statementimport.h"
#include "invoice/edmintegration.h"
#include "invoice/integrationfactory.h"
#include "invoice/uyumsoftintegration.h"
#include "mainwindow.h"
#include "settings/caratchanges.h"
#include "settings/caratedit.h"
#include "settings/carattab.h"
#include "settings/settingsdialog.h"
#include "settings/settingsform.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Held down on a click of the clear, reset or OK button, these modifiers make the dialog act on
// every word group instead of only the shown one. wordGroupsOfAllGroups and
// defaultWordsNeedEveryGroupFilled depend on this.
constexpr auto allGroupsKeys = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;

// A real click; the dialog is shown first, as the user sees it.
void click(QAbstractButton *button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Only a hidden window is shown here. A window that is already visible, such as a dialog
    // already running in exec, is left as it is.
    if (!button->window()->isVisible())
        button->window()->show();
    // Near the left edge: a radio or check box takes clicks only on its
    // indicator and text, whatever width its layout gives it.
    const QPoint inside(std::min(8, button->width() / 2), button->height() / 2);
    // For a 120 by 24 button the press lands at (8, 12). For a 10 pixel wide button it lands at
    // (5, 12), so narrow buttons are still hit inside their bounds.
    QTest::mouseClick(button, Qt::LeftButton, modifiers, inside);
}

// QDialogButtonBox::button gives nullptr when the box has no Ok button, and click would then
// dereference it.
QPushButton *okButton(const SettingsForm &form) {
    return form.buttonBox->button(QDialogButtonBox::Ok);
}

// Texts come back in the list's display order, so comparisons also check sorting and filtering.
QStringList listed(const QListWidget *list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// Runs the action as soon as the next event loop (a dialog's exec) starts.
void whenShown(std::function<void()> action) {
    // The queued call runs only once control returns to an event loop, which here is the modal
    // loop of the dialog being opened. Without it, the test would block inside exec and the action
    // would run only after the dialog had already closed.
    QMetaObject::invokeMethod(qApp, std::move(action), Qt::QueuedConnection);
}

// The carat table's row of the carat with that name, -1 when none.
int caratRow(const QTableWidget *table, const QString &name) {
    // Column 1 holds the carat's name. The item is checked for null because a row may have no item
    // in that column.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 1) && table->item(row, 1)->text() == name)
            return row;
    }
    return -1;
}

// The carat ids of every row's lines.
QList<QList<int>> lineCarats(const QList<Row> &rows) {
    // One inner list per row, in row order, so two results compare row by row.
    QList<QList<int>> ids;
    for (const Row &row : rows) {
        // emplace_back returns a reference to the new inner list, which is then filled in place.
        QList<int> &own = ids.emplace_back();
        for (const InvoiceLine &line : row.lines.lines)
            own.append(line.caratId);
    }
    return ids;
}

// Whether every row's lines are those a fresh computation gives now.
bool linesAreCurrent(const QList<Row> &rows) {
    // Copies are recomputed, not the rows themselves, so the test can compare what is there
    // against what a recomputation yields.
    QList<Row> fresh = rows;
    for (Row &row : fresh)
        row();
    // Only the carat ids of the lines are compared, in order. Other line fields may differ without
    // failing this check.
    return lineCarats(fresh) == lineCarats(rows);
}

} // namespace

// QtTest runs each private slot as one test: initTestCase once first, then init before and cleanup
// after every test and every data row, so each test gets its own fixture, answers and SOAP server.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everySettingSurvivesARestart();
    void unchangedSessionMakesNoLoginRequest();
    void emptyCredentialsSkipTheLoginCheck();
    void clearingTheNameAsksFirst_data();
    void clearingTheNameAsksFirst();
    void refusedLoginRestoresTheOldSession();
    void okAndCancelWaitForTheLoginCheck();
    void failedSaveIsReported();
    void themeRadios_data();
    void themeRadios();
    void laborBoxesKeepTheirGap();
    void filterWordsAreNormalised();
    void wordGroupEditing();
    void wordGroupsOfAllGroups();
    void defaultWordsNeedEveryGroupFilled();
    void parsingTabOnlyWhenAsked();
    void settingsButtonAndKeysOpenTheDialog();
    void caratSharesAndTicks();
    void caratAddAndEdit();
    void caratAddRefusedAfterId127();
    void caratRemovalRenumbersAndRecomputesRows();
    void caratChangesPlacedByWhatTheCaratIs_data();
    void caratChangesPlacedByWhatTheCaratIs();

private:
    // Rebuilt in init for each test, so settings stored by one test never reach the next.
    std::unique_ptr<DesktopFixture> fixture;
    // The tests queue replies in answers and read back each asked message box from questions.
    std::unique_ptr<ScriptedAsk> answers;
    // Records every SOAP request by name and plays back handlers queued per request name.
    std::unique_ptr<SoapStandIn> standIn;
    // Installed once in initTestCase. As a member it outlives every dialog the tests open.
    DesktopUiHooks hooks;
    // Saved once so that cleanup can undo the style changes that theme clicks apply to the whole
    // application.
    QString initialStyle;
};

void TestSettingsDialog::initTestCase() {
    // The address of the member stays valid for the whole run, because QtTest keeps the test
    // object alive until all slots have finished.
    setUiHooks(&hooks);
    installIntegrationFactory();
    // Read before any test changes the style, so it is the application's starting style.
    initialStyle = QApplication::style()->name();
}

void TestSettingsDialog::init() {
    // A failed fixture stops the test here, before any window reads from the data directory.
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
    answers = std::make_unique<ScriptedAsk>();
    standIn = std::make_unique<SoapStandIn>();
    // Each test gets a newly started server. start must succeed, or the integrator URLs would
    // point nowhere.
    QVERIFY(standIn->start());
}

void TestSettingsDialog::cleanup() {
    // The scripted answers and the SOAP server are released before the fixture.
    answers.reset();
    standIn.reset();
    fixture.reset();
    // Theme clicks apply at once and outlast Cancel, so without this reset the next test would
    // start in the previous test's style.
    QApplication::setStyle(initialStyle);
}

namespace {

// Integrator calls of the window's store go to the stand-in.
void pointAt(MainWindow &window, const SoapStandIn &standIn) {
    // All four integrator addresses, for both integrators in production and test mode, are set in
    // the window's in-memory parameters. Whichever integrator and mode a test picks then sends its
    // requests to standIn.
    for (const char *key : {"url.edm.prod", "url.edm.test", "url.uyum.prod", "url.uyum.test"})
        window.config().params.insert(QString::fromLatin1(key), standIn.baseUrl());
}

} // namespace

void TestSettingsDialog::everySettingSurvivesARestart() {
    const QStringList company = {"1234567890", "SC-42",        "0123456789012345",
                                 "Altın Evi",  "Çarşı Sok. 5", "02125550000",
                                 "a@b.tr",     "İstanbul",     "Fatih",
                                 "Beyazıt",    "Ayşe",         "Yılmaz"};
    {
        MainWindow window;
        pointAt(window, *standIn);
        SettingsDialog dialog(&window.config(), &window);
        const SettingsForm &form = dialog.form();
        form.integratorComboBox->setCurrentIndex(form.integratorComboBox->findData(2));
        // The surrounding spaces are trimmed on save; the second window reads "demo".
        form.userNameLineEdit->setText(QStringLiteral(" demo "));
        form.passwordLineEdit->setText(QStringLiteral("secret"));
        // companyEdits and the company list share one order, so the reopened dialog can be checked
        // field by field.
        for (int i = 0; i < 12; ++i)
            form.companyEdits[size_t(i)]->setText(company.at(i));
        // The maximum is set before the minimum because the minimum box is held at least 100 below
        // the maximum. With the previous maximum still in place, 450 could be clamped (see
        // laborBoxesKeepTheirGap).
        form.factorMaxSpinBox->setValue(900);
        form.factorMinSpinBox->setValue(450);
        form.rangeSpinBox->setValue(250);
        // 18 % is stored as the fraction 18/100, reduced to 9/50, as checked after the restart.
        form.taxRatioSpinBox->setValue(18);
        // The "combine same" choice is stored as combine value 2.
        form.combineSameRadio->setChecked(true);
        form.filterCheckBox->setChecked(true);
        // Filter words are stored upper case with Turkish letters folded, so "şirket" becomes
        // "SIRKET".
        form.filterTextEdit->setPlainText(QStringLiteral("kuyumcu\nşirket"));
        form.descriptionCheckBox->setChecked(true);
        form.descriptionEdit->setPlainText(QStringLiteral("Teşekkür ederiz"));
        // A click, not setChecked, because only a click applies a theme (see themeRadios).
        click(form.themeFusionRadio);
        form.lineEdit->setText(QStringLiteral("zeta"));
        // With no category chosen, the word goes into group 0 as "ZETA", which is checked after
        // the restart.
        click(form.addButton);
        // The table's row order is not the list's order, because required carats come first and
        // ticked ones come before unticked ones. The row is therefore found by the carat's name.
        const int enabledRow = caratRow(form.caratTable, window.user()->carats.at(2).name);
        QVERIFY(enabledRow >= 0);
        // Column 3 holds the share spin box, which is enabled only for a ticked carat.
        auto *share = qobject_cast<QSpinBox *>(form.caratTable->cellWidget(enabledRow, 3));
        QVERIFY(share && share->isEnabled());
        share->setValue(15);
        click(okButton(form));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(dialog.saveError().isEmpty(), qPrintable(dialog.saveError()));
        // Changed credentials make OK check the login first, so at least one LoginRequest reached
        // standIn.
        QVERIFY(!standIn->requestsOf(QStringLiteral("LoginRequest")).isEmpty());
    }

    // A new window on the same data directory sees only what the first window stored.
    MainWindow second;
    UserSettings &user = *second.user();
    QCOMPARE(user.integrator, 2);
    QCOMPARE(user.user, QStringLiteral("demo"));
    QCOMPARE(user.pass, QStringLiteral("secret"));
    QCOMPARE(user.theme, QStringLiteral("Fusion"));
    QCOMPARE(user.labor.unitMin, 450);
    QCOMPARE(user.labor.unitMax, 900);
    QCOMPARE(user.labor.limit, 250);
    QCOMPARE(user.labor.taxRatio, Fraction(9, 50));
    QCOMPARE(user.combine, 2);
    QVERIFY(user.autoFilter && user.autoDesc);
    QCOMPARE(user.filterWords, (QStringList{"KUYUMCU", "SIRKET"}));
    QCOMPARE(user.description, QStringLiteral("Teşekkür ederiz"));
    QCOMPARE(user.carats.at(2).minPercent, quint8(15));
    QVERIFY(second.config().wordGroups[0].words.contains("ZETA"));

    // A dialog opened on the stored settings must show every value in its normalised form, for
    // example integrator data 2 as "EDM" and the filter words upper case.
    SettingsDialog reopened(&second.config(), &second);
    const SettingsForm &form = reopened.form();
    for (int i = 0; i < 12; ++i)
        QCOMPARE(form.companyEdits[size_t(i)]->text(), company.at(i));
    QCOMPARE(form.integratorComboBox->currentText(), QStringLiteral("EDM"));
    QCOMPARE(form.userNameLineEdit->text(), QStringLiteral("demo"));
    QVERIFY(form.themeFusionRadio->isChecked());
    QVERIFY(form.combineSameRadio->isChecked());
    QCOMPARE(form.factorMinSpinBox->value(), 450);
    QCOMPARE(form.factorMaxSpinBox->value(), 900);
    QCOMPARE(form.rangeSpinBox->value(), 250);
    QCOMPARE(form.taxRatioSpinBox->value(), 18);
    QCOMPARE(form.filterTextEdit->toPlainText(), QStringLiteral("KUYUMCU\nSIRKET"));
    QVERIFY(form.filterTextEdit->isEnabled());
    QCOMPARE(form.descriptionEdit->toPlainText(), QStringLiteral("Teşekkür ederiz"));
    QVERIFY(listed(form.listWidget).contains(QStringLiteral("ZETA")));
}

// The credentials are set only in memory, and the password is one that would not pass. The dialog
// leaves them unchanged, so OK must neither log in nor ask anything.
void TestSettingsDialog::unchangedSessionMakesNoLoginRequest() {
    MainWindow window;
    pointAt(window, *standIn);
    window.user()->user = QStringLiteral("demo");
    window.user()->pass = QStringLiteral("wrong");
    SettingsDialog dialog(&window.config(), &window);
    click(okButton(dialog.form()));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(standIn->requests.isEmpty());
    QVERIFY(answers->questions.isEmpty());
}

// A password of spaces counts as empty. No login is tried, and the name is kept while the password
// is stored empty.
void TestSettingsDialog::emptyCredentialsSkipTheLoginCheck() {
    MainWindow window;
    pointAt(window, *standIn);
    SettingsDialog dialog(&window.config(), &window);
    dialog.form().userNameLineEdit->setText(QStringLiteral("someone"));
    dialog.form().passwordLineEdit->setText(QStringLiteral("  "));
    click(okButton(dialog.form()));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(standIn->requests.isEmpty());
    QCOMPARE(window.user()->user, QStringLiteral("someone"));
    QVERIFY(window.user()->pass.isEmpty());
}

// A No answer keeps the old credentials and session; a Yes clears them.
void TestSettingsDialog::clearingTheNameAsksFirst_data() {
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("kept") << false;
    QTest::newRow("cleared") << true;
}

void TestSettingsDialog::clearingTheNameAsksFirst() {
    QFETCH(bool, confirmed);
    MainWindow window;
    pointAt(window, *standIn);
    UserSettings &user = *window.user();
    user.user = QStringLiteral("demo");
    user.pass = QStringLiteral("secret");
    // Stored, so that clearing them affects the saved user and not just the in-memory one.
    QVERIFY(user.save());
    window.config().storeToken(QStringLiteral("server-token"));
    window.show();
    // The window must be active for the real clicks and key presses below to reach it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // One scripted answer for the one warning the empty name should raise.
    answers->answers = {confirmed ? QMessageBox::Yes : QMessageBox::No};
    bool stayedOpen = false;
    // The settings button opens the dialog modally, so the dialog can only be handled from inside
    // its event loop.
    whenShown([&window, &stayedOpen] {
        auto *dialog = window.findChild<SettingsDialog *>();
        QVERIFY(dialog);
        QLineEdit *name = dialog->form().userNameLineEdit;
        // Ctrl+A followed by Backspace clears the field through real key events, just as a user
        // would.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_Backspace);
        QVERIFY(name->text().isEmpty());
        click(okButton(dialog->form()));
        // After a No the dialog stays open. Rejecting it ends its exec so that the click on the
        // settings button returns.
        stayedOpen = dialog->isVisible();
        if (stayedOpen)
            dialog->reject();
    });
    click(window.form().settingsButton);

    // Exactly one question in both rows, so the confirmation is not asked twice and no login error
    // follows it.
    QCOMPARE(answers->questions.size(), 1);
    const Question &asked = answers->questions.first();
    QCOMPARE(asked.icon, QMessageBox::Warning);
    QCOMPARE(asked.title, QStringLiteral("Uyarı"));
    QCOMPARE(asked.text, QStringLiteral("Kullanıcı adı veya şifre boş. Kaydederseniz:\n"
                                        "- kayıtlı şifre silinecek,\n"
                                        "- sunucu ile kurulan oturum kapanacak,\n"
                                        "- entegratöre fatura gönderilemeyecek.\n\n"
                                        "Devam etmek istiyor musunuz?"));
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.defaultButton, QMessageBox::No);
    QCOMPARE(stayedOpen, !confirmed);
    // In neither row is a login attempted, because the credentials are empty.
    QVERIFY(standIn->requests.isEmpty());
    // Yes clears the name, the password and the session token together; No leaves all three as
    // they were.
    QCOMPARE(user.user, confirmed ? QString() : QStringLiteral("demo"));
    QCOMPARE(user.pass, confirmed ? QString() : QStringLiteral("secret"));
    QCOMPARE(window.config().token, confirmed ? QString() : QStringLiteral("server-token"));
}

// Nothing is queued on standIn, and the test expects the login with the new name and integrator to
// be refused.
void TestSettingsDialog::refusedLoginRestoresTheOldSession() {
    MainWindow window;
    pointAt(window, *standIn);
    Config &store = window.config();
    UserSettings &user = *window.user();
    user.user = QStringLiteral("demo");
    user.pass = QStringLiteral("secret");
    // Integrator 1 uses UyumsoftIntegration, which is checked again after the refusal.
    user.setIntegrator(1);
    QVERIFY(user.save());
    store.storeToken(QStringLiteral("server-token"));

    SettingsDialog dialog(&store, &window);
    dialog.show();
    const SettingsForm &form = dialog.form();
    // Both the integrator and the name change, so the check runs against EDM with the new name.
    form.integratorComboBox->setCurrentIndex(form.integratorComboBox->findData(2));
    form.userNameLineEdit->setText(QStringLiteral("other"));
    click(okButton(form));

    // A refused login keeps the dialog open.
    QVERIFY(dialog.isVisible());
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().icon, QMessageBox::Critical);
    QCOMPARE(answers->questions.first().title, QStringLiteral("Hata"));
    QCOMPARE(answers->questions.first().text,
             QStringLiteral("Sunucu ile bağlantı doğrulanamadı.\nLütfen kullanıcı adı ve "
                            "şifrenizi kontrol ediniz."));
    // The user's credentials, the integrator, its integration object and the in-memory token are
    // all as they were before the attempt.
    QCOMPARE(user.user, QStringLiteral("demo"));
    QCOMPARE(user.pass, QStringLiteral("secret"));
    QCOMPARE(user.integrator, 1);
    QVERIFY(dynamic_cast<UyumsoftIntegration *>(user.integration.get()));
    QCOMPARE(store.token, QStringLiteral("server-token"));
    // The stored token is back too: a new store reads it.
    QCOMPARE(fixture->dataDir().column("user.db", "SELECT COUNT(*) FROM sessions WHERE uid = 0"),
             QStringList{"1"});
    // The form keeps the rejected entries so the user can correct them.
    QCOMPARE(form.integratorComboBox->currentText(), QStringLiteral("EDM"));
    QCOMPARE(form.userNameLineEdit->text(), QStringLiteral("other"));
}

// A pending login check holds the dialog open against reject, accept and Escape. Once the check
// fails, OK is usable again and the integrator is unchanged.
void TestSettingsDialog::okAndCancelWaitForTheLoginCheck() {
    MainWindow window;
    pointAt(window, *standIn);
    window.user()->setIntegrator(1);
    // Read back after setIntegrator so the comparison uses the integrator actually in effect.
    const int integrator = window.user()->integrator;
    SettingsDialog dialog(&window.config(), &window);
    dialog.show();
    const SettingsForm &form = dialog.form();
    form.integratorComboBox->setCurrentIndex(form.integratorComboBox->findData(2));
    form.userNameLineEdit->setText(QStringLiteral("demo"));
    form.passwordLineEdit->setText(QStringLiteral("secret"));
    bool checked = false;
    // Every login (the new client's own and the check) tries to close the
    // dialog while the reply is still to come.
    const auto closeWhileWaiting = [&](const SoapStandIn::Request &) {
        // Once any call has seen the check pending, checked stays true.
        checked = dialog.isCheckingLogin() || checked;
        dialog.reject();
        QMetaObject::invokeMethod(&dialog, &SettingsDialog::accept);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return SoapStandIn::edmReturnCode(QStringLiteral("LoginRequest"), QStringLiteral("-1"),
                                          QStringLiteral("Kullanıcı adı veya şifre hatalı"));
    };
    // One handler per expected login, queued in the order of the requests.
    standIn->queue(QStringLiteral("LoginRequest"), closeWhileWaiting);
    standIn->queue(QStringLiteral("LoginRequest"), closeWhileWaiting);
    click(okButton(form));
    QVERIFY(checked);
    QVERIFY(dialog.isVisible());
    // The OK button is enabled again after the failed check.
    QVERIFY(okButton(form)->isEnabled());
    QCOMPARE(window.user()->integrator, integrator);
}

// Two triggers abort every insert into and update of the params table in user.db, so saving the
// settings fails while the dialog itself works.
void TestSettingsDialog::failedSaveIsReported() {
    MainWindow window;
    // A store that refuses every write of the settings.
    QVERIFY(fixture->dataDir().exec(
        "user.db",
        {"CREATE TRIGGER refuse_insert BEFORE INSERT ON params BEGIN SELECT RAISE(ABORT, "
         "'disk full'); END",
         "CREATE TRIGGER refuse_update BEFORE UPDATE ON params BEGIN SELECT RAISE(ABORT, "
         "'disk full'); END"}));
    window.show();
    // showSettings runs the dialog modally, so the edit and the OK click happen from inside its
    // loop.
    whenShown([&window] {
        auto *dialog = window.findChild<SettingsDialog *>();
        QVERIFY(dialog);
        dialog->form().companyEdits[3]->setText(QStringLiteral("Yeni Ad"));
        click(okButton(dialog->form()));
    });
    window.showSettings(false);
    // The failure is reported in the status bar, with its style sheet in the colour #E74C3C.
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("Kaydetme Hatası: Ayarlar veritabanına kaydedilemedi!"));
    QVERIFY(window.statusBar()->styleSheet().contains(QStringLiteral("#E74C3C")));
    // No company value reached params, because the triggers aborted the write.
    QCOMPARE(fixture->dataDir().column(
                 "user.db", "SELECT val FROM params WHERE sec = 'company' AND key = 'Company'"),
             QStringList{});
}

// The stored theme is matched exactly. "fusion" in lower case and an empty value both fall back to
// the auto radio.
void TestSettingsDialog::themeRadios_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("checked");
    // Each row pairs a stored theme with the object name of the radio expected to be checked,
    // which themeRadios looks up with findChild.
    QTest::newRow("Sistem") << "Sistem"
                            << "themeSystemRadio";
    QTest::newRow("Fusion") << "Fusion"
                            << "themeFusionRadio";
    QTest::newRow("Windows") << "Windows"
                             << "themeWindowsRadio";
    QTest::newRow("Otomatik") << "Otomatik"
                              << "themeAutoRadio";
    QTest::newRow("other case") << "fusion"
                                << "themeAutoRadio";
    QTest::newRow("empty") << ""
                           << "themeAutoRadio";
}

void TestSettingsDialog::themeRadios() {
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    MainWindow window;
    window.user()->theme = stored;
    {
        SettingsDialog dialog(&window.config(), &window);
        // The radio is found by its object name, taken from the data row.
        QVERIFY(dialog.findChild<QRadioButton *>(checked)->isChecked());
        // Checking by fill applies nothing; a click applies at once and lasts
        // past Cancel.
        QCOMPARE(window.user()->theme, stored);
        click(dialog.form().themeFusionRadio);
        // QStyle reports its name in lower case, so Fusion shows as "fusion".
        QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
        // Cancel does not undo the applied theme, as the next check shows.
        click(dialog.form().buttonBox->button(QDialogButtonBox::Cancel));
    }
    QCOMPARE(window.user()->theme, QStringLiteral("Fusion"));
    // "Sistem" names a style this platform lacks: the style stays.
    SettingsDialog dialog(&window.config(), &window);
    click(dialog.form().themeSystemRadio);
    QCOMPARE(window.user()->theme, QStringLiteral("Sistem"));
    // The stored theme becomes "Sistem" while the application style stays Fusion.
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));
}

// The minimum box is held at least 100 below the maximum, and the maximum at least 100 above the
// minimum. The tax ratio box shows percent.
void TestSettingsDialog::laborBoxesKeepTheirGap() {
    MainWindow window;
    window.user()->labor.unitMin = 300;
    window.user()->labor.unitMax = 350;
    window.user()->labor.taxRatio = Fraction(1, 5);
    QVERIFY(window.user()->save());
    SettingsDialog dialog(&window.config(), &window);
    const SettingsForm &form = dialog.form();
    QCOMPARE(form.factorMinSpinBox->value(), 300);
    // The stored maximum of 350 is only 50 above the minimum of 300, so the box shows 300 + 100 =
    // 400.
    QCOMPARE(form.factorMaxSpinBox->value(), 400);
    QCOMPARE(form.taxRatioSpinBox->value(), 20);
    form.factorMinSpinBox->setValue(350);
    // 350 is more than 400 − 100, so the minimum is pushed back to 300.
    QCOMPARE(form.factorMinSpinBox->value(), 300);
    form.factorMaxSpinBox->setValue(700);
    form.factorMinSpinBox->setValue(650);
    // With the maximum at 700, a minimum of 650 is clamped to 700 − 100 = 600.
    QCOMPARE(form.factorMinSpinBox->value(), 600);
    form.factorMaxSpinBox->setValue(650);
    // With the minimum at 600, a maximum of 650 is raised to 600 + 100 = 700.
    QCOMPARE(form.factorMaxSpinBox->value(), 700);
    form.taxRatioSpinBox->setValue(0);
    click(okButton(form));
    // 0 % is stored as the fraction 0/1.
    QCOMPARE(window.user()->labor.taxRatio, Fraction(0, 1));
    QCOMPARE(window.user()->labor.unitMin, 600);
    QCOMPARE(window.user()->labor.unitMax, 700);
}

// Lines are trimmed, upper-cased with Turkish letters folded, and dropped when blank. "ayşe çiçek"
// and "AYSE CICEK" become the same word, so only one copy is kept.
void TestSettingsDialog::filterWordsAreNormalised() {
    QCOMPARE(filterWordsFromText(QStringLiteral("  ayşe çiçek \n\nAYSE CICEK\n   \nkuyumcu")),
             (QStringList{"AYSE CICEK", "KUYUMCU"}));
    MainWindow window;
    SettingsDialog dialog(&window.config(), &window);
    dialog.form().filterTextEdit->setPlainText(QStringLiteral(" şule \n\nSULE"));
    click(okButton(dialog.form()));
    // OK writes the normalised words as a list, as the stored text, and back into the editor.
    QCOMPARE(window.user()->filterWords, QStringList{"SULE"});
    QCOMPARE(window.user()->filterList, QStringLiteral("SULE"));
    QCOMPARE(dialog.form().filterTextEdit->toPlainText(), QStringLiteral("SULE"));
}

void TestSettingsDialog::wordGroupEditing() {
    MainWindow window;
    // A snapshot of group 1, used to show that Cancel leaves the store untouched.
    const QList<QByteArray> before = window.config().wordGroups[1].words;
    SettingsDialog dialog(&window.config(), &window);
    // The word group controls belong to the parsing tab, which is hidden unless asked for.
    dialog.setParsingTabVisible(true);
    dialog.show();
    const SettingsForm &form = dialog.form();
    form.categoryComboBox->setCurrentIndex(1);
    QCOMPARE(form.descriptionLabel->text(), window.config().wordGroups[1].description);

    // The word is stored normalised ("GONDEREN SAHIS") and the input field is cleared.
    form.lineEdit->setText(QStringLiteral(" gönderen şahıs "));
    click(form.addButton);
    QVERIFY(form.lineEdit->text().isEmpty());
    QVERIFY(listed(form.listWidget).contains(QStringLiteral("GONDEREN SAHIS")));
    // The same word in another case and spelling normalises to a duplicate. It is refused with a
    // message, and the typed text stays for editing.
    form.lineEdit->setText(QStringLiteral("Gönderen Şahıs"));
    click(form.addButton);
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().text, QStringLiteral("Bu kelime zaten listede mevcut."));
    QCOMPARE(form.lineEdit->text(), QStringLiteral("Gönderen Şahıs"));

    // Typing filters; the list stays sorted.
    form.lineEdit->setText(QStringLiteral("şahı"));
    // The filter compares normalised forms, so "şahı" matches "SAHIS".
    QCOMPARE(listed(form.listWidget), QStringList{"GONDEREN SAHIS"});
    form.lineEdit->clear();
    QStringList all = listed(form.listWidget);
    QStringList sorted = all;
    sorted.sort();
    QCOMPARE(all, sorted);

    // Several words removed at once; the item at the last position stays selected.
    QVERIFY(form.listWidget->count() >= 3);
    const int count = form.listWidget->count();
    form.listWidget->item(0)->setSelected(true);
    form.listWidget->item(1)->setSelected(true);
    click(form.removeButton);
    QCOMPARE(form.listWidget->count(), count - 2);
    QVERIFY(form.listWidget->currentItem());

    // Edits survive a switch of group and back; Geri Al restores the defaults.
    form.categoryComboBox->setCurrentIndex(2);
    form.categoryComboBox->setCurrentIndex(1);
    QCOMPARE(form.listWidget->count(), count - 2);
    // Reset restores the defaults of the shown group only, here group 1.
    click(form.resetButton);
    QCOMPARE(form.listWidget->count(), window.config().wordGroups[1].defaultWords.size());

    // Cancel leaves the store's groups alone.
    click(form.clearButton);
    QCOMPARE(form.listWidget->count(), 0);
    click(form.buttonBox->button(QDialogButtonBox::Cancel));
    // Cancel writes nothing, so the store's group 1 equals the snapshot.
    QCOMPARE(window.config().wordGroups[1].words, before);
}

void TestSettingsDialog::wordGroupsOfAllGroups() {
    MainWindow window;
    SettingsDialog dialog(&window.config(), &window);
    dialog.setParsingTabVisible(true);
    dialog.show();
    const SettingsForm &form = dialog.form();
    // The clear and reset buttons are used with the parsing tab current, as a user would have it.
    dialog.form().tabWidget->setCurrentWidget(form.parsingTab);
    // With allGroupsKeys held, clear empties every group in the dialog's working copy, not just
    // the shown one.
    click(form.clearButton, allGroupsKeys);
    for (const WordGroup &group : dialog.wordGroups())
        QVERIFY(group.words.isEmpty());
    click(form.resetButton, allGroupsKeys);
    for (const WordGroup &group : dialog.wordGroups())
        QCOMPARE(group.words, group.defaultWords);

    // OK stores every group sorted, whatever the order of adding.
    form.lineEdit->setText(QStringLiteral("aaa first"));
    click(form.addButton);
    click(okButton(form));
    // After OK, every stored group is sorted, whatever order its words were added in.
    for (const WordGroup &group : window.config().wordGroups) {
        QList<QByteArray> sorted = group.words;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(group.words, sorted);
    }
    QVERIFY(window.config().wordGroups[0].words.contains("AAA FIRST"));
}

void TestSettingsDialog::defaultWordsNeedEveryGroupFilled() {
    MainWindow window;
    {
        SettingsDialog dialog(&window.config(), &window);
        dialog.show();
        const SettingsForm &form = dialog.form();
        // The new word goes into group 0, the shown group.
        form.lineEdit->setText(QStringLiteral("yeni varsayilan"));
        click(form.addButton);
        // Yes confirms the question that an OK with allGroupsKeys asks.
        answers->answers = {QMessageBox::Yes};
        // OK with allGroupsKeys asks whether to make the current words the defaults. After Yes,
        // the new word is in group 0's defaultWords.
        click(okButton(form), allGroupsKeys);
        QCOMPARE(answers->questions.size(), 1);
        QCOMPARE(answers->questions.first().title, QStringLiteral("Varsayılan Ayarları Güncelle"));
        QVERIFY(window.config().wordGroups[0].defaultWords.contains("YENI VARSAYILAN"));
    }
    // Questions from the first dialog are cleared so the second one is counted alone.
    answers->questions.clear();
    SettingsDialog dialog(&window.config(), &window);
    dialog.show();
    // Clearing empties group 0, so an OK with allGroupsKeys finds an empty group. It warns, keeps
    // the old defaults, and still accepts and stores the empty group.
    click(dialog.form().clearButton);
    click(okButton(dialog.form()), allGroupsKeys);
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().text,
             QStringLiteral("Mevcut ayarlarınızda veri içermeyen bölümler var!"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(window.config().wordGroups[0].words.isEmpty());
    QVERIFY(!window.config().wordGroups[0].defaultWords.isEmpty());
}

void TestSettingsDialog::parsingTabOnlyWhenAsked() {
    MainWindow window;
    for (bool visible : {false, true}) {
        SettingsDialog dialog(&window.config(), &window);
        dialog.setParsingTabVisible(visible);
        const SettingsForm &form = dialog.form();
        QCOMPARE(form.tabWidget->tabBar()->isTabVisible(form.tabWidget->indexOf(form.parsingTab)),
                 visible);
        // The count is 5 in both cases: the parsing tab is only hidden, never removed.
        QCOMPARE(form.tabWidget->count(), 5);
    }
}

void TestSettingsDialog::settingsButtonAndKeysOpenTheDialog() {
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QList<bool> parsingShown;
    // Records whether the parsing tab was visible each time the dialog opened, then rejects the
    // dialog to end its modal loop.
    const auto closeDialog = [&window, &parsingShown] {
        auto *dialog = window.findChild<SettingsDialog *>();
        QVERIFY(dialog && dialog->isVisible());
        const SettingsForm &form = dialog->form();
        parsingShown.append(
            form.tabWidget->tabBar()->isTabVisible(form.tabWidget->indexOf(form.parsingTab)));
        dialog->reject();
    };
    whenShown(closeDialog);
    // The button and a plain F12 open the dialog without the parsing tab; Ctrl+Shift+F12 opens it
    // with the tab.
    click(window.form().settingsButton);
    const QList<Qt::KeyboardModifiers> keys = {Qt::NoModifier,
                                               Qt::ControlModifier | Qt::ShiftModifier};
    for (Qt::KeyboardModifiers modifiers : keys) {
        // The window is made active again before each key, so the F12 press on its table reaches
        // it after the previous dialog has closed.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        whenShown(closeDialog);
        QTest::keyClick(window.form().tableWidget, Qt::Key_F12, modifiers);
    }
    QCOMPARE(parsingShown, (QList<bool>{false, false, true}));
    // No SettingsDialog is left as a child of the window after the dialogs close.
    QVERIFY(!window.findChild<SettingsDialog *>());
}

void TestSettingsDialog::caratSharesAndTicks() {
    MainWindow window;
    QList<CaratConfig> &carats = window.user()->carats;
    // Three enabled carats at 40, 30 and 0 %, nothing required.
    int enabled = 0;
    for (CaratConfig &carat : carats) {
        carat.required = 0;
        // Id 0 is never ticked. The first three other carats are ticked, at 40, 30 and 0 %.
        carat.enabled = carat.id != 0 && enabled < 3;
        carat.minPercent = 0;
        if (carat.enabled)
            carat.minPercent = quint8(QList<int>{40, 30, 0}.at(enabled++));
    }
    QCOMPARE(enabled, 3);
    SettingsDialog dialog(&window.config(), &window);
    QTableWidget *table = dialog.form().caratTable;
    const auto box = [table](int row) {
        return qobject_cast<QSpinBox *>(table->cellWidget(row, 3));
    };
    // The third box's maximum is what is left over from the others: 100 − 40 − 30 = 30.
    QCOMPARE(box(2)->maximum(), 30);
    box(0)->setValue(20);
    // Lowering the first share to 20 raises that limit to 100 − 20 − 30 = 50.
    QCOMPARE(box(2)->maximum(), 50);

    // Unticking drops the share and moves the carat below the enabled ones.
    const QString name = table->item(0, 1)->text();
    // The tick box sits inside a container widget in column 0, so it is found as a child of that
    // widget.
    auto *tick = table->cellWidget(0, 0)->findChild<QCheckBox *>();
    click(tick);
    const int moved = caratRow(table, name);
    // Two ticked carats remain, so the unticked one moves to row 2, just below them.
    QCOMPARE(moved, 2);
    QVERIFY(!box(moved)->isEnabled());
    QCOMPARE(box(moved)->value(), 0);

    // A required carat comes first, cannot be unticked nor removed.
    carats[3].required = 1;
    carats[3].enabled = 0;
    SettingsDialog required(&window.config(), &window);
    QTableWidget *requiredTable = required.form().caratTable;
    QCOMPARE(requiredTable->item(0, 1)->text(), carats[3].name);
    QVERIFY(!requiredTable->cellWidget(0, 0)->findChild<QCheckBox *>()->isEnabled());
    requiredTable->setCurrentCell(0, 1);
    // The remove button follows the current row: disabled on the required carat, enabled on the
    // next one.
    QVERIFY(!required.form().caratRemoveButton->isEnabled());
    requiredTable->setCurrentCell(1, 1);
    QVERIFY(required.form().caratRemoveButton->isEnabled());
}

void TestSettingsDialog::caratAddAndEdit() {
    MainWindow window;
    const int count = window.user()->carats.size();
    // A new carat takes the id after the last carat in the list.
    const int nextId = window.user()->carats.last().id + 1;
    SettingsDialog dialog(&window.config(), &window);
    dialog.show();
    const SettingsForm &form = dialog.form();
    // The carat editor runs modally from the add button, so it is filled and accepted from inside
    // its loop.
    whenShown([&dialog] {
        auto *editor = dialog.findChild<CaratEditDialog *>();
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Yeni karat ekle"));
        auto *type = editor->findChild<QComboBox *>(QStringLiteral("typeCombo"));
        type->setCurrentIndex(type->findData(0));
        // The name is trimmed, so the table row is found as "Çeyrek Yeni".
        editor->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(" Çeyrek Yeni ");
        editor->findChild<QSpinBox *>(QStringLiteral("numeratorBox"))->setValue(2);
        editor->findChild<QSpinBox *>(QStringLiteral("denominatorBox"))->setValue(4);
        editor->accept();
    });
    click(form.caratAddButton);
    const int row = caratRow(form.caratTable, QStringLiteral("Çeyrek Yeni"));
    QVERIFY(row >= 0);

    // A weighed carat has no grams per piece.
    form.caratTable->setCurrentCell(row, 1);
    whenShown([&dialog] {
        auto *editor = dialog.findChild<CaratEditDialog *>();
        QVERIFY(editor);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Karat düzenle"));
        // The edit dialog shows 2/4 reduced to 1/2.
        QCOMPARE(editor->findChild<QSpinBox *>(QStringLiteral("numeratorBox"))->value(), 1);
        QCOMPARE(editor->findChild<QSpinBox *>(QStringLiteral("denominatorBox"))->value(), 2);
        auto *type = editor->findChild<QComboBox *>(QStringLiteral("typeCombo"));
        // Type data 1 disables the grams per piece boxes. It is stored as CaratConfig::Gram, as
        // checked after OK.
        type->setCurrentIndex(type->findData(1));
        QVERIFY(!editor->findChild<QSpinBox *>(QStringLiteral("numeratorBox"))->isEnabled());
        editor->accept();
    });
    click(form.caratEditButton);
    click(okButton(form));

    const QList<CaratConfig> &carats = window.user()->carats;
    QCOMPARE(carats.size(), count + 1);
    QCOMPARE(int(carats.last().id), nextId);
    QCOMPARE(carats.last().name, QStringLiteral("Çeyrek Yeni"));
    QCOMPARE(carats.last().type, quint8(CaratConfig::Gram));
    QVERIFY(carats.last().enabled);
    // The stored carat has a non-zero fineness numerator unless its carat value is 0.
    QVERIFY(carats.last().fineness.num != 0 || carats.last().carat == 0);
}

void TestSettingsDialog::caratAddRefusedAfterId127() {
    MainWindow window;
    CaratConfig last = window.user()->carats.last();
    // 127 is the largest qint8 value, the type used for ids here, so the next id would not fit.
    last.id = 127;
    window.user()->carats.append(last);
    SettingsDialog dialog(&window.config(), &window);
    click(dialog.form().caratAddButton);
    // Adding is refused with a warning and no editor opens.
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().icon, QMessageBox::Warning);
    QVERIFY(!dialog.findChild<CaratEditDialog *>());
    click(okButton(dialog.form()));
    for (const CaratConfig &carat : window.user()->carats)
        QVERIFY(carat.id >= 0);
}

void TestSettingsDialog::caratRemovalRenumbersAndRecomputesRows() {
    MainWindow window;
    window.show();
    // The imported statement rows give lines whose carats the removal must renumber.
    QVERIFY(importStatements(window, {DesktopFixture::statement(QStringLiteral(
                                         "statements/statement-utf8-semicolon.csv"))}));
    QVERIFY(!window.rowSet().rows.isEmpty());
    // Every carat offered, so that the rows' lines name carats above the one removed.
    QList<CaratConfig> &carats = window.user()->carats;
    // Every carat except id 0 is ticked and saved, then the rows are processed again so their
    // lines can use any of them.
    for (CaratConfig &carat : carats)
        carat.enabled = carat.id != 0;
    QVERIFY(window.config().saveUserSettings(0));
    window.importer().processRows();
    const int count = carats.size();
    int removable = -1;
    // The first carat that is not required, skipping the first and last positions. Ids above it
    // therefore exist; for eight carats the search covers indices 1 to 6.
    for (int i = 1; i < count - 1 && removable < 0; ++i) {
        if (!carats.at(i).required)
            removable = i;
    }
    QVERIFY(removable > 0);
    // At least one line must name a carat above the removed one, otherwise renumbering would leave
    // every line unchanged and the check after would prove nothing.
    bool above = false;
    for (const QList<int> &ids : lineCarats(window.rowSet().rows))
        above =
            above || std::any_of(ids.cbegin(), ids.cend(), [&](int id) { return id > removable; });
    QVERIFY(above);
    const QString removedName = carats.at(removable).name;

    // The name is captured by value because the carat list changes before the lambda ends.
    whenShown([&window, removedName] {
        auto *dialog = window.findChild<SettingsDialog *>();
        QVERIFY(dialog);
        QTableWidget *table = dialog->form().caratTable;
        table->setCurrentCell(caratRow(table, removedName), 1);
        click(dialog->form().caratRemoveButton);
        // The removal takes effect in the table at once, before OK or Cancel.
        QCOMPARE(caratRow(table, removedName), -1);
        // Cancel does not bring it back.
        click(dialog->form().buttonBox->button(QDialogButtonBox::Cancel));
    });
    window.showSettings(false);

    // The store and the list keep the removal, and the ids are renumbered without gaps from 0.
    QCOMPARE(carats.size(), count - 1);
    for (int i = 0; i < carats.size(); ++i)
        QCOMPARE(int(carats.at(i).id), i);
    // The rows' lines were recomputed against the renumbered carats.
    QVERIFY(linesAreCurrent(window.rowSet().rows));
    // The carats table in user.db holds one row fewer.
    QCOMPARE(fixture->dataDir().column("user.db", "SELECT COUNT(*) FROM carats"),
             QStringList{QString::number(count - 1)});
}

// Needed so QList<CaratConfig> can be a QtTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(CaratConfig)

namespace {

// Carats "C0".."C<count - 1>" at their ids, as a store lists them.
QList<CaratConfig> listedCarats(int count) {
    // Every carat has its index as its id, which is why withoutCarat and ticked may use an id as
    // an index.
    QList<CaratConfig> carats;
    for (int i = 0; i < count; ++i) {
        CaratConfig carat;
        carat.id = qint8(i);
        carat.name = QStringLiteral("C%1").arg(i);
        carat.carat = 22;
        carats.append(carat);
    }
    return carats;
}

// Without the carat at that id, the ids above it moved down.
QList<CaratConfig> withoutCarat(QList<CaratConfig> carats, int id) {
    // Removing id 3 from C0..C7 leaves C0, C1, C2, C4..C7, renumbered to ids 0..6.
    carats.removeAt(id);
    for (int i = 0; i < carats.size(); ++i)
        carats[i].id = qint8(i);
    return carats;
}

QList<CaratConfig> ticked(QList<CaratConfig> carats, int id) {
    carats[id].enabled = 1;
    return carats;
}

// Names of ticked carats in list order, compared against the expected ticks.
QStringList tickedNames(const QList<CaratConfig> &carats) {
    QStringList names;
    for (const CaratConfig &carat : carats)
        if (carat.enabled)
            names.append(carat.name);
    return names;
}

} // namespace

void TestSettingsDialog::caratChangesPlacedByWhatTheCaratIs_data() {
    // stored is what the store holds on OK, shown is the dialog's edited list, and every row was
    // opened as C0..C7.
    QTest::addColumn<QList<CaratConfig>>("stored");
    QTest::addColumn<QList<CaratConfig>>("shown");
    QTest::addColumn<QStringList>("expectedTicks");
    QTest::addColumn<QStringList>("lost");
    const QList<CaratConfig> opened = listedCarats(8);
    QList<CaratConfig> renamed = opened;
    renamed[5].name = QStringLiteral("C5 yeni");
    QList<CaratConfig> added = opened;
    // listedCarats(9).last() is a ninth carat with id 8. Renamed "Yeni", it stands for one the
    // user added.
    added.append(listedCarats(9).last());
    added.last().name = QStringLiteral("Yeni");
    QTest::newRow("ticked after a removal below it")
        << withoutCarat(opened, 3) << ticked(opened, 6) << QStringList{"C6"} << QStringList{};
    QTest::newRow("ticked after its own removal elsewhere")
        << withoutCarat(opened, 6) << ticked(opened, 6) << QStringList{} << QStringList{"C6"};
    QTest::newRow("ticked after an edit elsewhere")
        << renamed << ticked(opened, 5) << QStringList{} << QStringList{"C5"};
    QTest::newRow("another window's tick kept")
        << ticked(opened, 2) << ticked(opened, 6) << QStringList{"C2", "C6"} << QStringList{};
    QTest::newRow("added after a removal elsewhere")
        << withoutCarat(opened, 3) << ticked(added, 8) << QStringList{"Yeni"} << QStringList{};
}

void TestSettingsDialog::caratChangesPlacedByWhatTheCaratIs() {
    QFETCH(QList<CaratConfig>, stored);
    QFETCH(QList<CaratConfig>, shown);
    QFETCH(QStringList, expectedTicks);
    QFETCH(QStringList, lost);
    // listedCarats(8) is the list the dialog opened with. It lets placeCaratChanges tell the
    // user's own changes apart from changes made in the store.
    const CaratChanges changes = placeCaratChanges(stored, listedCarats(8), shown);
    QCOMPARE(changes.lost, lost);
    QCOMPARE(tickedNames(changes.carats), expectedTicks);
    // Every stored carat stays, once, at its id; one added follows them.
    QVERIFY(changes.carats.size() >= stored.size());
    for (int i = 0; i < changes.carats.size(); ++i) {
        QCOMPARE(int(changes.carats.at(i).id), i);
        if (i < stored.size())
            QCOMPARE(changes.carats.at(i).name, stored.at(i).name);
    }
}

// QTEST_MAIN creates the QApplication these widget tests need and runs every private slot.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
