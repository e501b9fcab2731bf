// The customer table without widgets: phone and cell rules, which entries a
// save writes and deletes, and the refusals with their row numbers.

#include "configtesting.h"
#include "customers/customerentries.h"

#include <QTest>

namespace {

// Valid identity numbers, and a tax number.
constexpr qint64 ahmet = 10000000146;
constexpr qint64 mehmet = 12345678950;
constexpr qint64 zeynep = 23456789138;
// The tax number has ten digits, while the identity numbers have eleven.
constexpr qint64 firm = 1234567890;

// Only ident, name and phone vary. City İzmir and country Türkiye are fixed, so an edit can be
// checked for what it keeps.
Customer stored(qint64 ident, const QString &name, const QString &phone = {}) {
    Customer c;
    c.ident = ident;
    c.name = name;
    c.phone = phone;
    c.city = QStringLiteral("İzmir");
    c.country = QStringLiteral("Türkiye");
    return c;
}

// Fills the blank top entry.
void typeEntry(CustomerEntries &entries, qint64 ident, const QString &name,
               const QString &phone = {}) {
    // New blank entries go on top, so row 0 is the one addBlank just added. Each cell must be
    // accepted.
    QVERIFY(entries.setCell(0, IdentColumn, QString::number(ident)));
    QVERIFY(entries.setCell(0, NameColumn, name));
    QVERIFY(entries.setCell(0, PhoneColumn, phone));
}

// Expected lists are in ascending ident order, e.g. ahmet before mehmet even though mehmet is
// stored first.
QList<qint64> storedIdents(const UserSettings &user) {
    QList<qint64> idents;
    for (const Customer &c : user.customers())
        idents.append(c.ident);
    return idents;
}

} // namespace

class TestCustomerEntries : public QObject, private StoreWithUser {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void mobilePhones_data();
    void mobilePhones();
    void cellRules_data();
    void cellRules();
    void oneBlankEntryAtATime();
    void onlyLoadedEntriesQueueDeletions();
    void refusalsNameTheirRow_data();
    void refusalsNameTheirRow();
    void savesAddsEditsAndDeletions();
    void retypedRemovedCustomerStays();
    void storeRefusalKeepsTheChanges();
    void taxNumberShowsItsLeadingZero();

private:
    CustomerEntries loadedEntries();
};

void TestCustomerEntries::initTestCase() {
    openStore(QStringLiteral("kuyumcu"));
}

void TestCustomerEntries::init() {
    // Every test starts from exactly the two customers below with no refusing trigger.
    // storeRefusalKeepsTheChanges creates the trigger, and a failure there could leave it behind.
    QVERIFY(
        dir->exec(QStringLiteral("user.db"), {QStringLiteral("DELETE FROM customers"),
                                              QStringLiteral("DROP TRIGGER IF EXISTS refuse")}));
    QVERIFY(user->saveCustomer(stored(mehmet, "MEHMET KAYA", "05321234567"), true));
    // The phone 123 is no mobile number, which savesAddsEditsAndDeletions relies on.
    QVERIFY(user->saveCustomer(stored(ahmet, "AHMET YILMAZ", "123"), true));
}

void TestCustomerEntries::cleanupTestCase() {
    closeStore();
}

// Entries loaded from the store as it is now, with nothing changed yet.
CustomerEntries TestCustomerEntries::loadedEntries() {
    CustomerEntries entries;
    entries.load(user->customers());
    return entries;
}

