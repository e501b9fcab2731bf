// The clerk's paths beside the send keys (importing again, overlapping
// statements, a corrected name, a restart, merged rows), against the SOAP
// stand-in that holds every invoice by its ETTN and refuses a second one:
// each payment gets one legal document, and a sent row shows the document
// that was sent.

#include "conditionwait.h"
#include "config/usersettings.h"
#include "desktopfixture.h"
#include "invoice/invoice.h"
#include "invoice/sendjournal.h"
#include "mainwindow.h"
#include "sendingfixture.h"
#include "table/tableitem.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using sendsteps::rowsIn;

namespace {

// Statement lines as the bank writes them: date and time, text, amount,
// balance, channel.
const QHash<QString, QByteArrayList> statementLines = {
    {QStringLiteral("three"),
     {"02.01.2024 09:15;FAST - MEHMET DENEMECİ - TCKN 12345678028;2.000,50;13.250,50;Mobil",
      "03.01.2024 10:20;HAVALE - AYŞE YILMAZ - TCKN 23456789138;1.500,00;14.750,50;Mobil",
      "04.01.2024 11:00;EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN "
      "1234567890;4.000,00;18.750,50;Şube"}},
    // Shares its first two days with "three".
    {QStringLiteral("overlap"),
     {"03.01.2024 10:20;HAVALE - AYŞE YILMAZ - TCKN 23456789138;1.500,00;14.750,50;Mobil",
      "04.01.2024 11:00;EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN 1234567890;4.000,00;18.750,50;Şube",
      "05.01.2024 14:30;FAST - HASAN KAYA - TCKN 34567891238;3.000,00;21.750,50;Mobil"}},
    // Two payments the statement prints alike.
    {QStringLiteral("twins"),
     {"08.01.2024 12:00;FAST - FATMA DEMİR - TCKN 45678912316;2.500,00;40.000,00;Mobil",
      "08.01.2024 12:00;FAST - FATMA DEMİR - TCKN 45678912316;2.500,00;40.000,00;Mobil",
      "09.01.2024 10:00;FAST - MEHMET DENEMECİ - TCKN 12345678028;1.200,00;41.200,00;Mobil"}},
    {QStringLiteral("hasan"),
     {"10.01.2024 09:00;FAST - HASAN KAYA - TCKN 34567891238;5.000,00;30.000,00;Mobil"}},
    // The same day read later: the payment above and a new one.
    {QStringLiteral("hasan later"),
     {"10.01.2024 09:00;FAST - HASAN KAYA - TCKN 34567891238;5.000,00;30.000,00;Mobil",
      "10.01.2024 16:45;FAST - HASAN KAYA - TCKN 34567891238;2.000,00;32.000,00;Mobil"}},
};

} // namespace

class TestSendingPayments : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { sending.stop(); }
    void init() { QVERIFY(sending.forgetSends()); }
    void onePaymentOneDocument_data();
    void onePaymentOneDocument();
    void sentRowShowsWhatWasSent();
    void paymentSentBeforeTheUpgrade();
    void largeSendKeepsTheStoreSmall();

private:
    // A window whose user issues through the stand-in (Uyumsoft), merging
    // in that mode, shown and active.
    std::unique_ptr<MainWindow> openWindow(int combine);
    // The named statement imported as the clerk does (F4), on the fixture's day.
    bool importStatement(MainWindow &window, const QString &name);
    // The named statements ("three+overlap") relayed from a phone as one
    // upload, and imported at the clerk's Yes.
    bool uploadStatements(MainWindow &window, const QString &names);
    // The sender of the first table row corrected by typing.
    void renameFirstSender(MainWindow &window, const QString &name);

    SendingFixture sending;
    SoapStandIn &standIn = sending.standIn;
    QTemporaryDir files;
};

