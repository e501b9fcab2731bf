// The customer view of the main window against a fixture data directory,
// driven with real keys: switching views, adding, editing, removing and
// saving, the refusals, leaving with unsaved changes, F3 into a new
// transaction row and F2 from one.

#include "customers/customerdialog.h"
#include "customers/customerview.h"
#include "desktopfixture.h"
#include "mainwindow.h"
#include "table/celleditor.h"
#include "table/cellwidgets.h"
#include "table/rowcommands.h"
#include "ui_mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {

// The idents used throughout the tests. init() seeds only ahmet and mehmet, so zeynep is unknown
// to the store until a test saves it.
constexpr qint64 ahmet = 10000000146;
constexpr qint64 mehmet = 12345678950;
constexpr qint64 zeynep = 23456789138;

// Builds a customer record from the given fields and always sets the same country, so seeded
// records differ only in ident, name and city.
Customer customer(qint64 ident, const QString &name, const QString &city = {}) {
    Customer c;
    c.ident = ident;
    c.name = name;
    c.city = city;
    c.country = QStringLiteral("Türkiye");
    return c;
}

// Text of the status counter label, found by its object name. In the customer view it reads, for
// example, "Toplam 2 müşteri".
QString counter(MainWindow &window) {
    return window.findChild<QLabel *>(QStringLiteral("statusInfoLabel"))->text();
}

// The transient status bar message, which is where the view reports refusals and saves.
QString message(MainWindow &window) {
    return window.statusBar()->currentMessage();
}

// Idents in the order the store's customers() returns them. Comparing against this list therefore
// also checks that order, for example {mehmet, zeynep} after a save.
QList<qint64> storedIdents(MainWindow &window) {
    QList<qint64> idents;
    for (const Customer &c : window.user()->customers())
        idents.append(c.ident);
    return idents;
}

// Sends the key to whichever widget has focus, or to the window when none does, so shortcuts
// travel the same route as a real keypress.
void press(MainWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key,
                    modifiers);
}

// Opens the cell's editor, replaces its text by typing, and closes it with
// Return.
void typeCell(QTableWidget *table, int row, int column, const QString &text) {
    table->setCurrentCell(row, column);
    // If the cell already shows an index widget, that editor is reused. Only when none is open
    // does editItem open one.
    if (!table->indexWidget(table->currentIndex()))
        table->editItem(table->item(row, column));
    auto *editor = qobject_cast<QLineEdit *>(table->indexWidget(table->currentIndex()));
    // On failure, QVERIFY returns from this helper only. QTest still records the failure, but the
    // calling test keeps running.
    QVERIFY(editor);
    // Selecting everything first makes the typed text replace the old contents instead of being
    // inserted into them.
    editor->selectAll();
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes a Return's editor from the event queue.
    QCoreApplication::processEvents();
    // Checks that the editor actually closed, meaning the text reached the item rather than
    // staying pending in the editor.
    QVERIFY(!table->indexWidget(table->model()->index(row, column)));
}

} // namespace

// Before each slot, init() reseeds the shared store with exactly two customers and drops the
// refusal trigger, so no test sees another test's saves.
class TestCustomerView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void switchesViews();
    void addEditRemoveSave();
    void refusalPutsItsCellInEdit();
    void leavingWithChanges_data();
    void leavingWithChanges();
    void storeRefusalKeepsTheEntries();
    void searchHidesOtherCustomers();
    void useCustomerAfterReorder();
    void useCustomerWaitsOutACall();
    void useCustomerWithoutSaving();
    void editCustomerOfRow();
    void editCustomerOfUnknownSender();
    void editCustomerOfANamesakesRow();

