// The window's send keys and button, draft deletion and the busy guard,
// against a scripted integrator installed through the factory seam.

#include "conditionwait.h"
#include "sending/sending.h"
#include "sending/xmldialog.h"
#include "sendingwindow.h"
#include "settings/settingsdialog.h"
#include "table/celleditor.h"
#include "table/tablewidget.h"
#include "windowsteps.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <functional>

// Qt Test runs every private slot below as a test; each "_data" slot fills the table of rows its
// namesake then runs once per row. One fixture serves all tests, and init() resets the sends
// before each.
class TestSending : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void f9SavesTheReadyRowsAndLeavesTheDraft();
    void secondF9WhileACallWaitsSendsNothing();
    void sendButton_data();
    void sendButton();
    void keys_data();
    void keys();
    void nothingToSendSaysWhy_data();
    void nothingToSendSaysWhy();
    void leftOutRowsStayReadable();
    void busyWindowRefusesSends();
    void rowChangesAreRefusedWhileASendWaits();
    void pendingRowOpensTheMissingCell_data();
    void pendingRowOpensTheMissingCell();
    void unwritableRowIsNotSent();
    void ctrlShiftAltOpensTheXmlDialog();
    void deleteDrafts_data();
    void deleteDrafts();
    void customersSavedAfterASend();
    void sentRowsCurrentCellIsRebuilt();

private:
    // Created once in initTestCase and kept for the whole run, so it is null until then.
    std::unique_ptr<DesktopFixture> fixture;
};

// Qt Test calls this before every test function and again before every data row.
void TestSending::init() {
    // Each test starts from payments never sent.
    QVERIFY(fixture->forgetSends());
}

// Runs once before any test; a failed QVERIFY here stops every later test from running.
void TestSending::initTestCase() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
}

// On "RDR", F9 posts one load holding the two non-draft rows and leaves the existing draft alone,
// so all three rows end as drafts. It asks exactly one question, whose default button is Yes.
void TestSending::f9SavesTheReadyRowsAndLeavesTheDraft() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RDR"));
    QTest::keyClick(w.table(), Qt::Key_F9);
    // The digit after "postLoad" is 0 for the save keys and 1 for the Ctrl+F11 rows in keys_data;
    // it is checked here only as recorded text.
    QCOMPARE(w.client->calls, QStringList{QStringLiteral("postLoad 0")});
    QCOMPARE(w.client->documents.first().size(), 2);
    QCOMPARE(w.states(), QStringLiteral("DDD"));
    // Row 1 was already a draft, and its ettn is unchanged, so it was not sent again.
    QCOMPARE(w.window->rowSet().rows.at(1).invoice->ettn, QByteArray("DRAFT-1"));
    QCOMPARE(w.answers.questions.size(), 1);
    QCOMPARE(w.answers.questions.first().defaultButton, QMessageBox::Yes);
    QCOMPARE(
        w.message(),
        QStringLiteral("2 adet fatura taslağa gönderildi. 1 adet satır daha önce gönderilmiş."));
}

// The scripted client runs duringCall while its one call is in progress, so every key and click
// inside it meets a busy guard. Only the first load may be recorded.
void TestSending::secondF9WhileACallWaitsSendsNothing() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RR"));
    // F9 again while the first load waits for its answer, and the send
    // button, and the draft deletion.
    w.client->duringCall = [&w] {
        // Inside the lambda a failing QVERIFY returns from the lambda only, but Qt Test still
        // records the failure.
        QVERIFY(w.window->busyGuard().isBusy());
        QTest::keyClick(w.table(), Qt::Key_F9);
        QTest::keyClick(w.table(), Qt::Key_F9, Qt::ShiftModifier);
        w.window->form().sendButton->click();
        QTest::keyClick(w.table(), Qt::Key_Backspace, Qt::AltModifier);
    };
    QTest::keyClick(w.table(), Qt::Key_F9);
    QCOMPARE(w.client->calls, QStringList{QStringLiteral("postLoad 0")});
    QCOMPARE(w.answers.questions.size(), 1);
    QCOMPARE(w.states(), QStringLiteral("DD"));
    // The guard must be released once the call returns, or every later send would be refused.
    QVERIFY(!w.window->busyGuard().isBusy());
}

