// One payment downloaded in two formats: a PDF and a workbook of the same
// days print its lines otherwise. Against the SOAP stand-in that holds every
// invoice it takes, each payment gets one legal invoice unless the clerk,
// asked, chooses to send the rows another statement may have brought
// already; by F4, by a phone's upload and after a restart.

#include "conditionwait.h"
#include "config/clock.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "drawnpdf.h"
#include "import/statementimport.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "sending/xmldialog.h"
#include "sendingfixture.h"
#include "table/tableitem.h"
#include "table/tablewidget.h"
#include "ui_mainwindow.h"
#include "windowsteps.h"
#include "xlsx_builder.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QPushButton>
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
// Monday to Wednesday of one account: ALİ KARA paid the same amount twice
// on Tuesday. A download made on Tuesday holds his first payment alone, one
// made on Wednesday of Tuesday and Wednesday both.
const QList<Payment> aliWeek = {
    {"08.01.2024", "FAST MEHMET DENEMECİ TCKN 12345678028", "2.000,50", "12.000,50"},
    {"08.01.2024", "FAST FATMA DEMİR TCKN 45678912316", "2.500,00", "14.500,50"},
    {"09.01.2024", "HAVALE AYŞE YILMAZ TCKN 23456789138", "1.500,00", "16.000,50"},
    {"09.01.2024", "FAST ALİ KARA TCKN 56789123416", "1.250,00", "17.250,50"},
    {"09.01.2024", "EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN 1234567890", "4.000,00", "21.250,50"},
    {"09.01.2024", "FAST ALİ KARA TCKN 56789123416", "1.250,00", "22.500,50"},
    {"10.01.2024", "FAST HASAN KAYA TCKN 34567891238", "3.000,00", "25.500,50"},
    {"10.01.2024", "HAVALE ZEYNEP ŞAHİN TCKN 67891234594", "2.750,00", "28.250,50"},
    {"10.01.2024", "FAST FATMA DEMİR TCKN 45678912316", "1.000,00", "29.250,50"},
};
const QList<Payment> aliTuesday = aliWeek.first(4);

// Two accounts of the shop: FATMA DEMİR paid the same amount into each on
// Monday.
const QList<Payment> firstAccount = {
    {"08.01.2024", "FAST MEHMET DENEMECİ TCKN 12345678028", "2.000,50", "12.000,50"},
    {"08.01.2024", "FAST FATMA DEMİR TCKN 45678912316", "2.500,00", "14.500,50"},
    {"09.01.2024", "HAVALE AYŞE YILMAZ TCKN 23456789138", "1.500,00", "16.000,50"},
};
const QList<Payment> secondAccount = {
    {"08.01.2024", "FAST FATMA DEMİR TCKN 45678912316", "2.500,00", "7.500,00"},
    {"08.01.2024", "FAST HASAN KAYA TCKN 34567891238", "3.000,00", "10.500,00"},
};
const QString firstIban = QStringLiteral("IBAN: TR33 0006 1005 1978 6457 8413 26");
const QString secondIban = QStringLiteral("IBAN: TR59 0006 1005 1978 6457 8499 01");
const QList<Payment> aliWednesday = aliWeek.sliced(2);

// Tuesday again and Wednesday.
const QList<Payment> tuesdayWednesday = {
    {"09.01.2024", "HAVALE AYŞE YILMAZ TCKN 23456789138", "1.500,00", "18.500,50"},
    {"09.01.2024", "EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN 1234567890", "4.000,00", "22.500,50"},
    {"10.01.2024", "FAST HASAN KAYA TCKN 34567891238", "3.000,00", "25.500,50"},
};

// How a statement prints the sender's number: whole, not at all, masked,
// as the unnamed consumer's, or not at all beside a shortened first name.
enum class Form { Whole, Names, Masked, Placeholder, Initial };

