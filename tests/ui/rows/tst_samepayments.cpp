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
// amount otherwise), N (a payment named only), A (one of another name), M
// (one whose sender may be either), flags i invalid, e holding
// an invoice, r deleted. The statements' files are "s0", "s1", ...
Row describedRow(const QString &description, ImportedStatements &imported) {
    const QStringList parts = description.split(QLatin1Char(' '));
    const QStringList fields = parts.first().split(QLatin1Char('/'));
    const QString flags = parts.value(1);
    const QChar face = fields.at(2).at(0);
    Row r = face == u'N'   ? payment(250000, 0, {"FATMA DEMIR"})
            : face == u'A' ? payment(250000, 0, {"AYSE KAYA"})
            : face == u'M' ? payment(250000, 0, {"FATMA DEMIR", "AYSE KAYA"})
                           : payment(face == u'Q' ? 260000 : 250000, 45678912316, {"FATMA DEMIR"});
    r.invalid = flags.contains(u'i');
    r.removed = flags.contains(u'r');
    if (flags.contains(u'e')) {
        r.invoice.edit().ettn = "ETTN-" + fields.at(0).toLatin1();
        r.invoice.edit().invoiceNumber = "FTR-" + fields.at(0).toLatin1();
    }
    const QByteArrayList keys = fields.at(0).toLatin1().split('+');
    r.invoice.edit().payments = keys.join('\n');
    if (fields.at(1) != u"-") {
        const int statement = fields.at(1).toInt();
        for (const QByteArray &key : keys)
            imported.statementOf.insert(key, statement);
        while (imported.files.size() <= statement)
            imported.files.append(QStringLiteral("s%1").arg(imported.files.size()));
    }
    return r;
}

// "b=T,c=I": each payment held, T in the table, I invoiced; sorted.
QString heldText(const HeldPayments &held) {
    QStringList texts;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        texts.append(QString::fromLatin1(it.key()) + QLatin1Char('=') +
                     (it->why == SamePayment::Invoiced ? u'I' : u'T'));
    texts.sort();
    return texts.join(QLatin1Char(','));
}

// The row as its statement line printed it.
Row printed(Row row, const char *line) {
    row.sourceLine = line;
    return row;
}

// The row as a statement of account printed it.
Row ofAccount(Row row, const char *account) {
    row.invoice.edit().account = QString::fromLatin1(account);
    return row;
}

SentInvoice sent(const char *date, qint64 paid, qint64 ident, const QString &name) {
    SentInvoice invoice;
    invoice.date = QString::fromLatin1(date);
    invoice.line.paid = paid;
    invoice.ident = ident;
    invoice.name = name;
    return invoice;
}

