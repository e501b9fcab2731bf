// Which rows a send, the preview and a draft deletion take, and how the
// integrator's answers change the rows and what the clerk is told.

#include "config/config.h"
#include "desktopfixture.h"
#include "rows/rowjournal.h"
#include "rows/sendplan.h"
#include "scriptedintegration.h"
#include "sendrows.h"

#include <QTest>

#include <tuple>

using sendrows::states;

namespace {

// Parses a comma-separated list of row positions, so "0,2" becomes {0, 2}. SkipEmptyParts makes an
// empty string give an empty list, so an expected "" means no rows at all.
QList<int> positions(const QString &text) {
    QList<int> list;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.append(part.toInt());
    return list;
}

// Returns every index from 0 to size-1 in order. It is used as the full set of rows the functions
// under test may choose from.
QList<int> all(const QList<Row> &rows) {
    QList<int> list;
    for (int i = 0; i < rows.size(); ++i)
        list.append(i);
    return list;
}

// A client whose first load gets no answer; the next ones are accepted.
ScriptedIntegration *answerLostOnce() {
    // The caller takes ownership by wrapping the client in an IntegrationPtr; nothing here deletes
    // it.
    auto *client = new ScriptedIntegration;
    ScriptedIntegration::Load lost;
    // The loads list holds only this one entry, marked unknown, so the first load posted gets no
    // answer and its rows stay unresolved.
    lost.unknown = true;
    client->loads = {lost};
    return client;
}

} // namespace

// QTest runs each private slot as a test and calls init before every one. Each slot with a _data
// twin runs once per row that twin adds, and all cases share the fixture store opened once in
// initTestCase.
class TestSendPlan : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nothingToSendSaysWhatWaits();
    void identicalPaymentsStayTwoInvoices();
    void issuedDraftsComeBackInvoiced();
    void unrecordedSendDoesNotLeave_data();
    void unrecordedSendDoesNotLeave();
    void chooseSendRows_data();
    void chooseSendRows();
    void unknownRowsGoAgainInTheirMode_data();
    void unknownRowsGoAgainInTheirMode();
    void missingCell_data();
    void missingCell();
    void previewRows_data();
    void previewRows();
    void question();
    void sendRows_data();
    void sendRows();
    void rowsGoneDuringTheCallAreNotWritten();
    void unansweredLoadGoesAgainUnderItsEttn();
    void unansweredLoadIsLookedUpFirst_data();
    void unansweredLoadIsLookedUpFirst();
    void rowsMovedDuringTheCallAreFoundByEttn();
    void canceledSend();
    void sendersBecomeCustomersOnce();
    void deleteDrafts_data();
    void deleteDrafts();
    void issueDraft_data();
    void issueDraft();

private:
    // Owns the fixture for the whole run. user points into it and stays valid only while this
    // object lives.
    std::unique_ptr<FixtureStore> opened;
    UserSettings *user = nullptr;
};

void TestSendPlan::initTestCase() {
    opened = std::make_unique<FixtureStore>();
    // Every later test dereferences user, so the run stops here if the fixture could not be
    // opened.
    QVERIFY(opened->isValid());
    user = &opened->user;
    // Checked once here so no test has to guard it: user->carats must hold more than one entry.
    QVERIFY(user->carats.size() > 1);
}

// forgetSends runs before every test function and before every data row, so journal entries one
// case writes (restored ETTNs, issued numbers) cannot leak into the next. The run stops if it
// fails.
void TestSendPlan::init() {
    // Each test starts from payments never sent.
    QVERIFY(opened->fixture.forgetSends());
}

void TestSendPlan::chooseSendRows_data() {
    QTest::addColumn<QString>("kinds");
    // selected is passed to chooseSendRows as a count. Per the row names, mode 0 is F9, 1 is
    // Ctrl+F11 and 2 is the button, and noConfirm stands for Shift being held.
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("noConfirm");
    QTest::addColumn<QString>("kept");
    // sendMode is the mode the chosen send runs in: 0 loads drafts, 1 sends to the Gelir İdaresi.
    QTest::addColumn<int>("sendMode");
    QTest::addColumn<bool>("sendNoConfirm");
    // In F9 mode a draft is already at the integrator, so of "RDR" only positions 0 and 2 are
    // kept.
    QTest::newRow("F9: the ready rows, not the draft")
        << "RDR" << 0 << 0 << false << "0,2" << 0 << false;
    // Over "DPD" the button keeps both drafts, skips the pending row and switches to mode 1,
    // because drafts can only be issued.
    QTest::newRow("button over drafts only issues them")
        << "DPD" << 0 << 2 << false << "0,2" << 1 << false;
    // With one selected ready row the send goes without a question even though Shift is not held:
    // noConfirm comes back true.
    QTest::newRow("button, one ready row: no question")
        << "R" << 1 << 2 << false << "0" << 0 << true;
    QTest::newRow("button, one draft: asks") << "D" << 1 << 2 << false << "0" << 1 << false;
    QTest::newRow("button, one draft with Shift") << "D" << 1 << 2 << true << "0" << 1 << true;
    // Shift skips the question only for a single draft; with two selected drafts sendNoConfirm
    // stays false.
    QTest::newRow("button, two drafts with Shift still asks")
        << "DD" << 2 << 2 << true << "0,1" << 1 << false;
    // With a ready row and a draft under the button, only the ready row is sent, as a draft load.
    QTest::newRow("button, ready and draft: the ready one")
        << "RD" << 2 << 2 << false << "0" << 0 << false;
    // Ctrl+F11 takes the ready row and the draft together, but not the pending or the invoiced
    // row.
    QTest::newRow("Ctrl+F11: drafts and ready rows")
        << "RDPI" << 0 << 1 << false << "0,1" << 1 << false;
    QTest::newRow("F9 with Shift") << "R" << 0 << 0 << true << "0" << 0 << true;
    // Of "LCRXV" only the ready row at position 2 survives; every other kind here is dropped.
    QTest::newRow("rows without a writable split are left out")
        << "LCRXV" << 0 << 0 << false << "2" << 0 << false;
    // Nothing is kept, so sendMode and sendNoConfirm are never compared for this row.
    QTest::newRow("nothing to send") << "PIXVL" << 0 << 1 << false << "" << 1 << false;
}

