// The account a statement prints in its headings: which texts name one,
// which one a statement is taken to be of, and when two differ; read from
// a table's and a PDF's headings, never from a payment's line.

#include "statement/statementaccount.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QTest>

namespace {

// Starts from an empty list, so the result holds only the accounts this one text names.
QStringList accountsIn(const QString &text) {
    QStringList accounts;
    addHeadingAccounts(accounts, text);
    return accounts;
}

// The accounts a delimited text's reading notes.
QStringList tableAccounts(const QByteArray &text) {
    // The bytes are copied into a local because the buffer reads from a QByteArray it points at.
    // readStatement fills the notes, and only their accounts are returned.
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    StatementNotes notes;
    readStatement(&buffer, &notes);
    return notes.accounts;
}

// The IBAN every test compares against, in the form the heading cases expect: upper case with no
// spaces.
const QString iban = QStringLiteral("TR330006100519786457841326");

} // namespace

class TestStatementAccount : public QObject {
    Q_OBJECT
private slots:
    void headings_data();
    void headings();
    void statementAccount_data();
    void statementAccount();
    void accountsDiffer_data();
    void accountsDiffer();
    void readFromHeadingsOnly();
};

// Grouped, joined and lower-case IBANs are all expected in one form, and account numbers lose
// their separators, so "1978-64578413" gives "197864578413". When a text names both, the IBAN is
// expected first. A short IBAN, a 4-digit number, a 27-digit number and a number under a label
// other than the account's give nothing.
void TestStatementAccount::headings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("accounts");
    QTest::newRow("IBAN in groups")
        << "IBAN: TR33 0006 1005 1978 6457 8413 26" << QStringList{iban};
    QTest::newRow("IBAN written together")
        << "Hesap IBAN TR330006100519786457841326" << QStringList{iban};
    QTest::newRow("lower case") << "iban: tr33 0006 1005 1978 6457 8413 26" << QStringList{iban};
    QTest::newRow("account number")
        << "Hesap No: 1978-64578413" << QStringList{QStringLiteral("197864578413")};
    QTest::newRow("account number, Turkish letters")
        << "Hesap Numarası : 1978 / 64578413" << QStringList{QStringLiteral("197864578413")};
    QTest::newRow("both") << "Hesap No: 1978-64578413 IBAN: TR33 0006 1005 1978 6457 8413 26"
                          << QStringList{iban, QStringLiteral("197864578413")};
    QTest::newRow("too short an IBAN") << "IBAN: TR33 0006 1005 1978 6457 8413" << QStringList{};
    QTest::newRow("a short number") << "Hesap No: 1234" << QStringList{};
    QTest::newRow("a number without its label") << "Müşteri No: 12345678" << QStringList{};
    QTest::newRow("too long a number") << "Hesap No: 123456789012345678901234567" << QStringList{};
    // Enough to tell one from many, however many a text names.
    QTest::newRow("many") << "IBAN TR330006100519786457841326 IBAN TR590006100519786457849901 "
                             "IBAN TR110006100519786457840000 Hesap No: 12345678"
                          << QStringList{iban, QStringLiteral("TR590006100519786457849901"),
                                         QStringLiteral("12345678")};
}

void TestStatementAccount::headings() {
    QFETCH(QString, text);
    QFETCH(QStringList, accounts);
    QCOMPARE(accountsIn(text), accounts);
}

// One IBAN or one number is taken as the account, and an IBAN beside a number gives the IBAN. Two
// of the same kind, or none, give an empty string.
void TestStatementAccount::statementAccount_data() {
    QTest::addColumn<QStringList>("accounts");
    QTest::addColumn<QString>("account");
    const QString other = QStringLiteral("TR590006100519786457849901");
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("one IBAN") << QStringList{iban} << iban;
    QTest::newRow("an IBAN and its number")
        << QStringList{QStringLiteral("12345678"), iban} << iban;
    QTest::newRow("two IBANs") << QStringList{iban, other} << QString();
    QTest::newRow("one number") << QStringList{QStringLiteral("12345678")} << "12345678";
    QTest::newRow("two numbers") << QStringList{QStringLiteral("12345678"),
                                                QStringLiteral("87654321")}
                                 << QString();
}

void TestStatementAccount::statementAccount() {
    QFETCH(QStringList, accounts);
    QFETCH(QString, account);
    QCOMPARE(::statementAccount(accounts), account);
}

// Two accounts are expected to differ only when both are known, both are of the same kind and
// their texts are unlike. An IBAN against a number, or an empty side, is not a difference.
void TestStatementAccount::accountsDiffer_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("differ");
    QTest::newRow("two IBANs") << iban << "TR590006100519786457849901" << true;
    QTest::newRow("one IBAN") << iban << iban << false;
    QTest::newRow("two numbers") << "12345678"
                                 << "87654321" << true;
    QTest::newRow("an IBAN and a number") << iban << "12345678" << false;
    QTest::newRow("one unknown") << iban << QString() << false;
    QTest::newRow("both unknown") << QString() << QString() << false;
}

void TestStatementAccount::accountsDiffer() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, differ);
    QCOMPARE(::accountsDiffer(a, b), differ);
    // Both argument orders are checked, so the answer is expected not to depend on which account
    // comes first.
    QCOMPARE(::accountsDiffer(b, a), differ);
}

void TestStatementAccount::readFromHeadingsOnly() {
    // A sender's IBAN in a payment's line is not the statement's account.
    const QByteArray table =
        "ÖRNEK BANKASI;;\n"
        "IBAN: TR33 0006 1005 1978 6457 8413 26;;\n"
        "Tarih;Açıklama;Tutar\n"
        "08.01.2024;FAST FATMA DEMİR IBAN TR590006100519786457849901;2.500,00\n"
        "09.01.2024;HAVALE AYŞE YILMAZ;1.500,00\n";
    QCOMPARE(tableAccounts(table), QStringList{iban});
    QCOMPARE(::statementAccount(tableAccounts(table)), iban);
    // A second account's heading between the blocks names it too.
    const QByteArray twoAccounts = table + "IBAN: TR59 0006 1005 1978 6457 8499 01;;\n"
                                           "Tarih;Açıklama;Tutar\n"
                                           "10.01.2024;FAST HASAN KAYA;3.000,00\n";
    QCOMPARE(::statementAccount(tableAccounts(twoAccounts)), QString());
    // A PDF's heading, and its lines that start no record.
    StatementNotes notes;
    // One page's text is passed. Its heading account number is expected in digits only, and the
    // two payment lines add no account.
    pdfStatementFromPages(
        {QStringLiteral("ÖRNEK BANKASI A.Ş. - HESAP ÖZETİ\nHesap No: 1978-64578413\n"
                        "Tarih Açıklama Tutar Bakiye\n"
                        "08.01.2024 FAST FATMA DEMİR 2.500,00 TL 14.500,50 TL\n"
                        "09.01.2024 HAVALE AYŞE YILMAZ 1.500,00 TL 16.000,50 TL")},
        &notes);
    QCOMPARE(notes.accounts, QStringList{QStringLiteral("197864578413")});
}

QTEST_MAIN(TestStatementAccount)
#include "tst_statementaccount.moc"
