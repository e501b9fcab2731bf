// Two windows on one data folder with the same statement, against the SOAP
// stand-in that refuses a second invoice per ETTN: a payment that one window
// issued gets no draft in the other, and an issue refused because the
// payment has an invoice already names that payment and its invoice.

#include "conditionwait.h"
#include "mainwindow.h"
#include "sendingfixture.h"
#include "ui_mainwindow.h"

#include <QStatusBar>
#include <QTest>

#include <memory>

using sendsteps::rowsIn;

namespace {

// Shift+F9: every ready row saved as a draft without the send's question.
void saveDrafts(MainWindow &window) {
    QTest::keyClick(window.form().tableWidget, Qt::Key_F9, Qt::ShiftModifier);
}

// The stand-in's invoices that are issued, not drafts.
qsizetype issuedAt(const SoapStandIn &standIn) {
    return standIn.held.size() - standIn.drafts.size();
}

} // namespace

class TestDraftAfterIssue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sending.start()); }
    void cleanupTestCase() { sending.stop(); }
    void init() { QVERIFY(sending.forgetSends()); }
    void draftOfAnIssuedPayment_data();
    void draftOfAnIssuedPayment();
    void issueOfADraftRefusedNamesThePayment_data();
    void issueOfADraftRefusedNamesThePayment();

private:
    SendingFixture sending;
};

void TestDraftAfterIssue::draftOfAnIssuedPayment_data() {
    QTest::addColumn<int>("integrator");
    QTest::newRow("Uyumsoft") << 1;
    QTest::newRow("EDM") << 2;
}

void TestDraftAfterIssue::draftOfAnIssuedPayment() {
    QFETCH(int, integrator);
    SoapStandIn &standIn = sending.standIn;
    const std::unique_ptr<MainWindow> windowA = sending.openWindow(integrator);
    QVERIFY(windowA);
    const std::unique_ptr<MainWindow> windowB = sending.openWindow(integrator);
    QVERIFY(windowB);
    const int payments = rowsIn(*windowB, RowState::Ready);
    QVERIFY(payments > 0);
    QCOMPARE(rowsIn(*windowA, RowState::Ready), payments);
    const qsizetype heldBefore = standIn.held.size();
    const qsizetype draftsBefore = standIn.drafts.size();

    sendsteps::issueAll(*windowA);
    QCOMPARE(rowsIn(*windowA, RowState::Invoiced), payments);
    QCOMPARE(standIn.held.size() - heldBefore, payments);

    QVERIFY(sendsteps::showActive(*windowB));
    saveDrafts(*windowB);
    qInfo("stand-in after B's drafts: %lld invoices, %lld drafts",
          qint64(standIn.held.size() - heldBefore), qint64(standIn.drafts.size() - draftsBefore));
    // No draft left for a payment that has its invoice: B's rows take it.
    QCOMPARE(standIn.drafts.size(), draftsBefore);
    QCOMPARE(standIn.held.size() - heldBefore, payments);
    QCOMPARE(rowsIn(*windowB, RowState::Invoiced), payments);
    QCOMPARE(sendsteps::rowEttns(*windowB), sendsteps::rowEttns(*windowA));
    const QString message = windowB->statusBar()->currentMessage();
    QVERIFY2(
        message.contains(QStringLiteral("%1 adet ödemenin faturası zaten kesilmiş").arg(payments)),
        qPrintable(message));
}

void TestDraftAfterIssue::issueOfADraftRefusedNamesThePayment_data() {
    draftOfAnIssuedPayment_data();
}

void TestDraftAfterIssue::issueOfADraftRefusedNamesThePayment() {
    QFETCH(int, integrator);
    SoapStandIn &standIn = sending.standIn;
    const std::unique_ptr<MainWindow> windowA = sending.openWindow(integrator);
    QVERIFY(windowA);
    const std::unique_ptr<MainWindow> windowB = sending.openWindow(integrator);
    QVERIFY(windowB);
    const int payments = rowsIn(*windowB, RowState::Ready);
    QVERIFY(payments > 0);
    const qsizetype issuedBefore = issuedAt(standIn);

    // B saves its drafts before A issues the same payments.
    QVERIFY(sendsteps::showActive(*windowB));
    saveDrafts(*windowB);
    QCOMPARE(rowsIn(*windowB, RowState::Draft), payments);
    QVERIFY(sendsteps::showActive(*windowA));
    sendsteps::issueAll(*windowA);
    QCOMPARE(rowsIn(*windowA, RowState::Invoiced), payments);
    QCOMPARE(issuedAt(standIn) - issuedBefore, payments);

    QVERIFY(sendsteps::showActive(*windowB));
    sendsteps::issueAll(*windowB);
    qInfo("stand-in after B's issue: %lld issued", qint64(issuedAt(standIn) - issuedBefore));
    QCOMPARE(issuedAt(standIn) - issuedBefore, payments);
    QCOMPARE(rowsIn(*windowB, RowState::Draft), payments);
    const QString message = windowB->statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("başka bir faturası zaten var")), qPrintable(message));
    // Each payment by its invoice in A.
    for (const Row &row : windowA->rowSet().rows) {
        if (row.invoiced)
            QVERIFY2(message.contains(QString::fromUtf8(row.invoice->invoiceNumber)),
                     qPrintable(message));
    }
}

QTEST_MAIN(TestDraftAfterIssue)
#include "tst_draftafterissue.moc"
