// Sending from the window end to end: the real EDM and Uyumsoft clients
// against the SOAP stand-in, which counts what it receives.

#include "common/desktopuihooks.h"
#include "conditionwait.h"
#include "config/clock.h"
#include "config/integrationseam.h"
#include "desktopfixture.h"
#include "import/statementimport.h"
#include "invoice/integrationfactory.h"
#include "invoice/sendjournal.h"
#include "loadanswer.h"
#include "mainwindow.h"
#include "rows/sendplan.h"
#include "sending/sending.h"
#include "sending/xmldialog.h"
#include "sendingfixture.h"
#include "soapstandin.h"
#include "table/rowview.h"
#include "ui_mainwindow.h"
#include "windowsteps.h"
#include "xmlcheck.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>

using loadanswer::invoicesIn;
using loadanswer::loadReply;
using sendsteps::importTestStatement;
using sendsteps::rowEttns;
using sendsteps::rowsIn;
using sendsteps::talkTo;
using sendsteps::unknownRows;

namespace {

struct Integrator {
    int type = 1;
    QString draftLoad; // the load of mode 0
    QString finalLoad; // the load of mode 1
    QString issue;     // sending drafts by ETTN
    QString cancel;
    QString lookUp; // an invoice by its ETTN
};

Integrator integrator(const QString &name) {
    if (name == u"edm")
        return {2,
                QStringLiteral("LoadInvoiceRequest"),
                QStringLiteral("SendInvoiceRequest"),
                QStringLiteral("SendInvoiceRequest"),
                QStringLiteral("CancelInvoiceRequest"),
                QStringLiteral("GetInvoiceRequest")};
    return {1,
            QStringLiteral("SaveAsDraft"),
            QStringLiteral("SendInvoice"),
            QStringLiteral("SendDraft"),
            QStringLiteral("CancelDraft"),
            QStringLiteral("GetOutboxInvoiceView")};
}

// The ETTNs of every EDM document the stand-in received: a second document
// under an ETTN it holds is refused by the integrator, so these are the
// invoices it holds.
QSet<QString> heldDocuments(const SoapStandIn &standIn) {
    QSet<QString> ettns;
    for (const QByteArray &document : standIn.edmDocuments)
        ettns.insert(SoapStandIn::firstText(document, QStringLiteral("UUID")));
    return ettns;
}

const char *const childVariable = "ORVANTIS_SEND_CHILD";
const char *const gateVariable = "ORVANTIS_SEND_CHILD_GATE";

// The child's part of the kill tests: a window of its own on the data
// directory it inherits imports the statement and issues every ready row
// (Ctrl+F11), or saves them as drafts (F9) and then issues the drafts
// (Ctrl+F11) or deletes them (Alt+Backspace); the test kills it while the
// last step waits.
int sendInChild() {
    const QStringList args = qEnvironmentVariable(childVariable).split(QLatin1Char(' '));
    DesktopUiHooks hooks;
    setUiHooks(&hooks);
    installIntegrationFactory();
    ScriptedAsk answers;
    answers.answers = {QMessageBox::Yes, QMessageBox::Yes};
    MainWindow window;
    talkTo(window, args.value(0), args.value(1).toInt());
    if (!importTestStatement(window))
        return 2;
    // A child that waits at the gate says it is ready and sends once the
    // test opens the gate, at the same moment as the other children.
    if (const QString gate = qEnvironmentVariable(gateVariable); !gate.isEmpty()) {
        QFile ready(QDir(gate).filePath(QString::number(QCoreApplication::applicationPid())));
        if (!ready.open(QIODevice::WriteOnly) ||
            !waitUntil([&] { return QFileInfo::exists(QDir(gate).filePath("go")); }))
            return 4;
    }
    window.show();
    QTableWidget *table = window.form().tableWidget;
    const QString step = args.value(2);
    if (!step.isEmpty())
        QTest::keyClick(table, Qt::Key_F9);
    if (step == u"cancel")
        QTest::keyClick(table, Qt::Key_Backspace, Qt::AltModifier);
    else
        QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier);
    return 3;
}

} // namespace

class TestSendingStandIn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sending.start()); }
    void cleanupTestCase() { sending.stop(); }
    void init() { QVERIFY(sending.forgetSends()); }
    void draftsIssuedAndDeleted_data();
    void draftsIssuedAndDeleted();
    void slowAnswerAndSecondF9_data();
    void slowAnswerAndSecondF9();
    void droppedConnection_data();
    void droppedConnection();
    void cancelDuringTheLoad_data();
    void cancelDuringTheLoad();
    void busyDialogByKeys_data();
    void busyDialogByKeys();
    void killedDuringTheLoad_data();
    void killedDuringTheLoad();
    void cancelDuringTheLookUps_data();
    void cancelDuringTheLookUps();
    void killedDuringADraftStep_data();
    void killedDuringADraftStep();
    void killedDuringADeletion_data();
    void killedDuringADeletion();
    void unrecordedDraftStepDoesNotLeave_data();
    void unrecordedDraftStepDoesNotLeave();
    void xmlDialogAfterACutAnswer_data();
    void xmlDialogAfterACutAnswer();
    void twoProgramsSendTheSameRows_data() { addIntegratorColumn(); }
    void twoProgramsSendTheSameRows();
    void testRowsOnlyInTestMode_data();
    void testRowsOnlyInTestMode();
    void edmInTestModeUsesTheTestAccount();
    void edmSessionForgottenIsRenewed();

