// Who the legal invoice names, sent from the window against the SOAP stand-in:
// the identity number a line prints, or the clerk types, is the buyer's,
// stored or not; the customer book completes by name only a row that carries
// no number of its own, and a namesake's record never reaches the document.

#include "conditionwait.h"
#include "config/usersettings.h"
#include "desktopfixture.h"
#include "documentbuyers.h"
#include "mainwindow.h"
#include "rows/samepayments.h"
#include "sendingfixture.h"
#include "table/celleditor.h"
#include "table/tableitem.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using sendsteps::rowsIn;

namespace {

// The book: nobody is called EMRE KARA, one customer ALI KARA, two AYSE DEMIR.
constexpr qint64 otherName = 10000000146; // MEHMET OZTURK
constexpr qint64 aliKara = 23456789138;
constexpr qint64 firstAyse = 12345678950;
constexpr qint64 secondAyse = 45678912316;
// A buyer the book does not know.
constexpr qint64 newBuyer = 19876543238;

const QString supplierAddress = QStringLiteral("Çarşı Cad. No:5");

Customer stored(qint64 ident, const char *name, const char *address) {
    Customer customer;
    customer.ident = ident;
    customer.name = QString::fromLatin1(name);
    customer.city = QStringLiteral("Van");
    customer.address = QString::fromUtf8(address);
    return customer;
}

const QList<Customer> book = {
    stored(otherName, "MEHMET OZTURK", "Atatürk Blv. 12"),
    stored(aliKara, "ALI KARA", "Kale Sok. 3"),
    stored(firstAyse, "AYSE DEMIR", "Gül Sok. 1"),
    stored(secondAyse, "AYSE DEMIR", "Nar Sok. 2"),
};

// A statement line of a payment from sender, printing the number when it
// is not 0.
QByteArray statementLine(const QString &date, const QString &sender, qint64 printed) {
    const QString number = printed != 0 ? QStringLiteral(" - TCKN %1").arg(printed) : QString();
    return QStringLiteral("%1 10:20;HAVALE - %2%3;1.500,00;14.750,50;Mobil")
        .arg(date, sender, number)
        .toUtf8();
}

} // namespace

class TestSendingBuyers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { sending.stop(); }
    void init();
    void buyerOfTheDocument_data();
    void buyerOfTheDocument();
    void secondNamesakeGetsHisOwnInvoice();
    void correctedNumberOfAHeldRow();

private:
    // A window whose user issues through the stand-in (Uyumsoft), shown and active.
    std::unique_ptr<MainWindow> openWindow();
    // A statement of the lines imported as the clerk does, on the fixture's day.
    bool importLines(MainWindow &window, const QByteArrayList &lines);
    // The buyers of the documents the issues carried to the stand-in.
    QList<DocumentBuyer> issuedBuyers() const;

    SendingFixture sending;
    SoapStandIn &standIn = sending.standIn;
    QTemporaryDir files;
    int statements = 0;
};

void TestSendingBuyers::initTestCase() {
    QVERIFY(sending.start());
    QVERIFY(files.isValid());
}

void TestSendingBuyers::init() {
    QVERIFY(sending.forgetSends());
    QVERIFY(sending.fixture->dataDir().exec(QStringLiteral("user.db"),
                                            {QStringLiteral("DELETE FROM customers")}));
    standIn.requests.clear();
    sending.answers.answers.clear();
    sending.answers.questions.clear();
}

std::unique_ptr<MainWindow> TestSendingBuyers::openWindow() {
    auto window = std::make_unique<MainWindow>();
    sendsteps::talkTo(*window, standIn.baseUrl(), 1);
    return sendsteps::showActive(*window) ? std::move(window) : nullptr;
}

bool TestSendingBuyers::importLines(MainWindow &window, const QByteArrayList &lines) {
    QFile file(files.filePath(QStringLiteral("statement-%1.csv").arg(++statements)));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("ÖRNEK BANKASI A.Ş.;;;;\nHesap Hareketleri;;;;\n"
               "Müşteri Adı;DENEME KUYUMCULUK;;;\n;;;;\n"
               "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n");
    file.write(lines.join('\n') + '\n');
    file.close();
    return sendsteps::importOnFixtureDay(window, file.fileName());
}

QList<DocumentBuyer> TestSendingBuyers::issuedBuyers() const {
    QList<DocumentBuyer> buyers;
    for (const SoapStandIn::Request &load : standIn.requestsOf(QStringLiteral("SendInvoice")))
        buyers += documentBuyers(load.body);
    return buyers;
}

void TestSendingBuyers::buyerOfTheDocument_data() {
    QTest::addColumn<QString>("sender");
    QTest::addColumn<qint64>("printed"); // 0: the line prints no number
    QTest::addColumn<QString>("typed");  // the clerk's Kimlik No, if any
    QTest::addColumn<QString>("buyer");  // the document's number; empty: nothing is sent
    QTest::addColumn<QString>("address");

    const QString none;
    const QString invalid = QStringLiteral("12345678901"); // stands as the placeholder
    const QString placeholder = QStringLiteral("11111111111");
    const QString sender[3] = {QStringLiteral("EMRE KARA"), QStringLiteral("ALİ KARA"),
                               QStringLiteral("AYŞE DEMİR")};
    const char *const books[3] = {"no namesake", "one namesake", "two namesakes"};
    const qint64 storedNumber[3] = {otherName, aliKara, firstAyse};
    const QString storedAddress[3] = {QStringLiteral("Atatürk Blv. 12"),
                                      QStringLiteral("Kale Sok. 3"), QStringLiteral("Gül Sok. 1")};
    for (int b = 0; b < 3; ++b) {
        const auto add = [&](const char *number, qint64 printed, const QString &typed,
                             const QString &buyer, const QString &address) {
            QTest::addRow("%s, %s", books[b], number)
                << sender[b] << printed << typed << buyer << address;
        };
        add("number stored", storedNumber[b], none, QString::number(storedNumber[b]),
            storedAddress[b]);
        add("number not stored", newBuyer, none, QString::number(newBuyer), supplierAddress);
        // Only one namesake completes a row without a number; the others stay EKSİK.
        add("no number", 0, none, b == 1 ? QString::number(aliKara) : none,
            b == 1 ? storedAddress[1] : none);
        add("placeholder", newBuyer, invalid, b == 1 ? QString::number(aliKara) : placeholder,
            b == 1 ? storedAddress[1] : supplierAddress);
        add("number typed", 0, QString::number(newBuyer), QString::number(newBuyer),
            supplierAddress);
    }
}