// "answer" 0 scripts no reply, and "questionDefault" 0 means no question is expected. In the last
// row the ready row is loaded and the selected draft is dropped from the selection, leaving only
// row 0 selected.
void TestSending::sendButton_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("questionDefault"); // 0: no question
    QTest::addColumn<QString>("after");
    QTest::addColumn<QList<int>>("selectedAfter");
    QTest::newRow("one ready row: a draft, no question")
        << "RR" << QList<int>{1} << 0 << "postLoad 0" << 0 << "RD" << QList<int>{1};
    QTest::newRow("one draft: asks before issuing")
        << "RD" << QList<int>{1} << int(QMessageBox::Yes) << "sendDrafts" << int(QMessageBox::No)
        << "RI" << QList<int>{1};
    QTest::newRow("drafts only: issued after Yes")
        << "DD" << QList<int>{} << int(QMessageBox::Yes) << "sendDrafts" << int(QMessageBox::No)
        << "II" << QList<int>{0, 1};
    QTest::newRow("drafts only: No sends nothing")
        << "DD" << QList<int>{} << int(QMessageBox::No) << "" << int(QMessageBox::No) << "DD"
        << QList<int>{0, 1};
    QTest::newRow("ready and draft selected: the draft is deselected")
        << "RD" << QList<int>{0, 1} << int(QMessageBox::Yes) << "postLoad 0"
        << int(QMessageBox::Yes) << "DD" << QList<int>{0};
}

void TestSending::sendButton() {
    QFETCH(QString, kinds);
    QFETCH(QList<int>, selected);
    QFETCH(int, answer);
    QFETCH(QString, calls);
    QFETCH(int, questionDefault);
    QFETCH(QString, after);
    QFETCH(QList<int>, selectedAfter);
    SendingWindow w;
    w.setRows(kinds);
    w.select(selected);
    // Scripts one send result sized by the drafts in kinds: "RD" gives {1} and "DD" gives {2}.
    w.client->sends = {int(kinds.count(QLatin1Char('D')))};
    // With answer 0 the reply queue stays empty, so any question asked in those rows would get no
    // scripted reply.
    if (answer)
        w.answers.answers = {QMessageBox::StandardButton(answer)};
    QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton);
    QCOMPARE(w.client->calls.join(QLatin1Char(';')), calls);
    // questionDefault also acts as a flag: nonzero means exactly one question is expected.
    QCOMPARE(w.answers.questions.size(), questionDefault ? 1 : 0);
    if (questionDefault) {
        QCOMPARE(int(w.answers.questions.first().defaultButton), questionDefault);
        QCOMPARE(w.answers.questions.first().title, QStringLiteral("Onay"));
    }
    QCOMPARE(w.states(), after);
    QCOMPARE(w.selectedTableRows(), selectedAfter);
}

// Keys and modifiers are stored as plain ints and cast back to Qt types in keys(). F10 chooses by
// row kind: over drafts it issues them ("sendDrafts"), and over ready rows it saves them
// ("postLoad 0").
void TestSending::keys_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("after");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("F9") << "RD" << int(Qt::Key_F9) << 0 << "postLoad 0" << 1 << "DD";
    QTest::newRow("Shift+F9: no question")
        << "RD" << int(Qt::Key_F9) << shift << "postLoad 0" << 0 << "DD";
    QTest::newRow("Ctrl+S") << "R" << int(Qt::Key_S) << ctrl << "postLoad 0" << 1 << "D";
    QTest::newRow("F10 over drafts issues them")
        << "DD" << int(Qt::Key_F10) << 0 << "sendDrafts" << 1 << "II";
    QTest::newRow("F10 over ready rows saves them")
        << "DR" << int(Qt::Key_F10) << 0 << "postLoad 0" << 1 << "DD";
    // Ctrl+F11 over "DR" makes two calls in order, issuing the draft and then loading the ready
    // row, and ends with both rows "II".
    QTest::newRow("Ctrl+F11 issues drafts and loads the rest")
        << "DR" << int(Qt::Key_F11) << ctrl << "sendDrafts;postLoad 1" << 1 << "II";
    QTest::newRow("Ctrl+Shift+F11: no question")
        << "R" << int(Qt::Key_F11) << (ctrl | shift) << "postLoad 1" << 0 << "I";
    // With row 0 selected in "RR", only row 0 becomes a draft; every other key row acts on all
    // rows.
    QTest::newRow("Ctrl+Return on the selection")
        << "RR" << int(Qt::Key_Return) << ctrl << "postLoad 0" << 0 << "DR";
}