void TestCustomerEntries::mobilePhones_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("phone");
    QTest::newRow("ten digits") << "5321234567"
                                << "5321234567";
    QTest::newRow("grouped") << "532 123 45 67"
                             << "5321234567";
    QTest::newRow("leading 0") << "0532 123 45 67"
                               << "5321234567";
    QTest::newRow("country code") << "+90 532 123 45 67"
                                  << "5321234567";
    // A leading 0, +90 or 0090 in front of the ten digits still yields them.
    QTest::newRow("country code, leading zeros") << "0090 532 123 45 67"
                                                 << "5321234567";
    // Digits are handled as text, so a string longer than int64 still ends in the ten digits
    // 5321234567.
    QTest::newRow("longer than int64") << "123456789012345678905321234567"
                                       << "5321234567";
    QTest::newRow("landline") << "0232 123 45 67"
                              << "";
    QTest::newRow("eight digits") << "53212345"
                                  << "";
    QTest::newRow("eleven digits") << "53212345678"
                                   << "";
    // The empty phone mask text counts as no phone.
    QTest::newRow("mask left empty") << "5   "
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestCustomerEntries::mobilePhones() {
    QFETCH(QString, text);
    QFETCH(QString, phone);
    QCOMPARE(mobilePhone(text), phone);
}

void TestCustomerEntries::cellRules_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("warning");
    // The ident is shown as typed, blanks included.
    QTest::newRow("identity number") << int(IdentColumn) << " 10000000146 "
                                     << " 10000000146 "
                                     << "";
    QTest::newRow("tax number") << int(IdentColumn) << "1234567890"
                                << "1234567890"
                                << "";
    // A ten-digit tax number beginning with 0 is accepted.
    QTest::newRow("tax number beginning with 0") << int(IdentColumn) << "0123456789"
                                                 << "0123456789"
                                                 << "";
    QTest::newRow("no number") << int(IdentColumn) << "  "
                               << "  "
                               << "Kimlik numarası boş olamaz.";
    QTest::newRow("bad check digits") << int(IdentColumn) << "10000000147"
                                      << "10000000147"
                                      << "Geçersiz kimlik numarası.";
    // Names are shown trimmed, upper-cased and with Turkish letters made plain, even while a
    // warning still applies, as in the one-word row.
    QTest::newRow("Turkish name") << int(NameColumn) << " şükrü öztürk "
                                  << "SUKRU OZTURK"
                                  << "";
    QTest::newRow("one word") << int(NameColumn) << "ayşe"
                              << "AYSE"
                              << "Ad Soyad en az iki kelimeden oluşmalıdır.";
    QTest::newRow("no name") << int(NameColumn) << " "
                             << ""
                             << "Ad Soyad boş olamaz.";
    // A valid phone is shown normalised. An invalid one stays as typed beside its warning.
    QTest::newRow("phone with 0 and blanks") << int(PhoneColumn) << "0532 123 45 67"
                                             << "5321234567"
                                             << "";
    QTest::newRow("eight-digit phone") << int(PhoneColumn) << "53212345"
                                       << "53212345"
                                       << "Geçersiz telefon numarası.";
    // "-" is no phone at all, so it stays as typed with no warning.
    QTest::newRow("no phone") << int(PhoneColumn) << "-"
                              << "-"
                              << "";
    // Other columns are neither changed nor checked.
    QTest::newRow("city as typed") << int(CityColumn) << " izmir"
                                   << " izmir"
                                   << "";
}

void TestCustomerEntries::cellRules() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, warning);
    QCOMPARE(cellDisplayText(column, text), shown);
    QCOMPARE(cellWarning(column, text), warning);
}

void TestCustomerEntries::oneBlankEntryAtATime() {
    CustomerEntries entries = loadedEntries();
    QCOMPARE(entries.size(), 2);
    QVERIFY(!entries.hasChanges());
    // A second blank is refused while one exists, so three entries remain and the blank counts as
    // a changed entry.
    QVERIFY(entries.addBlank());
    QVERIFY(!entries.addBlank());
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries.hasChangedEntries());
    // The stored number of a loaded entry cannot be overwritten.
    QVERIFY(!entries.setCell(1, IdentColumn, QString::number(zeynep)));
    QCOMPARE(entries.at(1).cells[IdentColumn], QString::number(ahmet));
}

