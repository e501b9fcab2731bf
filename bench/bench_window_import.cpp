// The window's event loop during a large import: a window on a fixture data
// directory imports a statement of payments, then the same days as another
// format (an HTML page), and sends; the second file's rows are held as
// possibly the same payments and the send asks about them. A timer on the
// window's thread notes the longest gap between its ticks: the longest time
// the window could not paint or take a key.
//
// With "identical", many identical payments of one day instead: a send
// whose rows meet as many invoices another window issued since their
// import, and an import whose lines meet as many invoices of two
// accounts, alternating.
//
//   bench_window_import [payments ...] (1000 5000 10000)
//   bench_window_import identical [payments ...] (10000 20000)

#include "config/clock.h"
#include "desktopfixture.h"
#include "import/statementimport.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "rows/rowjournal.h"
#include "sendingfixture.h"
#include "statement/row.h"
#include "ui_mainwindow.h"
#include "window_stall.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

struct Line {
    QByteArray day;
    QByteArray text;
    QByteArray amount;
    QByteArray balance;
};

QByteArray money(qint64 kurus) {
    return QByteArray::number(kurus / 100) + "," + QByteArray::number(100 + kurus % 100).right(2);
}

// count incoming payments on the fixture's days, each from a sender of its
// own with an identity number.
QList<Line> linesOf(int count) {
    QList<Line> lines;
    qint64 balance = 1000000;
    for (int i = 0; i < count; ++i) {
        const QDate day = DesktopFixture::today().addDays(-(i % 20));
        const qint64 kurus = 150000 + qint64(i) * 1733;
        balance += kurus;
        lines.append({day.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() + " 10:00",
                      "FAST - MUSTERI " + QByteArray::number(i) + " DENEME - TCKN " +
                          QByteArray::number(benchTckn(i)),
                      money(kurus), money(balance)});
    }
    return lines;
}

QByteArray textStatement(const QList<Line> &lines) {
    QByteArray text = "ÖRNEK BANKASI A.Ş.;;;;\nMüşteri Adı;DENEME KUYUMCULUK;;;\n"
                      "IBAN;TR00 0001 2345 6789 0000 0000 01;;;\n;;;;\n"
                      "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n";
    for (const Line &line : lines)
        text += line.day + ";" + line.text + ";" + line.amount + ";" + line.balance + ";Mobil\n";
    return text;
}

QByteArray htmlStatement(const QList<Line> &lines) {
    QByteArray html = "<html><head><meta charset=\"utf-8\"></head><body><table>"
                      "<tr><td>ÖRNEK BANKASI A.Ş.</td></tr>"
                      "<tr><td>IBAN</td><td>TR00 0001 2345 6789 0000 0000 01</td></tr>"
                      "<tr><th>Tarih</th><th>Açıklama</th><th>İşlem Tutarı</th><th>Bakiye</th>"
                      "</tr>";
    for (const Line &line : lines)
        html += "<tr><td>" + line.day + "</td><td>" + line.text + "</td><td>" + line.amount +
                "</td><td>" + line.balance + "</td></tr>";
    return html + "</table></body></html>";
}

// Notes when the first question came.
class TimedAsk : public ScriptedAsk {
public:
    QMessageBox::StandardButton question(QWidget *parent, const Question &question) override {
        if (asked < 0)
            asked = clock.elapsed();
        times.append(clock.elapsed());
        return ScriptedAsk::question(parent, question);
    }
    QElapsedTimer clock;
    qint64 asked = -1;
    QList<qint64> times; // of each question
};

bool writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

struct Phase {
    qint64 took = 0;
    qint64 longest = 0;
};

// Imports the file and waits until its rows are in the table.
Phase importPhase(MainWindow &window, const QString &path, qsizetype rowsAfter) {
    Phase phase;
    const StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    window.importer().importFiles({path});
    const bool imported = QTest::qWaitFor(
        [&] {
            return !window.importer().isReading() && window.rowSet().rows.size() >= rowsAfter &&
                   !window.busyGuard().isBusy();
        },
        600000);
    phase.took = imported ? clock.elapsed() : -1;
    QTest::qWait(100);
    phase.longest = meter.longest;
    return phase;
}

// count identical payments of day into the account of iban, in a
// statement of its own.
QByteArray identicalStatement(int count, const QDate &day, const QByteArray &iban) {
    QByteArray text = "ÖRNEK BANKASI A.Ş.;;;;\nMüşteri Adı;DENEME KUYUMCULUK;;;\nIBAN;" + iban +
                      ";;;\n;;;;\nTarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n";
    for (int i = 0; i < count; ++i)
        text += day.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() +
                " 10:00;FAST - AYSE KAYA - TCKN " + QByteArray::number(benchTckn(0)) +
                ";1.500,00;" + money(1000000 + 150000 * qint64(i)) + ";Mobil\n";
    return text;
}

// count issued invoices of those payments in the journal, as another
// window's sends leave them; accounts alternate between those given.
bool issueElsewhere(UserSettings *user, int count, const QDate &day, const QStringList &accounts) {
    QList<Row> rows;
    QList<int> list;
    QByteArrayList ettns;
    QStringList keys;
    for (int i = 0; i < count; ++i) {
        Row row(user, day.toString(Qt::ISODate).toLatin1(), "AYSE KAYA", 150000, benchTckn(0));
        row.invoice.edit().account = accounts.at(i % accounts.size());
        rows.append(row);
        list.append(i);
        ettns.append("elsewhere-" + day.toString(Qt::ISODate).toLatin1() + "-" +
                     QByteArray::number(i));
        keys.append(QStringLiteral("elsewhere %1").arg(i));
    }
    // Recorded as they leave: an invoice whether or not its answer came.
    return RowJournal(user).record(ettns, keys, 1, QStringLiteral("12:00:00"),
                                   RowJournal::sentLines(rows, list));
}

