// A clerk who tries the program with --test and then sends for real: the
// test account's invoices never stand for legal ones, nor the reverse, and
// every payment gets one legal invoice. And a send names the rows it left
// out. Against two SOAP stand-ins: production, and the test service at an
// address of its own.

#include "config/usersettings.h"
#include "desktopfixture.h"
#include "mainwindow.h"
#include "sending/xmldialog.h"
#include "sendingfixture.h"
#include "ui_mainwindow.h"
#include "windowsteps.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using sendsteps::rowEttns;
using sendsteps::rowsIn;
using sendsteps::unknownRows;

namespace {

// Statement lines as the bank writes them: date and time, text, amount,
// balance, channel.
const QHash<QString, QByteArrayList> statementLines = {
    {QStringLiteral("monday"),
     {"02.01.2024 09:15;FAST - MEHMET DENEMECİ - TCKN 12345678028;2.000,50;13.250,50;Mobil",
      "03.01.2024 10:20;HAVALE - AYŞE YILMAZ - TCKN 23456789138;1.500,00;14.750,50;Mobil",
      "04.01.2024 11:00;EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN "
      "1234567890;4.000,00;18.750,50;Şube"}},
    {QStringLiteral("tuesday"),
     {"08.01.2024 12:00;FAST - FATMA DEMİR - TCKN 45678912316;2.500,00;40.000,00;Mobil",
      "10.01.2024 09:00;FAST - HASAN KAYA - TCKN 34567891238;5.000,00;30.000,00;Mobil"}},
};

// The test account of the shipped configuration, which --test swaps in.
const QString testPassword = QStringLiteral("ornek-test-parolasi");

} // namespace

class TestSendingAccounts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { sending.stop(); }
    void init();
    void testSendThenLegalSend_data();
    void testSendThenLegalSend();
    void unknownDraftsBesideANewStatement();
    void xmlDialogNamesTheRowsLeftOut();

private:
    // A window whose user reaches production at one stand-in and the test
    // service at the other, started as with --test when testMode, with the
    // named statement imported (the shipped one when empty); shown and active.
    std::unique_ptr<MainWindow> openWindow(int type, bool testMode, const QString &statement = {});
    bool importStatement(MainWindow &window, const QString &name);
    QString message(MainWindow &window) { return window.statusBar()->currentMessage(); }

    SendingFixture sending;
    SoapStandIn &production = sending.standIn;
    SoapStandIn testService;
    QTemporaryDir files;
};

