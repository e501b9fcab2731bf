// Which rows of an import may be a payment that another statement line
// brought already (in the table or the send journal), and how the held
// rows are told and let go.

#include "config/config.h"
#include "desktopfixture.h"
#include "invoice/sendjournal.h"
#include "rows/rowjournal.h"
#include "rows/samepayments.h"
#include "testrows.h"

#include <QTest>

namespace {

// A payment of 2024-01-08 from the sender of tckn (0: none), with names.
Row payment(qint64 amount, qint64 tckn, const QByteArrayList &names,
            const char *date = "2024-01-08") {
    Row r = testrows::row(date, "", tckn);
    r.names = names;
    r.amount = amount;
    return r;
}

// Rows written "key/statement/face[ flags]": key the payment's identity
// ("a+b" for a row of two payments), statement its import file's number or
// "-" for a row in the table before, face P (a numbered payment), Q (its
// amount otherwise), N (a payment named only), flags i invalid, e holding
// an invoice, r deleted.
Row describedRow(const QString &description, QHash<QByteArray, int> &statementOf) {
    const QStringList parts = description.split(QLatin1Char(' '));
    const QStringList fields = parts.first().split(QLatin1Char('/'));
    const QString flags = parts.value(1);
    const QChar face = fields.at(2).at(0);
    Row r = face == u'N' ? payment(250000, 0, {"FATMA DEMIR"})
                         : payment(face == u'Q' ? 260000 : 250000, 45678912316, {"FATMA DEMIR"});
    r.invalid = flags.contains(u'i');
    r.removed = flags.contains(u'r');
    if (flags.contains(u'e'))
        r.invoice.edit().ettn = "ETTN-" + fields.at(0).toLatin1();
    const QByteArrayList keys = fields.at(0).toLatin1().split('+');
    r.invoice.edit().payments = keys.join('\n');
    if (fields.at(1) != u"-") {
        for (const QByteArray &key : keys)
            statementOf.insert(key, fields.at(1).toInt());
    }
    return r;
}

// "b=T,c=I": each payment held, T in the table, I invoiced; sorted.
QString heldText(const QHash<QByteArray, SamePayment> &held) {
    QStringList texts;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        texts.append(QString::fromLatin1(it.key()) + QLatin1Char('=') +
                     (it.value() == SamePayment::Invoiced ? u'I' : u'T'));
    texts.sort();
    return texts.join(QLatin1Char(','));
}

SentInvoice sent(const char *date, qint64 paid, qint64 ident, const QString &name) {
    SentInvoice invoice;
    invoice.date = QString::fromLatin1(date);
    invoice.line.paid = paid;
    invoice.ident = ident;
    invoice.name = name;
    return invoice;
}

} // namespace

class TestSamePayments : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QVERIFY(opened->fixture.forgetSends()); }
    void matchRules_data();
    void matchRules();
    void findSamePayments_data();
    void findSamePayments();
    void heldRowsAndConfirmation();
    void journalFindsTheDaysInvoices();

private:
    std::unique_ptr<FixtureStore> opened;
    UserSettings *user = nullptr;
};

void TestSamePayments::initTestCase() {
    opened = std::make_unique<FixtureStore>();
    QVERIFY(opened->isValid());
    user = &opened->user;
}

void TestSamePayments::matchRules_data() {
    QTest::addColumn<Row>("a");
    QTest::addColumn<Row>("b");
    QTest::addColumn<bool>("same");
    const Row numbered = payment(250000, 45678912316, {"FATMA DEMIR"});
    const Row named = payment(250000, 0, {"FATMA DEMIR"});
    QTest::newRow("same number, other name")
        << numbered << payment(250000, 45678912316, {"F DEMIR"}) << true;
    QTest::newRow("same number, other amount")
        << numbered << payment(250001, 45678912316, {"FATMA DEMIR"}) << false;
    QTest::newRow("same number, other day")
        << numbered << payment(250000, 45678912316, {"FATMA DEMIR"}, "2024-01-09") << false;
    QTest::newRow("other number, same name")
        << numbered << payment(250000, 12345678028, {"FATMA DEMIR"}) << false;
    QTest::newRow("no numbers, name spelt otherwise")
        << named << payment(250000, 0, {"Fatma  Demir"}) << true;
    QTest::newRow("no numbers, other names") << named << payment(250000, 0, {"AYSE KAYA"}) << false;
    QTest::newRow("no numbers, one name candidate in common")
        << named << payment(250000, 0, {"AYSE KAYA", "FATMA DEMİR"}) << true;
    QTest::newRow("a number on one side only") << numbered << named << false;
    QTest::newRow("the unnamed consumer's number is none")
        << named << payment(250000, placeholderTckn, {"FATMA DEMIR"}) << true;
    QTest::newRow("neither number nor name")
        << payment(250000, 0, {""}) << payment(250000, 0, {}) << false;
}

