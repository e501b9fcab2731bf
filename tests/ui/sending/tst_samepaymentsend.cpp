// One payment downloaded in two formats: a PDF and a workbook of the same
// days print its lines otherwise. Against the SOAP stand-in that holds every
// invoice it takes, each payment gets one legal invoice unless the clerk,
// asked, chooses to send the rows another statement may have brought
// already; by F4, by a phone's upload and after a restart.

#include "config/clock.h"
#include "drawnpdf.h"
#include "import/statementimport.h"
#include "mainwindow.h"
#include "sendingfixture.h"
#include "table/tableitem.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"
#include "xlsx_builder.h"

#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using sendsteps::rowsIn;

namespace {

struct Payment {
    const char *date; // dd.MM.yyyy
    const char *text;
    const char *amount;
    const char *balance;
};

// Monday and Tuesday: a Monday sender who paid the same amount twice, and
// four other payments.
const QList<Payment> mondayTuesday = {
    {"08.01.2024", "FAST MEHMET DENEMECİ TCKN 12345678028", "2.000,50", "12.000,50"},
    {"08.01.2024", "FAST FATMA DEMİR TCKN 45678912316", "2.500,00", "14.500,50"},
    {"08.01.2024", "FAST FATMA DEMİR TCKN 45678912316", "2.500,00", "17.000,50"},
    {"09.01.2024", "HAVALE AYŞE YILMAZ TCKN 23456789138", "1.500,00", "18.500,50"},
    {"09.01.2024", "EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN 1234567890", "4.000,00", "22.500,50"},
};
// Tuesday again and Wednesday.
const QList<Payment> tuesdayWednesday = {
    {"09.01.2024", "HAVALE AYŞE YILMAZ TCKN 23456789138", "1.500,00", "18.500,50"},
    {"09.01.2024", "EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN 1234567890", "4.000,00", "22.500,50"},
    {"10.01.2024", "FAST HASAN KAYA TCKN 34567891238", "3.000,00", "25.500,50"},
};

// The statement as the bank's PDF prints it.
QByteArray statementPdf(const QList<Payment> &payments) {
    QStringList lines{QStringLiteral("ÖRNEK BANKASI A.Ş. - HESAP ÖZETİ"),
                      QStringLiteral("Tarih       Açıklama                                      "
                                     "        Tutar       Bakiye")};
    for (const Payment &p : payments)
        lines.append(QStringLiteral("%1  %2 %3 TL %4 TL")
                         .arg(QString::fromUtf8(p.date),
                              QString::fromUtf8(p.text).leftJustified(54),
                              QString::fromUtf8(p.amount).rightJustified(10),
                              QString::fromUtf8(p.balance).rightJustified(10)));
    return drawnPdf({lines});
}

QByteArray inlineCell(const QString &text) {
    QString escaped = text.toHtmlEscaped();
    return "<c t=\"inlineStr\"><is><t>" + escaped.toUtf8() + "</t></is></c>";
}

// The statement as the bank's workbook holds it: a time beside the date, a
// channel after the balance.
QByteArray statementXlsx(const QList<Payment> &payments) {
    QByteArray sheet = "<row>";
    for (const char *title : {"Tarih", "Açıklama", "Tutar", "Bakiye", "Kanal"})
        sheet += inlineCell(QString::fromUtf8(title));
    sheet += "</row>";
    int minute = 0;
    for (const Payment &p : payments) {
        sheet += "<row>" +
                 inlineCell(QStringLiteral("%1 10:%2")
                                .arg(QString::fromUtf8(p.date))
                                .arg(minute++, 2, 10, QLatin1Char('0'))) +
                 inlineCell(QString::fromUtf8(p.text)) + inlineCell(QString::fromUtf8(p.amount)) +
                 inlineCell(QString::fromUtf8(p.balance)) + inlineCell(QStringLiteral("Mobil")) +
                 "</row>";
    }
    return oneSheetWorkbook("Hareketler", "", "", "<xf numFmtId=\"0\"/>", "",
                            "<worksheet " + xlsxNamespaces + "><sheetData>" + sheet +
                                "</sheetData></worksheet>");
}

// The payment (day, amount, buyer's number) of each invoice the loads
// carried.
QStringList loadedPayments(const QList<SoapStandIn::Request> &loads) {
    QStringList payments;
    for (const SoapStandIn::Request &load : loads) {
        QXmlStreamReader xml(load.body);
        QString date;
        QString amount;
        QString buyer;
        bool inBuyer = false;
        while (!xml.atEnd()) {
            xml.readNext();
            const QStringView name = xml.name();
            if (xml.isEndElement() && name == u"InvoiceInfo")
                payments.append(date + QLatin1Char(' ') + amount + QLatin1Char(' ') + buyer);
            if (xml.isEndElement() && name == u"AccountingCustomerParty")
                inBuyer = false;
            if (!xml.isStartElement())
                continue;
            if (name == u"AccountingCustomerParty")
                inBuyer = true;
            else if (name == u"IssueDate")
                date = xml.readElementText();
            else if (name == u"PayableAmount")
                amount = xml.readElementText();
            else if (name == u"ID" && inBuyer &&
                     xml.attributes().hasAttribute(QStringLiteral("schemeID")))
                buyer = xml.readElementText();
        }
    }
    return payments;
}

} // namespace

