// The invoice preview and the XML dialog, against a scripted integrator.

#include "common/textdialog.h"
#include "sending/previewdialog.h"
#include "sending/sending.h"
#include "sending/xmldialog.h"
#include "sendingwindow.h"
#include "windowsteps.h"

#include <QClipboard>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>

// Each private slot is run by QtTest as a test function. initTestCase runs once before all of
// them, and init runs before each one. The dialogs are reached through a SendingWindow whose
// client and answers script the integrator's replies and the clerk's answers.
class TestPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void companyMissing();
    void opensOnTheSelectedRow();
    void pagesWithTheArrowKeys();
    void buttonsFollowThePagesRow_data();
    void buttonsFollowThePagesRow();
    void invalidRowShowsTheSourceData();
    void deleteKeyDeletesOnlyADraft();
    void draftButtonSavesWithoutAQuestion();
    void issuingDropsThePage();
    void unmatchedReplyKeepsThePage();
    void staysOpenWhileItsCallWaits();
    void draftStillProcessingKeepsThePage();
    void xmlSaveCopyAndCancel();
    void xmlSaveFailureIsReported();
    void xmlPostStoresTheReply_data();
    void xmlPostStoresTheReply();

private:
    // Built once in initTestCase and kept for the whole run, so every test shares its data
    // directory. init and xmlPostStoresTheReply read it.
    std::unique_ptr<DesktopFixture> fixture;
};

// QtTest runs this before every test function; if the check fails, that test function is not run
// and counts as failed.
void TestPreview::init() {
    // Each test starts from payments never sent.
    QVERIFY(fixture->forgetSends());
}

// A failure here makes QtTest skip every test function, because without a valid fixture init could
// not reset the sends.
void TestPreview::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
}

// Once the company name is cleared, the preview button opens no dialog. The empty handler only
// lets WhenShown record whether one appeared, and the window's status line gets the
// missing-information message instead.
void TestPreview::companyMissing() {
    SendingWindow w;
    w.window->user()->company.company.clear();
    w.setRows(QStringLiteral("R"));
    WhenShown<PreviewDialog> preview([](PreviewDialog *) {});
    QTest::mouseClick(w.window->form().previewButton, Qt::LeftButton);
    QVERIFY(!preview.ran);
    QCOMPARE(w.message(),
             QStringLiteral("Eksik Bilgi: Ayarlar menüsünden firma bilgilerini giriniz."));
}

// Status text is routed to the dialog's own bar only while the dialog is open. Afterwards
// dialogParent() is the window again, and showStatus reaches the window's bar.
void TestPreview::opensOnTheSelectedRow() {
    SendingWindow w;
    w.setRows(QStringLiteral("RRRRR"));
    w.select({3});
    QString title;
    QString html;
    QStatusBar *bar = nullptr;
    QString barMessage;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        title = dialog->windowTitle();
        html = dialog->browser()->toPlainText();
        bar = dialog->statusBar();
        // Status texts go to the dialog while it is open.
        w.window->showStatus(QStringLiteral("inside"), 1);
        barMessage = dialog->statusBar()->currentMessage();
        QVERIFY(!w.window->dialogParent());
    });
    QTest::mouseClick(w.window->form().previewButton, Qt::LeftButton);
    QVERIFY(preview.ran);
    // The zero-based selection 3 of five rows is shown one-based: page 4 of 5.
    QCOMPARE(title, QStringLiteral("Fatura Önizleme (4/5)"));
    QVERIFY(html.contains(QStringLiteral("AYSE KAYA")));
    QCOMPARE(barMessage, QStringLiteral("inside"));
    QCOMPARE(w.window->dialogParent(), w.window.get());
    w.window->showStatus(QStringLiteral("outside"), 1);
    QCOMPARE(w.message(), QStringLiteral("outside"));
}

