// The customer book and its packed address text.

#include "config/config.h"
#include "config/customeraddress.h"
#include "configtesting.h"
#include "fixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

Customer customer(qint64 ident, const QString &name, const QString &city = {},
                  const QString &address = {}) {
    Customer c;
    c.ident = ident;
    c.name = name;
    c.city = city;
    c.address = address;
    return c;
}

} // namespace

class TestCustomers : public QObject, private StoreWithUser {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void packedForm();
    void partsSurvive_data();
    void partsSurvive();
    void readsStoredTexts_data();
    void readsStoredTexts();
    void fromJson();
    void ambiguousName();
    void ownNumberTakesNoNamesake();
    void usersAreSeparate();
    void saveWithoutAndWithOverwrite();
    void refusedAndMissing();
    void listedByName();
};

void TestCustomers::init() {
    openStore(QStringLiteral("kuyumcu"));
}

void TestCustomers::cleanup() {
    closeStore();
}

// A default Customer packs to an empty string, and the fields left empty here (district, phone,
// tax office) do not appear in the packed text. The parts that are set come out as City, then
// Country, then Address, joined by ';', with neither ident nor name included.
void TestCustomers::packedForm() {
    Customer c = customer(12345678901, "ALI VELI", "İzmir", "Atatürk Cad. No:5");
    c.country = "Türkiye";
    QCOMPARE(packAddress(c), QString("City=İzmir;Country=Türkiye;Address=Atatürk Cad. No:5"));
    QCOMPARE(packAddress(Customer()), QString());
}

// Each value holds the characters the packed form is built from (';' and '='), or text that looks
// like another key or like an escape such as "%3B". Every value must come back verbatim, so
// however packAddress marks these characters, unpackAddress has to undo exactly that and nothing
// more.
void TestCustomers::partsSurvive_data() {
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("phone");
    QTest::newRow("semicolons") << "A;B"
                                << "Cad. No:5; Kat 2"
                                << "0212;1";
    QTest::newRow("a part posing as another") << "X;Phone=999"
                                              << "Y;City=Z"
                                              << "";
    QTest::newRow("equals") << "K=1"
                            << "No=5"
                            << "=";
    QTest::newRow("percent texts") << "%3B"
                                   << "%25 indirim"
                                   << "100%";
    QTest::newRow("only separators") << ";"
                                     << ";;"
                                     << "=;=";
}

// The customer makes two round trips. First it goes through pack and unpack into a fresh Customer.
// Then it goes through saveCustomer and customerByIdent, where the whole-record comparison shows
// the stored text keeps every part, district included.
void TestCustomers::partsSurvive() {
    QFETCH(QString, city);
    QFETCH(QString, address);
    QFETCH(QString, phone);
    Customer c = customer(1234567890, "DENEME LTD", city, address);
    c.phone = phone;
    c.district = "Fatih";

    Customer read;
    unpackAddress(packAddress(c), read);
    QCOMPARE(read.city, city);
    QCOMPARE(read.address, address);
    QCOMPARE(read.phone, phone);
    QCOMPARE(read.district, QString("Fatih"));
    // Tax office and country were never set, so unpacking must not put anything into them.
    QVERIFY(read.taxOffice.isEmpty() && read.country.isEmpty());

    QVERIFY(user->saveCustomer(c, true));
    QCOMPARE(user->customerByIdent(c.ident), c);
}

// Each row is a hand-written packed text followed by the city, address and phone it must unpack
// to.
void TestCustomers::readsStoredTexts_data() {
    QTest::addColumn<QString>("packed");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("phone");
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    // 'Kat 2' has no '=', '=x' has an empty key and 'Foo' is not a known key: each is dropped
    // while the City part still reads.
    QTest::newRow("stray pieces") << "City=A;Kat 2;=x;Foo=1"
                                  << "A"
                                  << ""
                                  << "";
    QTest::newRow("later key wins") << "City=A;City=B"
                                    << "B"
                                    << ""
                                    << "";
    // Only the first '=' splits key from value, so 'Address=No=5' gives the address 'No=5'.
    QTest::newRow("equals in value") << "Address=No=5;Phone=1"
                                     << ""
                                     << "No=5"
                                     << "1";
    // Keys are matched with case, so 'city=A' sets nothing and the city is cleared.
    QTest::newRow("keys match case") << "city=A;Phone=2"
                                     << ""
                                     << ""
                                     << "2";
}

// City and address start as 'old', and every row expects the values from the text, empty where the
// text lacks the key. Unpacking therefore overwrites fields missing from the text and does not
// keep what was there before.
void TestCustomers::readsStoredTexts() {
    QFETCH(QString, packed);
    QFETCH(QString, city);
    QFETCH(QString, address);
    QFETCH(QString, phone);
    Customer c = customer(1, "X", "old", "old");
    unpackAddress(packed, c);
    QCOMPARE(c.city, city);
    QCOMPARE(c.address, address);
    QCOMPARE(c.phone, phone);
}

// fromJson leaves ident and name alone. It reads the key 'taxoffice' into taxOffice, and a phone
// given as a JSON number yields an empty phone. An empty country becomes the default country. A
// second call with only a country clears the city, so each call resets the fields it does not
// find.
void TestCustomers::fromJson() {
    Customer c = customer(10, "N");
    c.fromJson(QJsonDocument::fromJson(R"({"city":"Bursa","taxoffice":"Osmangazi",
        "address":"A;B","phone":5551234,"country":""})")
                   .object());
    QCOMPARE(c.ident, 10);
    QCOMPARE(c.name, QString("N"));
    QCOMPARE(c.city, QString("Bursa"));
    QCOMPARE(c.taxOffice, QString("Osmangazi"));
    QCOMPARE(c.address, QString("A;B"));
    QCOMPARE(c.phone, QString());
    QCOMPARE(c.country, QString("Türkiye"));
    c.fromJson(QJsonObject{{"country", "Almanya"}});
    QCOMPARE(c.country, QString("Almanya"));
    QVERIFY(c.city.isEmpty());
}