private:
    // A window, active, whose user talks to the stand-in through the real
    // client of the test row's integrator (kind), with a statement imported.
    std::unique_ptr<MainWindow> openWindow();
    void addIntegratorColumn();
    // A child window on the same data directory that takes the step
    // (sendInChild) and is killed inside the stand-in's answer to operation,
    // once atIntegrator did what the integrator does of it (by default the
    // operation). Answers the drafts that request names; none when the child
    // did not get there.
    QSet<QString> killChildDuring(
        const QString &step, const QString &operation,
        const std::function<void(const SoapStandIn::Request &, const QSet<QString> &named)>
            &atIntegrator = {});
    // The payments' documents at the stand-in, of the ETTNs the window's
    // rows hold: issued ones, and drafts.
    int finalsOf(MainWindow &window);
    int draftsOf(MainWindow &window);

    Integrator kind;

    SendingFixture sending;
    SoapStandIn &standIn = sending.standIn;
    ScriptedAsk &answers = sending.answers;
};

void TestSendingStandIn::addIntegratorColumn() {
    QTest::addColumn<QString>("name");
    QTest::newRow("edm") << "edm";
    QTest::newRow("uyumsoft") << "uyumsoft";
}

std::unique_ptr<MainWindow> TestSendingStandIn::openWindow() {
    QFETCH(QString, name);
    kind = integrator(name);
    return sending.openWindow(kind.type);
}

void TestSendingStandIn::draftsIssuedAndDeleted_data() {
    addIntegratorColumn();
}

void TestSendingStandIn::draftsIssuedAndDeleted() {
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QTableWidget *table = window->form().tableWidget;
    const int ready = rowsIn(*window, RowState::Ready);
    QVERIFY2(ready >= 2, qPrintable(QString::number(ready)));

    // Drafts: one load carrying every ready row.
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(kind.draftLoad).size(), 1);
    QCOMPARE(invoicesIn(standIn.requestsOf(kind.draftLoad).first().body), ready);
    QSet<QByteArray> ettns;
    int drafts = 0;
    for (const Row &row : window->rowSet().rows) {
        if (row.state() == RowState::Draft) {
            ++drafts;
            ettns.insert(row.invoice->ettn);
            QVERIFY(!row.invoice->invoiceNumber.isEmpty());
        }
    }
    QCOMPARE(drafts, ready);
    QCOMPARE(ettns.size(), ready);
    QVERIFY2(window->statusBar()->currentMessage().contains(QStringLiteral("taslağa gönderildi")),
             qPrintable(window->statusBar()->currentMessage()));
    // The journal knows each of them taken.
    QCOMPARE(
        sending.fixture->dataDir().column(
            QStringLiteral("user.db"), QStringLiteral("SELECT outcome FROM sends WHERE mode = 0")),
        QStringList(ready, QString::number(int(SendOutcome::Accepted))));

    // One draft deleted.
    int draftRow = -1;
    for (int r = 0; r < table->rowCount() && draftRow < 0; ++r) {
        const int index = table->item(r, 0)->type();
        if (window->rowSet().rows.at(index).state() == RowState::Draft)
            draftRow = r;
    }
    const int deletedIndex = table->item(draftRow, 0)->type();
    table->selectRow(draftRow);
    QTest::keyClick(table, Qt::Key_Backspace, Qt::AltModifier);
    QCOMPARE(standIn.requestsOf(kind.cancel).size(), 1);
    QCOMPARE(window->rowSet().rows.at(deletedIndex).state(), RowState::Ready);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Taslak silindi."));

    // Issued: the drafts by their ETTNs, the deleted one loaded anew.
    answers.answers = {QMessageBox::Yes};
    QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier);
    QCOMPARE(answers.questions.last().defaultButton, QMessageBox::No);
    QCOMPARE(standIn.requestsOf(kind.issue).size(), kind.issue == kind.finalLoad ? 2 : 1);
    int finalInvoices = 0;
    for (const SoapStandIn::Request &request : standIn.requestsOf(kind.finalLoad))
        finalInvoices += invoicesIn(request.body);
    QCOMPARE(finalInvoices, 1);
    for (const Row &row : window->rowSet().rows) {
        if (!row.invoice->ettn.isEmpty())
            QCOMPARE(row.state(), RowState::Invoiced);
    }
    QCOMPARE(window->rowSet().rows.at(deletedIndex).state(), RowState::Invoiced);
    QVERIFY(!ettns.contains(window->rowSet().rows.at(deletedIndex).invoice->ettn));
    QCOMPARE(rowsIn(*window, RowState::Ready), 0);
    QCOMPARE(standIn.refusedRequests, 0);

    // Every document the EDM service received is a valid UBL 2.1 invoice:
    // the drafts and the one loaded again, no more.
    if (kind.type == 2) {
        QCOMPARE(standIn.edmDocuments.size(), ready + 1);
        for (const QByteArray &document : standIn.edmDocuments)
            QCOMPARE(ublSchemaErrors(document), QString());
    }
}