void TestSendingPayments::initTestCase() {
    QVERIFY(sending.start());
    QVERIFY(files.isValid());
    QHash<QString, QByteArrayList> statements = statementLines;
    // Two thousand payments of one sender over a month.
    QByteArrayList &many = statements[QStringLiteral("many")];
    for (int i = 0; i < 2000; ++i)
        many.append(QStringLiteral("%1.01.2024 %2:%3;FAST - MEHMET DENEMECİ - TCKN 12345678028;"
                                   "%4.%5,00;50.000,00;Mobil")
                        .arg(2 + i % 28, 2, 10, QLatin1Char('0'))
                        .arg(8 + i / 60 % 12, 2, 10, QLatin1Char('0'))
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg((1000 + i) / 1000)
                        .arg((1000 + i) % 1000, 3, 10, QLatin1Char('0'))
                        .toUtf8());
    for (auto it = statements.cbegin(); it != statements.cend(); ++it) {
        QFile file(files.filePath(it.key() + QStringLiteral(".csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ÖRNEK BANKASI A.Ş.;;;;\nHesap Hareketleri;;;;\n"
                   "Müşteri Adı;DENEME KUYUMCULUK;;;\n;;;;\n"
                   "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n");
        file.write(it.value().join('\n') + '\n');
    }
}

std::unique_ptr<MainWindow> TestSendingPayments::openWindow(int combine) {
    auto window = std::make_unique<MainWindow>();
    sendsteps::talkTo(*window, standIn.baseUrl(), 1);
    window->user()->combine = combine;
    return sendsteps::showActive(*window) ? std::move(window) : nullptr;
}

bool TestSendingPayments::importStatement(MainWindow &window, const QString &name) {
    return sendsteps::importOnFixtureDay(window, files.filePath(name + QStringLiteral(".csv")));
}

bool TestSendingPayments::uploadStatements(MainWindow &window, const QString &names) {
    QStringList paths;
    for (const QString &name : names.split(QLatin1Char('+')))
        paths.append(files.filePath(name + QStringLiteral(".csv")));
    return sendsteps::upload(window, sending.answers, paths);
}

void TestSendingPayments::renameFirstSender(MainWindow &window, const QString &name) {
    TableWidget *table = window.form().tableWidget;
    table->setFocus(Qt::OtherFocusReason);
    table->setCurrentCell(0, 1);
    if (QWidget *combo = table->cellWidget(0, 1); combo && !table->openEditor())
        QTest::mouseDClick(combo, Qt::LeftButton);
    if (!table->openEditor())
        QTest::keyClick(table, Qt::Key_Return);
    auto *editor = qobject_cast<QLineEdit *>(table->openEditor());
    QVERIFY(editor);
    editor->selectAll();
    typeText(editor, name);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!table->openEditor(), kConditionWaitMs);
}

void TestSendingPayments::onePaymentOneDocument_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("combine");
    QTest::addColumn<int>("payments");
    QTest::addColumn<int>("alreadyThere"); // lines the last import found in the table
    const auto steps = [](const char *text) {
        return QString::fromUtf8(text).split(QStringLiteral(", "));
    };
    QTest::newRow("import twice then send") << steps("three, three, send") << 0 << 3 << 3;
    QTest::newRow("send, import again, send") << steps("three, send, three, send") << 0 << 3 << 3;
    QTest::newRow("send, restart, import, send")
        << steps("three, send, restart, three, send") << 0 << 3 << 0;
    QTest::newRow("overlapping statements before sending")
        << steps("three, overlap, send") << 0 << 4 << 2;
    QTest::newRow("overlapping statement after sending")
        << steps("three, send, overlap, send") << 0 << 4 << 2;
    QTest::newRow("overlapping statement after a restart")
        << steps("three, send, restart, overlap, send") << 0 << 4 << 0;
    QTest::newRow("identical payments imported twice")
        << steps("twins, twins, send") << 0 << 3 << 3;
    QTest::newRow("corrected name, restart, import")
        << steps("three, rename, send, restart, three, send") << 0 << 3 << 0;
    QTest::newRow("corrected name, answer lost, restart, import")
        << steps("three, rename, lost, send, restart, three, send") << 0 << 3 << 0;
    QTest::newRow("merging with an invoiced payment")
        << steps("hasan, send, restart, hasan later, send") << 2 << 2 << 0;
    QTest::newRow("merged document, restart, import")
        << steps("hasan later, send, restart, hasan later, send") << 2 << 1 << 0;
    QTest::newRow("merged draft issued, restart, import")
        << steps("hasan later, draft, send, restart, hasan later, send") << 2 << 1 << 0;
    QTest::newRow("issued draft beside a later payment")
        << steps("hasan, draft, send, restart, hasan later, send") << 2 << 2 << 0;
    // One phone upload of several files: each is a statement of its own.
    QTest::newRow("one upload of overlapping statements")
        << steps("upload three+overlap, send") << 0 << 4 << 2;
    QTest::newRow("one upload of the same statement twice")
        << steps("upload three+three, send") << 0 << 3 << 3;
    QTest::newRow("one upload of two statements with identical payments")
        << steps("upload twins+twins, send") << 0 << 3 << 3;
    QTest::newRow("upload after an import of the same statement")
        << steps("three, upload overlap+three, send") << 0 << 4 << 5;
    // A draft left by a version that kept no journal; one of its payments
    // read again alone.
    QTest::newRow("unrecorded merged draft issued, restart, import one payment")
        << steps("hasan later, draft, forget, send, restart, hasan, send") << 2 << 1 << 0;
}