void TestSending::keys() {
    QFETCH(QString, kinds);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, calls);
    QFETCH(int, questions);
    QFETCH(QString, after);
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(kinds);
    // A selection that only Ctrl+Return keeps.
    w.table()->setCurrentCell(0, 3);
    w.select({0});
    // Two scripted results cover the two calls Ctrl+F11 makes. The single Yes answers the one
    // question the other keys may ask.
    w.client->sends = {1, 1};
    w.answers.answers = {QMessageBox::Yes};
    QTest::keyClick(w.table(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w.client->calls.join(QLatin1Char(';')), calls);
    QCOMPARE(w.answers.questions.size(), questions);
    QCOMPARE(w.states(), after);
}

// A held BusyGuard alone must make F9 and the preview button refuse, without any call in progress.
void TestSending::busyWindowRefusesSends() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("R"));
    {
        // As while a gold-rate fetch or another call waits.
        const BusyGuard::Hold waiting(w.window->busyGuard());
        QTest::keyClick(w.table(), Qt::Key_F9);
        QTest::mouseClick(w.window->form().previewButton, Qt::LeftButton);
        QVERIFY(w.client->calls.isEmpty());
        QCOMPARE(w.message(), QStringLiteral("Önceki işlem sürüyor, lütfen bekleyiniz."));
    }
    // The Hold was destroyed at the closing brace, so the same F9 now goes through and saves the
    // row.
    QTest::keyClick(w.table(), Qt::Key_F9);
    QCOMPARE(w.states(), QStringLiteral("D"));
}

// F12 and Ctrl+Shift+Alt+T, pressed during the waiting load, must both be refused with the busy
// message.
void TestSending::rowChangesAreRefusedWhileASendWaits() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RR"));
    // The settings (which may remove a carat) and the test data would
    // change the rows the waiting load was built from.
    WhenShown<SettingsDialog> settings([](SettingsDialog *) {});
    QString message;
    w.client->duringCall = [&] {
        QTest::keyClick(w.table(), Qt::Key_F12);
        QTest::keyClick(w.table(), Qt::Key_T,
                        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        // Captured inside the call, because once the load returns the status bar shows the send's
        // own result instead.
        message = w.message();
    };
    QTest::keyClick(w.table(), Qt::Key_F9);
    QVERIFY(!settings.ran);
    QCOMPARE(message, QStringLiteral("Önceki işlem sürüyor, lütfen bekleyiniz."));
    QCOMPARE(w.states(), QStringLiteral("DD"));
}

// Each switch name is the object name of a row filter button, looked up in the test with
// findChild.
void TestSending::nothingToSendSaysWhy_data() {
    QTest::addColumn<QString>("switchName");
    QTest::addColumn<QString>("why");
    QTest::newRow("invoiced rows") << "invoicedSwitch"
                                   << "1 adet satır daha önce gönderilmiş.";
    QTest::newRow("GEÇERSİZ rows") << "filteredSwitch"
                                   << "1 adet GEÇERSİZ satır: faturalanacaksa F3 ile elle eklenir.";
}