void TestSendPlan::chooseSendRows() {
    QFETCH(QString, kinds);
    QFETCH(int, selected);
    QFETCH(int, mode);
    QFETCH(bool, noConfirm);
    QFETCH(QString, kept);
    QFETCH(int, sendMode);
    QFETCH(bool, sendNoConfirm);
    const QList<Row> rows = sendrows::make(kinds, user);
    // The leading :: reaches the free function under test, which the slot of the same name would
    // otherwise hide.
    const SendChoice choice = ::chooseSendRows(rows, all(rows), mode, noConfirm, selected, user);
    QCOMPARE(choice.kept, positions(kept));
    // An empty choice carries no meaningful mode or confirmation flag, so those are compared only
    // when rows were kept.
    if (!choice.kept.isEmpty()) {
        QCOMPARE(choice.mode, sendMode);
        QCOMPARE(choice.noConfirm, sendNoConfirm);
    }
}

void TestSendPlan::unknownRowsGoAgainInTheirMode_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("sendMode");
    // The unanswered draft load U goes again with the ready row under F9, while the unanswered
    // final load F waits for Ctrl+F11.
    QTest::newRow("F9 takes the unanswered draft load, not the final one")
        << "RUF" << 0 << "0,1" << 0;
    // This is the mirror case: Ctrl+F11 picks the unanswered final load and the draft, and leaves
    // the unanswered draft load at position 0.
    QTest::newRow("Ctrl+F11 takes the unanswered final load and the draft")
        << "UFD" << 1 << "1,2" << 1;
    // Under the button an unanswered draft load keeps draft mode and goes alone; the draft is not
    // joined to it.
    QTest::newRow("button: an unanswered draft load is a new one") << "UD" << 2 << "0" << 0;
    // An unanswered final load forces mode 1, so the draft beside it is issued in the same send.
    QTest::newRow("button: an unanswered final load goes with the drafts")
        << "FD" << 2 << "0,1" << 1;
    // Even alone, the unanswered final load keeps mode 1 rather than falling back to a draft load.
    QTest::newRow("button: an unanswered final load alone goes again") << "F" << 2 << "0" << 1;
}

void TestSendPlan::unknownRowsGoAgainInTheirMode() {
    QFETCH(QString, kinds);
    QFETCH(int, mode);
    QFETCH(QString, kept);
    QFETCH(int, sendMode);
    const QList<Row> rows = sendrows::make(kinds, user);
    // Neither Shift nor a selection count is given here; only the rows and the mode decide.
    const SendChoice choice = ::chooseSendRows(rows, all(rows), mode, false, 0, user);
    QCOMPARE(choice.kept, positions(kept));
    if (!choice.kept.isEmpty())
        QCOMPARE(choice.mode, sendMode);
    // Such a row is no draft: it is neither issued nor deleted by ETTN.
    for (const Row &row : rows)
        QVERIFY(!(isSendUnknown(row) && isOpenDraft(row)));
}

void TestSendPlan::missingCell_data() {
    // column is the index of the first empty required cell, or -1 when the row lacks nothing. Per
    // the row names, 2 is Kimlik No and 1 is Gönderen.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("noName");
    QTest::addColumn<int>("column");
    QTest::newRow("no identity number: Kimlik No") << "P" << false << 2;
    QTest::newRow("no sender name: Gönderen") << "R" << true << 1;
    // With both cells empty the identity number is reported first, so the result is 2, not 1.
    QTest::newRow("neither: Kimlik No first") << "P" << true << 2;
    QTest::newRow("ready") << "R" << false << -1;
    QTest::newRow("draft") << "D" << false << -1;
    QTest::newRow("removed") << "X" << false << -1;
    QTest::newRow("invalid") << "V" << false << -1;
}

void TestSendPlan::missingCell() {
    QFETCH(QString, kind);
    QFETCH(bool, noName);
    QFETCH(int, column);
    // The char overload of make builds a single row of the given kind.
    Row row = sendrows::make(kind.at(0).toLatin1(), user);
    // A list holding one empty name, not an empty list, is what stands for a row without a sender
    // name here.
    if (noName)
        row.names = {QByteArray()};
    QCOMPARE(missingCellColumn(row), column);
}

void TestSendPlan::previewRows_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("chosen");
    // Selecting one ready row widens the preview to every ready row, here all five.
    QTest::newRow("one ready row selected: every ready row") << "RRRRR"
                                                             << "3"
                                                             << "0,1,2,3,4";
    // With no selection the ready rows and the draft are previewed, but the pending row at
    // position 2 is not.
    QTest::newRow("drafts count as ready") << "RDPR"
                                           << ""
                                           << "0,1,3";
    QTest::newRow("one removed row selected: that row") << "RXR"
                                                        << "1"
                                                        << "1";
    // A single selected invalid row previews nothing; it does not widen to the ready rows around
    // it.
    QTest::newRow("one invalid row selected: none") << "RVR"
                                                    << "1"
                                                    << "";
    QTest::newRow("only pending rows: all that are not invalid") << "PVP"
                                                                 << ""
                                                                 << "0,2";
    // Of "RVIP" selected as 3,1,2, the invalid row 1 is dropped and the rest keep the selection
    // order, giving 3,2.
    QTest::newRow("several selected: not invalid, in selection order") << "RVIP"
                                                                       << "3,1,2"
                                                                       << "3,2";
    QTest::newRow("rows without a writable split never") << "LCR"
                                                         << ""
                                                         << "2";
    // A single selected lineless row gives an empty preview, even though a ready row follows it.
    QTest::newRow("one lineless row selected: none") << "LR"
                                                     << "0"
                                                     << "";
}

