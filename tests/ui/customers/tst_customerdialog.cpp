// "Müşteri Bilgileri": the lookup by identity number, the phone mask, the
// save questions and the first focus, typed with real keys.

#include "configtesting.h"
#include "customers/customerdialog.h"
#include "desktopfixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

namespace {

constexpr qint64 ahmet = 10000000146;

// A customer with every field set, so a lookup must fill every form field, and comparing whole
// Customer values checks each one.
Customer ahmetYilmaz() {
    Customer c;
    c.ident = ahmet;
    c.name = QStringLiteral("AHMET YILMAZ");
    c.city = QStringLiteral("İzmir");
    c.district = QStringLiteral("Konak");
    c.taxOffice = QStringLiteral("Kemeraltı");
    c.address = QStringLiteral("Anafartalar Cad. No:5");
    c.phone = QStringLiteral("5321234567");
    c.country = QStringLiteral("Türkiye");
    return c;
}

} // namespace

// StoreWithUser supplies the store opened in initTestCase and the user object through which init
// stores the customer.
class TestCustomerDialog : public QObject, private StoreWithUser {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void typedNumberFillsTheForm();
    void unknownNumberChangesOnlyTheIdent();
    void storedPhones_data();
    void storedPhones();
    void typedPhones_data();
    void typedPhones();
    void saveQuestions_data();
    void saveQuestions();
    void cancelRejects();
    void firstEmptyFieldHasTheFocus_data();
    void firstEmptyFieldHasTheFocus();

private:
    // Finds a child by object name. A wrong name yields nullptr and the test crashes on it.
    QLineEdit *edit(const char *name) { return dialog->findChild<QLineEdit *>(name); }
    void clickSave() {
        QTest::mouseClick(dialog->findChild<QPushButton *>("saveButton"), Qt::LeftButton);
    }

    std::unique_ptr<CustomerDialog> dialog;
    // Recreated in init. Tests queue answers in it and read back the questions and errors the
    // dialog showed through it.
    std::unique_ptr<ScriptedAsk> answers;
};

void TestCustomerDialog::initTestCase() {
    openStore(QStringLiteral("kuyumcu"));
}

void TestCustomerDialog::init() {
    // Stored before every test, so typing its number finds it no matter what an earlier test did.
    QVERIFY(user->saveCustomer(ahmetYilmaz(), true));
    answers = std::make_unique<ScriptedAsk>();
    // A fresh dialog per test, so no field, focus or result state carries over.
    dialog = std::make_unique<CustomerDialog>(user, nullptr);
}

void TestCustomerDialog::cleanup() {
    // The dialog goes first, so it never outlives the scripted answers it may consult.
    dialog.reset();
    answers.reset();
}

void TestCustomerDialog::cleanupTestCase() {
    closeStore();
}

void TestCustomerDialog::typedNumberFillsTheForm() {
    // Starting from an empty new customer, so every field the test reads must come from the
    // lookup.
    dialog->setCustomer(Customer(), true);
    dialog->show();
    QTest::keyClicks(edit("identEdit"), QString::number(ahmet));
    QCOMPARE(edit("nameEdit")->text(), QStringLiteral("AHMET YILMAZ"));
    // The stored ten digits are shown grouped 3-3-2-2 by the phone mask.
    QCOMPARE(edit("phoneEdit")->text(), QStringLiteral("532 123 45 67"));
    QCOMPARE(edit("cityEdit")->text(), QStringLiteral("İzmir"));
    QCOMPARE(edit("districtEdit")->text(), QStringLiteral("Konak"));
    QCOMPARE(edit("taxOfficeEdit")->text(), QStringLiteral("Kemeraltı"));
    QCOMPARE(dialog->findChild<QTextEdit *>("addressEdit")->toPlainText(),
             QStringLiteral("Anafartalar Cad. No:5"));
    // The masked phone turns back into its ten plain digits, so the whole customer equals the
    // stored one.
    QCOMPARE(dialog->customer(), ahmetYilmaz());
    // One digit more is no valid number: the filled values stay.
    QTest::keyClick(edit("identEdit"), Qt::Key_7);
    QCOMPARE(edit("nameEdit")->text(), QStringLiteral("AHMET YILMAZ"));
    // The ident follows the typed text even when it no longer finds a customer.
    QCOMPARE(dialog->customer().ident, 100000001467);
    QCOMPARE(dialog->customer().city, QStringLiteral("İzmir"));
}