void TestSending::nothingToSendSaysWhy() {
    QFETCH(QString, switchName);
    QFETCH(QString, why);
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RDIV"));
    auto *only = w.window->findChild<QAbstractButton *>(switchName);
    QVERIFY(only);
    // Checking only the named switch hides every row but the one of that kind, leaving one row in
    // "RDIV".
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(w.window->form().readySwitch),
          static_cast<QAbstractButton *>(w.window->form().pendingSwitch),
          static_cast<QAbstractButton *>(w.window->form().draftSwitch),
          static_cast<QAbstractButton *>(w.window->form().invoicedSwitch),
          static_cast<QAbstractButton *>(w.window->form().filteredSwitch)})
        button->setChecked(button == only);
    // Polled for up to kConditionWaitMs rather than read once, so the count is checked only after
    // the filter has settled.
    QTRY_COMPARE_WITH_TIMEOUT(w.table()->rowCount(), 1, kConditionWaitMs);
    const QString headline = QStringLiteral("Gönderime hazır fatura bulunamadı!");
    // F9, Ctrl+F11 and the send button must each give the same message and report. Closing the
    // report after each one means the next path starts from an empty report.
    for (const auto &send : QList<std::function<void()>>{
             [&] { QTest::keyClick(w.table(), Qt::Key_F9); },
             [&] { QTest::keyClick(w.table(), Qt::Key_F11, Qt::ControlModifier); },
             [&] { QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton); }}) {
        send();
        QCOMPARE(w.message(), headline + QLatin1Char(' ') + why);
        // The status bar joins the headline and the reason with a space, while the report joins
        // them with a blank line.
        QCOMPARE(w.report(), headline + QStringLiteral("\n\n") + why);
        QTest::mouseClick(w.window->findChild<QToolButton *>(QStringLiteral("sendReportClose")),
                          Qt::LeftButton);
        QCOMPARE(w.report(), QString());
    }
    QVERIFY(w.client->calls.isEmpty());
    QVERIFY(w.answers.questions.isEmpty());
}

void TestSending::leftOutRowsStayReadable() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RPI"));
    QTest::keyClick(w.table(), Qt::Key_F9);
    QCOMPARE(w.states(), QStringLiteral("DPI"));
    const QStringList lines = {
        QStringLiteral("1 adet EKSİK satır: Gönderen ve Kimlik No girilince gönderilir."),
        QStringLiteral("1 adet satır daha önce gönderilmiş.")};
    const QString report = w.report();
    // The left-out lines follow a blank line, one per reason: here the pending row, then the
    // already-invoiced row.
    QVERIFY2(report.endsWith(QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'))),
             qPrintable(report));
    // Whole, in the window's width, long after the status bar let it go.
    auto *text = w.window->findChild<QLabel *>(QStringLiteral("sendReportText"));
    QVERIFY(text);
    QVERIFY(text->isVisible());
    QVERIFY(text->wordWrap());
    QVERIFY(text->width() <= w.window->width());
    // The label must be at least as tall as word wrap needs at its width, so no wrapped line is
    // cut off.
    QVERIFY(text->height() >= text->heightForWidth(text->width()));
    // Clearing the status bar must leave the report untouched.
    w.window->statusBar()->clearMessage();
    QCOMPARE(w.report(), report);
    // The next send that leaves nothing out takes it away.
    w.setRows(QStringLiteral("R"));
    QTest::keyClick(w.table(), Qt::Key_F9);
    QCOMPARE(w.report(), QString());
}

// "column" is where the missing value belongs: 2 for the identity number and 1 for the sender. An
// empty "typed" means a combo box is expected instead of a text editor.
void TestSending::pendingRowOpensTheMissingCell_data() {
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<bool>("noIdent");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::newRow("no identity number: Kimlik No")
        << QByteArrayList{"AYSE KAYA"} << true << 2 << QStringLiteral("10000000146");
    QTest::newRow("no sender name: Gönderen")
        << QByteArrayList{QByteArray()} << false << 1 << QStringLiteral("ALI VELI");
    // Two candidates: the clerk chooses from their list.
    QTest::newRow("two sender names: their list")
        << QByteArrayList{"AYSE KAYA", "ALI VELI"} << false << 1 << QString();
}