void TestSendingStandIn::slowAnswerAndSecondF9_data() {
    addIntegratorColumn();
}

void TestSendingStandIn::slowAnswerAndSecondF9() {
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QTableWidget *table = window->form().tableWidget;
    const int ready = rowsIn(*window, RowState::Ready);
    int issued = 0;
    // The load arrives while the window waits for it: F9 is pressed again,
    // then the answer comes slowly.
    standIn.queue(kind.draftLoad, [&](const SoapStandIn::Request &request) {
        QTest::keyClick(table, Qt::Key_F9);
        QTest::keyClick(table, Qt::Key_F9, Qt::ShiftModifier);
        SoapStandIn::Reply reply = loadReply(request, issued);
        reply.delayMs = 300;
        return reply;
    });
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(kind.draftLoad).size(), 1);
    QCOMPARE(issued, ready);
    QCOMPARE(answers.questions.size(), 1);
    QCOMPARE(rowsIn(*window, RowState::Draft), ready);
    QVERIFY(!window->busyGuard().isBusy());
}

void TestSendingStandIn::droppedConnection_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("arrived");
    for (const char *name : {"edm", "uyumsoft"}) {
        QTest::addRow("%s, the document arrived", name) << name << true;
        QTest::addRow("%s, the document was lost", name) << name << false;
    }
}

void TestSendingStandIn::droppedConnection() {
    QFETCH(bool, arrived);
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    const int ready = rowsIn(*window, RowState::Ready);
    const qsizetype heldBefore = standIn.held.size();
    const int refusalsBefore = standIn.duplicateRefusals;
    // The connection drops before the answer, after the integrator took
    // the load or before it did.
    standIn.queue(kind.draftLoad, [&](const SoapStandIn::Request &request) {
        if (arrived)
            standIn.standard(request);
        SoapStandIn::Reply hangUp;
        hangUp.hangUp = true;
        return hangUp;
    });
    QTableWidget *table = window->form().tableWidget;
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(kind.draftLoad).size(), 1);
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("bilinmiyor")), qPrintable(message));
    // The rows keep the ETTNs their documents left under.
    QCOMPARE(rowsIn(*window, RowState::Ready), 0);
    QCOMPARE(unknownRows(*window), ready);
    const QSet<QString> sentUnder = rowEttns(*window);
    QCOMPARE(sentUnder.size(), ready);

    // The rows are looked up first: held ones take their invoices, the
    // others go again under the same ETTNs. A third F9 finds nothing to send.
    QTest::keyClick(table, Qt::Key_F9);
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(kind.draftLoad).size(), arrived ? 1 : 2);
    QCOMPARE(standIn.duplicateRefusals, refusalsBefore);
    QCOMPARE(standIn.held.size() - heldBefore, ready);
    QCOMPARE(unknownRows(*window), 0);
    QCOMPARE(rowsIn(*window, RowState::Draft), ready);
    QCOMPARE(rowEttns(*window), sentUnder);
    for (const Row &row : window->rowSet().rows) {
        if (!row.invoice->ettn.isEmpty())
            QCOMPARE(QString::fromUtf8(row.invoice->invoiceNumber),
                     standIn.held.value(QString::fromUtf8(row.invoice->ettn)));
    }

    // Opened again, the statement imported: each payment shows its draft.
    const std::unique_ptr<MainWindow> again = openWindow();
    QVERIFY(again);
    QCOMPARE(rowsIn(*again, RowState::Draft), ready);
    QCOMPARE(unknownRows(*again), 0);
    QCOMPARE(rowEttns(*again), sentUnder);
}

void TestSendingStandIn::cancelDuringTheLoad_data() {
    addIntegratorColumn();
}

void TestSendingStandIn::cancelDuringTheLoad() {
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    const int ready = rowsIn(*window, RowState::Ready);
    // Which busy dialogs are up at each call of the send.
    QList<QList<QProgressDialog *>> dialogs;
    const auto busyDialogs = [&window] { return window->findChildren<QProgressDialog *>(); };
    if (kind.type == 2) {
        for (int i = 0; i < ready; ++i)
            standIn.queue(QStringLiteral("CheckUserRequest"), [&](const SoapStandIn::Request &) {
                dialogs.append(busyDialogs());
                return SoapStandIn::edmReturnCode(QStringLiteral("CheckUserRequest"),
                                                  QStringLiteral("0"));
            });
    }
    // The load has reached the integrator; its answer does not come. The
    // clerk waits for the dialog and presses its İptal.
    QString label;
    standIn.queue(kind.draftLoad, [&](const SoapStandIn::Request &) {
        dialogs.append(busyDialogs());
        QProgressDialog *dialog = busyDialogs().value(0);
        if (dialog && waitUntil([dialog] { return dialog->isVisible(); })) {
            label = dialog->labelText();
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        }
        return SoapStandIn::stalled();
    });
    QTest::keyClick(window->form().tableWidget, Qt::Key_F9);

    QCOMPARE(label, QStringLiteral("İşlem gerçekleştiriliyor ..."));
    // One dialog over every recipient check and the load, gone after it.
    QCOMPARE(dialogs.size(), kind.type == 2 ? ready + 1 : 1);
    for (const QList<QProgressDialog *> &open : dialogs)
        QCOMPARE(open, dialogs.first());
    QCOMPARE(dialogs.first().size(), 1);
    QVERIFY(busyDialogs().isEmpty());
    QVERIFY(!window->busyGuard().isBusy());
    // The load may have been taken: never "not sent".
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("bilinmiyor")), qPrintable(message));
    QCOMPARE(unknownRows(*window), ready);
    if (kind.type == 2)
        QCOMPARE(heldDocuments(standIn), rowEttns(*window));
}

