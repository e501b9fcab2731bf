// The window against a SOAP stand-in that takes the load and then breaks its
// answer off: the rows must stay unknown, and the next send must take the
// invoices held instead of issuing new ones.

#include "mainwindow.h"
#include "sendingfixture.h"
#include "ui_mainwindow.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using sendsteps::rowEttns;
using sendsteps::rowsIn;
using sendsteps::unknownRows;

namespace {

// How the answer to the load goes wrong after the integrator took it.
enum class Break { HalfBody, EmptyBody, CancelledAfterHead };

} // namespace

class TestSendingCutAnswer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sending.start()); }
    void cleanupTestCase() { sending.stop(); }
    void init() { QVERIFY(sending.forgetSends()); }
    void brokenAnswerLeavesRowsUnknown_data();
    void brokenAnswerLeavesRowsUnknown();

private:
    SendingFixture sending;
};

void TestSendingCutAnswer::brokenAnswerLeavesRowsUnknown_data() {
    QTest::addColumn<int>("integrator");
    QTest::addColumn<QString>("load");
    QTest::addColumn<int>("breakKind");
    const QList<std::pair<const char *, Break>> breaks = {
        {"half the body", Break::HalfBody},
        {"empty body", Break::EmptyBody},
        {"İptal after the head", Break::CancelledAfterHead}};
    for (const auto &[name, kind] : breaks) {
        QTest::addRow("edm, %s", name) << 2 << "LoadInvoiceRequest" << int(kind);
        QTest::addRow("uyumsoft, %s", name) << 1 << "SaveAsDraft" << int(kind);
    }
}

void TestSendingCutAnswer::brokenAnswerLeavesRowsUnknown() {
    QFETCH(int, integrator);
    QFETCH(QString, load);
    QFETCH(int, breakKind);

    SoapStandIn &standIn = sending.standIn;
    const std::unique_ptr<MainWindow> opened = sending.openWindow(integrator);
    QVERIFY(opened);
    MainWindow &window = *opened;
    const int ready = rowsIn(window, RowState::Ready);
    QVERIFY2(ready >= 2, qPrintable(QString::number(ready)));
    const qsizetype heldBefore = standIn.held.size();

    // The integrator holds the documents, then its answer breaks.
    const auto broken = Break(breakKind);
    standIn.queue(load, [&](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = standIn.standard(request);
        if (broken == Break::HalfBody)
            return SoapStandIn::cutShort(reply);
        if (broken == Break::EmptyBody) {
            reply.body.clear();
            return reply;
        }
        // The head comes at once, the body a byte at a time: the clerk
        // presses İptal once the busy dialog shows.
        reply.trickleMs = 50;
        auto *poll = new QTimer(&window);
        connect(poll, &QTimer::timeout, poll, [&window, poll] {
            QProgressDialog *dialog = window.findChild<QProgressDialog *>();
            if (!dialog || !dialog->isVisible())
                return;
            poll->deleteLater();
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        });
        poll->start(20);
        return reply;
    });
    QTableWidget *table = window.form().tableWidget;
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(load).size(), 1);
    QCOMPARE(standIn.held.size() - heldBefore, ready);
    const QString message = window.statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("bilinmiyor")), qPrintable(message));
    QCOMPARE(rowsIn(window, RowState::Ready), 0);
    QCOMPARE(unknownRows(window), ready);
    const QSet<QString> sentUnder = rowEttns(window);

    // The next send looks the rows up and takes the invoices held: no
    // second document leaves.
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(load).size(), 1);
    QCOMPARE(standIn.duplicateRefusals, 0);
    QCOMPARE(standIn.held.size() - heldBefore, ready);
    QCOMPARE(unknownRows(window), 0);
    QCOMPARE(rowsIn(window, RowState::Draft), ready);
    QCOMPARE(rowEttns(window), sentUnder);
    for (const QString &ettn : sentUnder)
        QVERIFY(standIn.held.contains(ettn));
}

QTEST_MAIN(TestSendingCutAnswer)
#include "tst_sendingcutanswer.moc"