QList<Payment> printedAs(const QList<Payment> &payments, Form form) {
    static QList<QByteArray> texts; // the payments point into it
    QList<Payment> printed;
    for (Payment p : payments) {
        QByteArrayList words = QByteArray(p.text).split(' ');
        const QByteArray number = words.takeLast();
        const QByteArray kind = words.takeLast();
        if (form == Form::Masked)
            words << kind << number.left(3) + QByteArray(number.size() - 6, '*') + number.right(3);
        else if (form == Form::Placeholder)
            words << kind << "11111111111";
        else if (form == Form::Initial)
            words[1] = words.at(1).left(1) + ".";
        else if (form == Form::Whole)
            words << kind << number;
        texts.append(words.join(' '));
        p.text = texts.last().constData();
        printed.append(p);
    }
    return printed;
}

// The statement as the bank's PDF prints it, with the account's heading
// under the bank's name.
QByteArray statementPdf(const QList<Payment> &payments, const QString &heading) {
    QStringList lines{QStringLiteral("ÖRNEK BANKASI A.Ş. - HESAP ÖZETİ")};
    if (!heading.isEmpty())
        lines.append(heading);
    lines.append(QStringLiteral("Tarih       Açıklama                                      "
                                "        Tutar       Bakiye"));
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

// The statement as the bank's workbook holds it: the account's heading
// above the column titles, a time beside the date, a channel after the
// balance; the first payment's time at firstMinute past ten, each next one
// a minute later.
QByteArray statementXlsx(const QList<Payment> &payments, const QString &heading, int firstMinute) {
    QByteArray sheet;
    if (!heading.isEmpty())
        sheet += "<row>" + inlineCell(heading) + "</row>";
    sheet += "<row>";
    for (const char *title : {"Tarih", "Açıklama", "Tutar", "Bakiye", "Kanal"})
        sheet += inlineCell(QString::fromUtf8(title));
    sheet += "</row>";
    int minute = firstMinute;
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

// The statement files of the tests, by name: the payments of an account
// (one letter, the same for downloads of one account), the heading that
// names it, if any.
struct Statement {
    QString name;
    const QList<Payment> *payments;
    bool pdf;
    char account = 'a';
    QString heading = {};
    int firstMinute = 0;
    Form form = Form::Whole;
};
const QList<Statement> &statements() {
    static const QList<Statement> all = {
        {QStringLiteral("pdf"), &mondayTuesday, true},
        {QStringLiteral("xlsx"), &mondayTuesday, false},
        {QStringLiteral("later xlsx"), &tuesdayWednesday, false},
        {QStringLiteral("tuesday.xlsx"), &aliTuesday, false},
        // Wednesday's download starts with Tuesday, the third payment.
        {QStringLiteral("wednesday.xlsx"), &aliWednesday, false, 'a', {}, 2},
        {QStringLiteral("tuesday.pdf"), &aliTuesday, true},
        {QStringLiteral("wednesday.pdf"), &aliWednesday, true},
        {QStringLiteral("first.pdf"), &firstAccount, true, 'a', firstIban},
        {QStringLiteral("first.xlsx"), &firstAccount, false, 'a', firstIban},
        {QStringLiteral("first bare.xlsx"), &firstAccount, false, 'a'},
        {QStringLiteral("first numbered.xlsx"), &firstAccount, false, 'a',
         QStringLiteral("Hesap No: 1978-64578413")},
        {QStringLiteral("second.xlsx"), &secondAccount, false, 'b', secondIban},
        {QStringLiteral("second.pdf"), &secondAccount, true, 'b', secondIban},
        {QStringLiteral("second numbered.xlsx"), &secondAccount, false, 'b',
         QStringLiteral("Hesap No: 1978-64578499")},
        {QStringLiteral("names.xlsx"), &mondayTuesday, false, 'a', {}, 0, Form::Names},
        {QStringLiteral("masked.xlsx"), &mondayTuesday, false, 'a', {}, 0, Form::Masked},
        {QStringLiteral("placeholder.xlsx"), &mondayTuesday, false, 'a', {}, 0, Form::Placeholder},
        {QStringLiteral("initials.xlsx"), &mondayTuesday, false, 'a', {}, 0, Form::Initial},
    };
    return all;
}

// The payment of each invoice as loadedPayments gives it, but its day.
QString paidBy(const QString &loaded) {
    return loaded.section(QLatin1Char(' '), 1);
}

// The payments of the statement as loadedPayments gives them, but the day.
QStringList statementPayments(const QList<Payment> &payments) {
    QStringList paid;
    for (const Payment &p : payments) {
        QString amount = QString::fromUtf8(p.amount).remove(QLatin1Char('.'));
        paid.append(amount.replace(QLatin1Char(','), QLatin1Char('.')) + QLatin1Char(' ') +
                    QString::fromUtf8(p.text).section(QLatin1Char(' '), -1));
    }
    return paid;
}

// The payments the statements that the steps import hold together: each
// one as often as the statement of its account that holds it most often.
QStringList paymentsMade(const QStringList &steps) {
    QHash<QString, int> most; // by account and payment
    for (const Statement &statement : statements()) {
        const bool imported = std::any_of(steps.cbegin(), steps.cend(), [&](const QString &step) {
            return step == statement.name ||
                   (step.startsWith(u"upload ") &&
                    step.sliced(7).split(QLatin1Char('+')).contains(statement.name));
        });
        if (!imported)
            continue;
        QHash<QString, int> count;
        for (const QString &payment : statementPayments(*statement.payments))
            ++count[QLatin1Char(statement.account) + payment];
        for (auto it = count.cbegin(); it != count.cend(); ++it)
            most[it.key()] = std::max(most.value(it.key()), it.value());
    }
    QStringList made;
    for (auto it = most.cbegin(); it != most.cend(); ++it) {
        for (int i = 0; i < it.value(); ++i)
            made.append(it.key().sliced(1));
    }
    return made;
}

// Of the payments truly made, how many took more than one legal invoice
// and how many took none.
struct InvoiceCounts {
    int extra = 0; // invoices past one per payment
    int never = 0;
};
InvoiceCounts invoiceCounts(const QStringList &payments, const QStringList &loaded) {
    QHash<QString, int> made;
    for (const QString &payment : payments)
        ++made[payment];
    QHash<QString, int> invoiced;
    for (const QString &invoice : loaded)
        ++invoiced[paidBy(invoice)];
    InvoiceCounts counts;
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        counts.extra += std::max(0, invoiced.value(it.key()) - it.value());
        counts.never += std::max(0, it.value() - invoiced.value(it.key()));
    }
    return counts;
}

// A window of another process on the same data directory: what it is told
// by its environment.
const char *const gateVariable = "ORVANTIS_SAME_PAYMENT_GATE";
const char *const fileVariable = "ORVANTIS_SAME_PAYMENT_FILE";
const char *const urlVariable = "ORVANTIS_SAME_PAYMENT_URL";

// The questions about held rows among those asked.
int heldQuestionsIn(const QList<Question> &questions) {
    int asked = 0;
    for (const Question &question : questions)
        asked += question.text.contains(QStringLiteral("gönderilsin mi?")) ? 1 : 0;
    return asked;
}

// The other process's whole life: it imports its file, says so in the gate
// folder, waits for the gate to open, sends every ready row with the
// clerk's default answers and ends with the number of questions about held
// rows it asked (90 and above: a step failed).
int sendInChild(const QString &gate) {
    installIntegrationFactory();
    DesktopUiHooks hooks;
    setUiHooks(&hooks);
    ScriptedAsk answers;
    MainWindow window;
    sendsteps::talkTo(window, qEnvironmentVariable(urlVariable), 1);
    if (!sendsteps::showActive(window) ||
        !sendsteps::importOnFixtureDay(window, qEnvironmentVariable(fileVariable)))
        return 90;
    QFile imported(QDir(gate).filePath(QStringLiteral("imported")));
    if (!imported.open(QIODevice::WriteOnly))
        return 91;
    imported.close();
    if (!waitUntil([&] { return QFileInfo::exists(QDir(gate).filePath("go")); }))
        return 92;
    sendsteps::issueAll(window);
    return heldQuestionsIn(answers.questions);
}

} // namespace