private:
    // A shown, active window on the data directory, in the customer view.
    void openCustomerView();
    // F2 on the window's transaction table, as the clerk presses it.
    void pressF2();

    // Built once in initTestCase. Its data directory is shared by every test, which is why init()
    // reseeds it.
    std::unique_ptr<DesktopFixture> fixture;
    // Recreated in each init(), so every test starts with empty answer and question lists.
    std::unique_ptr<ScriptedAsk> answers;
    std::unique_ptr<MainWindow> window;
    // The customer table of the current window. Only openCustomerView sets it.
    QTableWidget *table = nullptr;
};

void TestCustomerView::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    // A failure in initTestCase stops the whole run, so no test runs against files that were never
    // written.
    QVERIFY(fixture->isValid());
}

void TestCustomerView::init() {
    // The previous test's window is destroyed before the store is reseeded.
    window.reset();
    // The old script uninstalls itself: it goes before the new one comes.
    answers.reset();
    answers = std::make_unique<ScriptedAsk>();
    {
        // A temporary window used only to reach the user settings. It is destroyed at the closing
        // brace, before any test opens its own window, and that window then loads the reseeded
        // customers.
        MainWindow seeding;
        UserSettings *user = seeding.user();
        for (const Customer &c : user->customers())
            QVERIFY(user->deleteCustomer(c.ident));
        QVERIFY(user->saveCustomer(customer(mehmet, "MEHMET KAYA", "Bursa"), true));
        QVERIFY(user->saveCustomer(customer(ahmet, "AHMET YILMAZ", "İzmir"), true));
    }
    // Removes the trigger that storeRefusalKeepsTheEntries creates. With IF EXISTS, this does
    // nothing on every other run.
    QVERIFY(fixture->dataDir().exec(QStringLiteral("user.db"),
                                    {QStringLiteral("DROP TRIGGER IF EXISTS refuse")}));
}

