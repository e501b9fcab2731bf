// The check that a row object of the invoice routes passes before it becomes
// an invoice and reaches an integrator.
#include "config/clock.h"
#include "configtesting.h"
#include "invoice/invoice.h"
#include "invoicerow.h"
#include "server/invoicerowcheck.h"

#include <QJsonDocument>
#include <QTest>

namespace {

// The row every case starts from is the shared invoiceRow fields for id "r" plus a buyer name, so
// each case changes only the keys it lists.
QJsonObject validRow() {
    QJsonObject row = invoiceRow(QStringLiteral("r"));
    row.insert("name", "AYŞE YILMAZ");
    return row;
}

} // namespace

// StoreWithUser supplies openStore, closeStore and the user whose stored customers checkedInvoice
// is given.
class TestInvoiceRowCheck : public QObject, private StoreWithUser {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rows_data();
    void rows();
};

void TestInvoiceRowCheck::initTestCase() {
    // The clock is fixed at the last second of 7 March 2025. A row dated that day is therefore not
    // in the future, while any later date is, whatever the real date.
    Clock::setNow(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 59)));
    openStore(QStringLiteral("kuyumcu"));
    // The "no name, stored customer names the buyer" row expects this customer to be found by its
    // ten-digit number.
    Customer stored;
    stored.ident = 1234567890;
    stored.name = QStringLiteral("KAYITLI KUYUMCULUK");
    QVERIFY(user->saveCustomer(stored, true));
}

void TestInvoiceRowCheck::cleanupTestCase() {
    closeStore();
    Clock::reset();
}

void TestInvoiceRowCheck::rows_data() {
    QTest::addColumn<QJsonObject>("changes"); // keys replaced in the valid row; null removes
    QTest::addColumn<QString>("problem");     // start of the answer; empty: accepted
    QTest::addColumn<QString>("buyer");       // the accepted invoice's buyer name

    // In rows(), a null value in changes removes that key from the row instead of setting it.
    const QJsonValue none = QJsonValue::Null;
    QTest::newRow("valid") << QJsonObject{} << ""
                           << "AYŞE YILMAZ";
    QTest::newRow("tax number") << QJsonObject{{"tn", qint64(1000000018)}, {"name", "X LTD"}} << ""
                                << "X LTD";
    // Eleven ones are accepted even though eleven twos below are refused, and the buyer keeps the
    // row's own name.
    QTest::newRow("unnamed consumer as tn") << QJsonObject{{"tn", qint64(11111111111)}} << ""
                                            << "AYŞE YILMAZ";
    QTest::newRow("unnamed consumer as nn")
        << QJsonObject{{"tn", none}, {"nn", qint64(11111111111)}} << ""
        << "AYŞE YILMAZ";
    QTest::newRow("no number") << QJsonObject{{"tn", none}} << ""
                               << "AYŞE YILMAZ";
    QTest::newRow("check digits fail")
        << QJsonObject{{"tn", qint64(12345678901)}} << "\"tn\"/\"nn\""
        << "";
    // Ten ones are refused while the ten-digit 1000000018 is accepted, so the number of digits
    // alone does not decide it.
    QTest::newRow("all ones but ten digits")
        << QJsonObject{{"tn", qint64(1111111111)}} << "\"tn\"/\"nn\""
        << "";
    QTest::newRow("all twos") << QJsonObject{{"tn", qint64(22222222222)}} << "\"tn\"/\"nn\""
                              << "";
    QTest::newRow("empty name") << QJsonObject{{"name", ""}} << "\"name\""
                                << "";
    QTest::newRow("blank name") << QJsonObject{{"name", "  "}} << "\"name\""
                                << "";
    QTest::newRow("no name") << QJsonObject{{"name", none}} << "\"name\""
                             << "";
    // With no name in the row, the buyer's name is expected to come from the customer stored under
    // this number in initTestCase.
    QTest::newRow("no name, stored customer names the buyer")
        << QJsonObject{{"name", none}, {"tn", qint64(1234567890)}} << ""
        << "KAYITLI KUYUMCULUK";
    // With a customer object in the row, the stored customer is not expected to name the buyer,
    // and the missing name is refused.
    QTest::newRow("no name, customer object")
        << QJsonObject{{"name", none},
                       {"tn", qint64(1234567890)},
                       {"customer", QJsonObject{{"city", "Van"}}}}
        << "\"name\""
        << "";
    QTest::newRow("today") << QJsonObject{{"dt", "2025-03-07"}} << ""
                           << "AYŞE YILMAZ";
    QTest::newRow("tomorrow") << QJsonObject{{"dt", "2025-03-08"}} << "\"dt\" must not be after"
                              << "";
    QTest::newRow("next year") << QJsonObject{{"dt", "2026-01-01"}} << "\"dt\" must not be after"
                               << "";
    QTest::newRow("not a date") << QJsonObject{{"dt", "07.03.2025"}} << "\"dt\" must be a date"
                                << "";
    // The quantity type picks the unit code and the quantity's decimals.
    QTest::newRow("pieces") << QJsonObject{{"ct", 0}} << ""
                            << "AYŞE YILMAZ";
    // Leaving the quantity type out is accepted like 0. The values 2, 257, -1, 0.5 and the text
    // "1" are all refused.
    QTest::newRow("no quantity type") << QJsonObject{{"ct", none}} << ""
                                      << "AYŞE YILMAZ";
    QTest::newRow("quantity type 2") << QJsonObject{{"ct", 2}} << "\"ct\""
                                     << "";
    QTest::newRow("quantity type 257") << QJsonObject{{"ct", 257}} << "\"ct\""
                                       << "";
    QTest::newRow("negative quantity type") << QJsonObject{{"ct", -1}} << "\"ct\""
                                            << "";
    QTest::newRow("fractional quantity type") << QJsonObject{{"ct", 0.5}} << "\"ct\""
                                              << "";
    QTest::newRow("quantity type as text") << QJsonObject{{"ct", "1"}} << "\"ct\""
                                           << "";
}

void TestInvoiceRowCheck::rows() {
    QFETCH(QJsonObject, changes);
    QFETCH(QString, problem);
    QFETCH(QString, buyer);
    QJsonObject row = validRow();
    // Applies one case's changes to a fresh copy of the valid row, so the cases do not affect one
    // another.
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isNull())
            row.remove(it.key());
        else
            row.insert(it.key(), it.value());
    }
    Invoice invoice;
    // An empty answer means the row was accepted and the invoice filled in. Otherwise the answer
    // explains the refusal.
    const QString answer = checkedInvoice(row, user, &invoice);
    if (problem.isEmpty()) {
        QCOMPARE(answer, QString());
        QCOMPARE(invoice.customer.name, buyer);
    } else {
        // Only the start of the answer is compared, so the refusal text may go on past the field
        // it names. The whole answer is printed when it does not match.
        QVERIFY2(answer.startsWith(problem), qPrintable(answer));
    }
}

QTEST_GUILESS_MAIN(TestInvoiceRowCheck)
#include "tst_invoicerowcheck.moc"