void TestSendPlan::previewRows() {
    QFETCH(QString, kinds);
    QFETCH(QString, selected);
    QFETCH(QString, chosen);
    const QList<Row> rows = sendrows::make(kinds, user);
    // The :: again selects the free function over the slot of the same name.
    QCOMPARE(::previewRows(rows, all(rows), positions(selected), user), positions(chosen));
}

void TestSendPlan::question() {
    // The third field is the plain destination text and the fourth its HTML form; the question
    // uses the HTML form.
    const SendMode final{1, "", "Gelir İdaresi'ne", "<b>Gelir İdaresi</b>'ne"};
    // For one invoice the question carries no count; for three it starts with "3 adet", as the
    // second comparison shows.
    QCOMPARE(
        sendQuestion(final, 1),
        QStringLiteral("Faturayı <b>Gelir İdaresi</b>'ne göndermek istediğinizden emin misiniz?"));
    QCOMPARE(sendQuestion(final, 3),
             QStringLiteral(
                 "3 adet faturayı <b>Gelir İdaresi</b>'ne göndermek istediğinizden emin misiniz?"));
}

void TestSendPlan::sendRows_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("issued");    // what sendDrafts answers
    QTest::addColumn<int>("loadEttns"); // -1 one per invoice, -2 refused, -3 no answer
    QTest::addColumn<QString>("calls"); // in order, ';'-separated
    // loadedInvoices is the size of the first document posted, or 0 when none was posted. after is
    // each row's state letter afterwards. level is 1 on every full success here, 2 on a partial
    // one, and 3 when a refusal or a missing answer leaves nothing sent or the outcome unknown.
    QTest::addColumn<int>("loadedInvoices");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("level");

    QTest::newRow("two drafts saved") << "RR" << 0 << 0 << -1 << "postLoad 0" << 2 << 2 << "DD"
                                      << "2 adet fatura taslağa gönderildi." << 1;
    // A single invoice gets its number in the message; the two spaces before the number are part
    // of the expected text.
    QTest::newRow("one draft saved, with its number")
        << "R" << 0 << 0 << -1 << "postLoad 0" << 1 << 1 << "D"
        << "Fatura taslağa gönderildi:  ORV2024000000001" << 1;
    // The reply names 2 ETTNs for 3 invoices, so none is taken as sent: all three rows become U
    // and sent is 0.
    QTest::newRow("reply names fewer invoices than sent")
        << "RRR" << 0 << 0 << 2 << "postLoad 0" << 3 << 0 << "UUU"
        << "Faturaların taslağa gönderilip gönderilmediği bilinmiyor! F9 ile entegratörde "
           "sorgulanır."
        << 3;
    // In final mode the unanswered draft load U is not sent. Only the ready row is loaded, as one
    // invoice, and it becomes I.
    QTest::newRow("an unanswered draft load waits out a final send")
        << "UR" << 1 << 0 << -1 << "postLoad 1" << 1 << 1 << "UI"
        << "Fatura Gelir İdaresi'ne gönderildi:  ORV2024000000001" << 1;
    // A refused load leaves both rows ready and sends nothing, at level 3.
    QTest::newRow("load refused") << "RR" << 0 << 0 << -2 << "postLoad 0" << 2 << 0 << "RR"
                                  << "Faturalar taslağa gönderilirken hata oluştu!" << 3;
    QTest::newRow("no answer")
        << "R" << 0 << 0 << -3 << "postLoad 0" << 1 << 0 << "U"
        << "Faturaların taslağa gönderilip gönderilmediği bilinmiyor! F9 ile entegratörde "
           "sorgulanır."
        << 3;
    // Drafts are issued by sendDrafts alone. No document is loaded, so loadedInvoices is 0 while
    // all three rows count as sent.
    QTest::newRow("three drafts issued, nothing loaded")
        << "DDD" << 1 << 3 << -1 << "sendDrafts" << 0 << 3 << "III"
        << "3 adet fatura Gelir İdaresi'ne gönderildi." << 1;
    QTest::newRow("one draft issued") << "D" << 1 << 1 << -1 << "sendDrafts" << 0 << 1 << "I"
                                      << "Fatura Gelir İdaresi'ne gönderildi." << 1;
    QTest::newRow("final load") << "RR" << 1 << 0 << -1 << "postLoad 1" << 2 << 2 << "II"
                                << "2 adet fatura Gelir İdaresi'ne gönderildi." << 1;
    // After the refused issue the draft is looked up with heldAs DRAFT-0 and found still a draft.
    // It is left out of the final load, which carries only the ready row.
    QTest::newRow("issue refused: the draft is not loaded again")
        << "DR" << 1 << 0 << -1 << "sendDrafts;heldAs DRAFT-0;postLoad 1" << 1 << 1 << "DI"
        << "1 adet fatura Gelir İdaresi'ne gönderildi fakat 1 adet taslak Gelir İdaresi'ne "
           "gönderilemedi!"
        << 2;
    // With only drafts and a refused issue, each draft is looked up in turn and no load is posted
    // at all.
    QTest::newRow("issue refused, drafts only")
        << "DD" << 1 << 0 << -1 << "sendDrafts;heldAs DRAFT-0;heldAs DRAFT-1" << 0 << 0 << "DD"
        << "Faturalar Gelir İdaresi'ne gönderilirken hata "
           "oluştu!"
        << 3;
    // The issue succeeds for the draft but the load is refused, so the ready row stays R and the
    // message reports both parts at level 2.
    QTest::newRow("drafts issued, load refused")
        << "DR" << 1 << 1 << -2 << "sendDrafts;postLoad 1" << 1 << 1 << "IR"
        << "1 adet taslak Gelir İdaresi'ne gönderildi fakat 1 adet fatura Gelir İdaresi'ne "
           "gönderilemedi!"
        << 2;
    // An unanswered load after a good issue leaves the ready row U, and the message points to
    // Ctrl+F11, the mode it was sent in.
    QTest::newRow("drafts issued, load unanswered")
        << "DR" << 1 << 1 << -3 << "sendDrafts;postLoad 1" << 1 << 1 << "IU"
        << "1 adet taslak Gelir İdaresi'ne gönderildi fakat 1 adet faturanın Gelir İdaresi'ne "
           "gönderilip gönderilmediği bilinmiyor! Ctrl+F11 ile entegratörde sorgulanır."
        << 3;
}