void TestSendingStandIn::busyDialogByKeys_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("uyumsoft") << "uyumsoft";
}

void TestSendingStandIn::busyDialogByKeys() {
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    int shownAfterMs = -1;
    bool canceledByKeys = true;
    bool canceledByEscape = false;
    // The load waits; the clerk, confirming something, types Return and
    // Space into the dialog, then Escape.
    standIn.queue(kind.draftLoad, [&](const SoapStandIn::Request &) {
        QProgressDialog *dialog = window->findChild<QProgressDialog *>();
        if (!dialog || !waitUntil([dialog] { return dialog->isVisible(); }))
            return SoapStandIn::stalled();
        shownAfterMs = dialog->minimumDuration();
        // The modal dialog takes the keyboard, as on the clerk's screen.
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog))
            return SoapStandIn::stalled();
        // Typed into its window, the keys meet the shortcuts as the
        // clerk's do.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            QTest::keyClick(dialog->windowHandle(), key);
            if (QWidget *focus = QApplication::focusWidget())
                QTest::keyClick(focus, key);
        }
        canceledByKeys = dialog->wasCanceled();
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        canceledByEscape = dialog->wasCanceled();
        return SoapStandIn::stalled();
    });
    QTest::keyClick(window->form().tableWidget, Qt::Key_F9);
    // Shown after about a second, not after Qt's default of four.
    QVERIFY2(shownAfterMs >= 0 && shownAfterMs <= 1000, qPrintable(QString::number(shownAfterMs)));
    QVERIFY(!canceledByKeys);
    QVERIFY(canceledByEscape);
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("bilinmiyor")), qPrintable(message));
}

void TestSendingStandIn::killedDuringTheLoad_data() {
    addIntegratorColumn();
}

void TestSendingStandIn::killedDuringTheLoad() {
    QFETCH(QString, name);
    kind = integrator(name);
    const QList<QString> heldBefore = standIn.held.keys();
    const int refusalsBefore = standIn.duplicateRefusals;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable),
                       standIn.baseUrl() + QLatin1Char(' ') + QString::number(kind.type));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The integrator holds the load from the moment it arrives; the window
    // dies before the answer.
    int loaded = 0;
    standIn.queue(kind.finalLoad, [&](const SoapStandIn::Request &request) {
        standIn.standard(request);
        loaded = invoicesIn(request.body);
        child.kill();
        return SoapStandIn::stalled();
    });
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(loaded > 0 || child.state() == QProcess::NotRunning, kConditionWaitMs);
    QVERIFY2(loaded > 0, "the child's load never arrived");
    QTRY_COMPARE_WITH_TIMEOUT(child.state(), QProcess::NotRunning, kConditionWaitMs);
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QSet<QString> held(standIn.held.keyBegin(), standIn.held.keyEnd());
    for (const QString &ettn : heldBefore)
        held.remove(ettn);
    QCOMPARE(held.size(), loaded);
    // The journal on disk has every one of them, outcome unknown.
    const QStringList outcomes = sending.fixture->dataDir().column(
        QStringLiteral("user.db"), QStringLiteral("SELECT outcome FROM sends WHERE mode = 1"));
    QCOMPARE(outcomes, QStringList(loaded, QStringLiteral("0")));

    // Started again, the same statement imported: the rows are BELİRSİZ
    // under the ETTNs the integrator holds.
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QCOMPARE(unknownRows(*window), loaded);
    QCOMPARE(rowEttns(*window), held);
    QCOMPARE(rowsIn(*window, RowState::Ready), 0);

    // Sent again: looked up, not loaded; one invoice per payment.
    answers.answers = {QMessageBox::Yes};
    QTest::keyClick(window->form().tableWidget, Qt::Key_F11, Qt::ControlModifier);
    QCOMPARE(standIn.requestsOf(kind.finalLoad).size(), 0);
    QCOMPARE(standIn.duplicateRefusals, refusalsBefore);
    QCOMPARE(standIn.held.size(), heldBefore.size() + loaded);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), loaded);
    QCOMPARE(unknownRows(*window), 0);
    for (const Row &row : window->rowSet().rows) {
        if (!row.invoice->ettn.isEmpty())
            QCOMPARE(QString::fromUtf8(row.invoice->invoiceNumber),
                     standIn.held.value(QString::fromUtf8(row.invoice->ettn)));
    }
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("%1 adet fatura daha önce").arg(loaded)),
             qPrintable(message));
    const QStringList settled = sending.fixture->dataDir().column(
        QStringLiteral("user.db"), QStringLiteral("SELECT outcome FROM sends WHERE mode = 1"));
    QCOMPARE(settled, QStringList(loaded, QString::number(int(SendOutcome::Accepted))));
}