class TestSamePaymentSend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { sending.stop(); }
    void init();
    void onePaymentTwoFormats_data();
    void onePaymentTwoFormats();

private:
    std::unique_ptr<MainWindow> openWindow();
    // The named file imported by F4, on the fixture's day.
    bool pickFile(MainWindow &window, const QString &name);
    // The named files ("pdf+xlsx") relayed from a phone as one upload and
    // imported at the clerk's Yes.
    bool upload(MainWindow &window, const QString &names);
    // The held rows selected and deleted with the Delete key.
    void deleteHeldRows(MainWindow &window);

    SendingFixture sending;
    SoapStandIn &standIn = sending.standIn;
    QTemporaryDir files;
};

void TestSamePaymentSend::initTestCase() {
    QVERIFY(sending.start());
    QVERIFY(files.isValid());
    const QList<QPair<QString, QByteArray>> statements = {
        {QStringLiteral("pdf"), statementPdf(mondayTuesday)},
        {QStringLiteral("xlsx"), statementXlsx(mondayTuesday)},
        {QStringLiteral("later xlsx"), statementXlsx(tuesdayWednesday)},
    };
    for (const auto &[name, bytes] : statements) {
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
}

void TestSamePaymentSend::init() {
    QVERIFY(sending.forgetSends());
    standIn.requests.clear();
    sending.answers.questions.clear();
    sending.answers.answers.clear();
}

std::unique_ptr<MainWindow> TestSamePaymentSend::openWindow() {
    auto window = std::make_unique<MainWindow>();
    sendsteps::talkTo(*window, standIn.baseUrl(), 1);
    return sendsteps::showActive(*window) ? std::move(window) : nullptr;
}

bool TestSamePaymentSend::pickFile(MainWindow &window, const QString &name) {
    sending.answers.files = {{files.filePath(name)}};
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    QTest::keyClick(window.form().tableWidget, Qt::Key_F4);
    const bool imported =
        QTest::qWaitFor([&window] { return !window.importer().isReading(); }, 60000);
    Clock::reset();
    return imported && sending.answers.files.isEmpty();
}

bool TestSamePaymentSend::upload(MainWindow &window, const QString &names) {
    QStringList paths;
    for (const QString &name : names.split(QLatin1Char('+')))
        paths.append(files.filePath(name));
    return sendsteps::upload(window, sending.answers, paths);
}

void TestSamePaymentSend::deleteHeldRows(MainWindow &window) {
    TableWidget *table = window.form().tableWidget;
    table->setFocus(Qt::OtherFocusReason);
    table->clearSelection();
    for (int r = 0; r < table->rowCount(); ++r) {
        const auto *item = dynamic_cast<TableItem *>(table->item(r, 0));
        QVERIFY(item);
        // The held rows stand out.
        if (item->background().style() != Qt::NoBrush)
            table->selectionModel()->select(table->model()->index(r, 0),
                                            QItemSelectionModel::Select |
                                                QItemSelectionModel::Rows);
    }
    QVERIFY(!table->selectedRanges().isEmpty());
    QTest::keyClick(table, Qt::Key_Delete);
}

void TestSamePaymentSend::onePaymentTwoFormats_data() {
    QTest::addColumn<QStringList>("steps");
    // The clerk's answers to the questions about held rows, in order; an
    // unscripted one takes the default button (No).
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions"); // about held rows
    QTest::addColumn<int>("invoices");  // legal invoices the integrator holds
    QTest::addColumn<int>("payments");  // payments with at least one of them
    QTest::addColumn<int>("held");      // rows left ready
    QTest::addColumn<QString>("said");  // part of the last status message
    const auto steps = [](const char *text) {
        return QString::fromUtf8(text).split(QStringLiteral(", "));
    };
    const QString heldWords = QStringLiteral("aynı ödeme olabileceği için gönderilmedi");
    const QString found = QStringLiteral("tabloda başka bir ekstreden de bulunuyor olabilir");
    const QString invoicedFound =
        QStringLiteral("daha önce başka bir ekstreden faturalanmış olabilir");
    const int no = QMessageBox::No;
    const int yes = QMessageBox::Yes;
    const int cancel = QMessageBox::Cancel;
    // Identical payments of one statement stay two payments.
    QTest::newRow("one PDF") << steps("pdf, send") << QList<int>{} << 0 << 5 << 4 << 0
                             << QStringLiteral("5 adet fatura");
    QTest::newRow("PDF then workbook, import only")
        << steps("pdf, xlsx") << QList<int>{} << 0 << 0 << 0 << 10 << found;
    QTest::newRow("PDF then workbook, not confirmed")
        << steps("pdf, xlsx, send") << QList<int>{no} << 1 << 5 << 4 << 5 << heldWords;
    QTest::newRow("PDF then workbook, unanswered")
        << steps("pdf, xlsx, send") << QList<int>{} << 1 << 5 << 4 << 5 << heldWords;
    QTest::newRow("PDF then workbook, held twice")
        << steps("pdf, xlsx, send, send") << QList<int>{no, no} << 2 << 5 << 4 << 5 << heldWords;
    QTest::newRow("PDF then workbook, confirmed")
        << steps("pdf, xlsx, send") << QList<int>{yes} << 1 << 10 << 4 << 0
        << QStringLiteral("10 adet fatura");
    QTest::newRow("PDF then workbook, cancelled")
        << steps("pdf, xlsx, send") << QList<int>{cancel} << 1 << 0 << 0 << 10 << QString();
    QTest::newRow("PDF then workbook, held rows deleted")
        << steps("pdf, xlsx, delete held, send") << QList<int>{} << 0 << 5 << 4 << 0
        << QStringLiteral("5 adet fatura");
    QTest::newRow("workbook then PDF")
        << steps("xlsx, pdf, send") << QList<int>{} << 1 << 5 << 4 << 5 << heldWords;
    QTest::newRow("one upload of PDF and workbook")
        << steps("upload pdf+xlsx, send") << QList<int>{} << 1 << 5 << 4 << 5 << heldWords;
    QTest::newRow("upload after an import")
        << steps("pdf, upload xlsx, send") << QList<int>{} << 1 << 5 << 4 << 5 << heldWords;
    QTest::newRow("PDF sent, restart, workbook")
        << steps("pdf, send, restart, xlsx") << QList<int>{} << 0 << 5 << 4 << 5 << invoicedFound;
    QTest::newRow("PDF sent, restart, workbook sent")
        << steps("pdf, send, restart, xlsx, send") << QList<int>{} << 1 << 5 << 4 << 5 << heldWords;
    QTest::newRow("PDF sent, restart, workbook confirmed")
        << steps("pdf, send, restart, xlsx, send") << QList<int>{yes} << 1 << 10 << 4 << 0
        << QStringLiteral("5 adet fatura");
    // Monday's PDF, then Tuesday's workbook of Tuesday and Wednesday.
    QTest::newRow("overlapping days in another format")
        << steps("pdf, send, later xlsx, send") << QList<int>{} << 1 << 6 << 5 << 2 << heldWords;
    QTest::newRow("overlapping days, restart") << steps("pdf, send, restart, later xlsx, send")
                                               << QList<int>{} << 1 << 6 << 5 << 2 << heldWords;
    // The clerk corrects the Monday sender's number on the PDF's row; a
    // statement of other days comes between it and Monday's workbook.
    QTest::newRow("number edited, then other days, then workbook")
        << steps("pdf, renumber, later xlsx, xlsx, send") << QList<int>{} << 1 << 6 << 5 << 5
        << heldWords;
    // "Birleştirme" on: the sender who paid twice on Monday gets one row,
    // and no held line is folded into a row of the other statement.
    QTest::newRow("merging all, PDF then workbook")
        << steps("merge all, pdf, xlsx, send") << QList<int>{} << 1 << 4 << 4 << 5 << heldWords;
    QTest::newRow("merging all, workbook then PDF")
        << steps("merge all, xlsx, pdf, send") << QList<int>{} << 1 << 4 << 4 << 5 << heldWords;
    QTest::newRow("merging all, one upload") << steps("merge all, upload pdf+xlsx, send")
                                             << QList<int>{} << 1 << 4 << 4 << 5 << heldWords;
}

void TestSamePaymentSend::onePaymentTwoFormats() {
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(int, invoices);
    QFETCH(int, payments);
    QFETCH(int, held);
    QFETCH(QString, said);
    const qsizetype heldBefore = standIn.held.size();
    for (int answer : std::as_const(answers))
        sending.answers.answers.append(QMessageBox::StandardButton(answer));
    std::unique_ptr<MainWindow> window = openWindow();
    QVERIFY(window);
    for (const QString &step : std::as_const(steps)) {
        if (step == u"send") {
            sendsteps::issueAll(*window);
        } else if (step == u"restart") {
            window.reset();
            window = openWindow();
            QVERIFY(window);
        } else if (step == u"merge all") {
            window->user()->combine = 1;
        } else if (step == u"renumber") {
            for (Row &row : window->rowSet().rows) {
                if (row.tckn == 12345678028) {
                    row.tckn = 10000000146;
                    row.refreshCells();
                }
            }
        } else if (step == u"delete held") {
            deleteHeldRows(*window);
        } else if (step.startsWith(u"upload ")) {
            QVERIFY(upload(*window, step.sliced(7)));
        } else {
            QVERIFY(pickFile(*window, step));
        }
    }
    qsizetype asked = 0;
    for (const Question &question : std::as_const(sending.answers.questions))
        asked += question.text.contains(QStringLiteral("gönderilsin mi?")) ? 1 : 0;
    const QStringList loaded = loadedPayments(standIn.requestsOf(QStringLiteral("SendInvoice")));
    const int distinct = int(QSet<QString>(loaded.cbegin(), loaded.cend()).size());
    qInfo("%d invoices for %d payments, %d rows held", int(standIn.held.size() - heldBefore),
          distinct, rowsIn(*window, RowState::Ready));
    QCOMPARE(asked, questions);
    QCOMPARE(standIn.held.size() - heldBefore, invoices);
    QCOMPARE(loaded.size(), invoices);
    QCOMPARE(distinct, payments);
    QCOMPARE(standIn.duplicateRefusals, 0);
    QCOMPARE(rowsIn(*window, RowState::Ready), held);
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(message.contains(said), qPrintable(message));
}

QTEST_MAIN(TestSamePaymentSend)
#include "tst_samepaymentsend.moc"