// F8 on the table opens the preview on the first page. The trace checked below is: start at 1/3;
// Left stays at 1/3 because previous is disabled; Right gives 2/3, then 3/3; a third Right stays
// at 3/3 because next is disabled; the previous button returns to 2/3. That makes six titles.
void TestPreview::pagesWithTheArrowKeys() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RRR"));
    QStringList titles;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        activate(dialog);
        titles << dialog->windowTitle();
        QVERIFY(!dialog->previousButton()->isEnabled());
        for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}) {
            QTest::keyClick(dialog, key);
            titles << dialog->windowTitle();
        }
        QVERIFY(!dialog->nextButton()->isEnabled());
        QTest::mouseClick(dialog->previousButton(), Qt::LeftButton);
        titles << dialog->windowTitle();
    });
    QTest::keyClick(w.table(), Qt::Key_F8);
    QVERIFY(preview.ran);
    QCOMPARE(titles, (QStringList{"Fatura Önizleme (1/3)", "Fatura Önizleme (1/3)",
                                  "Fatura Önizleme (2/3)", "Fatura Önizleme (3/3)",
                                  "Fatura Önizleme (3/3)", "Fatura Önizleme (2/3)"}));
}

// One row of each kind. Only an open draft ("D") turns the draft button into a delete button and
// enables issuing. A new invoice ("R") can only be saved as a draft. For removed ("X") and
// invoiced ("I") rows, both buttons are disabled.
void TestPreview::buttonsFollowThePagesRow_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("draftText");
    QTest::addColumn<bool>("draftEnabled");
    QTest::addColumn<bool>("issueEnabled");
    QTest::newRow("new invoice") << "R"
                                 << "Taslağa Kaydet" << true << false;
    QTest::newRow("open draft") << "D"
                                << "Taslağı Sil" << true << true;
    QTest::newRow("removed") << "X"
                             << "Taslağa Kaydet" << false << false;
    QTest::newRow("invoiced") << "I"
                              << "Taslağa Kaydet" << false << false;
}

void TestPreview::buttonsFollowThePagesRow() {
    QFETCH(QString, kind);
    QFETCH(QString, draftText);
    QFETCH(bool, draftEnabled);
    QFETCH(bool, issueEnabled);
    SendingWindow w;
    w.setRows(kind);
    if (kind == u"X")
        w.window->form().removedSwitch->click();
    w.select({0});
    bool checked = false;
    // Each case loads a single row, so the dialog must hold exactly one page.
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        QCOMPARE(dialog->pageCount(), 1);
        QCOMPARE(dialog->draftButton()->text(), draftText);
        QCOMPARE(dialog->draftButton()->isEnabled(), draftEnabled);
        QCOMPARE(dialog->issueButton()->isEnabled(), issueEnabled);
        checked = true;
    });
    // Called directly, not through the button or F8, so the check covers showPreview itself.
    w.window->sending().showPreview();
    QVERIFY(checked);
}

// Rows "R" then "V". With the filtered switch on, only the one invalid row is left.
void TestPreview::invalidRowShowsTheSourceData() {
    SendingWindow w;
    w.setRows(QStringLiteral("RV"));
    // The invalid rows alone.
    w.window->form().filteredSwitch->click();
    QCOMPARE(w.table()->rowCount(), 1);
    w.select({0});
    WhenShown<PreviewDialog> preview([](PreviewDialog *) {});
    w.window->sending().showPreview();
    // An invalid row opens no preview. A single text dialog appears instead, titled with the
    // number of source lines and holding each line followed by a newline.
    QVERIFY(!preview.ran);
    QCOMPARE(w.answers.texts.size(), 1);
    QCOMPARE(w.answers.texts.first().first, QStringLiteral("Kaynak Verisi (1 satır)"));
    QCOMPARE(w.answers.texts.first().second, QStringLiteral("15.03.2024|EFT|1\n"));
}