void TestSendingStandIn::cancelDuringTheLookUps_data() {
    addIntegratorColumn();
}

void TestSendingStandIn::cancelDuringTheLookUps() {
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    // More ready rows: the generated test lines, which leave in test mode.
    window->config().testMode = true;
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    window->importer().addTestData();
    Clock::reset();
    QList<int> ready;
    for (int i = 0; i < window->rowSet().rows.size(); ++i) {
        if (window->rowSet().rows.at(i).state() == RowState::Ready)
            ready.append(i);
    }
    QVERIFY2(ready.size() >= 4, qPrintable(QString::number(ready.size())));
    // Three drafts reach the integrator; the answer is lost.
    standIn.queue(kind.draftLoad, [&](const SoapStandIn::Request &request) {
        standIn.standard(request);
        SoapStandIn::Reply hangUp;
        hangUp.hangUp = true;
        return hangUp;
    });
    window->sending().sendRows(0, ready.mid(0, 3), true);
    QCOMPARE(unknownRows(*window), 3);

    // F9: the first look-up finds its draft; the clerk cancels during the
    // second, so the third is not asked and the new rows do not leave.
    standIn.queue(kind.lookUp,
                  [&](const SoapStandIn::Request &request) { return standIn.standard(request); });
    standIn.queue(kind.lookUp, [&](const SoapStandIn::Request &) {
        QProgressDialog *dialog = window->findChild<QProgressDialog *>();
        if (dialog && waitUntil([dialog] { return dialog->isVisible(); }))
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        return SoapStandIn::stalled();
    });
    const int loadsBefore = int(standIn.requestsOf(kind.draftLoad).size());
    QTest::keyClick(window->form().tableWidget, Qt::Key_F9);
    QCOMPARE(standIn.requestsOf(kind.lookUp).size(), 2);
    QCOMPARE(standIn.requestsOf(kind.draftLoad).size(), loadsBefore);
    QCOMPARE(rowsIn(*window, RowState::Draft), 3);
    QCOMPARE(unknownRows(*window), 2);
    QCOMPARE(rowsIn(*window, RowState::Ready), ready.size() - 3);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("İşlem iptal edildi: 1 adet fatura daha önce taslağa gönderilmiş, 2 "
                            "adet faturanın gönderilip gönderilmediği bilinmiyor, %1 adet fatura "
                            "gönderilmedi! F9 ile entegratörde sorgulanır. 2 adet EKSİK satır: "
                            "Gönderen ve Kimlik No girilince gönderilir.")
                 .arg(ready.size() - 3));
}

QSet<QString> TestSendingStandIn::killChildDuring(
    const QString &step, const QString &operation,
    const std::function<void(const SoapStandIn::Request &, const QSet<QString> &named)>
        &atIntegrator) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), standIn.baseUrl() + QLatin1Char(' ') +
                                                               QString::number(kind.type) +
                                                               QLatin1Char(' ') + step);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The child's step names every draft it saved.
    const QSet<QString> draftsBefore = standIn.drafts;
    std::optional<QSet<QString>> stepped;
    standIn.queue(operation, [&](const SoapStandIn::Request &request) {
        stepped = standIn.drafts - draftsBefore;
        if (atIntegrator)
            atIntegrator(request, *stepped);
        else
            standIn.standard(request);
        child.kill();
        return SoapStandIn::stalled();
    });
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted())
        return {};
    // The child is gone once the step arrived (or it failed before).
    if (!waitUntil([&] { return stepped || child.state() == QProcess::NotRunning; }) ||
        !waitUntil([&] { return child.state() == QProcess::NotRunning; }))
        return {};
    return stepped.value_or(QSet<QString>());
}

void TestSendingStandIn::twoProgramsSendTheSameRows() {
    // The program started twice on one data directory: both windows import
    // the statement and issue every ready row at the same moment.
    QFETCH(QString, name);
    kind = integrator(name);
    const qsizetype heldBefore = standIn.held.size();
    const int refusalsBefore = standIn.duplicateRefusals;
    QTemporaryDir gate;
    QVERIFY(gate.isValid());
    std::array<QProcess, 2> children;
    for (QProcess &child : children) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable),
                           standIn.baseUrl() + QLatin1Char(' ') + QString::number(kind.type));
        environment.insert(QString::fromLatin1(gateVariable), gate.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
    }
    for (QProcess &child : children)
        QVERIFY(child.waitForStarted());
    // Both have imported the statement (within the reading's deadline):
    // they send at once.
    const auto ready = [&] {
        return QDir(gate.path()).entryList(QDir::Files).size() == qsizetype(children.size());
    };
    const auto ended = [&](auto all) {
        return all(children.cbegin(), children.cend(),
                   [](const QProcess &child) { return child.state() == QProcess::NotRunning; });
    };
    const auto anyOf = [](auto... a) { return std::any_of(a...); };
    const auto allOf = [](auto... a) { return std::all_of(a...); };
    const bool waited = waitUntil([&] { return ready() || ended(anyOf); });
    QVERIFY2(waited && ready(), qPrintable(QStringLiteral("exit codes %1 %2")
                                               .arg(children[0].exitCode())
                                               .arg(children[1].exitCode())));
    QFile go(gate.filePath(QStringLiteral("go")));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY(waitUntil([&] { return ended(allOf); }));
    for (const QProcess &child : children) {
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 3);
    }

    // Started again, the statement imported: every payment has one invoice.
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QCOMPARE(rowsIn(*window, RowState::Ready), 0);
    const int payments = rowsIn(*window, RowState::Invoiced);
    QVERIFY(payments > 0);
    QCOMPARE(standIn.held.size() - heldBefore, payments);
    QCOMPARE(standIn.duplicateRefusals, refusalsBefore);
    for (const QString &ettn : rowEttns(*window))
        QVERIFY(standIn.held.contains(ettn));
}