void TestCustomerDialog::unknownNumberChangesOnlyTheIdent() {
    Customer loaded;
    loaded.name = QStringLiteral("ALI VELI");
    loaded.country = QStringLiteral("Almanya");
    dialog->setCustomer(loaded, true);
    // No stored customer has this number, so the loaded name stays. Country is still expected to
    // switch from Almanya to Türkiye.
    QTest::keyClicks(edit("identEdit"), QStringLiteral("12345678901"));
    Customer expected = loaded;
    expected.ident = 12345678901;
    expected.country = QStringLiteral("Türkiye");
    QCOMPARE(dialog->customer(), expected);
}

void TestCustomerDialog::storedPhones_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("modified");
    QTest::newRow("ten digits") << "5321234567"
                                << "532 123 45 67"
                                << "5321234567" << false;
    // A country code or leading 0 is stripped to ten digits. Since the value to save then differs
    // from the stored one, the dialog counts as modified.
    QTest::newRow("country code") << "905321234567"
                                  << "532 123 45 67"
                                  << "5321234567" << true;
    QTest::newRow("leading 0") << "05321234567"
                               << "532 123 45 67"
                               << "5321234567" << true;
    // Five digits make no number: the field shows the same text as an empty mask, the phone reads
    // empty, and the dropped value counts as a change.
    QTest::newRow("five digits") << "53212"
                                 << "5   "
                                 << "" << true;
    // Nothing stored gives the same empty mask, but it is not a change.
    QTest::newRow("none") << ""
                          << "5   "
                          << "" << false;
}

void TestCustomerDialog::storedPhones() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, phone);
    QFETCH(bool, modified);
    Customer c = ahmetYilmaz();
    c.phone = stored;
    dialog->setCustomer(c, false);
    QCOMPARE(edit("phoneEdit")->text(), shown);
    QCOMPARE(dialog->customer().phone, phone);
    QCOMPARE(dialog->isModified(), modified);
}

void TestCustomerDialog::typedPhones_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("refused");
    // The mask supplies the leading 5, so nine typed digits complete the number: 421234567 saves
    // as 5421234567.
    QTest::newRow("another number") << "421234567"
                                    << "5421234567" << false;
    QTest::newRow("nothing") << ""
                             << "" << false;
    // A partial number is refused with an error rather than saved empty.
    QTest::newRow("half a number") << "3212"
                                   << "" << true;
    QTest::newRow("one digit short") << "32123456"
                                     << "" << true;
    // The mask rejects letters, so the field stays empty and saves with no phone and no error.
    QTest::newRow("letters are not taken") << "abc"
                                           << "" << false;
}

void TestCustomerDialog::typedPhones() {
    QFETCH(QString, typed);
    QFETCH(QString, phone);
    QFETCH(bool, refused);
    dialog->setCustomer(ahmetYilmaz(), false);
    dialog->show();
    QLineEdit *phoneEdit = edit("phoneEdit");
    phoneEdit->clear();
    phoneEdit->setFocus();
    // Clearing and putting the cursor at 0 makes keyClicks fill the mask from its start.
    phoneEdit->setCursorPosition(0);
    QTest::keyClicks(phoneEdit, typed);
    // One Yes is queued for any question save asks. A refusal's error also goes through the
    // scripted answers, which is where it is read below.
    answers->answers = {QMessageBox::Yes};
    clickSave();
    QCOMPARE(dialog->customer().phone, phone);
    if (refused) {
        QCOMPARE(answers->questions.size(), 1);
        QCOMPARE(answers->questions.first().title, QStringLiteral("Hata"));
        QCOMPARE(answers->questions.first().text, QStringLiteral("Geçersiz telefon numarası."));
        QVERIFY(dialog->isVisible());
        // After a refusal the dialog stays open with the focus on the phone, ready to be
        // corrected.
        QCOMPARE(dialog->focusWidget(), phoneEdit);
        QVERIFY(!dialog->isConfirmed());
    } else {
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(dialog->isConfirmed());
    }
}