void TestCustomerEntries::onlyLoadedEntriesQueueDeletions() {
    CustomerEntries entries = loadedEntries();
    QVERIFY(entries.addBlank());
    typeEntry(entries, mehmet, "MEHMET KAYA");
    // The typed blank never came from the store, so removing it queues nothing and leaves no
    // change behind.
    entries.remove(0);
    QVERIFY(entries.pendingDeletions().isEmpty());
    QVERIFY(!entries.hasChanges());
    entries.remove(entries.rowOfIdent(ahmet));
    QCOMPARE(entries.pendingDeletions(), QList<qint64>{ahmet});
    // save returns no refusal on success, so only mehmet remains stored afterwards.
    QVERIFY(!entries.save(*user));
    QCOMPARE(storedIdents(*user), QList<qint64>{mehmet});
}

void TestCustomerEntries::refusalsNameTheirRow_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");
    QTest::newRow("no number") << ""
                               << "ZEYNEP CELIK"
                               << "" << int(IdentColumn) << "Satır 2: Kimlik numarası boş olamaz.";
    QTest::newRow("bad number") << "23456789139"
                                << "ZEYNEP CELIK"
                                << "" << int(IdentColumn) << "Satır 2: Geçersiz kimlik numarası.";
    QTest::newRow("no name") << "23456789138"
                             << ""
                             << "" << int(NameColumn) << "Satır 2: Ad Soyad boş olamaz.";
    QTest::newRow("one word") << "23456789138"
                              << "zeynep"
                              << "" << int(NameColumn)
                              << "Satır 2: Ad Soyad en az iki kelimeden oluşmalıdır.";
    QTest::newRow("short phone") << "23456789138"
                                 << "ZEYNEP CELIK"
                                 << "53212345" << int(PhoneColumn)
                                 << "Satır 2: Geçersiz telefon numarası.";
    QTest::newRow("number of another line")
        << "12345678950"
        << "MEHMET KAYA"
        << "" << int(IdentColumn) << "Satır 2: Bu kimlik numarası 4. satırda da var.";
}

void TestCustomerEntries::refusalsNameTheirRow() {
    QFETCH(QString, ident);
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(int, column);
    QFETCH(QString, message);
    CustomerEntries entries = loadedEntries();
    // A good new entry above the faulty one: neither is written.
    QVERIFY(entries.addBlank());
    QVERIFY(entries.setCell(0, IdentColumn, ident));
    QVERIFY(entries.setCell(0, NameColumn, name));
    QVERIFY(entries.setCell(0, PhoneColumn, phone));
    // The second blank goes on top and pushes the faulty entry down to row 1.
    QVERIFY(entries.addBlank());
    typeEntry(entries, firm, "KUYUMCU LTD");
    const std::optional<CustomerRefusal> refusal = entries.save(*user);
    QVERIFY(refusal);
    QCOMPARE(refusal->row, 1);
    QCOMPARE(refusal->column, column);
    QCOMPARE(refusal->message, message);
    // Validation refusals come with level 2. The store's own refusal in
    // storeRefusalKeepsTheChanges comes with 3.
    QCOMPARE(refusal->level, 2);
    // Nothing is written, not even the valid firm entry, and the entries keep their changes.
    QCOMPARE(storedIdents(*user), (QList<qint64>{ahmet, mehmet}));
    QVERIFY(entries.hasChangedEntries());
}