void TestSendingStandIn::testRowsOnlyInTestMode_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<bool>("xmlDialog");
    for (const char *name : {"edm", "uyumsoft"}) {
        QTest::addRow("%s, production", name) << name << false << false;
        QTest::addRow("%s, production, XML dialog", name) << name << false << true;
        QTest::addRow("%s, test mode", name) << name << true << false;
    }
}

void TestSendingStandIn::testRowsOnlyInTestMode() {
    // The statement's rows and the generated test rows, all issued at once:
    // the test rows reach the integrator only in test mode.
    QFETCH(bool, testMode);
    QFETCH(bool, xmlDialog);
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    window->config().testMode = testMode;
    QTableWidget *table = window->form().tableWidget;
    const int statementRows = rowsIn(*window, RowState::Ready);
    QVERIFY(statementRows > 0);
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    QTest::keyClick(table, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    Clock::reset();
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("15 adet test verisi eklendi (10 geçerli, 5 geçersiz)"));
    QCOMPARE(rowsIn(*window, RowState::Ready), statementRows + 10);

    const qsizetype heldBefore = standIn.held.size();
    const QString held = QStringLiteral(
        "10 adet test verisi satırı gönderilmedi: test verisi yalnızca --test ile açılan "
        "programdan test hesabına gönderilir.");
    if (xmlDialog) {
        // The dialog shows, and sends, the statement's rows alone.
        WhenShown<XmlDialog> press(
            [](XmlDialog *dialog) { QTest::mouseClick(dialog->sendButton(), Qt::LeftButton); });
        QTest::keyClick(table, Qt::Key_F11,
                        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        QVERIFY(press.ran);
        QCOMPARE(standIn.held.size() - heldBefore, statementRows);
        QCOMPARE(rowsIn(*window, RowState::Ready), 10);
        return;
    }
    QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier);
    const int sent = statementRows + (testMode ? 10 : 0);
    QCOMPARE(standIn.held.size() - heldBefore, sent);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), sent);
    const QString message = window->statusBar()->currentMessage();
    QCOMPARE(message.contains(held), !testMode);
}

void TestSendingStandIn::edmInTestModeUsesTheTestAccount() {
    // Started with --test, the window's EDM client signs in with the test
    // account, which is the only one the integrator accepts.
    kind = integrator(QStringLiteral("edm"));
    const std::unique_ptr<MainWindow> window = sending.openWindow(kind.type);
    QVERIFY(window);
    Config &config = window->config();
    config.params.insert(QStringLiteral("test.edm.user"), QStringLiteral("taluvex"));
    config.params.insert(QStringLiteral("test.edm.pass"), QStringLiteral("test-parola"));
    config.params.insert(QStringLiteral("test.edm.taxno"), QStringLiteral("9876543210"));
    config.params.insert(QStringLiteral("test.edm.company"), QStringLiteral("Test Kuyumculuk"));
    const QString userName = standIn.userName;
    const QString password = standIn.password;
    // The test service knows no session of the stored account.
    standIn.userName = QStringLiteral("taluvex");
    standIn.password = QStringLiteral("test-parola");
    standIn.activeSessionId.clear();
    standIn.nextSessionId = QStringLiteral("TEST-SESSION");
    window->user()->integrator = kind.type;
    config.args = QStringList{QStringLiteral("orvantis"), QStringLiteral("--test")};
    config.applyTestMode();
    const int ready = rowsIn(*window, RowState::Ready);
    QTest::keyClick(window->form().tableWidget, Qt::Key_F11,
                    Qt::ControlModifier | Qt::ShiftModifier);
    standIn.userName = userName;
    standIn.password = password;
    standIn.nextSessionId = QStringLiteral("SESSION-1");
    QCOMPARE(standIn.requestsOf(kind.finalLoad).size(), 1);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), ready);
}

void TestSendingStandIn::edmSessionForgottenIsRenewed() {
    // The integrator restarted while the window was open: its send logs in
    // again and goes, with no restart of the program.
    kind = integrator(QStringLiteral("edm"));
    const std::unique_ptr<MainWindow> window = sending.openWindow(kind.type);
    QVERIFY(window);
    standIn.forgetSessions();
    const qsizetype logins = standIn.requestsOf(QStringLiteral("LoginRequest")).size();
    const int ready = rowsIn(*window, RowState::Ready);
    QVERIFY(ready > 0);
    QTest::keyClick(window->form().tableWidget, Qt::Key_F11,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(standIn.requestsOf(QStringLiteral("LoginRequest")).size(), logins + 1);
    QCOMPARE(standIn.requestsOf(kind.finalLoad).size(), 1);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), ready);
    standIn.nextSessionId = QStringLiteral("SESSION-1");
}