// When two customers share a name, every lookup by that name alone answers ident 0. storedBuyer
// with a known number still finds its owner. For a name held by one customer only, a buyer number
// of 0 or placeholderTckn falls back to that name. Name matching is case-sensitive, as 'tek ad'
// shows.
void TestCustomers::ambiguousName() {
    QVERIFY(user->saveCustomer(customer(11111111110, "AYNI AD"), false));
    QVERIFY(user->saveCustomer(customer(22222222220, "AYNI AD"), false));
    QCOMPARE(user->customerIdent("AYNI AD"), 0);
    QCOMPARE(user->customerByName("AYNI AD").ident, 0);
    QCOMPARE(user->storedBuyer(22222222220, "AYNI AD").ident, 22222222220);
    QCOMPARE(user->storedBuyer(0, "AYNI AD").ident, 0);
    QVERIFY(user->saveCustomer(customer(33333333330, "TEK AD", "Van"), false));
    QCOMPARE(user->customerIdent("TEK AD"), 33333333330);
    QCOMPARE(user->storedBuyer(0, "TEK AD").city, QString("Van"));
    QCOMPARE(user->storedBuyer(placeholderTckn, "TEK AD").ident, 33333333330);
    QCOMPARE(user->customerIdent("tek ad"), 0);
}

// A buyer with a number of its own is that number's customer or nobody:
// never the one customer who shares its name.
void TestCustomers::ownNumberTakesNoNamesake() {
    QVERIFY(user->saveCustomer(customer(23456789138, "ALI KARA", "Van"), false));
    QCOMPARE(user->storedBuyer(19876543238, "ALI KARA"), Customer());
    QCOMPARE(user->storedBuyer(23456789138, "BASKA AD").city, QString("Van"));
}

// One ident is saved under two users with different names. Lookups and deletes stay within their
// own user, so deleting from 'diger' leaves the first user's customer in place.
void TestCustomers::usersAreSeparate() {
    UserSettings *other = config->createUser("diger");
    QVERIFY(other);
    QVERIFY(user->saveCustomer(customer(1234567890, "BIRINCI"), false));
    QVERIFY(other->saveCustomer(customer(1234567890, "IKINCI"), false));
    QCOMPARE(user->customerByIdent(1234567890).name, QString("BIRINCI"));
    QCOMPARE(other->customerByIdent(1234567890).name, QString("IKINCI"));
    QVERIFY(other->deleteCustomer(1234567890));
    QCOMPARE(user->customers().size(), 1);
    QVERIFY(other->customers().isEmpty());
}

// saveCustomer with false on an ident already on file still returns true but keeps the old record
// whole, address included. replaceCustomer swaps the whole record, so the address left out of the
// new one ends up empty rather than merged.
void TestCustomers::saveWithoutAndWithOverwrite() {
    QVERIFY(user->saveCustomer(customer(1234567890, "ESKI", "Ankara", "Kizilay"), false));
    QVERIFY(user->saveCustomer(customer(1234567890, "YENI", "Izmir"), false));
    QCOMPARE(user->customerByIdent(1234567890).name, QString("ESKI"));
    QCOMPARE(user->customerByIdent(1234567890).address, QString("Kizilay"));
    QVERIFY(user->replaceCustomer(customer(1234567890, "YENI", "Izmir")));
    const Customer stored = user->customerByIdent(1234567890);
    QCOMPARE(stored.name, QString("YENI"));
    QCOMPARE(stored.city, QString("Izmir"));
    QVERIFY(stored.address.isEmpty());
}

// saveCustomer refuses ident 0 and an empty name, and replaceCustomer refuses ident 0; none of
// these leaves a row behind. Lookups of a negative or unknown ident return a customer with ident
// 0. Deleting an ident that is absent, or 0, returns false.
void TestCustomers::refusedAndMissing() {
    QVERIFY(!user->saveCustomer(customer(0, "AD"), true));
    QVERIFY(!user->saveCustomer(customer(1234567890, ""), true));
    QVERIFY(!user->replaceCustomer(customer(0, "AD")));
    QVERIFY(user->customers().isEmpty());
    QCOMPARE(user->customerByIdent(-5).ident, 0);
    QCOMPARE(user->customerByIdent(1234567890).ident, 0);
    QCOMPARE(user->customerIdent(QString()), 0);
    QVERIFY(!user->deleteCustomer(1234567890));
    QVERIFY(!user->deleteCustomer(0));
}

// The customers are saved as CEM, AHMET, BANU, and customers() must return them in name order, not
// in the order they were saved.
void TestCustomers::listedByName() {
    for (const auto &[ident, name] : {std::pair{3LL, "CEM"}, {1LL, "AHMET"}, {2LL, "BANU"}})
        QVERIFY(user->saveCustomer(customer(ident, name), false));
    QStringList names;
    for (const Customer &c : user->customers())
        names.append(c.name);
    QCOMPARE(names, QStringList({"AHMET", "BANU", "CEM"}));
}

QTEST_GUILESS_MAIN(TestCustomers)
#include "tst_customers.moc"