void TestSendPlan::sendRows() {
    QFETCH(QString, kinds);
    QFETCH(int, mode);
    QFETCH(int, issued);
    QFETCH(int, loadEttns);
    QFETCH(QString, calls);
    QFETCH(int, loadedInvoices);
    QFETCH(int, sent);
    QFETCH(QString, after);
    QFETCH(QString, message);
    QFETCH(int, level);

    QList<Row> rows = sendrows::make(kinds, user);
    // The raw pointer is kept for scripting and inspection; owner deletes the client when the test
    // returns.
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    // The scripted client gets the same row list the send works on.
    client->rows = &rows;
    // This is the one scripted sendDrafts answer: the number of drafts the integrator reports as
    // issued.
    client->sends = {issued};
    // A refused issue leaves drafts that the integrator still holds as such.
    client->states = {HeldAs::Draft, HeldAs::Draft};
    // Maps loadEttns onto the scripted answer. -2 gives ok false, -3 gives unknown, and -1 leaves
    // ettns at -1. 0 or more is the count of ETTNs returned, so 2 means an accepted reply naming
    // two invoices.
    ScriptedIntegration::Load load;
    load.ok = loadEttns != -2;
    load.unknown = loadEttns == -3;
    load.ettns = loadEttns >= 0 ? loadEttns : -1;
    client->loads = {load};

    const SendResult outcome = sendRowsTo(*client, rows, user, mode, all(rows), nullptr);
    // calls records each client request in order, so joining with ';' compares the whole sequence
    // at once.
    QCOMPARE(client->calls.join(QLatin1Char(';')), calls);
    // Only the first document is measured; when nothing was posted the list is empty and 0 is
    // expected.
    QCOMPARE(client->documents.isEmpty() ? 0 : int(client->documents.first().size()),
             loadedInvoices);
    QCOMPARE(outcome.sent, sent);
    QCOMPARE(states(rows), after);
    QCOMPARE(outcome.message.text, message);
    QCOMPARE(outcome.message.level, level);
    // Only the drafts go to sendDrafts, by their rows.
    if (client->calls.first() == u"sendDrafts") {
        // Each row index handed to sendDrafts must already carry an ETTN.
        for (int index : client->callRows.first())
            QVERIFY(!rows.at(index).invoice->ettn.isEmpty());
    }
    // The documents are written in the C locale and name the row's buyer.
    for (const Invoice &invoice : client->documents.value(0))
        QCOMPARE(invoice.locale, QLocale::c());
    // Rows that took an ETTN are the ones whose customers are saved.
    for (int index : outcome.loaded)
        QVERIFY(rows.at(index).invoice->ettn.startsWith("ETTN-"));
}

void TestSendPlan::rowsGoneDuringTheCallAreNotWritten() {
    // The rows may be cleared while a call waits; the answer must not be
    // written into rows that are not there.
    QList<Row> rows = sendrows::make(QStringLiteral("DR"), user);
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    // One issued draft is scripted. The load that would follow never goes, because the rows are
    // gone by then.
    client->sends = {1};
    // The lambda captures rows by reference, so clearing it empties the very list sendRowsTo is
    // working on.
    client->duringCall = [&rows] { rows.clear(); };
    const SendResult outcome = sendRowsTo(*client, rows, user, 1, {0, 1}, nullptr);
    QVERIFY(rows.isEmpty());
    // Only sendDrafts went out; with the rows cleared, no load is posted for the ready row.
    QCOMPARE(client->calls, QStringList{QStringLiteral("sendDrafts")});
    // The issue that did succeed still counts as sent.
    QCOMPARE(outcome.sent, 1);
}