int TestSendingStandIn::finalsOf(MainWindow &window) {
    return standIn.finalsAmong(rowEttns(window).values());
}

int TestSendingStandIn::draftsOf(MainWindow &window) {
    return int(rowEttns(window).intersect(standIn.drafts).size());
}

void TestSendingStandIn::killedDuringADraftStep_data() {
    addIntegratorColumn();
}

void TestSendingStandIn::killedDuringADraftStep() {
    // The integrator issues the drafts; the window dies before the answer.
    // Started again, the rows wait as unknown, and the next send settles
    // them by the integrator's status: one document per payment.
    QFETCH(QString, name);
    kind = integrator(name);
    const QSet<QString> drafts = killChildDuring(QStringLiteral("issue"), kind.issue);
    QVERIFY2(!drafts.isEmpty(), "the child's step never arrived");
    const QStringList outcomes = sending.fixture->dataDir().column(
        QStringLiteral("user.db"), QStringLiteral("SELECT outcome FROM sends WHERE outcome = %1")
                                       .arg(int(SendOutcome::Issuing)));
    QCOMPARE(outcomes.size(), drafts.size());

    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QCOMPARE(unknownRows(*window), drafts.size());
    QCOMPARE(rowsIn(*window, RowState::Ready), 0);
    answers.answers = {QMessageBox::Yes};
    QTest::keyClick(window->form().tableWidget, Qt::Key_F11, Qt::ControlModifier);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), drafts.size());
    QCOMPARE(finalsOf(*window), drafts.size());
    QCOMPARE(rowEttns(*window), drafts);
    QCOMPARE(standIn.requestsOf(kind.finalLoad).size(), 0);
    QCOMPARE(unknownRows(*window), 0);
    QCOMPARE(standIn.requestsOf(kind.issue).size(), 0);
}

void TestSendingStandIn::killedDuringADeletion_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("there"); // what the integrator holds after the kill
    QTest::addColumn<int>("settled");   // the rows' state once the status is asked
    for (const char *name : {"edm", "uyumsoft"}) {
        QTest::addRow("%s, deleted", name) << name << "deleted" << int(RowState::Ready);
        QTest::addRow("%s, still a draft", name) << name << "draft" << int(RowState::Draft);
        QTest::addRow("%s, issued meanwhile", name) << name << "final" << int(RowState::Invoiced);
    }
}

void TestSendingStandIn::killedDuringADeletion() {
    // The window dies while the drafts are being deleted. Started again,
    // the rows wait as unknown; the step the message names settles them by
    // the integrator's status, and issuing everything then gives each
    // payment one invoice.
    QFETCH(QString, name);
    QFETCH(QString, there);
    QFETCH(int, settled);
    kind = integrator(name);
    const QSet<QString> drafts =
        killChildDuring(QStringLiteral("cancel"), kind.cancel,
                        [&](const SoapStandIn::Request &request, const QSet<QString> &named) {
                            if (there == u"deleted")
                                standIn.standard(request);
                            else if (there == u"final")
                                standIn.drafts.subtract(named); // issued by another hand
                        });
    QVERIFY2(!drafts.isEmpty(), "the child's step never arrived");
    const qsizetype payments = drafts.size();
    const QStringList outcomes = sending.fixture->dataDir().column(
        QStringLiteral("user.db"), QStringLiteral("SELECT outcome FROM sends WHERE outcome = %1")
                                       .arg(int(SendOutcome::Deleting)));
    QCOMPARE(outcomes.size(), payments);

    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QCOMPARE(unknownRows(*window), payments);
    QTableWidget *table = window->form().tableWidget;
    QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier);
    const QString waiting = window->statusBar()->currentMessage();
    QVERIFY2(waiting.contains(QStringLiteral("F9 ile entegratörde sorgulanır")),
             qPrintable(waiting));
    QCOMPARE(unknownRows(*window), payments);

    answers.answers = {QMessageBox::Yes};
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(unknownRows(*window), 0);
    QCOMPARE(rowsIn(*window, RowState(settled)), payments);
    QCOMPARE(standIn.requestsOf(kind.draftLoad).size(), 0);
    QCOMPARE(standIn.requestsOf(kind.cancel).size(), 0);
    if (there == u"deleted")
        QCOMPARE(window->statusBar()->currentMessage(),
                 QStringLiteral("%1 adet fatura taslaktan silindi. 2 adet EKSİK satır: Gönderen ve "
                                "Kimlik No girilince gönderilir.")
                     .arg(payments));
    QCOMPARE(sending.fixture->dataDir()
                 .column(QStringLiteral("user.db"),
                         QStringLiteral("SELECT outcome FROM sends WHERE outcome = %1")
                             .arg(int(SendOutcome::Deleting)))
                 .size(),
             0);

    // Everything issued: one legal invoice per payment.
    const int refusalsBefore = standIn.duplicateRefusals;
    QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), payments);
    QCOMPARE(rowEttns(*window).size(), payments);
    QCOMPARE(finalsOf(*window), payments);
    QCOMPARE(standIn.finalsAmong(drafts.values()), there == u"deleted" ? 0 : payments);
    QCOMPARE(standIn.duplicateRefusals, refusalsBefore);
    QVERIFY2(!window->statusBar()->currentMessage().contains(QStringLiteral("hata")),
             qPrintable(window->statusBar()->currentMessage()));
}