// The journal's invoices written "P, P=a": each one of FATMA DEMİR's
// Monday payment of P's face, "=a" when it carried payment a (and the
// ETTN a row holding a's invoice holds); one of Tuesday besides.
QList<JournalInvoice> journalInvoices(const QString &text) {
    QList<JournalInvoice> invoices{
        {sent("2024-01-09", 250000, 45678912316, {}), "tuesday", "FTR9", {"t"}}};
    for (const QString &invoice : text.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        const QByteArray payment = invoice.section(QLatin1Char('='), 1).toLatin1();
        invoices.append(
            {sent("2024-01-08", 250000, 45678912316, QStringLiteral("FATMA DEMIR")),
             payment.isEmpty() ? "J" + QByteArray::number(invoices.size()) : "ETTN-" + payment,
             "GIB" + QByteArray::number(invoices.size()),
             {payment.isEmpty() ? "j" : payment}});
    }
    return invoices;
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
    void whereTheOtherLineIs();
    void invoicedSinceTheImport();
    void comparedAgainWhenSomethingChanged();
    void numberGivenSinceMeetsTheTable();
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
    // A number the other line does not print, masks or gives as the
    // unnamed consumer's is not known there: the names tell.
    QTest::newRow("a number on one side only") << numbered << named << true;
    QTest::newRow("a number on one side, other names")
        << numbered << payment(250000, 0, {"AYSE KAYA"}) << false;
    QTest::newRow("the unnamed consumer's number is none")
        << named << payment(250000, placeholderTckn, {"FATMA DEMIR"}) << true;
    QTest::newRow("the unnamed consumer's number beside a number")
        << numbered << payment(250000, placeholderTckn, {"FATMA DEMIR"}) << true;
    QTest::newRow("a masked number that fits")
        << numbered << printed(named, "FAST FATMA DEMIR TCKN 456*****316") << true;
    QTest::newRow("a masked number that does not fit")
        << numbered << printed(named, "FAST FATMA DEMIR TCKN 457*****316") << false;
    QTest::newRow("a masked number, other names")
        << numbered << printed(payment(250000, 0, {"AYSE KAYA"}), "AYSE KAYA 456*****316") << false;
    QTest::newRow("two masks that fit") << printed(named, "FATMA DEMIR 456*****316")
                                        << printed(named, "FATMA DEMIR *******2316") << true;
    QTest::newRow("two masks that do not fit")
        << printed(named, "FATMA DEMIR 456*****316") << printed(named, "FATMA DEMIR *******2317")
        << false;
    // A number given since (typed, chosen, from the saved customers) is no
    // printed one: it meets its own number, and names where the other is
    // unknown or the same.
    QTest::newRow("a number given since, other name")
        << numbered << printed(payment(250000, 45678912316, {"F DEMIR"}), "F DEMIR") << true;
    QTest::newRow("a number given since, another number, same name")
        << numbered << printed(payment(250000, 12345678028, {"FATMA DEMIR"}), "FATMA DEMIR")
        << true;
    QTest::newRow("a number given since, another number and name")
        << numbered << printed(payment(250000, 12345678028, {"AYSE KAYA"}), "AYSE KAYA") << false;
    QTest::newRow("a number given since rules out no mask")
        << printed(payment(250000, 45678912316, {"FATMA DEMIR"}), "FATMA DEMIR")
        << printed(named, "FATMA DEMIR 457*****316") << true;
    QTest::newRow("neither number nor name")
        << payment(250000, 0, {""}) << payment(250000, 0, {}) << false;
    const char *const iban = "TR330006100519786457841326";
    QTest::newRow("statements of two accounts")
        << ofAccount(numbered, iban) << ofAccount(numbered, "TR590006100519786457849901") << false;
    QTest::newRow("statements of one account")
        << ofAccount(numbered, iban) << ofAccount(numbered, iban) << true;
    QTest::newRow("an account not known") << ofAccount(numbered, iban) << numbered << true;
    QTest::newRow("an IBAN and an account number")
        << ofAccount(named, iban) << ofAccount(named, "197864578413") << true;
}

void TestSamePayments::matchRules() {
    QFETCH(Row, a);
    QFETCH(Row, b);
    QFETCH(bool, same);
    QCOMPARE(samePayment(paymentFace(a), paymentFace(b)), same);
    QCOMPARE(samePayment(paymentFace(b), paymentFace(a)), same);
    // A sent invoice of a's payment meets b as a does; an invoice keeps no
    // mask, nor whether its number was printed.
    if (!paymentFace(a).mask.isEmpty() || paymentFace(a).claimed != 0)
        return;
    SentInvoice invoice =
        sent(a.date.constData(), a.amount, a.id(), QString::fromUtf8(a.names.value(0)));
    invoice.account = a.invoice->account;
    QCOMPARE(samePayment(paymentFace(invoice), paymentFace(b)), same);
}