void TestSending::pendingRowOpensTheMissingCell() {
    QFETCH(QByteArrayList, names);
    QFETCH(bool, noIdent);
    QFETCH(int, column);
    QFETCH(QString, typed);
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RR"));
    // The reference edits the row in place, and the table shows the change only after
    // refreshCells. names and nameScores are kept the same length.
    Row &row = w.window->rowSet().rows[1];
    row.names = names;
    row.nameScores = QList<int>(names.size(), 0);
    row.tokens.clear();
    // Both tckn and vkn are zeroed, so no identity number of either kind is left.
    if (noIdent)
        row.tckn = row.vkn = 0;
    row.refreshCells();
    w.select({1});
    // The send is refused without a call, and the current cell moves to the missing column of row
    // 1.
    QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton);
    QVERIFY(w.client->calls.isEmpty());
    QCOMPARE(w.table()->currentRow(), 1);
    QCOMPARE(w.table()->currentColumn(), column);
    // Two candidate names give a combo box whose popup is already open; the test ends there.
    if (typed.isEmpty()) {
        auto *combo = qobject_cast<QComboBox *>(w.table()->cellWidget(1, column));
        QVERIFY(combo);
        QVERIFY(combo->view()->isVisible());
        return;
    }
    // The cell is open for typing: the keys go to it, not to the table's search.
    QWidget *editor = w.window->form().tableWidget->openEditor();
    QVERIFY(editor);
    QCOMPARE(QApplication::focusWidget(), editor);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    // Return closes the editor; the close is polled until done before the typed text is read back
    // from the row's cells.
    QTRY_VERIFY_WITH_TIMEOUT(!w.window->form().tableWidget->openEditor(), kConditionWaitMs);
    QCOMPARE(w.window->rowSet().rows[1].cells.at(column), typed);
}

// Neither row of "LC" can be written. With no selection both rows are counted (2); selecting row 0
// narrows the count to 1.
void TestSending::unwritableRowIsNotSent() {
    SendingWindow w;
    w.setRows(QStringLiteral("LC"));
    QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton);
    QVERIFY(w.client->calls.isEmpty());
    QCOMPARE(w.message(), QStringLiteral("Gönderime hazır fatura bulunamadı! 2 adet satırın "
                                         "fatura kalemi yazılamadı."));
    w.select({0});
    QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton);
    QVERIFY(w.client->calls.isEmpty());
    QCOMPARE(w.message(), QStringLiteral("Gönderime hazır fatura bulunamadı! 1 adet satırın "
                                         "fatura kalemi yazılamadı."));
}

// Ctrl+Shift+Alt+F9 shows the request instead of sending it. For "RDR" the request holds the two
// non-draft rows, nothing is called, the states stay the same, and rows 0 and 2 end up selected.
void TestSending::ctrlShiftAltOpensTheXmlDialog() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("RDR"));
    QString shown;
    QString title;
    WhenShown<XmlDialog> look([&](XmlDialog *dialog) {
        title = dialog->windowTitle();
        shown = dialog->textEdit()->toPlainText();
    });
    QTest::keyClick(w.table(), Qt::Key_F9,
                    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QVERIFY(look.ran);
    QCOMPARE(title, QStringLiteral("XML İçeriği"));
    QCOMPARE(shown, QStringLiteral("<SaveAsDraft invoices=\"2\"/>"));
    QVERIFY(w.client->calls.isEmpty());
    QCOMPARE(w.states(), QStringLiteral("RDR"));
    QCOMPARE(w.selectedTableRows(), (QList<int>{0, 2}));
}