void TestSendingStandIn::unrecordedDraftStepDoesNotLeave_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("issue");
    QTest::newRow("issue") << "uyumsoft" << true;
    QTest::newRow("deletion") << "uyumsoft" << false;
}

void TestSendingStandIn::unrecordedDraftStepDoesNotLeave() {
    // The journal cannot be written (a full disk, say): nothing leaves, and
    // the clerk is told so.
    QFETCH(bool, issue);
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QTableWidget *table = window->form().tableWidget;
    const int ready = rowsIn(*window, RowState::Ready);
    answers.answers = {QMessageBox::Yes, QMessageBox::Yes};
    QTest::keyClick(table, Qt::Key_F9);
    QCOMPARE(rowsIn(*window, RowState::Draft), ready);
    const QString refuse = QStringLiteral(
        "CREATE TRIGGER refuse BEFORE UPDATE ON sends BEGIN SELECT RAISE(ABORT, 'full'); END");
    QVERIFY(sending.fixture->dataDir().exec(QStringLiteral("user.db"), {refuse}));
    if (issue)
        QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier);
    else
        QTest::keyClick(table, Qt::Key_Backspace, Qt::AltModifier);
    QVERIFY(sending.fixture->dataDir().exec(QStringLiteral("user.db"),
                                            {QStringLiteral("DROP TRIGGER refuse")}));
    QCOMPARE(standIn.requestsOf(issue ? kind.issue : kind.cancel).size(), 0);
    QCOMPARE(rowsIn(*window, RowState::Draft), ready);
    QCOMPARE(draftsOf(*window), ready);
    QCOMPARE(window->statusBar()->currentMessage(),
             issue ? QStringLiteral(
                         "Gönderim kaydedilemediği için faturalar Gelir İdaresi'ne gönderilmedi! 2 "
                         "adet EKSİK satır: Gönderen ve Kimlik No girilince gönderilir.")
                   : QStringLiteral("Silme kaydedilemediği için taslak silinmedi!"));
}

void TestSendingStandIn::xmlDialogAfterACutAnswer_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    for (const char *name : {"edm", "uyumsoft"}) {
        QTest::addRow("%s, final", name) << name << 1;
        QTest::addRow("%s, drafts", name) << name << 0;
    }
}

void TestSendingStandIn::xmlDialogAfterACutAnswer() {
    // The XML dialog's send reaches the integrator and its answer breaks
    // off; the dialog again, then the send keys: one document per payment,
    // and drafts issued by their ETTNs leave none behind.
    QFETCH(int, mode);
    const std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    QTableWidget *table = window->form().tableWidget;
    const int ready = rowsIn(*window, RowState::Ready);
    const QString load = mode == 1 ? kind.finalLoad : kind.draftLoad;
    standIn.queue(load, [&](const SoapStandIn::Request &request) {
        return SoapStandIn::cutShort(standIn.standard(request));
    });
    const auto xmlSend = [&] {
        WhenShown<XmlDialog> press(
            [](XmlDialog *dialog) { QTest::mouseClick(dialog->sendButton(), Qt::LeftButton); });
        QTest::keyClick(table, mode == 1 ? Qt::Key_F11 : Qt::Key_F9,
                        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        return press.ran;
    };
    QVERIFY(xmlSend());
    QVERIFY2(window->statusBar()->currentMessage().contains(QStringLiteral("bilinmiyor")),
             qPrintable(window->statusBar()->currentMessage()));
    QCOMPARE(unknownRows(*window), ready);
    const QSet<QString> sentUnder = rowEttns(*window);
    QCOMPARE(sentUnder.size(), ready);

    // Again: looked up, not loaded.
    QVERIFY(xmlSend());
    QCOMPARE(standIn.requestsOf(load).size(), 1);
    QCOMPARE(unknownRows(*window), 0);
    QCOMPARE(rowEttns(*window), sentUnder);
    if (mode == 0) {
        QCOMPARE(rowsIn(*window, RowState::Draft), ready);
        answers.answers = {QMessageBox::Yes};
        QTest::keyClick(table, Qt::Key_F11, Qt::ControlModifier);
        QCOMPARE(rowEttns(*window), sentUnder);
    }
    QCOMPARE(rowsIn(*window, RowState::Invoiced), ready);
    QCOMPARE(finalsOf(*window), ready);
    QCOMPARE(draftsOf(*window), 0);
    QCOMPARE(standIn.duplicateRefusals, 0);
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(childVariable))
        return sendInChild();
    TestSendingStandIn test;
    QTest::setMainSourcePath(__FILE__);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sendingstandin.moc"