void TestSamePayments::findSamePayments_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("invoices");  // journalInvoices
    QTest::addColumn<QString>("readAgain"); // "1:a": statement 1 read payment a again
    QTest::addColumn<QString>("held");
    const auto rows = [](const char *text) {
        return QString::fromLatin1(text).split(QStringLiteral(", "));
    };
    QTest::newRow("identical payments of one statement") << rows("a/0/P, b/0/P") << ""
                                                         << ""
                                                         << "";
    QTest::newRow("another statement") << rows("a/0/P, b/1/P") << ""
                                       << ""
                                       << "b=T";
    QTest::newRow("the later statement, wherever its rows stand") << rows("b/1/P, a/0/P") << ""
                                                                  << ""
                                                                  << "b=T";
    QTest::newRow("a row in the table before") << rows("a/-/P, b/0/P") << ""
                                               << ""
                                               << "b=T";
    QTest::newRow("a deleted row in the table before") << rows("a/-/P r, b/0/P") << ""
                                                       << ""
                                                       << "b=T";
    QTest::newRow("both twins of a later statement") << rows("a/0/P, b/0/P, c/1/P, d/1/P") << ""
                                                     << ""
                                                     << "c=T,d=T";
    QTest::newRow("another amount") << rows("a/0/P, b/1/Q") << ""
                                    << ""
                                    << "";
    QTest::newRow("named only") << rows("a/0/N, b/1/N") << ""
                                << ""
                                << "b=T";
    QTest::newRow("invoiced") << rows("b/0/P") << "P"
                              << ""
                              << "b=I";
    QTest::newRow("invoiced, and in the table") << rows("a/-/P, b/0/P") << "P"
                                                << ""
                                                << "b=I";
    QTest::newRow("a new row that holds an invoice") << rows("a/0/P, b/1/P e") << ""
                                                     << ""
                                                     << "";
    QTest::newRow("a new invoice holder meets later statements") << rows("a/0/P e, b/1/P") << ""
                                                                 << ""
                                                                 << "b=I";
    QTest::newRow("an invalid new row") << rows("a/0/P, b/1/P i") << ""
                                        << ""
                                        << "";
    QTest::newRow("an invalid row before") << rows("a/-/P i, b/0/P") << ""
                                           << ""
                                           << "";
    QTest::newRow("rows before are never held") << rows("a/-/P, b/-/P") << "P"
                                                << ""
                                                << "";
    QTest::newRow("a merged row, every payment of it") << rows("a/0/P, b+c/1/P") << ""
                                                       << ""
                                                       << "b=T,c=T";
    // One earlier line or invoice is the pair of one new line at most.
    QTest::newRow("one line before, twins after") << rows("a/0/P, b/1/P, c/1/P") << ""
                                                  << ""
                                                  << "b=T";
    QTest::newRow("one row before, twins after") << rows("a/-/P, b/0/P, c/0/P") << ""
                                                 << ""
                                                 << "b=T";
    QTest::newRow("one invoice, twins") << rows("b/0/P, c/0/P") << "P"
                                        << ""
                                        << "b=I";
    QTest::newRow("two invoices, twins") << rows("b/0/P, c/0/P") << "P, P"
                                         << ""
                                         << "b=I,c=I";
    QTest::newRow("an invoice first, then a row") << rows("a/-/P, b/0/P, c/0/P, d/0/P") << "P"
                                                  << ""
                                                  << "b=I,c=T";
    // Two downloads of one account: the second reads the first's line again
    // and the payment's twin.
    QTest::newRow("a line read again is its own pair") << rows("a/0/P, b/1/P") << ""
                                                       << "1:a"
                                                       << "";
    QTest::newRow("read again from the table") << rows("a/-/P, b/0/P") << ""
                                               << "0:a"
                                               << "";
    QTest::newRow("read again, and a third statement")
        << rows("a/0/P, b/1/P, c/2/P, d/2/P, e/2/P") << ""
        << "1:a"
        << "c=T,d=T";
    // A sender who may be either of two is paired with the one the other
    // line leaves.
    QTest::newRow("either of two senders") << rows("a/0/N, b/0/A, c/1/M, d/1/N") << ""
                                           << ""
                                           << "c=T,d=T";
    QTest::newRow("either of two senders, one of them before") << rows("a/0/N, c/1/M, d/1/N") << ""
                                                               << ""
                                                               << "c=T";
    // An invoice a row holds is that row, met once.
    QTest::newRow("an invoice held by a row before") << rows("a/-/P e, b/0/P, c/0/P") << "P=a"
                                                     << ""
                                                     << "b=I";
    QTest::newRow("an invoice held by a new row") << rows("a/0/P e, b/1/P, c/1/P") << "P=a"
                                                  << ""
                                                  << "b=I";
}