void TestCustomerView::openCustomerView() {
    window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    // Key presses go to the focus widget, so the window must be active before the first shortcut
    // is sent.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Ctrl+E switches to the customer view. The table pointer is taken only after that switch.
    press(*window, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(window->customers().isShown());
    table = window->customers().table();
}

void TestCustomerView::switchesViews() {
    openCustomerView();
    Ui::MainWindow &form = window->form();
    QVERIFY(table->isVisible());
    QVERIFY(!form.tableWidget->isVisible());
    QVERIFY(!form.statusTable->isVisible());
    // In the customer view, the transaction-only controls are disabled. The file button stays
    // enabled because here it adds a customer entry.
    QVERIFY(!form.groupFrame->isEnabled());
    QVERIFY(!form.laborFrame->isEnabled());
    QVERIFY(!form.filterTextEdit->isEnabled());
    QVERIFY(form.pickFileButton->isEnabled());
    QCOMPARE(counter(*window), QStringLiteral("Toplam 2 müşteri"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("AHMET YILMAZ"));
    QCOMPARE(table->currentRow(), 0);
    // A stored customer's ident cell is read-only. Only a new entry's ident, which is row 0 after
    // adding, can be edited.
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(table->item(0, 1)->flags() & Qt::ItemIsEditable);

    // The file button adds an entry here, and only one blank one at a time.
    QTest::mouseClick(form.pickFileButton, Qt::LeftButton);
    // The click already added the one blank entry, so Ctrl+N adds nothing. That gives 2 stored
    // rows plus 1 blank row, 3 in all.
    press(*window, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(counter(*window), QStringLiteral("Toplam 3 müşteri"));
    QVERIFY(table->item(0, 0)->flags() & Qt::ItemIsEditable);

    // Leaving without saving drops the blank entry.
    answers->answers = {QMessageBox::No};
    // Ctrl+F2 leaves the view. Because changes are pending, it asks first, and the scripted No
    // discards them. The counter then shows the transaction count instead.
    press(*window, Qt::Key_F2, Qt::ControlModifier);
    QVERIFY(!window->customers().isShown());
    QVERIFY(form.tableWidget->isVisible());
    QVERIFY(!table->isVisible());
    QVERIFY(form.groupFrame->isEnabled());
    QCOMPARE(counter(*window), QStringLiteral("Toplam 0 kayıt"));
    QTest::mouseClick(form.customerViewButton, Qt::LeftButton);
    QVERIFY(window->customers().isShown());
    // Reopening the view reloads from the store, so the discarded blank entry is gone and 2 rows
    // remain.
    QCOMPARE(table->rowCount(), 2);

    // Back in the transactions, the keys belong to the table.
    window->cellEditing().editState = 1;
    QTest::mouseClick(form.customerViewButton, Qt::LeftButton);
    QVERIFY(!window->customers().isShown());
    QCOMPARE(window->cellEditing().editState, 0);
}

void TestCustomerView::addEditRemoveSave() {
    openCustomerView();
    // Rows: AHMET YILMAZ, MEHMET KAYA. A new entry goes on top; MEHMET KAYA,
    // now the third row, is edited; AHMET YILMAZ above it is removed.
    press(*window, Qt::Key_N, Qt::ControlModifier);
    // New entries go on top, so the new entry is row 0 and both stored customers move down one
    // row.
    typeCell(table, 0, 0, QString::number(zeynep));
    typeCell(table, 0, 1, QStringLiteral("zeynep çelik"));
    // Names are uppercased and Turkish letters are folded: "zeynep çelik" is kept as "ZEYNEP
    // CELIK".
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("ZEYNEP CELIK"));
    typeCell(table, 0, 2, QStringLiteral("0532 123 45 67"));
    // Phone numbers lose their spaces and the leading 0, so "0532 123 45 67" becomes "5321234567".
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("5321234567"));
    typeCell(table, 2, 3, QStringLiteral("Gemlik"));
    // Eight digits are refused with a status message. The next typeCell call puts ten digits into
    // the same cell.
    typeCell(table, 2, 2, QStringLiteral("53212345"));
    QCOMPARE(message(*window), QStringLiteral("Geçersiz telefon numarası."));
    typeCell(table, 2, 2, QStringLiteral("5421234567"));
    table->setCurrentCell(1, 1);
    // Delete removes row 1 from the table only. The store still holds both original idents until
    // the save.
    press(*window, Qt::Key_Delete);
    QCOMPARE(message(*window), QStringLiteral("Müşteri silindi."));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(storedIdents(*window), (QList<qint64>{ahmet, mehmet}));

    // Ctrl+S writes every pending entry at once: ahmet is deleted, zeynep is inserted, and
    // mehmet's city and phone are updated.
    press(*window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(message(*window), QStringLiteral("Müşteri bilgileri kaydedildi."));
    QCOMPARE(storedIdents(*window), (QList<qint64>{mehmet, zeynep}));
    QCOMPARE(window->user()->customerByIdent(mehmet).city, QStringLiteral("Gemlik"));
    QCOMPARE(window->user()->customerByIdent(mehmet).phone, QStringLiteral("5421234567"));
    // identAlternatives maps a name to the idents stored under it. The save updates it, adding the
    // new name and dropping the removed one.
    QCOMPARE(window->identAlternatives()->value(QStringLiteral("ZEYNEP CELIK")),
             QList<qint64>{zeynep});
    QVERIFY(!window->identAlternatives()->contains(QStringLiteral("AHMET YILMAZ")));

    // Another window on the same data directory sees the same customers.
    window.reset();
    // The second window is never shown, but clicking the button still builds its customer table
    // from the store. The table is sorted by name, so mehmet is row 0 and zeynep is row 1.
    MainWindow second;
    second.form().customerViewButton->click();
    QTableWidget *secondTable = second.customers().table();
    QCOMPARE(secondTable->rowCount(), 2);
    QCOMPARE(secondTable->item(0, 1)->text(), QStringLiteral("MEHMET KAYA"));
    QCOMPARE(secondTable->item(1, 0)->text(), QString::number(zeynep));
    QCOMPARE(secondTable->item(1, 2)->text(), QStringLiteral("5321234567"));
}

void TestCustomerView::refusalPutsItsCellInEdit() {
    openCustomerView();
    // A valid city edit is left pending in row 1 next to the invalid new row.
    typeCell(table, 1, 3, QStringLiteral("Ankara"));
    press(*window, Qt::Key_N, Qt::ControlModifier);
    typeCell(table, 0, 0, QString::number(zeynep));
    typeCell(table, 0, 1, QStringLiteral("Zeynep"));
    // A one-word name is reported at once, but it stays in the row.
    QCOMPARE(message(*window), QStringLiteral("Ad Soyad en az iki kelimeden oluşmalıdır."));
    // The settings button makes the view check its entries. The refusal names the row one-based
    // ("Satır 1" for row 0), and that cell's editor is reopened.
    QTest::mouseClick(window->form().settingsButton, Qt::LeftButton);
    QCOMPARE(message(*window),
             QStringLiteral("Satır 1: Ad Soyad en az iki kelimeden oluşmalıdır."));
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), 1);
    QVERIFY(qobject_cast<QLineEdit *>(table->indexWidget(table->currentIndex())));
    // Nothing was written, not even the good row.
    QCOMPARE(window->user()->customerByIdent(mehmet).city, QStringLiteral("Bursa"));
    QCOMPARE(storedIdents(*window), (QList<qint64>{ahmet, mehmet}));
}