class TestSamePaymentSend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { sending.stop(); }
    void init();
    void cleanup() { windows = {}; }
    void onePaymentTwoFormats_data();
    void onePaymentTwoFormats();
    void pairedByCount_data();
    void pairedByCount();
    void twoProcesses_data();
    void twoProcesses();
    void questionNamesTheOtherLine_data();
    void questionNamesTheOtherLine();

private:
    std::unique_ptr<MainWindow> openWindow();
    // One step of a path (see onePaymentTwoFormats_data) in the current
    // window; "window 2" opens a second window on the same data directory,
    // or makes it current again.
    bool runStep(const QString &step);
    // The steps in the first window, the clerk's answers scripted first.
    void walk(const QStringList &steps, const QList<int> &answers);
    // The questions about held rows asked so far.
    int heldQuestions() const;
    MainWindow &window() { return *windows.at(current); }
    // The named file imported by F4, on the fixture's day.
    bool pickFile(MainWindow &window, const QString &name);
    // The named files ("pdf+xlsx") relayed from a phone as one upload and
    // imported at the clerk's Yes.
    bool upload(MainWindow &window, const QString &names);
    // The held rows selected and deleted with the Delete key.
    void deleteHeldRows(MainWindow &window);
    // Types the Kimlik No of each row that lacks one, as the message asks.
    void typeMissingNumbers(MainWindow &window);

    SendingFixture sending;
    SoapStandIn &standIn = sending.standIn;
    QTemporaryDir files;
    std::array<std::unique_ptr<MainWindow>, 2> windows;
    int current = 0;
};