void TestSamePayments::findSamePayments() {
    QFETCH(QStringList, rows);
    QFETCH(QString, invoices);
    QFETCH(QString, readAgain);
    QFETCH(QString, held);
    ImportedStatements imported;
    QList<Row> list;
    for (const QString &description : std::as_const(rows))
        list.append(describedRow(description, imported));
    if (!readAgain.isEmpty())
        imported.readAgain[readAgain.section(QLatin1Char(':'), 0, 0).toInt()].append(
            readAgain.section(QLatin1Char(':'), 1).toLatin1());
    QCOMPARE(heldText(::findSamePayments(list, imported, journalInvoices(invoices))), held);
}

void TestSamePayments::whereTheOtherLineIs() {
    ImportedStatements imported;
    QList<Row> rows;
    for (const char *description : {"a/-/P e", "b/0/P", "c/0/P", "d/0/P", "e/0/Q", "f/1/Q"})
        rows.append(describedRow(QString::fromLatin1(description), imported));
    imported.files = {QStringLiteral("hesap-1.pdf"), QStringLiteral("hesap-2.xlsx")};
    rows[4] = ofAccount(rows.at(4), "TR330006100519786457841326");
    const HeldPayments held = ::findSamePayments(rows, imported, journalInvoices("P"));
    QCOMPARE(heldText(held), QStringLiteral("b=I,c=I,f=T"));
    QCOMPARE(heldWhere(rows.at(1), held),
             QStringLiteral("08.01.2024 tarihli GIB1 numaralı fatura"));
    QCOMPARE(heldWhere(rows.at(2), held),
             QStringLiteral("08.01.2024 tarihli FTR-a numaralı fatura"));
    QCOMPARE(heldWhere(rows.at(3), held), QString());
    QCOMPARE(heldWhere(rows.at(5), held),
             QStringLiteral("hesap-1.pdf, hesap TR33 0006 1005 1978 6457 8413 26"));
    // The question names each row and where its other line is.
    const QString question = samePaymentsQuestion(rows, {1, 5}, held, true);
    QVERIFY2(question.contains(QStringLiteral(
                 "olabilir:\n08.01.2024 FATMA DEMIR 2.500,00 TL; diğeri: 08.01.2024 tarihli GIB1 "
                 "numaralı fatura\n08.01.2024 FATMA DEMIR 2.600,00 TL; diğeri: hesap-1.pdf, hesap "
                 "TR33 0006 1005 1978 6457 8413 26\n")),
             qPrintable(question));
    // And so does the row's status line.
    QCOMPARE(withSamePayment({QStringLiteral("HAZIR"), 0}, rows.at(5), heldAsSame(rows.at(5), held),
                             heldWhere(rows.at(5), held))
                 .text,
             QStringLiteral("ONAY BEKLİYOR: Bu ödeme tabloda başka bir ekstreden de bulunuyor "
                            "olabilir (hesap-1.pdf, hesap TR33 0006 1005 1978 6457 8413 26); "
                            "gönderirken sorulur."));
}