void TestCustomerView::leavingWithChanges_data() {
    QTest::addColumn<bool>("removeOnly");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<QList<qint64>>("stored");
    QTest::addColumn<QString>("city");
    const QList<qint64> both = {ahmet, mehmet};
    // Columns: whether the change removes row 0 or edits the city in row 1; the scripted answer;
    // whether the view stays shown; the idents expected in the store; and mehmet's expected city.
    QTest::newRow("edit, save") << false << int(QMessageBox::Yes) << false << both << "Gemlik";
    QTest::newRow("edit, discard") << false << int(QMessageBox::No) << false << both << "Bursa";
    QTest::newRow("edit, stay") << false << int(QMessageBox::Cancel) << true << both << "Bursa";
    QTest::newRow("removal, save")
        << true << int(QMessageBox::Yes) << false << QList<qint64>{mehmet} << "Bursa";
    QTest::newRow("removal, stay") << true << int(QMessageBox::Cancel) << true << both << "Bursa";
}

void TestCustomerView::leavingWithChanges() {
    QFETCH(bool, removeOnly);
    QFETCH(int, answer);
    QFETCH(bool, stays);
    QFETCH(QList<qint64>, stored);
    QFETCH(QString, city);
    openCustomerView();
    if (removeOnly) {
        table->setCurrentCell(0, 1);
        press(*window, Qt::Key_Delete);
    } else {
        typeCell(table, 1, 3, QStringLiteral("Gemlik"));
    }
    // The answer is kept as an int in the data table and cast back to a button here.
    answers->answers = {QMessageBox::StandardButton(answer)};
    press(*window, Qt::Key_F2, Qt::ControlModifier);
    // Leaving with changes asks exactly one question, whichever kind of change was made.
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().title, QStringLiteral("Değişiklikler"));
    QCOMPARE(answers->questions.first().text,
             QStringLiteral("Müşteri tablosunda değişiklik yaptınız. Kaydetmek ister misiniz?"));
    // Cancel keeps the view with its changes. Yes saves and No discards, and both leave with
    // nothing pending.
    QCOMPARE(window->customers().isShown(), stays);
    QCOMPARE(storedIdents(*window), stored);
    QCOMPARE(window->user()->customerByIdent(mehmet).city, city);
    QCOMPARE(window->customers().entries().hasChanges(), stays);
    if (answer == QMessageBox::Yes)
        QCOMPARE(message(*window), QStringLiteral("Müşteri bilgileri kaydedildi."));
}

