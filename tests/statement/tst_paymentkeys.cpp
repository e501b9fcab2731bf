/*
 * Checks the payment identities that keyPayments gives statement rows from their source lines
 * alone. The same line read from another file gets the same key, while lines differing in time,
 * reference, amount or day get different ones. Identical lines within one file still get distinct
 * keys; these keys come back the same when the file is read again and are untouched by later edits
 * to a row's name or identity number. paymentKeys lists every key a merged row absorbed, and
 * maskedNumber picks a partly hidden identity or tax number out of a line.
 */
#include "statement/merge.h"
#include "statement/paymentkeys.h"

#include <QTest>

namespace {

// The rows of one file's statement lines, keyed as an import keys them.
QList<Row> keyed(const QByteArrayList &lines) {
    QList<Row> rows;
    for (const QByteArray &line : lines) {
        Row row;
        row.sourceLine = line;
        rows.append(row);
    }
    // keyPayments sees the whole list at once, which lets it give identical lines in one file
    // distinct keys.
    keyPayments(rows);
    return rows;
}

} // namespace

class TestPaymentKeys : public QObject {
    Q_OBJECT
private slots:
    void sameLineSamePayment_data();
    void sameLineSamePayment();
    void identicalLinesStayTwoPayments();
    void mergedRowCarriesEveryPayment();
    void maskedNumbers_data();
    void maskedNumbers();
};

void TestPaymentKeys::sameLineSamePayment_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("same");
    const QByteArray line = "02.01.2024|09:15|FAST|MEHMET DENEMECI|12345678028|2.000,50|13.250,50";
    QTest::newRow("read again") << line << line << true;
    // A different leading number field does not change the key.
    QTest::newRow("numbered otherwise by another download") << "17|" + line << "3|" + line << true;
    QTest::newRow("another time") << line << QByteArray(line).replace("09:15", "09:16") << false;
    QTest::newRow("another reference") << line + "|REF884201" << line + "|REF884202" << false;
    QTest::newRow("another amount")
        << line << QByteArray(line).replace("2.000,50", "2.000,00") << false;
    QTest::newRow("another day") << line << QByteArray(line).replace("02.01", "03.01") << false;
}

void TestPaymentKeys::sameLineSamePayment() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, same);
    // Each line in a file of its own, among other lines.
    const QList<Row> a = keyed({"05.01.2024|OTHER|1.000,00", first});
    const QList<Row> b = keyed({second, "06.01.2024|OTHER|9,00"});
    // payments holds the row's key, and the other lines in each file must not affect it.
    QCOMPARE(a.at(1).invoice->payments == b.at(0).invoice->payments, same);
}

void TestPaymentKeys::identicalLinesStayTwoPayments() {
    const QByteArray line = "08.01.2024|FAST|FATMA DEMIR|45678912316|2.500,00";
    const QList<Row> once = keyed({line, "09.01.2024|X|1,00", line});
    QVERIFY(once.at(0).invoice->payments != once.at(2).invoice->payments);
    // The same file read again gives each its own identity back.
    const QList<Row> again = keyed({line, "09.01.2024|X|1,00", line});
    for (int i = 0; i < 3; ++i)
        QCOMPARE(again.at(i).invoice->payments, once.at(i).invoice->payments);
    // What the clerk edits later does not touch it.
    QList<Row> edited = again;
    edited[0].setName("FATMA DEMIRCI");
    edited[0].setIdent(12345678028);
    QCOMPARE(edited.at(0).invoice->payments, once.at(0).invoice->payments);
}

void TestPaymentKeys::mergedRowCarriesEveryPayment() {
    QList<Row> rows = keyed({"10.01.2024|HASAN KAYA|5.000,00", "10.01.2024|HASAN KAYA|2.000,00"});
    // Keys are taken before the merge in row order, and the merged row must list both in that
    // order.
    const QByteArrayList payments{rows.at(0).invoice->payments, rows.at(1).invoice->payments};
    for (Row &row : rows) {
        row.names = {"HASAN KAYA"};
        row.nameScores = {0};
        // The rows share a name, number, date and amount, so mode 2 merges them into one.
        row.tckn = 34567891238;
        row.date = "2024-01-10";
        row.amount = 100000;
    }
    mergeRows(rows, 2);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(paymentKeys(rows.first()), payments);
}

void TestPaymentKeys::maskedNumbers_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("mask");
    QTest::newRow("an identity number")
        << QByteArray("08.01.2024|FAST FATMA DEMİR TCKN 456*****316|2.500,00")
        << QByteArray("456*****316");
    // Masks are normalised: X and bullet characters come back as '*', and the visible digits are
    // kept.
    QTest::newRow("a tax number, crosses")
        << QByteArray("08.01.2024|EFT DENEME LTD VKN:12XXXXXX90|4.000,00")
        << QByteArray("12******90");
    QTest::newRow("the last digits only")
        << QByteArray("08.01.2024|FATMA DEMİR •••••••2316|2.500,00") << QByteArray("*******2316");
    // A number printed in full, a masked IBAN, a masked card number too long for an identity or
    // tax number, and stars with no digits all give an empty result.
    QTest::newRow("printed whole")
        << QByteArray("08.01.2024|FATMA DEMİR 45678912316|2.500,00") << QByteArray();
    QTest::newRow("a masked IBAN")
        << QByteArray("08.01.2024|TR33 **** **** 8413 26|2.500,00") << QByteArray();
    QTest::newRow("a masked card, too long")
        << QByteArray("08.01.2024|KART 4543********1234|2.500,00") << QByteArray();
    QTest::newRow("stars alone") << QByteArray("08.01.2024|***********|2.500,00") << QByteArray();
}

void TestPaymentKeys::maskedNumbers() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, mask);
    QCOMPARE(maskedNumber(line), mask);
}

QTEST_MAIN(TestPaymentKeys)
#include "tst_paymentkeys.moc"