void TestSamePayments::invoicedSinceTheImport() {
    ImportedStatements imported;
    QList<Row> rows;
    for (const char *description : {"a/-/P e", "b/-/P", "c/-/P", "d/-/Q", "e/-/P i"})
        rows.append(describedRow(QString::fromLatin1(description), imported));
    // Another window's two invoices of the payment, and the one a row holds.
    const QList<JournalInvoice> invoices = journalInvoices("P=a, P, P");
    QCOMPARE(heldText(findInvoicedPayments(rows, {0, 1, 2, 3, 4}, invoices)),
             QStringLiteral("b=I,c=I"));
    QCOMPARE(heldText(findInvoicedPayments(rows, {1, 3}, invoices)), QStringLiteral("b=I"));
    // One of them: one of the twins.
    QCOMPARE(heldText(findInvoicedPayments(rows, {1, 2}, journalInvoices("P=a, P"))),
             QStringLiteral("b=I"));
    QCOMPARE(heldText(findInvoicedPayments(rows, {1, 2}, journalInvoices("P=a"))), QString());
}

void TestSamePayments::comparedAgainWhenSomethingChanged() {
    ImportedStatements imported;
    QList<Row> rows{describedRow(QStringLiteral("a/-/P"), imported),
                    describedRow(QStringLiteral("b/-/N"), imported)};
    ComparedPayments compared;
    const auto again = [&](const QList<JournalInvoice> &invoices) {
        const ComparedPayments::Again found = compared.compareNow(rows, {0, 1}, invoices);
        return QStringLiteral("%1/%2").arg(found.unmet.size()).arg(found.renumbered.size());
    };
    QCOMPARE(again(journalInvoices("P")), QStringLiteral("2/0"));
    QCOMPARE(again(journalInvoices("P")), QStringLiteral("0/0"));
    // Another window's invoice of the day, then the number typed.
    QCOMPARE(again(journalInvoices("P, P")), QStringLiteral("2/0"));
    rows[1].tckn = 12345678028;
    QCOMPARE(again(journalInvoices("P, P")), QStringLiteral("0/1"));
    QCOMPARE(again(journalInvoices("P, P")), QStringLiteral("0/0"));
    // An invoice of another day is none of theirs; a day edited meets its
    // invoices anew.
    QCOMPARE(again({{sent("2024-01-10", 250000, 45678912316, {}), "other", "FTR8", {"o"}}}),
             QStringLiteral("0/0"));
    rows[0].date = "2024-01-09";
    QCOMPARE(again(journalInvoices("P, P")), QStringLiteral("1/0"));
}

void TestSamePayments::numberGivenSinceMeetsTheTable() {
    // A workbook's row that printed its sender otherwise, no number; the
    // PDF's row of the payment; the clerk types the number.
    ImportedStatements imported;
    QList<Row> rows{describedRow(QStringLiteral("p/-/P"), imported),
                    printed(payment(250000, 0, {"F DEMIR"}), "08.01.2024|F DEMIR|2.500,00")};
    rows[1].invoice.edit().payments = "w";
    QHash<QByteArray, PaymentFace> asRead{{"p", paymentFace(rows.at(0))},
                                          {"w", paymentFace(rows.at(1))}};
    asRead["p"].file = QStringLiteral("ekstre.pdf");
    asRead["w"].file = QStringLiteral("ekstre.xlsx");
    QCOMPARE(heldText(findInvoicedPayments(rows, {1}, {}, {1}, asRead)), QString());
    rows[1].tckn = 45678912316;
    QCOMPARE(heldText(findInvoicedPayments(rows, {1}, {}, {1}, asRead)), QStringLiteral("w=T"));
    QCOMPARE(heldWhere(rows.at(1), findInvoicedPayments(rows, {1}, {}, {1}, asRead)),
             QStringLiteral("ekstre.pdf"));
    // Not a row of its own statement, nor one held already.
    asRead["p"].file = asRead.value("w").file;
    QCOMPARE(heldText(findInvoicedPayments(rows, {1}, {}, {1}, asRead)), QString());
    asRead["p"].file = QStringLiteral("ekstre.pdf");
    const HeldPayments held{{"p", {SamePayment::InTable, QStringLiteral("ekstre.xlsx")}}};
    QCOMPARE(heldText(findInvoicedPayments(rows, {1}, {}, {1}, asRead, held)), QString());
    // The journal's invoice of the payment, once the PDF's row is gone.
    rows.removeFirst();
    QCOMPARE(heldText(findInvoicedPayments(rows, {0}, journalInvoices("P"), {0}, asRead)),
             QStringLiteral("w=I"));
}

