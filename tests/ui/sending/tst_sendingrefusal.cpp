// Drafts issued from the window (Ctrl+F11) through the real EDM and
// Uyumsoft clients against the SOAP stand-in: an issue the integrator
// refuses with a SOAP fault under HTTP 500 leaves the drafts plain drafts,
// never BELİRSİZ, and the next try issues them; one whose answer breaks off
// leaves them BELİRSİZ until the integrator's status tells. A send the
// integrator refuses for its account says so.

#include "config/usersettings.h"
#include "mainwindow.h"
#include "sendingfixture.h"
#include "ui_mainwindow.h"

#include <QStatusBar>
#include <QTest>

using sendsteps::rowEttns;
using sendsteps::rowsIn;
using sendsteps::unknownRows;

// Each data row opens its own window through the shared fixture, which is started once for the
// whole run and stopped at its end.
class TestSendingRefusal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sending.start()); }
    void cleanupTestCase() { sending.stop(); }
    void init() { QVERIFY(sending.forgetSends()); }
    void issueAnswered_data();
    void issueAnswered();
    void refusedLoginIsSaid_data();
    void refusedLoginIsSaid();

private:
    SendingFixture sending;
};

// Four rows. Type 2 is EDM, which issues with SendInvoiceRequest, and type 1 is Uyumsoft, which
// issues with SendDraft. Each is tried once with a refused issue and once with a cut answer.
void TestSendingRefusal::issueAnswered_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("refused");
    for (const int type : {1, 2}) {
        const char *name = type == 2 ? "edm" : "uyumsoft";
        QTest::addRow("%s fault under 500", name) << type << true;
        QTest::addRow("%s answer cut", name) << type << false;
    }
}

void TestSendingRefusal::issueAnswered() {
    QFETCH(int, type);
    QFETCH(bool, refused);
    SoapStandIn &standIn = sending.standIn;
    const std::unique_ptr<MainWindow> window = sending.openWindow(type);
    QVERIFY(window);
    QTableWidget *table = window->form().tableWidget;
    const int ready = rowsIn(*window, RowState::Ready);
    QVERIFY(ready >= 1);
    // F9 first saves every ready row as a draft, so the Ctrl+F11 below issues existing drafts by
    // their ETTNs.
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(rowsIn(*window, RowState::Draft), ready);
    const QStringList drafts = rowEttns(*window).values();

    const QString issue =
        type == 2 ? QStringLiteral("SendInvoiceRequest") : QStringLiteral("SendDraft");
    if (refused) {
        standIn.queue(issue, SoapStandIn::fault(QStringLiteral("Belge işlenemedi")));
    } else {
        // The integrator starts the issue, and its answer breaks off.
        standIn.issueMs = SoapStandIn::heldIssues;
        standIn.queue(issue, [&standIn, type](const SoapStandIn::Request &request) {
            standIn.standard(request);
            return SoapStandIn::cutShort(
                type == 2 ? SoapStandIn::edmReturnCode(request.operation, QStringLiteral("0"))
                          : SoapStandIn::uyumsoftResult(request.operation,
                                                        QStringLiteral("IsSucceded=\"true\"")));
        });
    }
    // One scripted Yes answers the confirmation that Ctrl+F11 asks before issuing, so the list is
    // set again before each press.
    sending.answers.answers = {QMessageBox::Yes};
    QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier);
    QCOMPARE(standIn.requestsOf(issue).size(), 1);
    QCOMPARE(standIn.finalsAmong(drafts), 0);
    const QString message = window->statusBar()->currentMessage();
    if (!refused) {
        // A cut answer leaves every draft BELİRSİZ, and the status bar says the outcome is
        // unknown.
        QCOMPARE(unknownRows(*window), ready);
        QVERIFY2(message.contains(QStringLiteral("bilinmiyor")), qPrintable(message));
        standIn.finishIssues();
        standIn.issueMs = 0;
    } else {
        // A refusal is a known outcome: no row is BELİRSİZ, the drafts stay drafts, and the
        // message must not say "unknown".
        QCOMPARE(unknownRows(*window), 0);
        QCOMPARE(rowsIn(*window, RowState::Draft), ready);
        QVERIFY2(!message.contains(QStringLiteral("bilinmiyor")), qPrintable(message));
    }

    // Sent again, each draft is its payment's one invoice.
    sending.answers.answers = {QMessageBox::Yes};
    QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), ready);
    QCOMPARE(unknownRows(*window), 0);
    QCOMPARE(standIn.finalsAmong(drafts), ready);
    QCOMPARE(rowEttns(*window).values().size(), ready);
    QCOMPARE(standIn.refusedRequests, 0);
}

// Each integrator gets two rows: a password the integrator no longer accepts, and an account
// emptied in the window. In both, why is the text expected right after the status bar's fixed
// error prefix.
void TestSendingRefusal::refusedLoginIsSaid_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("emptied");
    QTest::addColumn<QString>("why");
    for (const int type : {1, 2}) {
        const char *name = type == 2 ? "edm" : "uyumsoft";
        QTest::addRow("%s password changed elsewhere", name)
            << type << false
            << "Entegratöre giriş de yapılamadı: bağlantıyı ve Ayarlar'daki kullanıcı adı ile "
               "şifreyi kontrol ediniz.";
        QTest::addRow("%s account emptied", name)
            << type << true
            << "Entegratör kullanıcı adı veya şifresi girilmemiş: Ayarlar'dan giriniz.";
    }
}

void TestSendingRefusal::refusedLoginIsSaid() {
    QFETCH(int, type);
    QFETCH(bool, emptied);
    QFETCH(QString, why);
    SoapStandIn &standIn = sending.standIn;
    const QString password = standIn.password;
    // The integrator now knows the account under another password.
    standIn.password = QStringLiteral("changed-elsewhere");
    const std::unique_ptr<MainWindow> window = sending.openWindow(type);
    // For the emptied rows the integrator accepts the stored account again, so the only fault left
    // is the blank user name and password set below.
    standIn.password = emptied ? password : standIn.password;
    QVERIFY(window);
    if (emptied) {
        window->user()->user.clear();
        window->user()->pass.clear();
    }
    const int ready = rowsIn(*window, RowState::Ready);
    QVERIFY(ready >= 1);
    // The held count is taken before F9 because the refused draft step must leave it unchanged and
    // every ready row still Ready.
    const qsizetype held = standIn.held.size();
    QTest::keyClick(window->form().tableWidget, Qt::Key_F9);
    // The password is restored right after the send, before any check, so a failing QCOMPARE
    // cannot leave the changed password in place for later rows.
    standIn.password = password;
    QCOMPARE(rowsIn(*window, RowState::Ready), ready);
    QCOMPARE(standIn.held.size(), held);
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(
        message.startsWith(QStringLiteral("Faturalar taslağa gönderilirken hata oluştu! ") + why),
        qPrintable(message));
}

QTEST_MAIN(TestSendingRefusal)
#include "tst_sendingrefusal.moc"