void TestCustomerView::storeRefusalKeepsTheEntries() {
    // The trigger aborts inserts of zeynep only, so the store refuses just the new row.
    QVERIFY(fixture->dataDir().exec(
        QStringLiteral("user.db"),
        {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON customers WHEN NEW.ident = %1 "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")
             .arg(zeynep)}));
    openCustomerView();
    press(*window, Qt::Key_N, Qt::ControlModifier);
    typeCell(table, 0, 0, QString::number(zeynep));
    typeCell(table, 0, 1, QStringLiteral("Zeynep Çelik"));
    press(*window, Qt::Key_S, Qt::ControlModifier);
    // The failure message gives the one-based row, then the entry's ident and its normalized name.
    QCOMPARE(message(*window), QStringLiteral("Satır 1 güncellenemedi. Kimlik No: 23456789138, "
                                              "Ad Soyad: ZEYNEP CELIK"));
    QVERIFY(window->statusBar()->styleSheet().contains(QStringLiteral("#E74C3C")));
    // The entries are kept after the refusal: 3 rows, with the new one still on top.
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("ZEYNEP CELIK"));
    // Saving on the way out fails the same way: the view stays.
    answers->answers = {QMessageBox::Yes};
    press(*window, Qt::Key_F2, Qt::ControlModifier);
    QVERIFY(window->customers().isShown());
    QVERIFY(window->customers().entries().hasChangedEntries());
}

void TestCustomerView::searchHidesOtherCustomers() {
    openCustomerView();
    // "bursa" hides row 0 and keeps row 1, whose city is Bursa, so matching ignores case.
    typeText(window->form().searchTextEdit, QStringLiteral("bursa"));
    QVERIFY(table->isRowHidden(0));
    QVERIFY(!table->isRowHidden(1));
    // A semicolon separates alternatives, and a row stays visible when any of them matches. Here
    // "izmir" matches İzmir and "kaya" matches the other row.
    window->form().searchTextEdit->setText(QStringLiteral("izmir;kaya"));
    QVERIFY(!table->isRowHidden(0));
    QVERIFY(!table->isRowHidden(1));
    // Switching clears the search.
    press(*window, Qt::Key_F2, Qt::ControlModifier);
    QVERIFY(window->form().searchTextEdit->text().isEmpty());
}

void TestCustomerView::useCustomerWaitsOutACall() {
    openCustomerView();
    table->setCurrentCell(0, 1);
    {
        // As while a send or a gold-rate fetch waits on the rows.
        const BusyGuard::Hold waiting(window->busyGuard());
        press(*window, Qt::Key_F3);
        QVERIFY(window->customers().isShown());
        QVERIFY(window->rowSet().rows.isEmpty());
    }
    press(*window, Qt::Key_F3);
    QVERIFY(!window->customers().isShown());
    QCOMPARE(window->rowSet().rows.size(), 1);
}

void TestCustomerView::useCustomerAfterReorder() {
    openCustomerView();
    press(*window, Qt::Key_N, Qt::ControlModifier);
    typeCell(table, 0, 0, QString::number(zeynep));
    typeCell(table, 0, 1, QStringLiteral("zeynep çelik"));
    // After the save the table is sorted by name: row 0 becomes AHMET
    // YILMAZ, but the chosen customer is the one used.
    table->setCurrentCell(0, 1);
    // Using an unsaved entry asks a question titled "Kaydet", and Yes saves before the customer is
    // used.
    answers->answers = {QMessageBox::Yes};
    press(*window, Qt::Key_F3);
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().title, QStringLiteral("Kaydet"));
    QVERIFY(!window->customers().isShown());
    QCOMPARE(storedIdents(*window), (QList<qint64>{ahmet, mehmet, zeynep}));
    const RowSet &data = window->rowSet();
    QCOMPARE(data.rows.size(), 1);
    // The new transaction row takes the saved, normalized name and zeynep's ident, even though
    // table row 0 shows another customer after sorting.
    QCOMPARE(data.rows.first().names.value(0), QByteArray("ZEYNEP CELIK"));
    QCOMPARE(data.rows.first().id(), zeynep);
    QTableWidget *transactions = window->form().tableWidget;
    QVERIFY(transactions->isVisible());
    QCOMPARE(transactions->rowCount(), 1);
    QCOMPARE(transactions->currentRow(), 0);
    // The cursor lands on column 3, where the amount is entered.
    QCOMPARE(transactions->currentColumn(), 3);
    QCOMPARE(counter(*window), QStringLiteral("Toplam 1 kayıt"));
    // The amount is typed at once: its spin box has the keys.
    QCOMPARE(window->cellEditing().editState, 1);
    auto *amount = qobject_cast<RealSpinBox *>(QApplication::focusWidget());
    QVERIFY(amount);
    QCOMPARE(transactions->cellWidget(0, 3), amount);
    QTest::keyClicks(amount, QStringLiteral("2500"));
    press(*window, Qt::Key_Return);
    // "2500" is stored as 250000, which is the typed amount times 100.
    QCOMPARE(data.rows.first().amount, 250000);
}