const QByteArray firstIban = "TR33 0006 1005 1978 6457 8413 26";
const QString firstAccount = QStringLiteral("TR330006100519786457841326");
const QString secondAccount = QStringLiteral("TR590006100519786457849901");

// The two shapes of many identical payments, each on a day of its own. The
// send reaches the SOAP stand-in's address, though nothing leaves: İptal
// comes first.
int identicalPayments(const QList<int> &counts, const QDir &dir) {
    SoapStandIn standIn;
    if (!standIn.start())
        return 1;
    installIntegrationFactory();
    int status = 0;
    int shift = 1;
    for (int payments : counts) {
        const QDate sendDay = DesktopFixture::today().addDays(-shift++);
        const QDate importDay = DesktopFixture::today().addDays(-shift++);
        const QString sent = dir.filePath(QStringLiteral("sent-%1.csv").arg(payments));
        const QString read = dir.filePath(QStringLiteral("read-%1.csv").arg(payments));
        if (!writeFile(sent, identicalStatement(payments, sendDay, firstIban)) ||
            !writeFile(read, identicalStatement(payments, importDay, firstIban)))
            return 1;
        TimedAsk answers;
        // The send's own question, then İptal at the held rows' one.
        answers.answers = {QMessageBox::Yes, QMessageBox::Cancel};
        MainWindow window;
        sendsteps::talkTo(window, standIn.baseUrl(), 1);
        window.resize(1280, 700);
        window.show();
        Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
        // The send: the rows imported, then another window's invoices.
        const Phase imported = importPhase(window, sent, payments);
        if (imported.took < 0 || !issueElsewhere(window.user(), payments, sendDay, {firstAccount}))
            return 2;
        Phase send;
        {
            const StallMeter meter;
            answers.clock.start();
            QTest::keyClick(window.form().tableWidget, Qt::Key_F9);
            if (!QTest::qWaitFor([&] { return answers.questions.size() >= 2; }, 600000)) {
                std::fprintf(stderr, "the send asked %lld questions; status: %s\n",
                             static_cast<long long>(answers.questions.size()),
                             qPrintable(window.statusBar()->currentMessage()));
                status = 2;
            }
            QTest::qWait(100);
            send = {answers.times.value(1, -1), meter.longest};
        }
        // The import: invoices of two accounts first.
        if (!issueElsewhere(window.user(), payments, importDay, {firstAccount, secondAccount}))
            return 2;
        const Phase import = importPhase(window, read, 2 * qsizetype(payments));
        Clock::reset();
        std::printf("%6d identical payments: send to the held rows' question, against as many "
                    "invoices since, %6lld ms "
                    "(longest stall %5lld ms), questions %lld; import against as many invoices "
                    "of two accounts %6lld ms (longest stall %5lld ms), rows %lld\n",
                    payments, static_cast<long long>(send.took),
                    static_cast<long long>(send.longest),
                    static_cast<long long>(answers.questions.size()),
                    static_cast<long long>(import.took), static_cast<long long>(import.longest),
                    static_cast<long long>(window.rowSet().rows.size()));
        std::fflush(stdout);
        if (import.took < 0)
            status = 2;
    }
    return status;
}

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool identical = argc > 1 && QByteArray(argv[1]) == "identical";
    QList<int> counts;
    for (int i = identical ? 2 : 1; i < argc; ++i)
        counts.append(QByteArray(argv[i]).toInt());
    if (counts.isEmpty())
        counts = identical ? QList<int>{10000, 20000} : QList<int>{1000, 5000, 10000};

    DesktopFixture fixture;
    if (!fixture.isValid()) {
        std::fprintf(stderr, "the fixture did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    if (identical)
        return identicalPayments(counts, QDir(dir.path()));
    int status = 0;
    for (int payments : counts) {
        const QList<Line> lines = linesOf(payments);
        const QString text = dir.filePath(QStringLiteral("ekstre.csv"));
        const QString html = dir.filePath(QStringLiteral("ekstre.html"));
        if (!writeFile(text, textStatement(lines)) || !writeFile(html, htmlStatement(lines)))
            return 1;
        TimedAsk answers;
        // İptal: nothing leaves.
        answers.answers = {QMessageBox::Cancel};
        MainWindow window;
        window.resize(1280, 700);
        window.show();
        Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
        const Phase first = importPhase(window, text, payments);
        const Phase second = importPhase(window, html, 2 * qsizetype(payments));
        Phase ask;
        {
            const StallMeter meter;
            answers.clock.start();
            QTest::keyClick(window.form().tableWidget, Qt::Key_F9);
            if (!QTest::qWaitFor([&] { return answers.asked >= 0; }, 600000))
                status = 2;
            QTest::qWait(100);
            ask = {answers.asked, meter.longest};
        }
        Clock::reset();
        std::printf("%6d payments: first import %6lld ms (longest stall %5lld ms), same days "
                    "as HTML %6lld ms (longest stall %5lld ms), rows %lld; send to the "
                    "same-payment question %6lld ms (longest stall %5lld ms)\n",
                    payments, static_cast<long long>(first.took),
                    static_cast<long long>(first.longest), static_cast<long long>(second.took),
                    static_cast<long long>(second.longest),
                    static_cast<long long>(window.rowSet().rows.size()),
                    static_cast<long long>(ask.took), static_cast<long long>(ask.longest));
        std::fflush(stdout);
        if (first.took < 0 || second.took < 0)
            status = 2;
    }
    double load = 0;
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly))
        load = loadavg.readAll().split(' ').value(0).toDouble();
    std::printf("load average %.1f\n", load);
    return status;
}