void TestSamePaymentSend::initTestCase() {
    QVERIFY(sending.start());
    QVERIFY(files.isValid());
    for (const Statement &statement : statements()) {
        const QList<Payment> payments = printedAs(*statement.payments, statement.form);
        const QByteArray bytes =
            statement.pdf ? statementPdf(payments, statement.heading)
                          : statementXlsx(payments, statement.heading, statement.firstMinute);
        QFile file(files.filePath(statement.name));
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

bool TestSamePaymentSend::runStep(const QString &step) {
    if (step.startsWith(u"window ")) {
        current = step.sliced(7).toInt() - 1;
        if (!windows.at(current))
            windows.at(current) = openWindow();
        return windows.at(current) && sendsteps::showActive(window());
    }
    if (step == u"send") {
        sendsteps::issueAll(window());
    } else if (step.startsWith(u"send only ")) {
        // The rows "Ara:" finds, then "Ara:" emptied again.
        RowSet &data = window().rowSet();
        window().form().searchTextEdit->setText(step.sliced(10));
        if (!waitUntil([&data] { return data.shownRows.size() < data.columnFilteredRows.size(); }))
            return false;
        sendsteps::issueAll(window());
        window().form().searchTextEdit->clear();
        return waitUntil(
            [&data] { return data.shownRows.size() == data.columnFilteredRows.size(); });
    } else if (step == u"xml send") {
        // Ctrl+Shift+Alt+F11, then the XML dialog's send.
        WhenShown<XmlDialog> press(
            [](XmlDialog *dialog) { QTest::mouseClick(dialog->sendButton(), Qt::LeftButton); });
        QTest::keyClick(window().form().tableWidget, Qt::Key_F11,
                        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        return press.ran;
    } else if (step == u"restart") {
        windows.at(current).reset();
        windows.at(current) = openWindow();
        return bool(windows.at(current));
    } else if (step == u"merge all") {
        window().user()->combine = 1;
    } else if (step == u"renumber") {
        for (Row &row : window().rowSet().rows) {
            if (row.tckn == 12345678028) {
                row.tckn = 10000000146;
                row.refreshCells();
            }
        }
    } else if (step == u"delete held") {
        deleteHeldRows(window());
    } else if (step == u"forget customers") {
        return sending.fixture->dataDir().exec(QStringLiteral("user.db"),
                                               {QStringLiteral("DELETE FROM customers")});
    } else if (step == u"save customers") {
        // Regular customers, saved before any of these payments.
        for (const Payment &p : mondayTuesday) {
            const QByteArrayList words = QByteArray(p.text).split(' ');
            QString name = QString::fromUtf8(words.sliced(1, words.size() - 3).join(' '));
            normalizeText(name);
            Customer customer;
            customer.ident = words.last().toLongLong();
            customer.name = name;
            if (!window().user()->saveCustomer(customer, true))
                return false;
        }
    } else if (step == u"type numbers") {
        typeMissingNumbers(window());
    } else if (step.startsWith(u"upload ")) {
        return upload(window(), step.sliced(7));
    } else {
        return pickFile(window(), step);
    }
    return true;
}

void TestSamePaymentSend::walk(const QStringList &steps, const QList<int> &answers) {
    for (int answer : answers)
        sending.answers.answers.append(QMessageBox::StandardButton(answer));
    QVERIFY(runStep(QStringLiteral("window 1")));
    for (const QString &step : steps)
        QVERIFY2(runStep(step), qPrintable(step));
}

int TestSamePaymentSend::heldQuestions() const {
    return heldQuestionsIn(sending.answers.questions);
}

bool TestSamePaymentSend::pickFile(MainWindow &window, const QString &name) {
    sending.answers.files = {{files.filePath(name)}};
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    QTest::keyClick(window.form().tableWidget, Qt::Key_F4);
    const bool imported = waitUntil([&window] { return !window.importer().isReading(); });
    Clock::reset();
    return imported && sending.answers.files.isEmpty();
}

bool TestSamePaymentSend::upload(MainWindow &window, const QString &names) {
    QStringList paths;
    for (const QString &name : names.split(QLatin1Char('+')))
        paths.append(files.filePath(name));
    return sendsteps::upload(window, sending.answers, paths);
}

void TestSamePaymentSend::typeMissingNumbers(MainWindow &window) {
    // Each sender's number, by the amount he paid.
    QHash<qint64, QString> numbers;
    for (const Payment &p : mondayTuesday) {
        QString amount = QString::fromUtf8(p.amount).remove(QLatin1Char('.'));
        numbers.insert(qint64(amount.replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 100),
                       QString::fromUtf8(p.text).section(QLatin1Char(' '), -1));
    }
    TableWidget *table = window.form().tableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        const auto *item = dynamic_cast<TableItem *>(table->item(r, 0));
        QVERIFY(item);
        const Row &row = window.rowSet().rows.at(item->rowIndex());
        if (row.state() == RowState::Pending && row.id() == 0) {
            QVERIFY(numbers.contains(row.amount));
            sendsteps::typeIdentity(window, numbers.value(row.amount), r);
        }
    }
}

void TestSamePaymentSend::deleteHeldRows(MainWindow &window) {
    TableWidget *table = window.form().tableWidget;
    QVERIFY(sendsteps::focusTable(window));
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
    // Two windows that merge, each its own import, before either sends.
    QTest::newRow("merging all, two windows")
        << steps("merge all, pdf, window 2, merge all, xlsx, window 1, send, window 2, send")
        << QList<int>{} << 1 << 4 << 4 << 4 << heldWords;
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
    walk(steps, answers);
    if (QTest::currentTestFailed())
        return;
    const int asked = heldQuestions();
    const QStringList loaded = loadedPayments(standIn.requestsOf(QStringLiteral("SendInvoice")));
    const int distinct = int(QSet<QString>(loaded.cbegin(), loaded.cend()).size());
    qInfo("%d invoices for %d payments, %d rows held", int(standIn.held.size() - heldBefore),
          distinct, rowsIn(window(), RowState::Ready));
    QCOMPARE(asked, questions);
    QCOMPARE(standIn.held.size() - heldBefore, invoices);
    QCOMPARE(loaded.size(), invoices);
    QCOMPARE(distinct, payments);
    QCOMPARE(standIn.duplicateRefusals, 0);
    QCOMPARE(rowsIn(window(), RowState::Ready), held);
    const QString message = window().statusBar()->currentMessage();
    QVERIFY2(message.contains(said), qPrintable(message));
}

void TestSamePaymentSend::pairedByCount_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<int>("questions"); // about held rows
    QTest::addColumn<int>("invoices");  // legal invoices the integrator holds
    QTest::addColumn<int>("extra");     // invoices past one per payment
    QTest::addColumn<int>("never");     // payments without one
    const auto steps = [](const char *text) {
        return QString::fromUtf8(text).split(QStringLiteral(", "));
    };
    const int yes = QMessageBox::Yes;
    // Two downloads of one account: Tuesday's holds ALİ KARA's first
    // payment of Tuesday, Wednesday's both.
    QTest::newRow("two downloads, one upload")
        << steps("upload tuesday.xlsx+wednesday.xlsx, send") << QList<int>{} << 0 << 9 << 0 << 0;
    QTest::newRow("two downloads, one after the other")
        << steps("tuesday.xlsx, wednesday.xlsx, send") << QList<int>{} << 0 << 9 << 0 << 0;
    QTest::newRow("two downloads, the later first")
        << steps("wednesday.xlsx, tuesday.xlsx, send") << QList<int>{} << 0 << 9 << 0 << 0;
    QTest::newRow("two PDF downloads, one upload")
        << steps("upload tuesday.pdf+wednesday.pdf, send") << QList<int>{} << 0 << 9 << 0 << 0;
    QTest::newRow("two downloads, the first sent first")
        << steps("tuesday.xlsx, send, wednesday.xlsx, send") << QList<int>{} << 0 << 9 << 0 << 0;
    // In two formats the lines are not known again: one line of his may
    // be the other statement's, never both.
    QTest::newRow("two downloads in two formats")
        << steps("upload tuesday.xlsx+wednesday.pdf, send") << QList<int>{} << 1 << 9 << 0 << 0;
    QTest::newRow("two downloads in two formats, confirmed")
        << steps("upload tuesday.xlsx+wednesday.pdf, send") << QList<int>{yes} << 1 << 11 << 2 << 0;
    // Two accounts of the shop: lines of statements that print different
    // accounts are different payments; where one prints none, or one its
    // IBAN and the other its account number, they are held as before.
    QTest::newRow("two accounts") << steps("first.xlsx, second.xlsx, send") << QList<int>{} << 0
                                  << 5 << 0 << 0;
    QTest::newRow("two accounts, PDF and workbook, one upload")
        << steps("upload first.pdf+second.xlsx, send") << QList<int>{} << 0 << 5 << 0 << 0;
    QTest::newRow("two accounts, the first sent, restart")
        << steps("first.pdf, send, restart, second.xlsx, send") << QList<int>{} << 0 << 5 << 0 << 0;
    QTest::newRow("two accounts, account numbers")
        << steps("first numbered.xlsx, second numbered.xlsx, send") << QList<int>{} << 0 << 5 << 0
        << 0;
    QTest::newRow("two accounts, one unnamed")
        << steps("first bare.xlsx, second.xlsx, send") << QList<int>{} << 1 << 4 << 0 << 1;
    QTest::newRow("two accounts, an IBAN and a number")
        << steps("first.xlsx, second numbered.xlsx, send") << QList<int>{} << 1 << 4 << 0 << 1;
    QTest::newRow("two accounts, two windows")
        << steps("first.pdf, window 2, second.xlsx, window 1, send, window 2, send") << QList<int>{}
        << 0 << 5 << 0 << 0;
    QTest::newRow("one account in two formats")
        << steps("first.pdf, first.xlsx, send") << QList<int>{} << 1 << 3 << 0 << 0;
    // Two windows on one data directory import the two formats of the same
    // days before either sends.
    QTest::newRow("two windows, PDF and workbook")
        << steps("pdf, window 2, xlsx, window 1, send, window 2, send") << QList<int>{} << 1 << 5
        << 0 << 0;
    QTest::newRow("two windows, workbook and PDF")
        << steps("xlsx, window 2, pdf, window 1, send, window 2, send") << QList<int>{} << 1 << 5
        << 0 << 0;
    QTest::newRow("two windows, the later import sent first")
        << steps("pdf, window 2, xlsx, send, window 1, send") << QList<int>{} << 1 << 5 << 0 << 0;
    QTest::newRow("two windows, uploads")
        << steps("upload pdf, window 2, upload xlsx, window 1, send, window 2, send")
        << QList<int>{} << 1 << 5 << 0 << 0;
    QTest::newRow("two windows, sent twice") << steps("pdf, window 2, xlsx, window 1, send, "
                                                      "window 2, send, send")
                                             << QList<int>{} << 2 << 5 << 0 << 0;
    QTest::newRow("two windows, other days besides")
        << steps("pdf, window 2, later xlsx, window 1, send, window 2, send") << QList<int>{} << 1
        << 6 << 0 << 0;
    QTest::newRow("two windows, the second through the XML dialog")
        << steps("pdf, window 2, xlsx, window 1, send, window 2, xml send") << QList<int>{} << 1
        << 5 << 0 << 0;
    QTest::newRow("two windows, other days through the XML dialog")
        << steps("pdf, window 2, later xlsx, window 1, send, window 2, xml send") << QList<int>{}
        << 1 << 6 << 0 << 0;
    // One of a day's rows sent first: the day's other rows have not met the
    // other window's invoices yet.
    QTest::newRow("two windows, one row of the day first")
        << steps("pdf, window 2, xlsx, window 1, send, window 2, send only MEHMET DENEMECI, send")
        << QList<int>{} << 3 << 5 << 0 << 0;
    QTest::newRow("two windows, confirmed")
        << steps("pdf, window 2, xlsx, window 1, send, window 2, send") << QList<int>{yes} << 1
        << 10 << 5 << 0;
    // The same days in a workbook that prints no number, masks it or prints
    // the unnamed consumer's: the name and the digits shown tell, whether
    // the number then comes from the saved customers or is typed.
    for (const char *form : {"names", "masked", "placeholder"}) {
        const QString workbook = QString::fromLatin1(form) + QStringLiteral(".xlsx");
        const auto row = [&](const char *name, const QString &text) -> QTestData & {
            return QTest::newRow(qPrintable(workbook + QLatin1Char(' ') + QLatin1String(name)))
                   << text.split(QStringLiteral(", "));
        };
        row("next day, customers saved",
            QStringLiteral("forget customers, pdf, send, restart, %1, send").arg(workbook))
            << QList<int>{} << 1 << 5 << 0 << 0;
        row("next day, numbers typed",
            QStringLiteral("forget customers, pdf, send, restart, forget customers, %1, type "
                           "numbers, send")
                .arg(workbook))
            << QList<int>{} << 1 << 5 << 0 << 0;
        row("one session, numbers typed",
            QStringLiteral("forget customers, pdf, %1, type numbers, send").arg(workbook))
            << QList<int>{} << 1 << 5 << 0 << 0;
        row("customers saved before, one upload",
            QStringLiteral("forget customers, save customers, upload pdf+%1, send").arg(workbook))
            << QList<int>{} << 1 << 5 << 0 << 0;
        row("customers saved before, the workbook first",
            QStringLiteral("forget customers, save customers, %1, pdf, send").arg(workbook))
            << QList<int>{} << 1 << 5 << 0 << 0;
    }
    QTest::newRow("names.xlsx next day, confirmed")
        << steps("forget customers, pdf, send, restart, names.xlsx, send") << QList<int>{yes} << 1
        << 10 << 5 << 0;
    // Names shortened: only the number typed since tells, at the send.
    QTest::newRow("initials.xlsx one session, numbers typed")
        << steps("forget customers, pdf, initials.xlsx, type numbers, send") << QList<int>{} << 1
        << 5 << 0 << 0;
    QTest::newRow("initials.xlsx next day, numbers typed")
        << steps("forget customers, pdf, send, restart, forget customers, initials.xlsx, type "
                 "numbers, send")
        << QList<int>{} << 1 << 5 << 0 << 0;
}

void TestSamePaymentSend::pairedByCount() {
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(int, invoices);
    QFETCH(int, extra);
    QFETCH(int, never);
    const qsizetype heldBefore = standIn.held.size();
    walk(steps, answers);
    if (QTest::currentTestFailed())
        return;
    const QStringList loaded = loadedPayments(standIn.requestsOf(QStringLiteral("SendInvoice")));
    const InvoiceCounts counts = invoiceCounts(paymentsMade(steps), loaded);
    qInfo("%d invoices, %d past one per payment, %d payments without one",
          int(standIn.held.size() - heldBefore), counts.extra, counts.never);
    QCOMPARE(heldQuestions(), questions);
    QCOMPARE(standIn.held.size() - heldBefore, invoices);
    QCOMPARE(loaded.size(), invoices);
    QCOMPARE(counts.extra, extra);
    QCOMPARE(counts.never, never);
    QCOMPARE(standIn.duplicateRefusals, 0);
}

void TestSamePaymentSend::twoProcesses_data() {
    QTest::addColumn<QString>("here");  // imported by this process's window
    QTest::addColumn<QString>("there"); // imported by the other's
    QTest::addColumn<int>("invoices");
    QTest::newRow("PDF here, workbook there") << "pdf"
                                              << "xlsx" << 5;
    QTest::newRow("workbook here, PDF there") << "xlsx"
                                              << "pdf" << 5;
    QTest::newRow("other days there") << "pdf"
                                      << "later xlsx" << 6;
}

void TestSamePaymentSend::twoProcesses() {
    // Two windows of two processes on one data directory import the two
    // formats of the same days before either sends; this one sends first.
    QFETCH(QString, here);
    QFETCH(QString, there);
    QFETCH(int, invoices);
    const qsizetype heldBefore = standIn.held.size();
    walk({here}, {});
    QTemporaryDir gate;
    QVERIFY(gate.isValid());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(gateVariable), gate.path());
    environment.insert(QString::fromLatin1(fileVariable), files.filePath(there));
    environment.insert(QString::fromLatin1(urlVariable), standIn.baseUrl());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QVERIFY(waitUntil([&] { return QFileInfo::exists(QDir(gate.path()).filePath("imported")); }));
    QVERIFY(runStep(QStringLiteral("send")));
    QFile go(QDir(gate.path()).filePath(QStringLiteral("go")));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    // The stand-in answers the other process from this one's event loop.
    QVERIFY(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    const QStringList loaded = loadedPayments(standIn.requestsOf(QStringLiteral("SendInvoice")));
    const InvoiceCounts counts = invoiceCounts(paymentsMade({here, there}), loaded);
    qInfo("%d invoices, %d past one per payment, %d payments without one",
          int(standIn.held.size() - heldBefore), counts.extra, counts.never);
    QCOMPARE(standIn.held.size() - heldBefore, invoices);
    QCOMPARE(counts.extra, 0);
    QCOMPARE(counts.never, 0);
    QCOMPARE(standIn.duplicateRefusals, 0);
}

void TestSamePaymentSend::questionNamesTheOtherLine_data() {
    QTest::addColumn<QStringList>("steps");
    // In the question about the held row: its own line and the other.
    QTest::addColumn<QString>("named");
    QTest::newRow("a file of a phone's upload")
        << QStringList{QStringLiteral("upload tuesday.xlsx+wednesday.pdf"), QStringLiteral("send")}
        << "1.250,00 TL (bu satır: wednesday.pdf); diğeri: tuesday.xlsx";
    QTest::newRow("a file and its account")
        << QStringList{QStringLiteral("first.xlsx"), QStringLiteral("second numbered.xlsx"),
                       QStringLiteral("send")}
        << "2.500,00 TL (bu satır: second numbered.xlsx, hesap 197864578499); diğeri: first.xlsx, "
           "hesap TR33 0006 1005 1978 6457 8413 26";
    QTest::newRow("another window's invoice")
        << QStringList{QStringLiteral("pdf"),  QStringLiteral("window 2"),
                       QStringLiteral("xlsx"), QStringLiteral("window 1"),
                       QStringLiteral("send"), QStringLiteral("window 2"),
                       QStringLiteral("send")}
        << "2.500,00 TL (bu satır: xlsx); diğeri: 08.01.2024 tarihli ";
}

void TestSamePaymentSend::questionNamesTheOtherLine() {
    QFETCH(QStringList, steps);
    QFETCH(QString, named);
    walk(steps, {});
    const QList<Question> &asked = sending.answers.questions;
    QVERIFY(!asked.isEmpty());
    QVERIFY2(asked.last().text.contains(named), qPrintable(asked.last().text));
    // An invoice is named by its number too.
    if (named.endsWith(u' '))
        QVERIFY(asked.last().text.contains(QStringLiteral(" numaralı fatura")));
}

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    if (const QString gate = qEnvironmentVariable(gateVariable); !gate.isEmpty())
        return sendInChild(gate);
    TestSamePaymentSend test;
    QTest::setMainSourcePath(__FILE__);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_samepaymentsend.moc"
