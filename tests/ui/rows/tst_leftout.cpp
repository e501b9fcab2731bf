// What a send's closing message says besides what it sent: each reason it
// left rows out, counted, with the one step that settles them; one step for
// a row whose outcome is unknown; a lost deletion found done is a deletion;
// and the test account's sends never read as sent to the tax authority.

#include "config/config.h"
#include "desktopfixture.h"
#include "invoice/edmintegration.h"
#include "invoice/integrationfactory.h"
#include "invoice/uyumsoftintegration.h"
#include "rows/sendcounts.h"
#include "rows/sendplan.h"
#include "sendrows.h"

#include <QTest>

namespace {

// Gives every position from 0 to rows.size() - 1, so the send is offered all rows and only its own
// rules leave any out. No rows gives an empty list.
QList<int> all(const QList<Row> &rows) {
    QList<int> list;
    for (int i = 0; i < rows.size(); ++i)
        list.append(i);
    return list;
}

} // namespace

// Each private slot named X_data fills a table that QtTest runs through X once per row, with the
// values read by QFETCH.
class TestLeftOut : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsLeftOut_data();
    void rowsLeftOut();
    void unknownHasOneStep_data();
    void unknownHasOneStep();
    void lostDeletionFoundDone_data();
    void lostDeletionFoundDone();
    void testAccountTexts_data();
    void testAccountTexts();

private:
    // Built once in initTestCase and kept for the whole run. The other test functions read its
    // user and its store.
    std::unique_ptr<FixtureStore> opened;
    // Points into opened, so it stays valid only while opened lives. It is null until initTestCase
    // has run.
    UserSettings *user = nullptr;
};

// A failed QVERIFY here ends the run before any test function starts, so no test reads a broken
// fixture or user.
void TestLeftOut::initTestCase() {
    opened = std::make_unique<FixtureStore>();
    QVERIFY(opened->isValid());
    user = &opened->user;
    QVERIFY(user->carats.size() > 1);
}

void TestLeftOut::rowsLeftOut_data() {
    // Row kinds as sendrows.h writes them; every shown row a candidate.
    QTest::addColumn<QString>("kinds");
    // Passed to chooseSendRows as written. The F9 rows use 0 and the Ctrl+F11 rows use 1.
    QTest::addColumn<int>("mode");
    // Positions of the chosen rows, joined by commas; empty when none is chosen.
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("message"); // the nothing-to-send message, or the left-out part
    QTest::addColumn<int>("level");       // leftOutLevel of an information
    // Ten letters give ten rows at positions 0 to 9: R=0, P=1, D=2, I=3, X=4, V=5, L=6, C=7, U=8,
    // F=9.
    const char *everyKind = "RPDIXVLCUF";
    // Mode 0 keeps R at 0 and U at 8. The left-out reasons follow one another in a fixed order,
    // and each carries its count.
    QTest::newRow("F9 over every kind")
        << everyKind << 0 << "0,8"
        << "1 adet BELİRSİZ fatura sonucunu bekliyor: Ctrl+F11 ile entegratörde sorgulanır. "
           "1 adet GEÇERSİZ satır: faturalanacaksa F3 ile elle eklenir. "
           "1 adet EKSİK satır: Gönderen ve Kimlik No girilince gönderilir. "
           "2 adet satırın fatura kalemi yazılamadı. "
           "2 adet satır daha önce gönderilmiş."
        << 2;
    // Mode 1 keeps R, D and F at 0, 2 and 9 instead of U. The sent count falls from 2 to 1, and
    // the step named for the BELİRSİZ row becomes F9.
    QTest::newRow("Ctrl+F11 over every kind")
        << everyKind << 1 << "0,2,9"
        << "1 adet BELİRSİZ fatura sonucunu bekliyor: F9 ile entegratörde sorgulanır. "
           "1 adet GEÇERSİZ satır: faturalanacaksa F3 ile elle eklenir. "
           "1 adet EKSİK satır: Gönderen ve Kimlik No girilince gönderilir. "
           "2 adet satırın fatura kalemi yazılamadı. "
           "1 adet satır daha önce gönderilmiş."
        << 2;
    // Sent rows need nothing more: said, but no warning.
    QTest::newRow("nothing left but sent rows")
        << "IDI" << 0 << ""
        << "Gönderime hazır fatura bulunamadı! 3 adet satır daha önce gönderilmiş." << 1;
    // Under mode 1, F and R at positions 1 and 3 are kept. Both U rows are left out and counted
    // together as 2.
    QTest::newRow("the BELİRSİZ rows of both modes")
        << "UFUR" << 1 << "1,3"
        << "2 adet BELİRSİZ fatura sonucunu bekliyor: F9 ile entegratörde sorgulanır." << 2;
    // Removed rows were taken out by the clerk.
    QTest::newRow("removed rows") << "XRX" << 0 << "1"
                                  << "" << 1;
    // With nothing kept and only a removed row left out, the message is the nothing-to-send text
    // alone.
    QTest::newRow("nothing at all") << "X" << 0 << ""
                                    << "Gönderime hazır fatura bulunamadı!" << 1;
}

