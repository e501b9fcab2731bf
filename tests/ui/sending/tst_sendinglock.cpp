// The window's send while another process holds the user's send lock, as
// a second window or the server on the same data folder does while it
// sends: the wait shows the busy dialog that says so, İptal sends nothing,
// and a lock whose holder ended is never waited for.

#include "conditionwait.h"
#include "config/usersettings.h"
#include "mainwindow.h"
#include "sendingfixture.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

using sendsteps::rowsIn;

namespace {

QString lockPathOf(MainWindow &window) {
    return window.config().userDatabase().databaseName() +
           QStringLiteral(".send-%1.lock").arg(window.user()->uid);
}

bool lockedElsewhere(const QString &path) {
    return QProcess::execute(QStringLiteral("flock"),
                             {QStringLiteral("-n"), path, QStringLiteral("true")}) == 1;
}

// What the clerk does once the dialog of the wait shows.
enum class Then { Cancel, HolderEnds };

} // namespace

class TestSendingLock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sending.start()); }
    void cleanupTestCase() { sending.stop(); }
    void init() { QVERIFY(sending.forgetSends()); }
    void waitForAnotherProcessIsShown_data();
    void waitForAnotherProcessIsShown();
    void lockOfAnEndedProcessIsNotWaitedFor();

private:
    SendingFixture sending;
};

void TestSendingLock::waitForAnotherProcessIsShown_data() {
    QTest::addColumn<int>("then");
    QTest::newRow("İptal") << int(Then::Cancel);
    QTest::newRow("the holder is killed") << int(Then::HolderEnds);
}

void TestSendingLock::waitForAnotherProcessIsShown() {
    QFETCH(int, then);
    SoapStandIn &standIn = sending.standIn;
    const std::unique_ptr<MainWindow> opened = sending.openWindow(1);
    QVERIFY(opened);
    MainWindow &window = *opened;
    const int ready = rowsIn(window, RowState::Ready);
    QVERIFY(ready > 0);
    const qsizetype heldBefore = standIn.held.size();

    QProcess holder;
    // Only flock itself holds it (-o): the holder is the one process. It
    // holds longer than any wait of the test; the test ends it.
    holder.start(QStringLiteral("flock"), {"-o", lockPathOf(window), QStringLiteral("sleep"),
                                           QString::number(2 * kConditionWaitMs / 1000)});
    QVERIFY(holder.waitForStarted(kConditionWaitMs));
    QVERIFY(waitUntil([&] { return lockedElsewhere(lockPathOf(window)); }));

    // Inside the send's wait: the dialog's text, and what the rows looked
    // like to the integrator meanwhile.
    QString label;
    qsizetype requestsWhileWaiting = -1;
    auto *poll = new QTimer(&window);
    connect(poll, &QTimer::timeout, poll, [&] {
        QProgressDialog *dialog = window.findChild<QProgressDialog *>();
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        label = dialog->labelText();
        requestsWhileWaiting = standIn.requests.size();
        if (Then(then) == Then::Cancel) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
            return;
        }
        holder.kill();
        holder.waitForFinished(kConditionWaitMs);
    });
    poll->start(20);
    QTest::keyClick(window.form().tableWidget, Qt::Key_F9);

    QCOMPARE(label, QStringLiteral("Başka bir pencere gönderim yapıyor…"));
    QCOMPARE(requestsWhileWaiting, 0);
    QVERIFY(!window.findChild<QProgressDialog *>() ||
            !window.findChild<QProgressDialog *>()->isVisible());
    QVERIFY(!window.busyGuard().isBusy());
    const QString message = window.statusBar()->currentMessage();
    if (Then(then) == Then::Cancel) {
        QCOMPARE(message,
                 QStringLiteral("Başka bir pencere gönderim yapıyor; hiçbir fatura gönderilmedi."));
        QVERIFY(standIn.requests.isEmpty());
        QCOMPARE(rowsIn(window, RowState::Ready), ready);
        holder.kill();
        holder.waitForFinished(kConditionWaitMs);
    } else {
        QCOMPARE(standIn.held.size() - heldBefore, ready);
        QCOMPARE(rowsIn(window, RowState::Draft), ready);
    }

    // Nothing holds it now: the send goes at once, one invoice a payment.
    QTest::keyClick(window.form().tableWidget, Qt::Key_F9);
    QCOMPARE(standIn.held.size() - heldBefore, ready);
    QCOMPARE(rowsIn(window, RowState::Draft), ready);
    QCOMPARE(standIn.duplicateRefusals, 0);
}

void TestSendingLock::lockOfAnEndedProcessIsNotWaitedFor() {
    SoapStandIn &standIn = sending.standIn;
    const std::unique_ptr<MainWindow> opened = sending.openWindow(1);
    QVERIFY(opened);
    MainWindow &window = *opened;
    const int ready = rowsIn(window, RowState::Ready);
    QVERIFY(ready > 0);
    const qsizetype heldBefore = standIn.held.size();
    // As an earlier version left it, naming a process of another computer.
    QFile left(lockPathOf(window));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write("4242\norvantis\nkasa-2\n");
    left.close();

    bool waited = false;
    auto *poll = new QTimer(&window);
    connect(poll, &QTimer::timeout, poll, [&] {
        if (QProgressDialog *dialog = window.findChild<QProgressDialog *>())
            waited = waited || dialog->labelText().startsWith(QStringLiteral("Başka"));
    });
    poll->start(5);
    QTest::keyClick(window.form().tableWidget, Qt::Key_F9);
    poll->stop();

    QVERIFY(!waited);
    QCOMPARE(standIn.held.size() - heldBefore, ready);
    QCOMPARE(rowsIn(window, RowState::Draft), ready);
    QVERIFY(!QFile::exists(lockPathOf(window)));
}

QTEST_MAIN(TestSendingLock)
#include "tst_sendinglock.moc"