void TestSamePayments::matchRules() {
    QFETCH(Row, a);
    QFETCH(Row, b);
    QFETCH(bool, same);
    QCOMPARE(samePayment(paymentFace(a), paymentFace(b)), same);
    QCOMPARE(samePayment(paymentFace(b), paymentFace(a)), same);
    // A sent invoice of a's payment meets b as a does.
    const SentInvoice invoice =
        sent(a.date.constData(), a.amount, a.id(), QString::fromUtf8(a.names.value(0)));
    QCOMPARE(samePayment(paymentFace(invoice), paymentFace(b)), same);
}

void TestSamePayments::findSamePayments_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("invoicedBefore"); // the journal holds P's invoice
    QTest::addColumn<QString>("held");
    const auto rows = [](const char *text) {
        return QString::fromLatin1(text).split(QStringLiteral(", "));
    };
    QTest::newRow("identical payments of one statement") << rows("a/0/P, b/0/P") << false << "";
    QTest::newRow("another statement") << rows("a/0/P, b/1/P") << false << "b=T";
    QTest::newRow("the later statement, wherever its rows stand")
        << rows("b/1/P, a/0/P") << false << "b=T";
    QTest::newRow("a row in the table before") << rows("a/-/P, b/0/P") << false << "b=T";
    QTest::newRow("a deleted row in the table before") << rows("a/-/P r, b/0/P") << false << "b=T";
    QTest::newRow("both twins of a later statement")
        << rows("a/0/P, b/0/P, c/1/P, d/1/P") << false << "c=T,d=T";
    QTest::newRow("another amount") << rows("a/0/P, b/1/Q") << false << "";
    QTest::newRow("named only") << rows("a/0/N, b/1/N") << false << "b=T";
    QTest::newRow("invoiced") << rows("b/0/P") << true << "b=I";
    QTest::newRow("invoiced, and in the table") << rows("a/-/P, b/0/P") << true << "b=I";
    QTest::newRow("a new row that holds an invoice") << rows("a/0/P, b/1/P e") << false << "";
    QTest::newRow("a new invoice holder meets later statements")
        << rows("a/0/P e, b/1/P") << false << "b=T";
    QTest::newRow("an invalid new row") << rows("a/0/P, b/1/P i") << false << "";
    QTest::newRow("an invalid row before") << rows("a/-/P i, b/0/P") << false << "";
    QTest::newRow("rows before are never held") << rows("a/-/P, b/-/P") << true << "";
    QTest::newRow("a merged row, every payment of it")
        << rows("a/0/P, b+c/1/P") << false << "b=T,c=T";
}

void TestSamePayments::findSamePayments() {
    QFETCH(QStringList, rows);
    QFETCH(bool, invoicedBefore);
    QFETCH(QString, held);
    QHash<QByteArray, int> statementOf;
    QList<Row> list;
    for (const QString &description : std::as_const(rows))
        list.append(describedRow(description, statementOf));
    QList<SentInvoice> invoiced{sent("2024-01-09", 250000, 45678912316, {})};
    if (invoicedBefore)
        invoiced.append(sent("2024-01-08", 250000, 45678912316, QStringLiteral("FATMA DEMIR")));
    QCOMPARE(heldText(::findSamePayments(list, statementOf, invoiced)), held);
}