// Builds the rows from the kind letters, offers all of them in the given mode, then checks three
// things: the kept positions, the message and its level.
void TestLeftOut::rowsLeftOut() {
    QFETCH(QString, kinds);
    QFETCH(int, mode);
    QFETCH(QString, kept);
    QFETCH(QString, message);
    QFETCH(int, level);
    const QList<Row> rows = sendrows::make(kinds, user);
    const SendChoice choice = chooseSendRows(rows, all(rows), mode, false, 0, user);
    QStringList keptText;
    for (int position : choice.kept)
        keptText.append(QString::number(position));
    QCOMPARE(keptText.join(QLatin1Char(',')), kept);
    // When nothing is kept, closingMessage puts the nothing-to-send text before the left-out part.
    // When rows are kept, leftOutMessage is compared on its own.
    QCOMPARE(choice.kept.isEmpty() ? closingMessage({nothingToSendText, 2}, choice.leftOut).text
                                   : leftOutMessage(choice.leftOut),
             message);
    // In the data, the level stays 1 when only sent or removed rows are left out. Any other reason
    // raises it to 2.
    QCOMPARE(leftOutLevel(choice.leftOut, 1), level);
}

// Each message ends with one step: F9 for mode 0 and Ctrl+F11 for mode 1.
void TestLeftOut::unknownHasOneStep_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("issued");
    QTest::addColumn<int>("loaded");
    QTest::addColumn<int>("unknown");
    QTest::addColumn<QString>("message");
    // With issued and loaded both 0, only the unknown sentence is said, and its count of 3 is not
    // printed.
    QTest::newRow("drafts, nothing known")
        << 0 << 0 << 0 << 3
        << "Faturaların taslağa gönderilip gönderilmediği bilinmiyor! F9 ile entegratörde "
           "sorgulanır.";
    // Two issued drafts come before the unknown sentence, which then gives its count of 1.
    QTest::newRow("final, after issued drafts")
        << 1 << 2 << 0 << 1
        << "2 adet taslak Gelir İdaresi'ne gönderildi fakat 1 adet faturanın Gelir İdaresi'ne "
           "gönderilip gönderilmediği bilinmiyor! Ctrl+F11 ile entegratörde sorgulanır.";
    // Four loaded invoices come first, and the unknown count of 2 follows in the same sentence.
    QTest::newRow("final, some loaded")
        << 1 << 0 << 4 << 2
        << "4 adet fatura Gelir İdaresi'ne gönderildi, 2 adet faturanın gönderilip "
           "gönderilmediği bilinmiyor! Ctrl+F11 ile entegratörde sorgulanır.";
}

void TestLeftOut::unknownHasOneStep() {
    QFETCH(int, mode);
    QFETCH(int, issued);
    QFETCH(int, loaded);
    QFETCH(int, unknown);
    QFETCH(QString, message);
    // sendMode turns the column's number into this client's mode before the message is composed.
    const IntegrationPtr client(newIntegration(1, user));
    SendCounts counts;
    counts.issued = issued;
    counts.loaded = loaded;
    counts.unknown = unknown;
    const StateMessage said = sendMessage(client->sendMode(mode), counts);
    QCOMPARE(said.text, message);
    // Every row here has an unknown outcome, and each one expects level 3.
    QCOMPARE(said.level, 3);
}