void TestSendingPayments::onePaymentOneDocument() {
    QFETCH(QStringList, steps);
    QFETCH(int, combine);
    QFETCH(int, payments);
    QFETCH(int, alreadyThere);
    const qsizetype heldBefore = standIn.held.size();
    std::unique_ptr<MainWindow> window = openWindow(combine);
    QVERIFY(window);
    for (const QString &step : std::as_const(steps)) {
        if (step == u"send") {
            sendsteps::issueAll(*window);
        } else if (step == u"draft") {
            QTest::keyClick(window->form().tableWidget, Qt::Key_F9);
        } else if (step == u"forget") {
            QVERIFY(sending.forgetSends());
        } else if (step == u"restart") {
            // One window at a time: each holds the store's connections.
            window.reset();
            window = openWindow(combine);
            QVERIFY(window);
        } else if (step == u"lost") {
            // The next load reaches the integrator; its answer never comes back.
            standIn.queue(QStringLiteral("SendInvoice"),
                          [this](const SoapStandIn::Request &request) {
                              standIn.standard(request);
                              SoapStandIn::Reply hangUp;
                              hangUp.hangUp = true;
                              return hangUp;
                          });
        } else if (step.startsWith(u"upload ")) {
            QVERIFY(uploadStatements(*window, step.sliced(7)));
        } else if (step == u"rename") {
            renameFirstSender(*window, QStringLiteral("ayşe düzeltilmiş"));
        } else {
            QVERIFY(importStatement(*window, step));
        }
    }
    const QString message = window->statusBar()->currentMessage();
    if (alreadyThere > 0 && !steps.endsWith(QStringLiteral("send")))
        QCOMPARE(message, QStringLiteral("%1 satır zaten tabloda olduğu için yeniden eklenmedi.")
                              .arg(alreadyThere));
    // One legal document per payment, and no load the integrator refused.
    QCOMPARE(standIn.held.size() - heldBefore, payments);
    QCOMPARE(standIn.duplicateRefusals, 0);
    QCOMPARE(rowsIn(*window, RowState::Ready), 0);
    // Each row shows the invoice the integrator holds for it.
    QSet<QString> ettns;
    for (const Row &row : window->rowSet().rows) {
        const QString ettn = QString::fromUtf8(row.invoice->ettn);
        QCOMPARE(row.state(), RowState::Invoiced);
        QCOMPARE(QString::fromUtf8(row.invoice->invoiceNumber), standIn.held.value(ettn));
        QVERIFY(!ettns.contains(ettn));
        ettns.insert(ettn);
    }
    // Sending again finds nothing.
    sendsteps::issueAll(*window);
    QCOMPARE(standIn.held.size() - heldBefore, payments);
}