void TestSamePayments::heldRowsAndConfirmation() {
    QHash<QByteArray, int> statementOf;
    const QList<Row> rows{describedRow(QStringLiteral("a/0/P"), statementOf),
                          describedRow(QStringLiteral("b+c/1/P"), statementOf),
                          describedRow(QStringLiteral("d/1/N"), statementOf),
                          describedRow(QStringLiteral("e/1/P e"), statementOf)};
    QHash<QByteArray, SamePayment> held{{"b", SamePayment::InTable},
                                        {"c", SamePayment::Invoiced},
                                        {"d", SamePayment::InTable},
                                        {"e", SamePayment::Invoiced}};
    QCOMPARE(heldAsSame(rows.at(0), held), SamePayment::None);
    // The weightier reason of a merged row's payments.
    QCOMPARE(heldAsSame(rows.at(1), held), SamePayment::Invoiced);
    // A row that holds an invoice is past holding.
    QCOMPARE(heldAsSame(rows.at(3), held), SamePayment::None);
    QCOMPARE(rowsHeldAsSame(rows, {0, 1, 2, 3}, held), (QList<int>{1, 2}));
    QCOMPARE(samePaymentsQuestion(rows, {1, 2}, held, true),
             QStringLiteral("1 satır daha önce başka bir ekstreden faturalanmış olabilir, 1 satır "
                            "tabloda başka bir ekstreden de bulunuyor olabilir.\nAynı ödemeyi iki "
                            "kez faturalamamak için kontrol ediniz.\n\nBu satırlar da gönderilsin "
                            "mi?\n(Hayır: yalnızca diğer satırlar gönderilir.)"));
    // The status line of a held row: ready ones wait, others say both.
    const StateMessage ready{QStringLiteral("HAZIR"), 0};
    QCOMPARE(withSamePayment(ready, rows.at(1), SamePayment::Invoiced).text,
             QStringLiteral("ONAY BEKLİYOR: Bu ödeme daha önce başka bir ekstreden faturalanmış "
                            "olabilir; gönderirken sorulur."));
    const StateMessage missing{QStringLiteral("EKSİK: Kimlik No"), 2};
    QCOMPARE(withSamePayment(missing, rows.at(2), SamePayment::InTable).text,
             QStringLiteral("EKSİK: Kimlik No; bu ödeme tabloda başka bir ekstreden de bulunuyor "
                            "olabilir"));
    QCOMPARE(withSamePayment(ready, rows.at(3), SamePayment::Invoiced).text, ready.text);
    QCOMPARE(withSamePayment(ready, rows.at(0), SamePayment::None).text, ready.text);
    QVERIFY(samePaymentsQuestion(rows, {2}, held, false)
                .endsWith(QStringLiteral("kontrol ediniz.\n\nBu satır da gönderilsin mi?")));
    confirmSamePayments(rows, {1}, held);
    QCOMPARE(rowsHeldAsSame(rows, {0, 1, 2, 3}, held), QList<int>{2});
    QCOMPARE(samePaymentsFoundMessage(rows, held),
             QStringLiteral("1 satır tabloda başka bir ekstreden de bulunuyor olabilir: "
                            "gönderirken onayınız sorulur."));
    QCOMPARE(samePaymentsFoundMessage(rows, {}), QString());
}

void TestSamePayments::journalFindsTheDaysInvoices() {
    QList<Row> rows;
    for (const char *date : {"2024-01-08", "2024-01-08", "2024-01-08", "2024-01-08", "2024-01-09"})
        rows.append(payment(250000 + rows.size(), 45678912316, {"FATMA DEMIR"}, date));
    const QByteArrayList ettns{"e0", "e1", "e2", "e3", "e4"};
    RowJournal journal(user);
    QVERIFY(journal.record(ettns, {"k0", "k1", "k2", "k3", "k4"}, 1, QStringLiteral("12:00:00"),
                           RowJournal::sentLines(rows, {0, 1, 2, 3, 4})));
    journal.settle("e0", SendOutcome::Accepted, "FTR1");
    journal.settle("e1", SendOutcome::Refused);
    journal.settle("e2", SendOutcome::Cancelled);
    journal.settle("e4", SendOutcome::Accepted, "FTR2");
    // Sends that kept no invoice text, or one that is not JSON, neither
    // fail their record nor the look-up.
    SendRecord bare;
    bare.ettn = QStringLiteral("e5");
    bare.rowKey = QStringLiteral("k5");
    bare.issueTime = QStringLiteral("12:00:00");
    SendRecord broken = bare;
    broken.ettn = QStringLiteral("e6");
    broken.lines = QStringLiteral("{not json");
    QVERIFY(SendJournal(user).record({bare, broken}));

    // The accepted send and the one without a known outcome of that day.
    const QList<SentInvoice> found = journal.invoicedOn({"2024-01-08"});
    QList<qint64> paid;
    for (const SentInvoice &invoice : found) {
        QCOMPARE(invoice.date, QStringLiteral("2024-01-08"));
        QCOMPARE(invoice.ident, 45678912316);
        QCOMPARE(invoice.name, QStringLiteral("FATMA DEMIR"));
        paid.append(invoice.line.paid);
    }
    std::sort(paid.begin(), paid.end());
    QCOMPARE(paid, (QList<qint64>{250000, 250003}));
    QCOMPARE(journal.invoicedOn({"2024-01-08", "2024-01-09"}).size(), 3);
    QVERIFY(journal.invoicedOn({"2024-01-10"}).isEmpty());
}

QTEST_MAIN(TestSamePayments)
#include "tst_samepayments.moc"