void TestSendingAccounts::initTestCase() {
    QVERIFY(sending.start());
    QVERIFY(testService.start());
    testService.password = testPassword;
    QVERIFY(files.isValid());
    for (auto it = statementLines.cbegin(); it != statementLines.cend(); ++it) {
        QFile file(files.filePath(it.key() + QStringLiteral(".csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ÖRNEK BANKASI A.Ş.;;;;\nHesap Hareketleri;;;;\n"
                   "Müşteri Adı;DENEME KUYUMCULUK;;;\n;;;;\n"
                   "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n");
        file.write(it.value().join('\n') + '\n');
    }
}

void TestSendingAccounts::init() {
    QVERIFY(sending.forgetSends());
    for (SoapStandIn *standIn : {&production, &testService}) {
        standIn->held.clear();
        standIn->drafts.clear();
        standIn->deleted.clear();
        standIn->requests.clear();
        standIn->duplicateRefusals = 0;
    }
}

std::unique_ptr<MainWindow> TestSendingAccounts::openWindow(int type, bool testMode,
                                                            const QString &statement) {
    auto window = std::make_unique<MainWindow>();
    sendsteps::talkTo(*window, production.baseUrl(), type);
    for (const char *key : {"url.edm.test", "url.uyum.test"})
        window->config().params.insert(QString::fromLatin1(key), testService.baseUrl());
    window->user()->integrator = type;
    if (testMode) {
        // What the start with --test does, on this window's store.
        testService.userName = type == 2 ? QStringLiteral("taluvex") : QStringLiteral("Uyumsoft");
        window->config().args = QStringList{QStringLiteral("orvantis"), QStringLiteral("--test")};
        window->config().applyTestMode();
        window->showSendAccount();
    }
    const bool imported = statement.isEmpty() ? sendsteps::importTestStatement(*window)
                                              : importStatement(*window, statement);
    if (!imported)
        return nullptr;
    return sendsteps::showActive(*window) ? std::move(window) : nullptr;
}

bool TestSendingAccounts::importStatement(MainWindow &window, const QString &name) {
    return sendsteps::importOnFixtureDay(window, files.filePath(name + QStringLiteral(".csv")));
}

void TestSendingAccounts::testSendThenLegalSend_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("testFirst");
    for (const auto &[name, type] : {std::pair{"uyumsoft", 1}, std::pair{"edm", 2}}) {
        QTest::addRow("%s, --test first", name) << type << true;
        QTest::addRow("%s, production first", name) << type << false;
    }
}

void TestSendingAccounts::testSendThenLegalSend() {
    // The same statement issued in one account, then in the other: the
    // second sends every payment once to its own account, as if the first
    // had never been, and a third start sends nothing again.
    QFETCH(int, type);
    QFETCH(bool, testFirst);
    SoapStandIn &first = testFirst ? testService : production;
    SoapStandIn &second = testFirst ? production : testService;
    const auto says = [](bool test, int count) {
        return QStringLiteral("%1 adet fatura %2 gönderildi.")
            .arg(count)
            .arg(test ? QStringLiteral("test hesabına") : QStringLiteral("Gelir İdaresi'ne"));
    };

    const QString statement = QStringLiteral("monday");
    std::unique_ptr<MainWindow> window = openWindow(type, testFirst, statement);
    QVERIFY(window);
    const int payments = rowsIn(*window, RowState::Ready);
    QCOMPARE(payments, 3);
    QCOMPARE(window->windowTitle().contains(QStringLiteral("TEST MODU")), testFirst);
    auto *label = window->findChild<QLabel *>(QStringLiteral("testAccountLabel"));
    QVERIFY(label);
    QCOMPARE(label->isVisible(), testFirst);
    sendsteps::issueAll(*window);
    QCOMPARE(message(*window), says(testFirst, payments));
    QCOMPARE(rowsIn(*window, RowState::Invoiced), payments);
    QCOMPARE(first.finalsAmong(rowEttns(*window).values()), payments);
    QCOMPARE(second.held.size(), 0);
    // Each row says whether it holds a legal invoice or a test one.
    window->form().tableWidget->setCurrentCell(1, 1);
    QVERIFY2(message(*window).startsWith(testFirst ? QStringLiteral("TEST FATURASI:  ")
                                                   : QStringLiteral("FATURA:  ")),
             qPrintable(message(*window)));

    for (int start = 0; start < 2; ++start) {
        // One window at a time: a store's connections are the process's.
        window.reset();
        window = openWindow(type, !testFirst, statement);
        QVERIFY(window);
        QCOMPARE(window->windowTitle().contains(QStringLiteral("TEST MODU")), !testFirst);
        QCOMPARE(window->findChild<QLabel *>(QStringLiteral("testAccountLabel"))->isVisible(),
                 !testFirst);
        if (start == 0) {
            // Nothing of the other account stands for an invoice here.
            QCOMPARE(rowsIn(*window, RowState::Ready), payments);
            sendsteps::issueAll(*window);
            QCOMPARE(message(*window), says(!testFirst, payments));
        } else {
            // Started again: the rows show this account's invoices, and
            // nothing leaves twice.
            QCOMPARE(rowsIn(*window, RowState::Invoiced), payments);
            sendsteps::issueAll(*window);
            QCOMPARE(message(*window),
                     QStringLiteral(
                         "Gönderime hazır fatura bulunamadı! %1 adet satır daha önce gönderilmiş.")
                         .arg(payments));
        }
        // One invoice per payment in this account, none left without.
        QCOMPARE(rowsIn(*window, RowState::Invoiced), payments);
        QCOMPARE(rowEttns(*window).size(), payments);
        QCOMPARE(second.finalsAmong(rowEttns(*window).values()), payments);
        QCOMPARE(second.held.size(), payments);
        QCOMPARE(second.duplicateRefusals, 0);
        for (const QString &ettn : rowEttns(*window))
            QVERIFY2(!first.held.contains(ettn.toLower()), qPrintable(ettn));
    }
    QCOMPARE(first.held.size(), payments);
}

void TestSendingAccounts::unknownDraftsBesideANewStatement() {
    // Monday's drafts are saved but their answer is lost: BELİRSİZ. With
    // Tuesday's statement in the table, issuing everything says what it
    // left out and the one key that settles it; that key and another issue
    // give each payment one legal invoice.
    std::unique_ptr<MainWindow> window = openWindow(1, false, QStringLiteral("monday"));
    QVERIFY(window);
    QCOMPARE(rowsIn(*window, RowState::Ready), 3);
    production.queue(QStringLiteral("SaveAsDraft"), [&](const SoapStandIn::Request &request) {
        production.standard(request);
        SoapStandIn::Reply hangUp;
        hangUp.hangUp = true;
        return hangUp;
    });
    QTableWidget *table = window->form().tableWidget;
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(unknownRows(*window), 3);
    QCOMPARE(message(*window), QStringLiteral("Faturaların taslağa gönderilip gönderilmediği "
                                              "bilinmiyor! F9 ile entegratörde sorgulanır."));

    QVERIFY(importStatement(*window, QStringLiteral("tuesday")));
    sendsteps::issueAll(*window);
    QCOMPARE(message(*window),
             QStringLiteral("2 adet fatura Gelir İdaresi'ne gönderildi. 3 adet BELİRSİZ fatura "
                            "sonucunu bekliyor: F9 ile entegratörde sorgulanır."));
    QCOMPARE(unknownRows(*window), 3);
    QCOMPARE(production.finalsAmong(rowEttns(*window).values()), 2);

    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(
        message(*window),
        QStringLiteral(
            "3 adet fatura daha önce taslağa gönderilmiş. 2 adet satır daha önce gönderilmiş."));
    QCOMPARE(unknownRows(*window), 0);
    QCOMPARE(rowsIn(*window, RowState::Draft), 3);

    sendsteps::issueAll(*window);
    QCOMPARE(message(*window),
             QStringLiteral(
                 "3 adet fatura Gelir İdaresi'ne gönderildi. 2 adet satır daha önce gönderilmiş."));
    QCOMPARE(rowsIn(*window, RowState::Invoiced), 5);
    QCOMPARE(rowEttns(*window).size(), 5);
    QCOMPARE(production.finalsAmong(rowEttns(*window).values()), 5);
    QCOMPARE(production.held.size(), 5);
    QCOMPARE(production.duplicateRefusals, 0);
}

void TestSendingAccounts::xmlDialogNamesTheRowsLeftOut() {
    // The XML dialog's send (Ctrl+Shift+Alt+F11) says what its choice left
    // out, as the send keys do: the shipped statement's rows without a
    // sender's number.
    const std::unique_ptr<MainWindow> window = openWindow(1, false);
    QVERIFY(window);
    const int ready = rowsIn(*window, RowState::Ready);
    const int incomplete = rowsIn(*window, RowState::Pending);
    QVERIFY(incomplete > 0);
    WhenShown<XmlDialog> press(
        [](XmlDialog *dialog) { QTest::mouseClick(dialog->sendButton(), Qt::LeftButton); });
    QTest::keyClick(window->form().tableWidget, Qt::Key_F11,
                    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QVERIFY(press.ran);
    QCOMPARE(production.finalsAmong(rowEttns(*window).values()), ready);
    QCOMPARE(message(*window),
             QStringLiteral("XML başarıyla Gelir İdaresi'ne gönderildi! %1 adet EKSİK satır: "
                            "Gönderen ve Kimlik No girilince gönderilir.")
                 .arg(incomplete));
}

QTEST_MAIN(TestSendingAccounts)
#include "tst_sendingaccounts.moc"
