// A row completes its sender from the saved customers.

#include "config/clock.h"
#include "config/config.h"
#include "config/customer.h"
#include "fixture.h"
#include "statement/row.h"

#include <QTest>

namespace {

// Tests how Row::resolveCustomer fills a row's sender from a saved customer. initTestCase fixes
// the clock, builds the Config on a temporary data directory and saves one customer named "Ayşe
// Çelik" under tckn on the default user. payment builds rows dated the 15th for 100000 with one
// name of score 0, so each test varies only the name and the number. A saved number is expected to
// give the name and a saved name the number, while the placeholder number finds nothing and an
// invalid flag stays set.
constexpr qint64 tckn = 12345678950;

Row payment(UserSettings *user, const QByteArray &name, qint64 number) {
    Row row(user);
    row.date = "2024-03-15";
    row.names = {name};
    row.nameScores = {0};
    row.tckn = number;
    row.amount = 100000;
    return row;
}

} // namespace

class TestRowCustomers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void numberGivesTheName();
    void filterWordRowStaysInvalid();
    void placeholderLooksNothingUp();
    void nameGivesTheNumber();

private:
    std::unique_ptr<DataDir> dir;
    std::unique_ptr<Config> config;
    UserSettings *user = nullptr;
};

void TestRowCustomers::initTestCase() {
    dir = std::make_unique<DataDir>();
    QVERIFY(dir->writeShipped());
    Clock::setNow(QDateTime(QDate(2024, 3, 20), QTime(12, 0)));
    config = std::make_unique<Config>(true);
    QVERIFY(config->initialized);
    user = &config->defaultUser;
    Customer customer;
    customer.ident = tckn;
    customer.name = QStringLiteral("Ayşe Çelik");
    QVERIFY(user->saveCustomer(customer, true));
}

void TestRowCustomers::cleanupTestCase() {
    config.reset();
    Clock::reset();
}

void TestRowCustomers::numberGivesTheName() {
    Row row = payment(user, QByteArray(), tckn);
    row.tokens = {"HAVALE"};
    row.resolveCustomer();
    // The saved name is expected back in capitals without Turkish letters, with its score still 0.
    QCOMPARE(row.names, QByteArrayList{"AYSE CELIK"});
    QCOMPARE(row.nameScores, QList<int>{0});
    QCOMPARE(row.state(), RowState::Ready);
}

// A line that held a filter word must not become ready to invoice because
// its number belongs to a saved customer.
void TestRowCustomers::filterWordRowStaysInvalid() {
    Row row = payment(user, QByteArray(), tckn);
    row.invalid = true;
    row.resolveCustomer();
    QCOMPARE(row.names, QByteArrayList{"AYSE CELIK"});
    QVERIFY(row.invalid);
    QCOMPARE(row.state(), RowState::Invalid);
}

void TestRowCustomers::placeholderLooksNothingUp() {
    // A row carrying the placeholder number is expected to keep its one empty name.
    Row row = payment(user, QByteArray(), placeholderTckn);
    row.resolveCustomer();
    QCOMPARE(row.names, QByteArrayList{QByteArray()});
}

void TestRowCustomers::nameGivesTheNumber() {
    Row row = payment(user, QStringLiteral("Ayşe Çelik").toUtf8(), 0);
    row.resolveCustomer();
    QCOMPARE(row.tckn, tckn);
    // A name with no saved customer is expected to leave the number at 0.
    Row unknown = payment(user, "MEHMET DEMIR", 0);
    unknown.resolveCustomer();
    QCOMPARE(unknown.tckn, 0);
}

QTEST_GUILESS_MAIN(TestRowCustomers)
#include "tst_rowcustomers.moc"