void TestSendingBuyers::buyerOfTheDocument() {
    QFETCH(QString, sender);
    QFETCH(qint64, printed);
    QFETCH(QString, typed);
    QFETCH(QString, buyer);
    QFETCH(QString, address);
    std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    for (const Customer &customer : book)
        QVERIFY(window->user()->saveCustomer(customer, true));
    window->updateCustomerCompleter();
    QVERIFY(importLines(*window, {statementLine(QStringLiteral("03.01.2024"), sender, printed)}));
    QCOMPARE(window->rowSet().rows.size(), 1);
    if (!typed.isEmpty())
        sendsteps::typeIdentity(*window, typed);
    const Row row = window->rowSet().rows.first();
    sendsteps::issueAll(*window);

    const QList<DocumentBuyer> buyers = issuedBuyers();
    if (buyer.isEmpty()) {
        QVERIFY(buyers.isEmpty());
        QCOMPARE(rowsIn(*window, RowState::Pending), 1);
        return;
    }
    QCOMPARE(buyers.size(), 1);
    QCOMPARE(buyers.first().ident, buyer);
    QCOMPARE(buyers.first().name, QString::fromLatin1(row.names.value(0)));
    QCOMPARE(buyers.first().address, address);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), 1);
    // The table showed the number the invoice names, unless the row had none.
    if (carriesOwnNumber(row.id()))
        QCOMPARE(row.cells.value(2), buyer);
}

// The window saves every buyer after a send: the second ALİ KARA, who pays a
// day later with a number of his own, is invoiced to it, and the book then
// holds both, each under his own number.
void TestSendingBuyers::secondNamesakeGetsHisOwnInvoice() {
    std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    const QString ali = QStringLiteral("ALİ KARA");
    QVERIFY(importLines(*window, {statementLine(QStringLiteral("02.01.2024"), ali, aliKara)}));
    sendsteps::issueAll(*window);
    QCOMPARE(window->user()->customerByIdent(aliKara).name, QStringLiteral("ALI KARA"));

    window.reset();
    window = openWindow();
    QVERIFY(window);
    QVERIFY(importLines(*window, {statementLine(QStringLiteral("03.01.2024"), ali, newBuyer)}));
    sendsteps::issueAll(*window);
    const QList<DocumentBuyer> buyers = issuedBuyers();
    QCOMPARE(buyers.size(), 2);
    QCOMPARE(buyers.at(0).ident, QString::number(aliKara));
    QCOMPARE(buyers.at(1).ident, QString::number(newBuyer));
    QCOMPARE(buyers.at(1).address, supplierAddress);
    QCOMPARE(window->user()->customerByIdent(aliKara).name, QStringLiteral("ALI KARA"));
    QCOMPARE(window->user()->customerByIdent(newBuyer).name, QStringLiteral("ALI KARA"));
}

// The same payment read again from a statement that writes its line
// otherwise is held; the clerk corrects the held row's number and sends it
// anyway: its invoice names the corrected number.
void TestSendingBuyers::correctedNumberOfAHeldRow() {
    std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QVERIFY(window->user()->saveCustomer(book.at(1), true));
    window->updateCustomerCompleter();
    const QString day = QStringLiteral("03.01.2024");
    QVERIFY(importLines(*window, {statementLine(day, QStringLiteral("ALİ KARA"), aliKara)}));
    QVERIFY(importLines(*window, {statementLine(day, QStringLiteral("EFT ALİ KARA"), aliKara)}));
    const QList<Row> &rows = window->rowSet().rows;
    QCOMPARE(rows.size(), 2);
    int heldRow = -1;
    for (int r = 0; r < window->form().tableWidget->rowCount(); ++r) {
        const auto *item = dynamic_cast<TableItem *>(window->form().tableWidget->item(r, 0));
        QVERIFY(item);
        if (heldAsSame(rows.at(item->rowIndex()), window->rowSet().samePayments) !=
            SamePayment::None)
            heldRow = r;
    }
    QVERIFY(heldRow >= 0);
    sendsteps::typeIdentity(*window, QString::number(newBuyer), heldRow);
    sending.answers.answers = {QMessageBox::Yes};
    sendsteps::issueAll(*window);
    QCOMPARE(sending.answers.questions.size(), 1);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), 2);
    QStringList idents;
    for (const DocumentBuyer &buyer : issuedBuyers())
        idents.append(buyer.ident);
    idents.sort();
    QCOMPARE(idents, (QStringList{QString::number(newBuyer), QString::number(aliKara)}));
}

QTEST_MAIN(TestSendingBuyers)
#include "tst_sendingbuyers.moc"