void TestCustomerView::useCustomerWithoutSaving() {
    openCustomerView();
    // A removal alone asks nothing, and is lost with the next load.
    table->setCurrentCell(0, 1);
    press(*window, Qt::Key_Delete);
    // After the removal, row 0 is mehmet. The send button uses the current customer the same way
    // F3 does.
    table->setCurrentCell(0, 1);
    QTest::mouseClick(window->form().sendButton, Qt::LeftButton);
    // A removal alone asks nothing before the customer is used, and the store keeps both idents.
    QVERIFY(answers->questions.isEmpty());
    QVERIFY(!window->customers().isShown());
    QCOMPARE(window->rowSet().rows.first().id(), mehmet);
    QCOMPARE(storedIdents(*window), (QList<qint64>{ahmet, mehmet}));
    // Reopening the view reloads from the store, so the removal is lost and nothing is pending.
    window->form().customerViewButton->click();
    QCOMPARE(table->rowCount(), 2);
    QVERIFY(!window->customers().entries().hasChanges());
}

void TestCustomerView::pressF2() {
    window->show();
    // Waiting for exposure is enough here, because the key goes straight to the transaction table
    // rather than through the focus widget.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTableWidget *transactions = window->form().tableWidget;
    transactions->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(transactions, Qt::Key_F2);
}

void TestCustomerView::editCustomerOfRow() {
    window = std::make_unique<MainWindow>();
    // The row names someone else: the number decides.
    window->rowCommands().addRowForCustomer(QStringLiteral("BASKA BIRI"), mehmet);
    QTableWidget *transactions = window->form().tableWidget;
    transactions->selectRow(0);
    int runs = 0;
    // The runner stands in for running the dialog and returns its result. It rejects unless the
    // dialog shows the stored values, so a wrong lookup leaves the city unchanged.
    window->customers().setDialogRunner([&runs](CustomerDialog &dialog) {
        ++runs;
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("nameEdit"));
        auto *city = dialog.findChild<QLineEdit *>(QStringLiteral("cityEdit"));
        if (name->text() != QStringLiteral("MEHMET KAYA") || city->text() != "Bursa")
            return int(QDialog::Rejected);
        city->selectAll();
        QTest::keyClicks(city, QStringLiteral("Gemlik"));
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        return dialog.result();
    });
    // Yes answers the "Değişiklikler" question that the save asks, which lets the edit reach the
    // store.
    answers->answers = {QMessageBox::Yes};
    pressF2();
    QCOMPARE(runs, 1);
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().title, QStringLiteral("Değişiklikler"));
    QCOMPARE(message(*window), QStringLiteral("Müşteri bilgileri kaydedildi."));
    QCOMPARE(window->user()->customerByIdent(mehmet).city, QStringLiteral("Gemlik"));
    QCOMPARE(window->user()->customerByIdent(mehmet).name, QStringLiteral("MEHMET KAYA"));

    // Two selected rows: no dialog.
    window->rowCommands().addRowForCustomer(QStringLiteral("AHMET YILMAZ"), ahmet);
    transactions->selectAll();
    // With two rows selected, editCustomer opens no dialog, so the runner count stays at 1.
    window->editCustomer();
    QCOMPARE(runs, 1);
}