void TestSendPlan::unansweredLoadGoesAgainUnderItsEttn() {
    QList<Row> rows = sendrows::make(QStringLiteral("RR"), user);
    auto *client = answerLostOnce();
    const IntegrationPtr owner(client);

    // The document leaves under ETTNs the rows hold from then on.
    SendResult outcome = sendRowsTo(*client, rows, user, 0, {0, 1}, nullptr);
    // The first scripted load is lost, so the outcome is unknown and both rows stay U.
    QVERIFY(outcome.outcomeUnknown);
    QCOMPARE(states(rows), QStringLiteral("UU"));
    const QByteArray first = rows.at(0).invoice->ettn;
    // Each row took a 36-character ETTN before the document left, and the two rows' ETTNs differ.
    QCOMPARE(first.size(), 36);
    // The document carries exactly the ETTNs now stored on the rows.
    QCOMPARE(client->documents.at(0).at(0).ettn, QString::fromUtf8(first));
    QCOMPARE(client->documents.at(0).at(1).ettn, QString::fromUtf8(rows.at(1).invoice->ettn));
    QVERIFY(first != rows.at(1).invoice->ettn);

    // The next send carries the same ETTNs, and the answer settles the rows.
    outcome = sendRowsTo(*client, rows, user, 0, {0, 1}, nullptr);
    // The resend reuses the first row's ETTN instead of giving it a new one.
    QCOMPARE(client->documents.at(1).at(0).ettn, QString::fromUtf8(first));
    // This load is accepted: both rows settle as drafts, and row 0 takes the ETTN from the answer.
    QCOMPARE(outcome.loaded, (QList<int>{0, 1}));
    QCOMPARE(states(rows), QStringLiteral("DD"));
    QCOMPARE(rows.at(0).invoice->ettn, QByteArray("ETTN-1"));
}

void TestSendPlan::unansweredLoadIsLookedUpFirst_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("loadOk");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("posted");
    // posted counts the load documents sent. The lookups below show that the U and F rows carry
    // the ETTNs SENT-0 and SENT-1.
    QTest::addColumn<int>("sent");
    // Row 0 is held at the integrator, row 1 is not, row 2 is new.
    QTest::newRow("draft load: the held row is a draft, the others load")
        << "UUR" << 0 << true << "DDD" << 1 << 3;
    // The held row is looked up, not loaded, and rows 1 and 2 go in one document, so posted is 1
    // and all three rows count as sent.
    QTest::newRow("final load: the held row is invoiced") << "FFR" << 1 << true << "III" << 1 << 3;
    // The refused load leaves row 1 waiting under SENT-1 and row 2 ready again. Only the looked-up
    // row counts, so sent is 1.
    QTest::newRow("refused resend keeps its ETTN, the new row loses its own")
        << "UUR" << 0 << false << "DUR" << 1 << 1;
    // A single held row needs no load, so posted is 0.
    QTest::newRow("every row held: nothing is loaded") << "U" << 0 << true << "D" << 0 << 1;
}

void TestSendPlan::unansweredLoadIsLookedUpFirst() {
    QFETCH(QString, kinds);
    QFETCH(int, mode);
    QFETCH(bool, loadOk);
    QFETCH(QString, after);
    QFETCH(int, posted);
    QFETCH(int, sent);
    QList<Row> rows = sendrows::make(kinds, user);
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    // Only SENT-0 is held, mapped to the invoice number row 0 should adopt.
    client->held.insert(QStringLiteral("SENT-0"), QStringLiteral("HELD2024000000001"));
    ScriptedIntegration::Load load;
    load.ok = loadOk;
    client->loads = {load};
    const SendResult outcome = sendRowsTo(*client, rows, user, mode, all(rows), nullptr);
    QCOMPARE(states(rows), after);
    // The looked-up row keeps its ETTN, takes the held number and is counted among the loaded
    // rows.
    QCOMPARE(rows.at(0).invoice->ettn, QByteArray("SENT-0"));
    QCOMPARE(rows.at(0).invoice->invoiceNumber, QByteArray("HELD2024000000001"));
    QVERIFY(outcome.loaded.contains(0));
    QCOMPARE(outcome.sent, sent);
    // Only rows that already carry an ETTN are looked up: SENT-0, plus SENT-1 when there is more
    // than one row. The new ready row is never asked about.
    QStringList unknown{QStringLiteral("SENT-0")};
    if (rows.size() > 1)
        unknown.append(QStringLiteral("SENT-1"));
    QCOMPARE(client->lookedUp, unknown);
    QCOMPARE(client->posted.size(), posted);
    if (posted == 0)
        return;
    // The row not held goes again under its own ETTN, never a new one.
    const QList<Invoice> document = client->documents.at(0);
    // Rows 1 and 2 form the document, with the unheld resend first.
    QCOMPARE(document.size(), 2);
    QCOMPARE(document.at(0).ettn, QStringLiteral("SENT-1"));
    // On refusal row 1 still holds SENT-1, so a later send can look it up again.
    if (!loadOk)
        QCOMPARE(rows.at(1).invoice->ettn, QByteArray("SENT-1"));
}

void TestSendPlan::rowsMovedDuringTheCallAreFoundByEttn() {
    // A row put in front while the load waits moves the sent rows down:
    // the answer goes to the rows the document was built for.
    QList<Row> rows = sendrows::make(QStringLiteral("RR"), user);
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    // The row inserted in front during the call shifts the sent rows from positions 0 and 1 to 1
    // and 2.
    client->duringCall = [&rows, this] { rows.prepend(sendrows::make('R', user, 9)); };
    const SendResult outcome = sendRowsTo(*client, rows, user, 0, {0, 1}, nullptr);
    // The new front row stays ready. The answer lands on the two rows that went, matched by ETTN,
    // not by their old positions.
    QCOMPARE(states(rows), QStringLiteral("RDD"));
    QCOMPARE(outcome.loaded, (QList<int>{1, 2}));
    QCOMPARE(rows.at(1).invoice->ettn, QByteArray("ETTN-1"));
}

