// The window's event loop during a large send: a window on a fixture data
// directory imports a statement of ready payments and saves them all as
// drafts (F9) at the SOAP stand-in, which answers from a thread of its own.
// A timer on the window's thread notes the longest gap between its ticks:
// the longest time the window could not paint or take a key.
//
//   bench_window_send [payments (620)] [integrator type: 1 Uyumsoft (default), 2 EDM]

#include "common/desktopuihooks.h"
#include "config/clock.h"
#include "config/integrationseam.h"
#include "desktopfixture.h"
#include "invoice/integrationfactory.h"
#include "mainwindow.h"
#include "sendingfixture.h"
#include "soapstandin.h"
#include "statement/row.h"
#include "ui_mainwindow.h"
#include "window_stall.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

// A statement of count incoming payments on the fixture's days, each from a
// sender of its own with an identity number.
QByteArray statementOf(int count) {
    QByteArray text = "ÖRNEK BANKASI A.Ş.;;;;\nMüşteri Adı;DENEME KUYUMCULUK;;;\n"
                      "IBAN;TR00 0001 2345 6789 0000 0000 01;;;\n;;;;\n"
                      "Tarih;Açıklama;İşlem Tutarı;Bakiye;Kanal\n";
    qint64 balance = 1000000;
    for (int i = 0; i < count; ++i) {
        const QDate day = DesktopFixture::today().addDays(-(i % 20));
        const qint64 kurus = 150000 + qint64(i) * 1733;
        balance += kurus;
        text += day.toString(QStringLiteral("dd.MM.yyyy")).toLatin1() + " 10:00;FAST - MUSTERI " +
                QByteArray::number(i) + " DENEME - TCKN " + QByteArray::number(benchTckn(i)) + ";" +
                QByteArray::number(kurus / 100) + "," +
                QByteArray::number(100 + kurus % 100).right(2) + ";" +
                QByteArray::number(balance / 100) + "," +
                QByteArray::number(100 + balance % 100).right(2) + ";Mobil\n";
    }
    return text;
}

// The stand-in on a thread of its own, so that its work is not the window's.
class StandInThread {
public:
    StandInThread() {
        thread.start();
        context.moveToThread(&thread);
        QMetaObject::invokeMethod(
            &context,
            [this] {
                standIn = new SoapStandIn;
                started = standIn->start();
            },
            Qt::BlockingQueuedConnection);
    }
    ~StandInThread() {
        QMetaObject::invokeMethod(
            &context, [this] { delete standIn; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    StandInThread(const StandInThread &) = delete;
    StandInThread &operator=(const StandInThread &) = delete;

    QString baseUrl() const { return standIn->baseUrl(); }
    qsizetype held() {
        qsizetype count = 0;
        QMetaObject::invokeMethod(
            &context, [&] { count = standIn->held.size(); }, Qt::BlockingQueuedConnection);
        return count;
    }

    bool started = false;

private:
    QThread thread;
    QObject context;
    SoapStandIn *standIn = nullptr;
};

} // namespace

int main(int argc, char *argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int payments = argc > 1 ? QByteArray(argv[1]).toInt() : 620;
    const int type = argc > 2 ? QByteArray(argv[2]).toInt() : 1;

    DesktopFixture fixture;
    StandInThread standIn;
    if (!fixture.isValid() || !standIn.started) {
        std::fprintf(stderr, "the fixture or the stand-in did not start\n");
        return 1;
    }
    DesktopUiHooks hooks;
    setUiHooks(&hooks);
    installIntegrationFactory();
    ScriptedAsk answers;
    answers.answers = {QMessageBox::Yes};

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ekstre.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(statementOf(payments)) < 0)
        return 1;
    file.close();

    int status = 0;
    {
        MainWindow window;
        sendsteps::talkTo(window, standIn.baseUrl(), type);
        window.resize(1280, 700);
        window.show();
        Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
        const bool imported = importStatements(window, {path});
        Clock::reset();
        if (!imported)
            return 1;
        QTest::qWait(200);

        QElapsedTimer whole;
        qint64 longest = 0;
        {
            const StallMeter meter;
            whole.start();
            QTest::keyClick(window.form().tableWidget, Qt::Key_F9);
            // What the send left for the event loop (repaints) counts too.
            QTest::qWait(300);
            longest = meter.longest;
        }
        double load = 0;
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        if (loadavg.open(QIODevice::ReadOnly))
            load = loadavg.readAll().split(' ').value(0).toDouble();
        const qsizetype held = standIn.held();
        std::printf("payments %d, integrator %s, invoices held %lld\n", payments,
                    type == 2 ? "EDM" : "Uyumsoft", static_cast<long long>(held));
        std::printf("send took %lld ms; longest stall of the window's event loop %lld ms "
                    "(load average %.1f)\n",
                    static_cast<long long>(whole.elapsed() - 300), static_cast<long long>(longest),
                    load);
        std::printf("status: %s\n", qPrintable(window.statusBar()->currentMessage()));
        status = held == payments ? 0 : 2;
    }
    setUiHooks(nullptr);
    setIntegrationFactory({});
    return status;
}