void TestCustomerDialog::saveQuestions_data() {
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("storedPhone");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("confirmed");
    const QString newQuestion =
        QStringLiteral("Bu kullanıcıyı kaydetmek istediğinize emin misiniz?");
    const QString changeQuestion =
        QStringLiteral("Kullanıcı bilgilerinde değişiklik yaptınız. Kaydetmek ister misiniz?");
    // An unchanged existing customer is saved without a question and is not confirmed.
    QTest::newRow("unchanged") << false << "5321234567" << int(QMessageBox::Yes) << "" << false;
    QTest::newRow("stored with a leading 0")
        << false << "05321234567" << int(QMessageBox::Yes) << changeQuestion << true;
    QTest::newRow("change refused")
        << false << "05321234567" << int(QMessageBox::No) << changeQuestion << false;
    QTest::newRow("new, nothing typed")
        << true << "5321234567" << int(QMessageBox::Yes) << newQuestion << true;
    QTest::newRow("new, refused") << true << "5321234567" << int(QMessageBox::No) << newQuestion
                                  << false;
}

void TestCustomerDialog::saveQuestions() {
    QFETCH(bool, isNew);
    QFETCH(QString, storedPhone);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(bool, confirmed);
    Customer c = ahmetYilmaz();
    c.phone = storedPhone;
    dialog->setCustomer(c, isNew);
    dialog->show();
    answers->answers = {QMessageBox::StandardButton(answer)};
    clickSave();
    QCOMPARE(answers->questions.size(), question.isEmpty() ? 0 : 1);
    if (!question.isEmpty())
        QCOMPARE(answers->questions.first().text, question);
    // Save accepts the dialog whatever the answer. isConfirmed alone carries the Yes or No.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->isConfirmed(), confirmed);
}

void TestCustomerDialog::cancelRejects() {
    dialog->setCustomer(ahmetYilmaz(), false);
    dialog->show();
    QTest::keyClicks(edit("nameEdit"), QStringLiteral(" X"));
    // Escape rejects even with an unsaved name change, and asks nothing.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isConfirmed());
    QVERIFY(answers->questions.isEmpty());
}

void TestCustomerDialog::firstEmptyFieldHasTheFocus_data() {
    QTest::addColumn<QString>("emptied");
    QTest::addColumn<QString>("focused");
    // With every field filled, the focus starts on the ident. Otherwise it goes to the first empty
    // field, with the name coming before the city.
    QTest::newRow("all filled") << ""
                                << "identEdit";
    QTest::newRow("no city") << "city"
                             << "cityEdit";
    QTest::newRow("no name, no city") << "name city"
                                      << "nameEdit";
    QTest::newRow("no tax office") << "taxOffice"
                                   << "taxOfficeEdit";
}

void TestCustomerDialog::firstEmptyFieldHasTheFocus() {
    QFETCH(QString, emptied);
    QFETCH(QString, focused);
    Customer c = ahmetYilmaz();
    // emptied is matched by substring, so one row can clear several fields.
    if (emptied.contains(QStringLiteral("name")))
        c.name.clear();
    if (emptied.contains(QStringLiteral("city")))
        c.city.clear();
    if (emptied.contains(QStringLiteral("taxOffice")))
        c.taxOffice.clear();
    dialog->setCustomer(c, false);
    dialog->show();
    // The focus is settled once the dialog shows, so the check waits until the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->focusWidget()->objectName(), focused);
}

QTEST_MAIN(TestCustomerDialog)
#include "tst_customerdialog.moc"