void TestSendPlan::canceledSend() {
    // İptal before the load leaves: the rows given an ETTN for it lose it,
    // a row already waiting for an answer keeps its own.
    const auto cancelAfter = [this](const QString &kinds, int mode, int calls) {
        QList<Row> rows = sendrows::make(kinds, user);
        auto *client = new ScriptedIntegration;
        // owner deletes the client when the lambda returns, so only values already taken from it
        // are handed back in the tuple.
        const IntegrationPtr owner(client);
        client->rows = &rows;
        client->sends = {1};
        // The last argument is the cancel check: it turns true once the recorded calls reach the
        // limit.
        const SendResult outcome =
            sendRowsTo(*client, rows, user, mode, all(rows), nullptr,
                       [client, calls] { return client->calls.size() >= calls; });
        return std::make_tuple(states(rows), client->calls.join(QLatin1Char(';')), outcome);
    };
    // "RU" in F9 mode, cancelled at once: no call is made and both rows keep their states.
    auto [after, calls, outcome] = cancelAfter(QStringLiteral("RU"), 0, 0);
    QCOMPARE(after, QStringLiteral("RU"));
    QCOMPARE(calls, QString());
    // Every row is counted: the waiting one is still unknown, the new one
    // did not leave.
    QCOMPARE(outcome.message.text,
             QStringLiteral("İşlem iptal edildi: 1 adet faturanın gönderilip gönderilmediği "
                            "bilinmiyor, 1 adet fatura gönderilmedi! F9 ile entegratörde "
                            "sorgulanır."));
    // outcomeUnknown stays false even though the message counts one row as unknown.
    QVERIFY(!outcome.outcomeUnknown);

    // Final mode over "DR", cancelled after one call: the draft is issued, and the load for the
    // ready row never leaves.
    std::tie(after, calls, outcome) = cancelAfter(QStringLiteral("DR"), 1, 1);
    QCOMPARE(after, QStringLiteral("IR"));
    QCOMPARE(calls, QStringLiteral("sendDrafts"));
    QCOMPARE(outcome.message.text,
             QStringLiteral("İşlem iptal edildi: 1 adet fatura Gelir İdaresi'ne gönderildi, 1 adet "
                            "fatura gönderilmedi!"));
    QVERIFY(!outcome.outcomeUnknown);

    // Only the new row and nothing else: the plain words. Its payment is
    // the one just issued: from payments never sent.
    QVERIFY(opened->fixture.forgetSends());
    // With one new row and nothing else, only the bare cancel text is expected.
    std::tie(after, calls, outcome) = cancelAfter(QStringLiteral("R"), 0, 0);
    QCOMPARE(after, QStringLiteral("R"));
    QCOMPARE(outcome.message.text, QStringLiteral("İşlem iptal edildi."));
}

void TestSendPlan::sendersBecomeCustomersOnce() {
    QList<Row> rows = sendrows::make(QStringLiteral("RRP"), user);
    // "Ayşe Kaya" is stored as "AYSE KAYA": upper case with the Turkish letter folded, as the
    // comparison below shows.
    rows[0].names = {"Ayşe Kaya"};
    rows[1].names = {"MEHMET DEMIR"};
    // Row 1 has no TCKN and a VKN that fails its check, so no customer is stored for it and the
    // lookup returns ident 0.
    rows[1].tckn = 0;
    rows[1].vkn = 1234567891; // fails the check digits
    // Row 2 is a pending row, and saving still succeeds with it included.
    QVERIFY(saveRowCustomers(*user, rows, {0, 1, 2}));
    QCOMPARE(user->customerByIdent(rows[0].tckn).name, QStringLiteral("AYSE KAYA"));
    QCOMPARE(user->customerByIdent(1234567891).ident, 0);
    // A customer already stored keeps its name.
    rows[0].names = {"Başka İsim"};
    // Saving again under a new name must not overwrite the stored one.
    QVERIFY(saveRowCustomers(*user, rows, {0}));
    QCOMPARE(user->customerByIdent(rows[0].tckn).name, QStringLiteral("AYSE KAYA"));
}

void TestSendPlan::deleteDrafts_data() {
    // count is the number of draft rows, and cancelled is the scripted answer to the delete
    // request.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<HeldAs>("status"); // of each draft, when not cancelled
    QTest::addColumn<bool>("done");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("level");
    // A confirmed delete turns each draft back into a ready row; no status is asked.
    QTest::newRow("one deleted") << 1 << true << HeldAs::Unknown << true << "R"
                                 << "Taslak silindi." << 1;
    QTest::newRow("two deleted") << 2 << true << HeldAs::Unknown << true << "RR"
                                 << "2 adet fatura taslaktan silindi." << 1;
    // A draft the integrator no longer has ends as a ready row, but done is false and the level is
    // a warning, 2.
    QTest::newRow("one already gone") << 1 << false << HeldAs::Absent << false << "R"
                                      << "Taslak zaten silinmiş." << 2;
    QTest::newRow("two already gone") << 2 << false << HeldAs::Absent << false << "RR"
                                      << "Taslaklar zaten silinmiş." << 2;
    // A draft that is still held stays D, and the delete fails at level 3.
    QTest::newRow("still a draft") << 2 << false << HeldAs::Draft << false << "DD"
                                   << "Taslak silme işlemi başarısız!" << 3;
    // Issued meanwhile: an invoice, never freed for a second one.
    QTest::newRow("issued") << 1 << false << HeldAs::Final << false << "I"
                            << "Kesilmiş fatura taslak değildir, silinemez!" << 3;
    // With no usable status the row becomes U, and the message points to F9.
    QTest::newRow("no usable answer")
        << 1 << false << HeldAs::Unknown << false << "U"
        << "Taslağın silinip silinmediği bilinmiyor! F9 ile entegratörde sorgulanır." << 3;
}