// Page 1 is the new invoice, and Delete there makes no integrator call. Page 2 is the draft:
// Delete sends cancelDrafts for row index 1, the scripted cancel succeeds, and that row goes from
// D back to R.
void TestPreview::deleteKeyDeletesOnlyADraft() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RD"));
    w.client->cancels = {true};
    QString draftText;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        activate(dialog);
        QTest::keyClick(dialog, Qt::Key_Delete);
        QVERIFY(w.client->calls.isEmpty());
        QTest::keyClick(dialog, Qt::Key_Right);
        QTest::keyClick(dialog, Qt::Key_Delete);
        QCOMPARE(dialog->statusBar()->currentMessage(), QStringLiteral("Taslak silindi."));
        draftText = dialog->draftButton()->text();
    });
    w.window->sending().showPreview();
    QCOMPARE(w.client->calls, QStringList{QStringLiteral("cancelDrafts")});
    QCOMPARE(w.client->callRows.first(), QList<int>{1});
    QCOMPARE(w.states(), QStringLiteral("RR"));
    // The page now offers to save the row again.
    QCOMPARE(draftText, QStringLiteral("Taslağa Kaydet"));
}

// One postLoad with mode 0 and no question to the clerk. The row becomes a draft, and the same
// page at once allows issuing.
void TestPreview::draftButtonSavesWithoutAQuestion() {
    SendingWindow w;
    w.setRows(QStringLiteral("R"));
    QString message;
    bool issueEnabled = false;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        QTest::mouseClick(dialog->draftButton(), Qt::LeftButton);
        message = dialog->statusBar()->currentMessage();
        issueEnabled = dialog->issueButton()->isEnabled();
    });
    w.window->sending().showPreview();
    QCOMPARE(w.client->calls, QStringList{QStringLiteral("postLoad 0")});
    QVERIFY(w.answers.questions.isEmpty());
    QCOMPARE(message, QStringLiteral("Fatura taslağa gönderildi:  ORV2024000000001"));
    QVERIFY(issueEnabled);
    QCOMPARE(w.states(), QStringLiteral("D"));
}

// Rows R, R, D with three scripted successful sends. Issuing the draft on page 3 calls sendDrafts
// and drops that page, leaving 2/2. Page 2 is new, so it needs postLoad 0 before sendDrafts can
// issue it, after which 1/1 remains. The last page goes the same way, and the emptied dialog
// closes.
void TestPreview::issuingDropsThePage() {
    SendingWindow w;
    w.setRows(QStringLiteral("RRD"));
    w.client->sends = {1, 1, 1};
    QStringList seen;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        // The last of three pages: a draft, issued by its ETTN.
        dialog->nextPage();
        dialog->nextPage();
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        seen << dialog->windowTitle() << dialog->statusBar()->currentMessage();
        // A new invoice is saved as a draft first, then issued.
        QVERIFY(!dialog->issueButton()->isEnabled());
        QTest::mouseClick(dialog->draftButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        seen << dialog->windowTitle();
        QTest::mouseClick(dialog->draftButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
    });
    w.window->sending().showPreview();
    QCOMPARE(seen, (QStringList{"Fatura Önizleme (2/2)", "Fatura kesildi:  TSL2",
                                "Fatura Önizleme (1/1)"}));
    // The dialog ends Accepted once every page has been issued, not rejected.
    QCOMPARE(preview.result, int(QDialog::Accepted));
    QCOMPARE(w.client->calls,
             (QStringList{"sendDrafts", "postLoad 0", "sendDrafts", "postLoad 0", "sendDrafts"}));
    QVERIFY(w.answers.questions.isEmpty());
    QCOMPARE(w.states(), QStringLiteral("III"));
}

// duringCall runs while the issue request is still waiting. A reject at that moment leaves the
// dialog visible, and once the call returns, the issued page is gone and the other draft stays.
void TestPreview::staysOpenWhileItsCallWaits() {
    SendingWindow w;
    w.setRows(QStringLiteral("DD"));
    w.client->sends = {1};
    bool openDuringCall = false;
    int pagesAfter = 0;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        w.client->duringCall = [&] {
            dialog->reject();
            openDuringCall = dialog->isVisible();
        };
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        pagesAfter = dialog->pageCount();
    });
    w.window->sending().showPreview();
    QVERIFY(openDuringCall);
    QCOMPARE(pagesAfter, 1);
    QCOMPARE(w.states(), QStringLiteral("ID"));
}

