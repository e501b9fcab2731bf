// Sending from the window end to end: the real EDM and Uyumsoft clients
// against the SOAP stand-in, which counts what it receives.

#include "common/desktopuihooks.h"
#include "config/clock.h"
#include "config/integrationseam.h"
#include "desktopfixture.h"
#include "import/statementimport.h"
#include "invoice/integrationfactory.h"
#include "loadanswer.h"
#include "mainwindow.h"
#include "rows/sendplan.h"
#include "soapstandin.h"
#include "table/rowview.h"
#include "ui_mainwindow.h"
#include "xmlcheck.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTest>

using loadanswer::invoicesIn;
using loadanswer::loadReply;

namespace {

struct Integrator {
    int type = 1;
    QString draftLoad; // the load of mode 0
    QString finalLoad; // the load of mode 1
    QString issue;     // sending drafts by ETTN
    QString cancel;
};

Integrator integrator(const QString &name) {
    if (name == u"edm")
        return {2, QStringLiteral("LoadInvoiceRequest"), QStringLiteral("SendInvoiceRequest"),
                QStringLiteral("SendInvoiceRequest"), QStringLiteral("CancelInvoiceRequest")};
    return {1, QStringLiteral("SaveAsDraft"), QStringLiteral("SendInvoice"),
            QStringLiteral("SendDraft"), QStringLiteral("CancelDraft")};
}

int rowsIn(MainWindow &window, RowState state) {
    int count = 0;
    for (const Row &row : window.rowSet().rows)
        count += row.state() == state ? 1 : 0;
    return count;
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

QSet<QString> rowEttns(MainWindow &window) {
    QSet<QString> ettns;
    for (const Row &row : window.rowSet().rows) {
        if (!row.invoice->ettn.isEmpty())
            ettns.insert(QString::fromUtf8(row.invoice->ettn));
    }
    return ettns;
}

int unknownRows(MainWindow &window) {
    int count = 0;
    for (const Row &row : window.rowSet().rows)
        count += isSendUnknown(row) ? 1 : 0;
    return count;
}

} // namespace

class TestSendingStandIn : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void draftsIssuedAndDeleted_data();
    void draftsIssuedAndDeleted();
    void slowAnswerAndSecondF9_data();
    void slowAnswerAndSecondF9();
    void droppedConnection_data();
    void droppedConnection();
    void cancelDuringTheLoad_data();
    void cancelDuringTheLoad();

private:
    // A window, active, whose user talks to the stand-in through the real
    // client of the test row's integrator (kind), with a statement imported.
    std::unique_ptr<MainWindow> openWindow();
    void addIntegratorColumn();

    Integrator kind;

    std::unique_ptr<DesktopFixture> fixture;
    SoapStandIn standIn;
    ScriptedAsk answers;
    DesktopUiHooks hooks;
};

void TestSendingStandIn::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
    QVERIFY(standIn.start());
    installIntegrationFactory();
    setUiHooks(&hooks);
}

void TestSendingStandIn::cleanupTestCase() {
    setUiHooks(nullptr);
    setIntegrationFactory({});
}

void TestSendingStandIn::addIntegratorColumn() {
    QTest::addColumn<QString>("name");
    QTest::newRow("edm") << "edm";
    QTest::newRow("uyumsoft") << "uyumsoft";
}

std::unique_ptr<MainWindow> TestSendingStandIn::openWindow() {
    QFETCH(QString, name);
    kind = integrator(name);
    auto window = std::make_unique<MainWindow>();
    for (const char *key : {"url.edm.prod", "url.edm.test", "url.uyum.prod", "url.uyum.test"})
        window->config().params.insert(QString::fromLatin1(key), standIn.baseUrl());
    UserSettings *user = window->user();
    user->user = standIn.userName;
    user->pass = standIn.password;
    CompanyInfo &company = user->company;
    company.taxNo = QStringLiteral("9876543210");
    company.company = QStringLiteral("Altın Kuyumculuk");
    company.address = QStringLiteral("Çarşı Cad. No:5");
    company.cityName = QStringLiteral("İstanbul");
    company.district = QStringLiteral("Fatih");
    company.taxOffice = QStringLiteral("Beyazıt");
    company.phone = QStringLiteral("02120000000");
    company.email = QStringLiteral("info@example.com.tr");
    user->integration = createIntegration(kind.type, user);
    // The statement's day has its rates; the requests then carry the real
    // time, which the stand-in checks as the integrator does.
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    const bool imported = importStatements(
        *window,
        {DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv"))});
    Clock::reset();
    if (!imported)
        return nullptr;
    window->resize(1280, 700);
    window->show();
    window->activateWindow();
    standIn.requests.clear();
    standIn.edmDocuments.clear();
    answers.questions.clear();
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    return window;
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
        if (dialog && QTest::qWaitFor([dialog] { return dialog->isVisible(); }, 10000)) {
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

QTEST_MAIN(TestSendingStandIn)
#include "tst_sendingstandin.moc"