// "deleted" lists the row indices passed to the cancel call. With no selection every draft is
// deleted, and only Shift skips the question. A single selected draft asks nothing, but the {1, 2}
// row still expects one question after row 1 is dropped.
void TestSending::deleteDrafts_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");
    const int shift = Qt::ShiftModifier;
    QTest::newRow("every draft after a question")
        << "DRD" << QList<int>{} << 0 << QList<int>{0, 2} << 1 << "RRR"
        << "2 adet fatura taslaktan silindi.";
    QTest::newRow("Shift: no question")
        << "DRD" << QList<int>{} << shift << QList<int>{0, 2} << 0 << "RRR"
        << "2 adet fatura taslaktan silindi.";
    QTest::newRow("one selected draft: no question")
        << "DRD" << QList<int>{2} << 0 << QList<int>{2} << 0 << "DRR"
        << "Taslak silindi.";
    QTest::newRow("selected rows without a draft are dropped")
        << "DRD" << QList<int>{1, 2} << 0 << QList<int>{2} << 1 << "DRR"
        << "Taslak silindi.";
    QTest::newRow("no draft") << "RI" << QList<int>{} << 0 << QList<int>{} << 0 << "RI"
                              << "Taslaktan silinecek fatura bulunamadı!";
}

void TestSending::deleteDrafts() {
    QFETCH(QString, kinds);
    QFETCH(QList<int>, selected);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, deleted);
    QFETCH(int, questions);
    QFETCH(QString, after);
    QFETCH(QString, message);
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(kinds);
    w.select(selected);
    // One scripted cancel result and one Yes answer are enough for any row in the table.
    w.client->cancels = {true};
    w.answers.answers = {QMessageBox::Yes};
    QTest::keyClick(w.table(), Qt::Key_Backspace,
                    Qt::AltModifier | Qt::KeyboardModifiers(modifiers));
    // QList::value returns an empty list when no call was made, which matches the empty "deleted"
    // of the "no draft" row.
    QCOMPARE(w.client->callRows.value(0), deleted);
    QCOMPARE(w.answers.questions.size(), questions);
    if (questions)
        QCOMPARE(w.answers.questions.first().text,
                 QStringLiteral("%1 adet fatura taslağını silmek istediğinizden emin misiniz?")
                     .arg(deleted.size()));
    QCOMPARE(w.states(), after);
    QCOMPARE(w.message(), message);
}

// After a successful send, the sender on row 0 is stored as a customer under the row's tckn, with
// the name uppercased and its diacritics dropped, as the expected value shows.
void TestSending::customersSavedAfterASend() {
    SendingWindow w;
    w.setRows(QStringLiteral("RR"));
    Row &row = w.window->rowSet().rows[0];
    row.names = {"Zeynep Çelik"};
    row.tckn = 23456789060;
    w.select({0});
    QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton);
    QCOMPARE(w.window->user()->customerByIdent(23456789060).name, QStringLiteral("ZEYNEP CELIK"));
    // A failed load saves no one.
    w.window->user()->deleteCustomer(23456789060);
    // Scripts the next load to fail. A lookup that finds no customer returns one whose ident is 0.
    w.client->loads = {ScriptedIntegration::Load{false, -1, false}};
    w.select({1});
    QTest::mouseClick(w.window->form().sendButton, Qt::LeftButton);
    QCOMPARE(w.window->user()->customerByIdent(23456789060).ident, 0);
}

void TestSending::sentRowsCurrentCellIsRebuilt() {
    SendingWindow w;
    QVERIFY(w.isActive());
    w.setRows(QStringLiteral("R"));
    // A spin box of the ready row is the current cell's editor.
    int column = -1;
    // Each cell is made current before it is checked, because the spin box is looked for as the
    // current cell's editor; the loop stops at the first column that has one.
    for (int c = 0; c < w.table()->columnCount() && column < 0; ++c) {
        w.table()->setCurrentCell(0, c);
        if (qobject_cast<QAbstractSpinBox *>(w.table()->cellWidget(0, c)))
            column = c;
    }
    QVERIFY(column >= 0);
    // Marks an edit as in progress, so the send must reset this state to 0 along with rebuilding
    // the cell.
    w.window->cellEditing().editState = 1;
    w.window->form().sendButton->click();
    QCOMPARE(w.states(), QStringLiteral("D"));
    // The draft is shown, not edited.
    QVERIFY(!qobject_cast<QAbstractSpinBox *>(w.table()->cellWidget(0, column)));
    QCOMPARE(w.window->cellEditing().editState, 0);
}

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSending)
#include "tst_sending.moc"