// The first load reply (second field 0) follows a Yes and leaves the row in state U. The issue
// button is then enabled by hand. The next reply (second field 2) must still not issue the row as
// a new invoice.
void TestPreview::unmatchedReplyKeepsThePage() {
    SendingWindow w;
    w.setRows(QStringLiteral("R"));
    w.answers.answers = {QMessageBox::Yes};
    w.client->loads = {ScriptedIntegration::Load{true, 0, false}};
    int pages = 0;
    bool open = false;
    QString message;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        QTest::mouseClick(dialog->draftButton(), Qt::LeftButton);
        QCOMPARE(w.states(), QStringLiteral("U"));
        w.client->loads = {ScriptedIntegration::Load{true, 2, false}};
        // Issuing is disabled while the row is U, so it is forced on to reach the issue path.
        dialog->issueButton()->setEnabled(true);
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        pages = dialog->pageCount();
        open = dialog->isVisible();
        message = dialog->statusBar()->currentMessage();
    });
    w.window->sending().showPreview();
    QCOMPARE(pages, 1);
    QVERIFY(open);
    QVERIFY(message.contains(QStringLiteral("bilinmiyor")));
    // Not issued as a new invoice: it waits for the draft load's answer.
    QCOMPARE(w.states(), QStringLiteral("U"));
}

// The send result 0 together with the integrator holding the row as a draft counts as a failed
// issue. The page stays, and the row stays D.
void TestPreview::draftStillProcessingKeepsThePage() {
    SendingWindow w;
    w.setRows(QStringLiteral("D"));
    w.client->sends = {0};
    // The integrator still holds it as a draft.
    w.client->states = {HeldAs::Draft};
    QString message;
    int pages = 0;
    WhenShown<PreviewDialog> preview([&](PreviewDialog *dialog) {
        QTest::mouseClick(dialog->issueButton(), Qt::LeftButton);
        message = dialog->statusBar()->currentMessage();
        pages = dialog->pageCount();
    });
    w.window->sending().showPreview();
    QCOMPARE(message, QStringLiteral("Fatura kesilemedi, lütfen tekrar deneyin."));
    QCOMPARE(pages, 1);
    QCOMPARE(w.states(), QStringLiteral("D"));
}

// Mode 0 gives the draft label. Password and SESSION_ID contents are replaced by eight asterisks,
// and the empty <PASSWORD/> is left as it is. The Turkish text must survive the UTF-8 file round
// trip unchanged.
void TestPreview::xmlSaveCopyAndCancel() {
    SendingWindow w;
    w.setRows(QStringLiteral("R"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.xml"));
    // The credentials in the document are neither shown, saved nor copied.
    const QString xml = QStringLiteral("<a><o:Password Type=\"t\">geheim</o:Password><b/>"
                                       "<SESSION_ID>S-1</SESSION_ID><PASSWORD/>Ödeme ğüşiöç</a>");
    const QString shown = QStringLiteral("<a><o:Password Type=\"t\">********</o:Password><b/>"
                                         "<SESSION_ID>********</SESSION_ID><PASSWORD/>Ödeme "
                                         "ğüşiöç</a>");
    XmlDialog dialog(*w.window, 0, {0}, {xml, {"E-1"}, {}});
    QCOMPARE(dialog.textEdit()->toPlainText(), shown);
    QCOMPARE(dialog.sendButton()->text(), QStringLiteral("Taslağa Kaydet"));
    QVERIFY(dialog.sendButton()->isDefault());
    // One scripted file name, used up by this save. The later save at the end therefore meets a
    // cancelled file dialog.
    w.answers.savedFiles = {path};
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), shown);
    QCOMPARE(w.message(), QStringLiteral("Başarılı: Dosya %1'e kaydedildi.").arg(path));
    // The file dialog is offered "invoice.xml" as the name to start from.
    QCOMPARE(w.answers.fileQuestions.last().dir, QStringLiteral("invoice.xml"));

    QTest::mouseClick(dialog.copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), shown);
    QCOMPARE(w.message(), QStringLiteral("Başarılı: XML içeriği panoya kopyalandı."));

    // A cancelled file dialog says nothing.
    w.window->statusBar()->clearMessage();
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QCOMPARE(w.message(), QString());
    // Saving and copying never contact the integrator.
    QVERIFY(w.client->calls.isEmpty());
}

