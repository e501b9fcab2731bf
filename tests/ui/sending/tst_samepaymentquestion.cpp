// Rows held as possibly the same payment as another statement's line, as a
// clerk meets them: the question before a send names each held row's own
// file and account beside the other line's, İptal there says that nothing
// left, and in a window started with --test the held row's state line is
// whole beside the test marker.

#include "conditionwait.h"
#include "mainwindow.h"
#include "rows/samepayments.h"
#include "sendingfixture.h"
#include "ui_mainwindow.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Two payments of the test statement again, as another download lays them
// out (no time, no channel): their rows are held.
bool importOtherLayout(MainWindow &window, const QTemporaryDir &dir) {
    QFile file(dir.filePath(QStringLiteral("hareketler.csv")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("ÖRNEK BANKASI A.Ş.;;;\n"
               "Tarih;Açıklama;Tutar;Bakiye\n"
               "03.01.2024;FAST - MEHMET DENEMECİ - TCKN 12345678028;2.000,50;13.250,50\n"
               "03.01.2024;EFT ÇİÇEK DENEME KUYUMCULUK LTD ŞTİ VKN 1234567890;4.000,00;"
               "17.250,50\n"
               "04.01.2024;HAVALE ZEYNEP ŞAHİN TCKN 67891234594;300,00;17.550,50\n");
    file.close();
    return sendsteps::importOnFixtureDay(window, file.fileName());
}

QList<int> heldRows(MainWindow &window) {
    const RowSet &data = window.rowSet();
    return rowsHeldAsSame(data.rows, data.shownRows, data.samePayments);
}

} // namespace

class TestSamePaymentQuestion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(sending.start()); }
    void cleanupTestCase() { sending.stop(); }
    void init() { QVERIFY(sending.forgetSends()); }
    void cancelLeavesWordOfIt();
    void heldStateWholeInTestMode();
    void cancelAtTheSendTimeCheck();

private:
    SendingFixture sending;
};

void TestSamePaymentQuestion::cancelLeavesWordOfIt() {
    const std::unique_ptr<MainWindow> window = sending.openWindow(1);
    QVERIFY(window);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(importOtherLayout(*window, dir));
    QVERIFY(!heldRows(*window).isEmpty());
    const qsizetype heldBefore = sending.standIn.held.size();
    sending.answers.answers = {QMessageBox::Cancel};
    sendsteps::issueAll(*window);
    QVERIFY2(sending.answers.questions.size() == 1,
             qPrintable(window->statusBar()->currentMessage()));
    QCOMPARE(sending.standIn.held.size(), heldBefore);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("Gönderim iptal edildi: hiçbir fatura gönderilmedi."));
    // Each held row named with its own file beside the other line's.
    const QString text = sending.answers.questions.first().text;
    const QRegularExpression named(
        QStringLiteral("\\(bu satır: ([^,)]+)[^;]*; diğeri: ([^,\\n]+)"));
    int rows = 0;
    for (auto match = named.globalMatch(text); match.hasNext(); ++rows) {
        const QRegularExpressionMatch line = match.next();
        QVERIFY2(line.captured(1) != line.captured(2), qPrintable(text));
    }
    QVERIFY2(rows == std::min<qsizetype>(heldRows(*window).size(), 10), qPrintable(text));
}

void TestSamePaymentQuestion::heldStateWholeInTestMode() {
    const std::unique_ptr<MainWindow> window = sending.openWindow(1);
    QVERIFY(window);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    window->config().args = QStringList{QStringLiteral("orvantis"), QStringLiteral("--test")};
    window->config().applyTestMode();
    window->showSendAccount();
    QVERIFY(importOtherLayout(*window, dir));
    const QList<int> held = heldRows(*window);
    QVERIFY(!held.isEmpty());
    auto *marker = window->findChild<QLabel *>(QStringLiteral("testAccountLabel"));
    QVERIFY(marker && marker->isVisible());
    TableWidget *table = window->form().tableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->type() == held.first())
            table->setCurrentCell(r, 1);
    }
    const QString message = window->statusBar()->currentMessage();
    QVERIFY2(message.contains(QStringLiteral("olabilir")), qPrintable(message));
    QApplication::processEvents();
    // The text ends before the first label the bar keeps on its right.
    QStatusBar *bar = window->statusBar();
    int room = bar->width();
    for (const QLabel *label : bar->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->isVisible())
            room = std::min(room, label->x());
    }
    QFont bold = bar->font();
    bold.setBold(true);
    QVERIFY2(QFontMetrics(bold).horizontalAdvance(message) + 6 <= room, qPrintable(message));
    QVERIFY(marker->isVisible());
}

void TestSamePaymentQuestion::cancelAtTheSendTimeCheck() {
    // Window B reads the other layout before window A issues the test
    // statement: B's send meets A's invoices under the send lock.
    const std::unique_ptr<MainWindow> windowA = sending.openWindow(1);
    QVERIFY(windowA);
    auto windowB = std::make_unique<MainWindow>();
    sendsteps::talkTo(*windowB, sending.standIn.baseUrl(), 1);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(importOtherLayout(*windowB, dir));
    QVERIFY(heldRows(*windowB).isEmpty());
    QVERIFY(sendsteps::showActive(*windowA));
    sendsteps::issueAll(*windowA);
    QVERIFY(sendsteps::showActive(*windowB));
    const qsizetype heldBefore = sending.standIn.held.size();
    sending.answers.questions.clear();
    sending.answers.answers = {QMessageBox::Cancel};
    sendsteps::issueAll(*windowB);
    QCOMPARE(sending.answers.questions.size(), 1);
    QVERIFY(sending.answers.questions.first().buttons.testFlag(QMessageBox::Cancel));
    QCOMPARE(sending.standIn.held.size(), heldBefore);
    QCOMPARE(windowB->statusBar()->currentMessage(),
             QStringLiteral("Gönderim iptal edildi: hiçbir fatura gönderilmedi."));
}

QTEST_MAIN(TestSamePaymentQuestion)
#include "tst_samepaymentquestion.moc"