void TestSamePayments::heldRowsAndConfirmation() {
    ImportedStatements imported;
    const QList<Row> rows{describedRow(QStringLiteral("a/0/P"), imported),
                          describedRow(QStringLiteral("b+c/1/P"), imported),
                          describedRow(QStringLiteral("d/1/N"), imported),
                          describedRow(QStringLiteral("e/1/P e"), imported)};
    HeldPayments held{{"b", {SamePayment::InTable, QStringLiteral("s0")}},
                      {"c", {SamePayment::Invoiced, QStringLiteral("FTR1")}},
                      {"d", {SamePayment::InTable, QStringLiteral("s0")}},
                      {"e", {SamePayment::Invoiced, QStringLiteral("FTR2")}}};
    QCOMPARE(heldAsSame(rows.at(0), held), SamePayment::None);
    // The weightier reason of a merged row's payments.
    QCOMPARE(heldAsSame(rows.at(1), held), SamePayment::Invoiced);
    // A row that holds an invoice is past holding.
    QCOMPARE(heldAsSame(rows.at(3), held), SamePayment::None);
    QCOMPARE(rowsHeldAsSame(rows, {0, 1, 2, 3}, held), (QList<int>{1, 2}));
    QCOMPARE(samePaymentsQuestion(rows, {1, 2}, held, true),
             QStringLiteral("1 satır daha önce başka bir ekstreden faturalanmış olabilir, 1 satır "
                            "tabloda başka bir ekstreden de bulunuyor olabilir:\n08.01.2024 FATMA "
                            "DEMIR 2.500,00 TL; diğeri: FTR1\n08.01.2024 FATMA DEMIR 2.500,00 "
                            "TL; diğeri: s0\nAynı ödemeyi iki kez faturalamamak için kontrol "
                            "ediniz.\n\nBu satırlar da gönderilsin mi?\n(Hayır: yalnızca diğer "
                            "satırlar gönderilir.)"));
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
    rows[0].invoice.edit().account = QStringLiteral("TR330006100519786457841326");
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
    const QList<JournalInvoice> found = journal.invoicedOn({"2024-01-08"});
    QStringList paid;
    for (const JournalInvoice &invoice : found) {
        QCOMPARE(invoice.sent.date, QStringLiteral("2024-01-08"));
        QCOMPARE(invoice.sent.ident, 45678912316);
        QCOMPARE(invoice.sent.name, QStringLiteral("FATMA DEMIR"));
        paid.append(QStringLiteral("%1 %2 %3 %4")
                        .arg(invoice.sent.line.paid)
                        .arg(QString::fromLatin1(invoice.ettn), QString::fromLatin1(invoice.number),
                             QString::fromLatin1(invoice.payments.join('+'))));
    }
    paid.sort();
    QCOMPARE(paid,
             (QStringList{QStringLiteral("250000 e0 FTR1 k0"), QStringLiteral("250003 e3  k3")}));
    // The account its line's statement printed, where it printed one.
    for (const JournalInvoice &invoice : found)
        QCOMPARE(invoice.sent.account,
                 invoice.ettn == "e0" ? QStringLiteral("TR330006100519786457841326") : QString());
    QCOMPARE(journal.invoicedOn({"2024-01-08", "2024-01-09"}).size(), 3);
    QVERIFY(journal.invoicedOn({"2024-01-10"}).isEmpty());
}

QTEST_MAIN(TestSamePayments)
#include "tst_samepayments.moc"
