// The window against a SOAP stand-in that takes the load and then breaks its
// answer off: the rows must stay unknown, and the next send must take the
// invoices held instead of issuing new ones.

#include "common/desktopuihooks.h"
#include "config/clock.h"
#include "desktopfixture.h"
#include "import/statementimport.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "rows/sendplan.h"
#include "soapstandin.h"
#include "ui_mainwindow.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

namespace {

// How the answer to the load goes wrong after the integrator took it.
enum class Break { HalfBody, EmptyBody, CancelledAfterHead };

int countRows(MainWindow &window, const std::function<bool(const Row &)> &which) {
    int count = 0;
    for (const Row &row : window.rowSet().rows)
        count += which(row) ? 1 : 0;
    return count;
}

QSet<QString> rowEttns(MainWindow &window) {
    QSet<QString> ettns;
    for (const Row &row : window.rowSet().rows) {
        if (!row.invoice->ettn.isEmpty())
            ettns.insert(QString::fromUtf8(row.invoice->ettn));
    }
    return ettns;
}

} // namespace

class TestSendingCutAnswer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void brokenAnswerLeavesRowsUnknown_data();
    void brokenAnswerLeavesRowsUnknown();

private:
    std::unique_ptr<DesktopFixture> fixture;
    SoapStandIn standIn;
    ScriptedAsk answers;
    DesktopUiHooks hooks;
};

void TestSendingCutAnswer::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
    QVERIFY(standIn.start());
    installIntegrationFactory();
    setUiHooks(&hooks);
}

void TestSendingCutAnswer::cleanupTestCase() {
    setUiHooks(nullptr);
    setIntegrationFactory({});
}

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

    MainWindow window;
    for (const char *key : {"url.edm.prod", "url.edm.test", "url.uyum.prod", "url.uyum.test"})
        window.config().params.insert(QString::fromLatin1(key), standIn.baseUrl());
    UserSettings *user = window.user();
    user->user = standIn.userName;
    user->pass = standIn.password;
    user->company.taxNo = QStringLiteral("9876543210");
    user->company.company = QStringLiteral("Altın Kuyumculuk");
    user->integration = createIntegration(integrator, user);
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    QVERIFY(importStatements(window, {DesktopFixture::statement(QStringLiteral(
                                         "statements/statement-utf8-semicolon.csv"))}));
    Clock::reset();
    window.resize(1280, 700);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const int ready =
        countRows(window, [](const Row &row) { return row.state() == RowState::Ready; });
    QVERIFY(ready >= 2);
    const qsizetype heldBefore = standIn.held.size();
    standIn.requests.clear();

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
    QCOMPARE(countRows(window, [](const Row &row) { return row.state() == RowState::Ready; }), 0);
    QCOMPARE(countRows(window, isSendUnknown), ready);
    const QSet<QString> sentUnder = rowEttns(window);

    // The next send looks the rows up and takes the invoices held: no
    // second document leaves.
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(load).size(), 1);
    QCOMPARE(standIn.duplicateRefusals, 0);
    QCOMPARE(standIn.held.size() - heldBefore, ready);
    QCOMPARE(countRows(window, isSendUnknown), 0);
    QCOMPARE(countRows(window, [](const Row &row) { return row.state() == RowState::Draft; }),
             ready);
    QCOMPARE(rowEttns(window), sentUnder);
    for (const QString &ettn : sentUnder)
        QVERIFY(standIn.held.contains(ettn));
}

QTEST_MAIN(TestSendingCutAnswer)
#include "tst_sendingcutanswer.moc"