void TestSendPlan::deleteDrafts() {
    QFETCH(int, count);
    QFETCH(bool, cancelled);
    QFETCH(HeldAs, status);
    QFETCH(bool, done);
    QFETCH(QString, after);
    QFETCH(QString, message);
    QFETCH(int, level);
    // QString(count, 'D') builds "D" or "DD".
    QList<Row> rows = sendrows::make(QString(count, QLatin1Char('D')), user);
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    client->cancels = {cancelled};
    client->answersLost = true;
    // The same follow-up status is scripted for each draft.
    client->states = QList<HeldAs>(count, status);
    const DraftOutcome outcome = deleteDraftsAt(*client, rows, all(rows), nullptr);
    QCOMPARE(outcome.done, done);
    QCOMPARE(states(rows), after);
    // A row returned to ready must not keep its old invoice number.
    if (after.startsWith(u'R'))
        QVERIFY(rows.first().invoice->invoiceNumber.isEmpty());
    QCOMPARE(outcome.message.text, message);
    QCOMPARE(outcome.message.level, level);
    // One delete request, plus one status query per draft when the delete is not confirmed: 1
    // call, or 3 for two unconfirmed drafts.
    QCOMPARE(client->calls.size(), cancelled ? 1 : 1 + count);
}

void TestSendPlan::issueDraft_data() {
    // issued is what sendDrafts answers and status the follow-up lookup. gone is true only when
    // the draft no longer exists, and message is empty on success.
    QTest::addColumn<int>("issued");
    QTest::addColumn<HeldAs>("status");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("gone");
    QTest::addColumn<QString>("message");
    QTest::newRow("issued") << 1 << HeldAs::Unknown << "I" << true << false << "";
    QTest::newRow("still a draft") << 0 << HeldAs::Draft << "D" << false << false
                                   << "Fatura kesilemedi, lütfen tekrar deneyin.";
    // An absent draft returns the row to ready so it can be sent again.
    QTest::newRow("draft gone") << 0 << HeldAs::Absent << "R" << false << true
                                << "Taslak sistemden silinmiş. Tekrar gönderebilirsiniz.";
    // A lost answer the status tells: issued.
    QTest::newRow("issued, answer lost") << 0 << HeldAs::Final << "I" << true << false << "";
    // With no answer and no usable status the row stays U, and the message points to Ctrl+F11.
    QTest::newRow("no answer")
        << 0 << HeldAs::Unknown << "U" << false << false
        << "Faturaların Gelir İdaresi'ne gönderilip gönderilmediği bilinmiyor! Ctrl+F11 ile "
           "entegratörde sorgulanır.";
}

void TestSendPlan::issueDraft() {
    QFETCH(int, issued);
    QFETCH(HeldAs, status);
    QFETCH(QString, after);
    QFETCH(bool, done);
    QFETCH(bool, gone);
    QFETCH(QString, message);
    // Row 1 is the draft being issued; row 0 is a ready row that must stay untouched.
    QList<Row> rows = sendrows::make(QStringLiteral("RD"), user);
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    client->rows = &rows;
    client->sends = {issued};
    client->answersLost = true;
    client->states = {status};
    const DraftOutcome outcome = issueDraftAt(*client, rows, 1, nullptr);
    QCOMPARE(outcome.done, done);
    QCOMPARE(outcome.gone, gone);
    QCOMPARE(states(rows), QStringLiteral("R") + after);
    QCOMPARE(outcome.message.text, message);
    // sendDrafts received the draft's row index and nothing else.
    QCOMPARE(client->callRows.first(), QList<int>{1});
}

void TestSendPlan::nothingToSendSaysWhatWaits() {
    // F9 over rows whose final load got no answer: they wait for Ctrl+F11.
    QList<Row> rows = sendrows::make(QStringLiteral("FFI"), user);
    SendChoice choice = ::chooseSendRows(rows, {0, 1, 2}, 0, false, 0, user);
    QVERIFY(choice.kept.isEmpty());
    // closingMessage appends to the base text, here at level 2, a count for each reason rows were
    // left out. For "FFI" that is 2 waiting for Ctrl+F11 and 1 already sent.
    QCOMPARE(closingMessage({nothingToSendText, 2}, choice.leftOut).text,
             QStringLiteral(
                 "Gönderime hazır fatura bulunamadı! 2 adet BELİRSİZ fatura sonucunu bekliyor: "
                 "Ctrl+F11 ile entegratörde sorgulanır. 1 adet satır daha önce gönderilmiş."));
    // Ctrl+F11 over an unanswered draft load: it waits for F9.
    rows = sendrows::make(QStringLiteral("UI"), user);
    // Under Ctrl+F11 the unanswered draft load waits for F9 instead.
    choice = ::chooseSendRows(rows, {0, 1}, 1, false, 0, user);
    QCOMPARE(closingMessage({nothingToSendText, 2}, choice.leftOut).text,
             QStringLiteral(
                 "Gönderime hazır fatura bulunamadı! 1 adet BELİRSİZ fatura sonucunu bekliyor: F9 "
                 "ile entegratörde sorgulanır. 1 adet satır daha önce gönderilmiş."));
    // The pending row is reported as EKSİK, needing Gönderen and Kimlik No.
    rows = sendrows::make(QStringLiteral("IP"), user);
    choice = ::chooseSendRows(rows, {0, 1}, 0, false, 0, user);
    QCOMPARE(closingMessage({nothingToSendText, 2}, choice.leftOut).text,
             QStringLiteral("Gönderime hazır fatura bulunamadı! 1 adet EKSİK satır: Gönderen ve "
                            "Kimlik No girilince gönderilir. 1 adet satır daha önce gönderilmiş."));
}