void TestCustomerEntries::savesAddsEditsAndDeletions() {
    CustomerEntries entries = loadedEntries();
    // A stored phone that is no mobile number shows empty and saves empty.
    const int ahmetRow = entries.rowOfIdent(ahmet);
    QCOMPARE(entries.at(ahmetRow).cells[PhoneColumn], QString());
    QVERIFY(entries.setCell(ahmetRow, CityColumn, QStringLiteral("Bursa")));
    QVERIFY(entries.addBlank());
    // Name and phone are typed unnormalised. The store must receive ZEYNEP CELIK and 5321234567.
    typeEntry(entries, zeynep, QStringLiteral("zeynep çelik"), QStringLiteral("0 532 123 45 67"));
    entries.remove(entries.rowOfIdent(mehmet));
    QVERIFY(!entries.save(*user));
    QVERIFY(!entries.hasChanges());

    // The edit, the addition and the deletion all land in one save.
    QCOMPARE(storedIdents(*user), (QList<qint64>{ahmet, zeynep}));
    const Customer edited = user->customerByIdent(ahmet);
    QCOMPARE(edited.city, QStringLiteral("Bursa"));
    // Saving the edited row also writes the empty phone, replacing the stored 123.
    QCOMPARE(edited.phone, QString());
    QCOMPARE(edited.country, QStringLiteral("Türkiye"));
    const Customer added = user->customerByIdent(zeynep);
    QCOMPARE(added.name, QStringLiteral("ZEYNEP CELIK"));
    QCOMPARE(added.phone, QStringLiteral("5321234567"));
    QCOMPARE(added.country, QStringLiteral("Türkiye"));
}

void TestCustomerEntries::retypedRemovedCustomerStays() {
    CustomerEntries entries = loadedEntries();
    entries.remove(entries.rowOfIdent(mehmet));
    QVERIFY(entries.addBlank());
    // The same number is deleted and typed anew. The new entry must end up stored, so the deletion
    // must not win.
    typeEntry(entries, mehmet, QStringLiteral("Mehmet Kaya Yıldız"));
    QVERIFY(!entries.save(*user));
    QCOMPARE(user->customerByIdent(mehmet).name, QStringLiteral("MEHMET KAYA YILDIZ"));
}

void TestCustomerEntries::storeRefusalKeepsTheChanges() {
    // The trigger makes the store itself refuse to insert zeynep, after every entry has already
    // passed validation.
    QVERIFY(dir->exec(QStringLiteral("user.db"),
                      {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON customers WHEN "
                                      "NEW.ident = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                           .arg(zeynep)}));
    CustomerEntries entries = loadedEntries();
    entries.remove(entries.rowOfIdent(ahmet));
    QVERIFY(entries.addBlank());
    typeEntry(entries, zeynep, QStringLiteral("ZEYNEP CELIK"));
    const std::optional<CustomerRefusal> refusal = entries.save(*user);
    QVERIFY(refusal);
    QCOMPARE(refusal->level, 3);
    // The refusal names the failed entry's row (row 0, shown as Satır 1) with its number and name.
    QCOMPARE(refusal->row, 0);
    QCOMPARE(refusal->message,
             QStringLiteral("Satır 1 güncellenemedi. Kimlik No: 23456789138, Ad Soyad: "
                            "ZEYNEP CELIK"));
    // Nothing deleted, nothing forgotten: the next save tries again.
    QCOMPARE(storedIdents(*user), (QList<qint64>{ahmet, mehmet}));
    QVERIFY(entries.hasChangedEntries());
    // The queued deletion of ahmet stays pending, so ahmet is not removed when the insert fails.
    QCOMPARE(entries.pendingDeletions(), QList<qint64>{ahmet});
    QVERIFY(dir->exec(QStringLiteral("user.db"), {QStringLiteral("DROP TRIGGER refuse")}));
    // With the trigger gone, the same entries save without retyping.
    QVERIFY(!entries.save(*user));
    QCOMPARE(storedIdents(*user), (QList<qint64>{mehmet, zeynep}));
}

// Held as nine digits, a tax number beginning with 0 is shown with ten.
void TestCustomerEntries::taxNumberShowsItsLeadingZero() {
    QVERIFY(user->saveCustomer(stored(123456789, "SIFIR LTD"), true));
    CustomerEntries entries = loadedEntries();
    const int row = entries.rowOfIdent(123456789);
    // Guards the at() call below against an entry that was not found.
    QVERIFY(row >= 0);
    QCOMPARE(entries.at(row).cells[IdentColumn], QStringLiteral("0123456789"));
}

QTEST_GUILESS_MAIN(TestCustomerEntries)
#include "tst_customerentries.moc"