void TestSendingPayments::sentRowShowsWhatWasSent() {
    std::unique_ptr<MainWindow> window = openWindow(0);
    QVERIFY(window);
    QVERIFY(importStatement(*window, QStringLiteral("three")));
    // The clerk ties the first row to another carat than the one computed.
    Row &first = window->rowSet().rows.first();
    const QStringList carats = first.caratNames();
    QVERIFY2(carats.size() >= 2, qPrintable(carats.join(u',')));
    const int other = first.selectedCaratPosition() == 0 ? 1 : 0;
    first.selectCarat(other);
    const QStringList sentCells = first.cells;
    QCOMPARE(sentCells.value(4), carats.at(other));
    sendsteps::issueAll(*window);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), 3);
    const Row sentRow = window->rowSet().rows.first();

    // After a restart the same line shows, and previews, that document.
    window.reset();
    window = openWindow(0);
    QVERIFY(window);
    QVERIFY(importStatement(*window, QStringLiteral("three")));
    const Row &again = window->rowSet().rows.first();
    QCOMPARE(again.state(), RowState::Invoiced);
    QCOMPARE(again.cells, sentCells);
    const Invoice preview = Invoice::fromRow(window->user(), again, QLocale::c());
    const Invoice sent = Invoice::fromRow(window->user(), sentRow, QLocale::c());
    QCOMPARE(preview.carat.productName, sent.carat.productName);
    QCOMPARE(preview.line.quantity, sent.line.quantity);
    QCOMPARE(preview.line.laborFee, sent.line.laborFee);
}

void TestSendingPayments::paymentSentBeforeTheUpgrade() {
    // A send recorded the way the released program did: under the payment
    // as the row showed it and its place among identical payments.
    std::unique_ptr<MainWindow> window = openWindow(0);
    QVERIFY(window);
    QVERIFY(importStatement(*window, QStringLiteral("three")));
    const QList<Row> rows = window->rowSet().rows;
    QList<Invoice> invoices;
    for (const Row &row : rows)
        invoices.append(Invoice::fromRow(nullptr, row, QLocale::c()));
    const QString oldKey = rowIdentities(invoices).first();
    SendJournal journal(window->user());
    SendRecord record;
    record.ettn = QStringLiteral("11111111-2222-3333-4444-555555555555");
    record.rowKey = oldKey;
    record.mode = 1;
    record.issueTime = QStringLiteral("12:00:00");
    QVERIFY(journal.record({record}));
    QVERIFY(journal.settle(record.ettn, SendOutcome::Accepted, QStringLiteral("OLD2024000001")));

    window.reset();
    window = openWindow(0);
    QVERIFY(window);
    QVERIFY(importStatement(*window, QStringLiteral("three")));
    const Row &known = window->rowSet().rows.first();
    QCOMPARE(known.state(), RowState::Invoiced);
    QCOMPARE(known.invoice->invoiceNumber, QByteArray("OLD2024000001"));
    QCOMPARE(known.cells.value(5), rows.first().cells.value(5));
    const qsizetype heldBefore = standIn.held.size();
    sendsteps::issueAll(*window);
    QCOMPARE(standIn.held.size() - heldBefore, 2);
    QCOMPARE(rowsIn(*window, RowState::Ready), 0);
}

void TestSendingPayments::largeSendKeepsTheStoreSmall() {
    const auto storeSize = [this] {
        const DataDir &dir = sending.fixture->dataDir();
        return QFileInfo(dir.file(QStringLiteral("user.db"))).size() +
               QFileInfo(dir.file(QStringLiteral("user.db-wal"))).size();
    };
    std::unique_ptr<MainWindow> window = openWindow(0);
    QVERIFY(window);
    QVERIFY(importStatement(*window, QStringLiteral("many")));
    QCOMPARE(rowsIn(*window, RowState::Ready), 2000);
    const qint64 before = storeSize();
    sendsteps::issueAll(*window);
    QCOMPARE(rowsIn(*window, RowState::Invoiced), 2000);
    const qint64 grown = storeSize() - before;
    qInfo("user.db grew by %lld bytes for 2,000 invoices", grown);
    QVERIFY2(grown < 4 << 20, qPrintable(QString::number(grown)));
}

QTEST_MAIN(TestSendingPayments)
#include "tst_sendingpayments.moc"