void TestSendPlan::identicalPaymentsStayTwoInvoices() {
    // Two identical payments of one statement, sent final; the answer is lost.
    QList<Row> rows = sendrows::make(QStringLiteral("RR"), user);
    auto *client = answerLostOnce();
    const IntegrationPtr owner(client);
    // Final mode with the first load lost.
    sendRowsTo(*client, rows, user, 1, {0, 1}, nullptr);
    QCOMPARE(states(rows), QStringLiteral("UU"));
    // Two identical payments still get two different ETTNs.
    QVERIFY(rows.at(0).invoice->ettn != rows.at(1).invoice->ettn);

    // The statement read again: each comes back under its own ETTN.
    QList<Row> again = sendrows::make(QStringLiteral("RR"), user);
    // restore returns how many rows it matched from the journal: here both, each back under its
    // own ETTN.
    QCOMPARE(RowJournal(user).restore(again, 0), 2);
    QCOMPARE(states(again), QStringLiteral("UU"));
    QCOMPARE(again.at(0).invoice->ettn, rows.at(0).invoice->ettn);
    QCOMPARE(again.at(1).invoice->ettn, rows.at(1).invoice->ettn);

    // The integrator holds both: they are looked up, not loaded; a third
    // identical payment is a new invoice.
    client->held = {{QString::fromUtf8(rows.at(0).invoice->ettn), QStringLiteral("GIB1")},
                    {QString::fromUtf8(rows.at(1).invoice->ettn), QStringLiteral("GIB2")}};
    // A third identical payment is added as a new ready row.
    again.append(sendrows::make('R', user, 2));
    const SendResult outcome = sendRowsTo(*client, again, user, 1, {0, 1, 2}, nullptr);
    QCOMPARE(states(again), QStringLiteral("III"));
    // The first document is the lost load; the second holds only the new row.
    QCOMPARE(client->documents.size(), 2);
    QCOMPARE(client->documents.last().size(), 1);
    QCOMPARE(outcome.message.text,
             QStringLiteral("1 adet fatura Gelir İdaresi'ne gönderildi, 2 adet fatura daha önce "
                            "Gelir İdaresi'ne gönderilmiş."));

    // Read once more, all three show their invoices; none is sent again.
    QList<Row> third = sendrows::make(QStringLiteral("RRR"), user);
    // All three rows come back from the journal. The first has the number it was looked up under,
    // and the third has the number from its own load.
    QCOMPARE(RowJournal(user).restore(third, 0), 3);
    QCOMPARE(states(third), QStringLiteral("III"));
    QCOMPARE(third.at(0).invoice->invoiceNumber, QByteArray("GIB1"));
    QCOMPARE(third.at(2).invoice->invoiceNumber, again.at(2).invoice->invoiceNumber);
}

void TestSendPlan::issuedDraftsComeBackInvoiced() {
    // Two drafts of identical payments issued in one send.
    QList<Row> rows = sendrows::make(QStringLiteral("DD"), user);
    // The ETTNs already differ when the rows are built as drafts.
    QVERIFY(rows.at(0).invoice->ettn != rows.at(1).invoice->ettn);
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    // Both drafts are reported issued in one sendDrafts answer.
    client->sends = {2};
    sendRowsTo(*client, rows, user, 1, {0, 1}, nullptr);
    QCOMPARE(states(rows), QStringLiteral("II"));

    // The statement read again: each shows its own final invoice.
    QList<Row> again = sendrows::make(QStringLiteral("RR"), user);
    // Both rows are matched from the journal with their final numbers.
    QCOMPARE(RowJournal(user).restore(again, 0), 2);
    QCOMPARE(states(again), QStringLiteral("II"));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(again.at(i).invoice->ettn, rows.at(i).invoice->ettn);
        QCOMPARE(again.at(i).invoice->invoiceNumber, rows.at(i).invoice->invoiceNumber);
    }
}

void TestSendPlan::unrecordedSendDoesNotLeave_data() {
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("drafts") << "RR" << 0 << "RR"
                            << "Gönderim kaydedilemediği için faturalar taslağa gönderilmedi!";
    // The draft's issue was recorded and went; the new row's load was not.
    QTest::newRow("a draft issued beside a new row")
        << "DR" << 1 << "IR"
        << "1 adet taslak Gelir İdaresi'ne gönderildi fakat gönderim kaydedilemediği için 1 adet "
           "fatura Gelir İdaresi'ne gönderilmedi!";
}

void TestSendPlan::unrecordedSendDoesNotLeave() {
    // The journal cannot take a load (a full disk, say): nothing is loaded.
    QFETCH(QString, kinds);
    QFETCH(int, mode);
    QFETCH(QString, after);
    QFETCH(QString, message);
    // The trigger aborts every insert into send_documents, so recording a load fails.
    const QString trigger = QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON send_documents BEGIN SELECT RAISE(ABORT, 'full'); "
        "END");
    // The trigger goes into user.db, where the journal writes.
    QVERIFY(opened->fixture.dataDir().exec(QStringLiteral("user.db"), {trigger}));
    QList<Row> rows = sendrows::make(kinds, user);
    auto *client = new ScriptedIntegration;
    const IntegrationPtr owner(client);
    client->rows = &rows;
    client->sends = {1};
    const SendResult outcome = sendRowsTo(*client, rows, user, mode, {0, 1}, nullptr);
    // The trigger is dropped before the checks, so a failing check below cannot leave it in place
    // for later tests.
    QVERIFY(opened->fixture.dataDir().exec(QStringLiteral("user.db"),
                                           {QStringLiteral("DROP TRIGGER refuse")}));
    // No load is posted once recording it fails.
    QVERIFY(client->posted.isEmpty());
    QCOMPARE(states(rows), after);
    // Only issued rows count as sent: 1 for "IR", 0 for "RR".
    QCOMPARE(outcome.sent, int(after.count(u'I')));
    QCOMPARE(outcome.message.text, message);
}

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestSendPlan)
#include "tst_sendplan.moc"