void TestLeftOut::lostDeletionFoundDone_data() {
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("level");
    // A single deletion gives a sentence without a count. Three deletions print the count.
    QTest::newRow("one") << 1 << 0 << "Taslak silindi." << 1;
    QTest::newRow("three") << 3 << 0 << "3 adet fatura taslaktan silindi." << 1;
    QTest::newRow("beside drafts still held")
        << 2 << 1 << "1 adet fatura daha önce taslağa gönderilmiş, 2 adet taslak silindi." << 1;
}

void TestLeftOut::lostDeletionFoundDone() {
    // F9 over drafts whose deletion by the clerk got no answer: the status
    // says they are gone, so the deletion went through.
    QFETCH(int, deleted);
    QFETCH(int, found);
    QFETCH(QString, message);
    QFETCH(int, level);
    const IntegrationPtr client(newIntegration(1, user));
    SendCounts counts;
    counts.deleted = deleted;
    counts.found = found;
    // Mode 0 is the drafts send, the same as the F9 rows of rowsLeftOut.
    const StateMessage said = sendMessage(client->sendMode(0), counts);
    QCOMPARE(said.text, message);
    QCOMPARE(said.level, level);
}

// Type picks the client class: 2 gives EDMIntegration, any other value gives UyumsoftIntegration.
// Name is the account's user.
void TestLeftOut::testAccountTexts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("test");
    QTest::addColumn<QString>("finals");
    QTest::addColumn<QString>("drafts");
    const QString legal = QStringLiteral("3 adet fatura Gelir İdaresi'ne gönderildi.");
    const QString saved = QStringLiteral("3 adet fatura taslağa gönderildi.");
    const QString tried = QStringLiteral("3 adet fatura test hesabına gönderildi.");
    const QString triedDrafts =
        QStringLiteral("3 adet fatura test hesabına taslak olarak gönderildi.");
    // Only the exact name paired with its own integrator counts as a test account. A different
    // letter case, or the other integrator's name, still reads as a real send.
    QTest::newRow("Uyumsoft, a shop") << 1 << "demo" << false << legal << saved;
    QTest::newRow("Uyumsoft, its test name") << 1 << "Uyumsoft" << true << tried << triedDrafts;
    QTest::newRow("Uyumsoft, the name in other letters")
        << 1 << "uyumsoft" << false << legal << saved;
    QTest::newRow("EDM, a shop") << 2 << "demo" << false << legal << saved;
    QTest::newRow("EDM, its test name") << 2 << "taluvex" << true << tried << triedDrafts;
    QTest::newRow("EDM under Uyumsoft's test name") << 2 << "Uyumsoft" << false << legal << saved;
}

void TestLeftOut::testAccountTexts() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(bool, test);
    QFETCH(QString, finals);
    QFETCH(QString, drafts);
    // A separate settings object on the same store, so changing its user and integrator leaves the
    // shared user untouched.
    UserSettings account(&opened->store, 7);
    account.user = name;
    account.integrator = type;
    // Made without the EDM login, which would leave for the real service.
    const IntegrationPtr client(type == 2 ? static_cast<Integration *>(new EDMIntegration(&account))
                                          : new UyumsoftIntegration(&account));
    // The account's test flag and the client's endpoint must agree, so the two cannot drift apart.
    QCOMPARE(sendsToTestAccount(account), test);
    QCOMPARE(client->endpointUrl().contains(QStringLiteral("test")), test);
    SendCounts counts;
    // The same three loaded invoices are worded for mode 1 and for mode 0 below.
    counts.loaded = 3;
    QCOMPARE(sendMessage(client->sendMode(1), counts).text, finals);
    QCOMPARE(sendMessage(client->sendMode(0), counts).text, drafts);
    // For a test account, the question asked before a send may not mention Gelir.
    if (test)
        QVERIFY(!sendQuestion(client->sendMode(1), 3).contains(QStringLiteral("Gelir")));
}

QTEST_MAIN(TestLeftOut)
#include "tst_leftout.moc"