void TestCustomerView::editCustomerOfUnknownSender() {
    window = std::make_unique<MainWindow>();
    // zeynep is not stored, so the dialog is prefilled from the row with the name exactly as
    // typed.
    window->rowCommands().addRowForCustomer(QStringLiteral("zeynep çelik"), zeynep);
    window->form().tableWidget->selectRow(0);
    Customer shown;
    bool isNew = false;
    window->customers().setDialogRunner([&](CustomerDialog &dialog) {
        shown = dialog.customer();
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        // The "Yeni Müşteri" question comes from the save click, so the runner checks it right
        // after that click.
        isNew = answers->questions.value(0).title == QStringLiteral("Yeni Müşteri");
        return dialog.result();
    });
    answers->answers = {QMessageBox::Yes};
    window->editCustomer();
    QVERIFY(isNew);
    QCOMPARE(shown.ident, zeynep);
    QCOMPARE(shown.name, QStringLiteral("zeynep çelik"));
    // The stored name is the normalized form of the name the dialog showed.
    QCOMPARE(window->user()->customerByIdent(zeynep).name, QStringLiteral("ZEYNEP CELIK"));
    QVERIFY(window->identAlternatives()->contains(QStringLiteral("ZEYNEP CELIK")));

    // No row selected: an empty new customer; without a number nothing is saved.
    window->form().tableWidget->clearSelection();
    // The list is cleared so that value(0) refers to this run's question.
    answers->questions.clear();
    answers->answers = {QMessageBox::Yes};
    window->editCustomer();
    // The new customer has ident 0 and an empty name. Saving is refused because a TC number is
    // required.
    QCOMPARE(shown.ident, 0);
    QVERIFY(shown.name.isEmpty());
    QVERIFY(isNew);
    QCOMPARE(message(*window),
             QStringLiteral("Müşteri bilgileri kaydedilemedi. TC numarası gereklidir. "));
}

// A row whose number is not stored, under the name of a stored customer:
// F2 offers the row's buyer as new, and saving keeps both namesakes.
void TestCustomerView::editCustomerOfANamesakesRow() {
    window = std::make_unique<MainWindow>();
    // The row carries a stored customer's name with zeynep's ident, which is not stored.
    window->rowCommands().addRowForCustomer(QStringLiteral("MEHMET KAYA"), zeynep);
    window->form().tableWidget->selectRow(0);
    Customer shown;
    window->customers().setDialogRunner([&shown](CustomerDialog &dialog) {
        shown = dialog.customer();
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("saveButton")),
                          Qt::LeftButton);
        return dialog.result();
    });
    answers->answers = {QMessageBox::Yes};
    pressF2();
    // The buyer is offered as new because the ident is unknown. The name comes from the row, and
    // the city stays empty rather than being copied from the namesake.
    QCOMPARE(answers->questions.value(0).title, QStringLiteral("Yeni Müşteri"));
    QCOMPARE(shown.ident, zeynep);
    QCOMPARE(shown.name, QStringLiteral("MEHMET KAYA"));
    QVERIFY(shown.city.isEmpty());
    QCOMPARE(window->user()->customerByIdent(zeynep).name, QStringLiteral("MEHMET KAYA"));
    QCOMPARE(window->user()->customerByIdent(mehmet).city, QStringLiteral("Bursa"));
    // After the save, two idents are listed under the same name.
    QCOMPARE(window->identAlternatives()->value(QStringLiteral("MEHMET KAYA")).size(), 2);
}

// Builds the QApplication the widgets need and runs every private slot, calling init() before each
// one.
QTEST_MAIN(TestCustomerView)
#include "tst_customerview.moc"