// Mode 1 turns the send button into the issue label.
void TestPreview::xmlSaveFailureIsReported() {
    SendingWindow w;
    QTemporaryDir dir;
    XmlDialog dialog(*w.window, 1, {}, {QStringLiteral("<a/>"), {}, {}});
    QCOMPARE(dialog.sendButton()->text(), QStringLiteral("Fatura Kes"));
    // A folder in place of the file: nothing can be written there.
    w.answers.savedFiles = {dir.path()};
    QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
    QCOMPARE(w.message(), QStringLiteral("Hata: Dosya kaydedilemedi!"));
}

// Mode 0 sends as drafts, and mode 1 issues. A refused reply leaves both rows R and keeps the
// dialog open. An unmatched reply marks both U and closes it, and its journal outcome stays 0.
void TestPreview::xmlPostStoresTheReply_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("ettns");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("message");
    // The journal's outcome of each document ETTN: 0 unknown, 1 accepted,
    // 2 refused.
    QTest::addColumn<QStringList>("journal");
    QTest::newRow("drafts") << 0 << true << -1 << "DD" << true
                            << "XML başarıyla taslağa gönderildi!" << QStringList{"1", "1"};
    QTest::newRow("final") << 1 << true << -1 << "II" << true
                           << "XML başarıyla Gelir İdaresi'ne gönderildi!" << QStringList{"1", "1"};
    QTest::newRow("refused") << 0 << false << -1 << "RR" << false
                             << "XML taslağa gönderilirken hata oluştu!" << QStringList{"2", "2"};
    QTest::newRow("unmatched") << 1 << true << 1 << "UU" << true
                               << "Faturaların Gelir İdaresi'ne gönderilip gönderilmediği "
                                  "bilinmiyor! Ctrl+F11 ile entegratörde sorgulanır."
                               << QStringList{"0", "0"};
}

// Two R rows are posted together in one load. The scripted load reply decides their states,
// whether the dialog closes, the status text, and the journal outcome of each ETTN.
void TestPreview::xmlPostStoresTheReply() {
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(int, ettns);
    QFETCH(QString, after);
    QFETCH(bool, closed);
    QFETCH(QString, message);
    QFETCH(QStringList, journal);
    SendingWindow w;
    w.setRows(QStringLiteral("RR"));
    w.client->loads = {ScriptedIntegration::Load{ok, ettns, false}};
    const QString xml = QStringLiteral("<X invoices=\"2\"><Password>geheim</Password></X>");
    XmlDialog dialog(*w.window, mode, {0, 1}, {xml, {"E-1", "E-2"}, {}});
    dialog.show();
    QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
    // The XML is posted in one call whose argument is the mode.
    QCOMPARE(w.client->calls, QStringList{QStringLiteral("postLoad %1").arg(mode)});
    // The unmasked XML is what goes to the integrator, password included, while the dialog and
    // file only get the masked copy.
    QCOMPARE(w.client->posted, QStringList{xml});
    QCOMPARE(w.states(), after);
    QCOMPARE(!dialog.isVisible(), closed);
    QCOMPARE(w.message(), message);
    // Recorded before it left, settled by the answer.
    QCOMPARE(fixture->dataDir().column(QStringLiteral("user.db"),
                                       QStringLiteral("SELECT outcome FROM sends WHERE ettn IN "
                                                      "('E-1', 'E-2') ORDER BY ettn")),
             journal);
    // A stored reply makes the rows unsendable as new invoices (unknown ones
    // go again only under their ETTNs).
    if (after == u"DD" || after == u"II") {
        // After a stored DD or II reply, the window's send button must not post the rows again, so
        // the postLoad count stays at 1.
        QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton);
        QCOMPARE(w.client->calls.filter(QStringLiteral("postLoad")).size(), 1);
    }
}

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
