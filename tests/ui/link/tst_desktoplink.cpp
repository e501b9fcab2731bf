// The desktop's WebSocket link: its address and messages, then against the
// program's own server started as a separate process, with a second real
// WebSocket client of the same user sending statement files.

#include "conditionwait.h"
#include "desktopfixture.h"
#include "loadanswer.h"
#include "serverprocess.h"
#include "soapstandin.h"
#include "windowsteps.h"

#include "config/clock.h"
#include "import/statementimport.h"
#include "invoice/integrationfactory.h"
#include "link/desktoplink.h"
#include "mainwindow.h"
#include "sending/previewdialog.h"
#include "statement/statementreader.h"
#include "ui_mainwindow.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace {

const QString userName = QStringLiteral("demo");
const QString password = QStringLiteral("gizli şifre?");

// Returns an empty array when the fixture cannot be opened, and callers send it on unchecked, so
// the upload then carries one file that decodes to nothing.
QByteArray statementFile() {
    QFile file(
        DesktopFixture::statement(QStringLiteral("statements/statement-utf8-semicolon.csv")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file is named the same and carried as standard base64 text; an empty byte array becomes an
// empty "data" string, which is how messages() builds a file that decodes to nothing.
QString uploadMessage(const QList<QByteArray> &files, const QString &destination) {
    QJsonArray array;
    for (const QByteArray &bytes : files)
        array.append(QJsonObject{{"filename", "ekstre.csv"},
                                 {"data", QString::fromLatin1(bytes.toBase64())}});
    // Compact JSON keeps the whole upload on one line as a single WebSocket text message.
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"files", array}, {"destination", destination}})
            .toJson(QJsonDocument::Compact));
}

// Answers every question with Yes; before answering the first, runs the
// action (which may wait for more to arrive).
class AnsweringAsk : public ScriptedAsk {
public:
    // Runs inside the first question, before its Yes is returned, so whatever it sends arrives
    // while that question is still open.
    std::function<void()> whileFirstIsOpen;
    // The base call records the question first, so a size of one means this is the first; the
    // base's own answer is discarded and every question gets Yes.
    QMessageBox::StandardButton question(QWidget *parent, const Question &question) override {
        ScriptedAsk::question(parent, question);
        if (questions.size() == 1 && whileFirstIsOpen)
            whileFirstIsOpen();
        return QMessageBox::Yes;
    }
};

} // namespace

// One server process serves the whole run; the data directory and the question answerer are made
// afresh for each test.
class TestDesktopLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void address_data();
    void address();
    void messages();
    void uploadIsAskedAndImported();
    void answeringNoImportsNothing();
    void invalidTokenFallsBackToCredentials();
    void serverRestartBringsTheLinkBack();
    void uploadsWhileAskingWaitTheirTurn();
    void uploadDuringASendWaitsForTheAnswer();
    void uploadWhileADialogIsOpenWaitsForIt();

private:
    // A window linked to the server, signed in with name and password.
    std::unique_ptr<MainWindow> linkedWindow(const QString &storedToken = {});
    // False when waitUntil gives up before the link reports a connection, so callers wrap it in
    // QVERIFY.
    bool waitConnected(MainWindow &window);
    // A second client of the same user (a phone).
    std::unique_ptr<QWebSocket> phone();

    // Started once in initTestCase and stopped in cleanupTestCase; serverRestartBringsTheLinkBack
    // restarts it in between.
    ServerProcess server;
    // Refreshed after a restart, since phone() opens each connection with this token.
    QString phoneToken;
    std::unique_ptr<DesktopFixture> fixture;
    // In answeringNoImportsNothing a local ScriptedAsk made later is the one that records the
    // question, so this one is not used there.
    std::unique_ptr<AnsweringAsk> answers;
};

// The server's log is shown if it fails to start; addUser must return a positive id, and the
// login's token is later used by phone().
void TestDesktopLink::initTestCase() {
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.addUser(userName, password) > 0);
    phoneToken = server.login(userName, password);
    QVERIFY(!phoneToken.isEmpty());
}

void TestDesktopLink::cleanupTestCase() {
    server.stop();
}

// Points the desktop's server settings at the local process: scheme, host and port each go into
// both val and def, and INSERT OR REPLACE overwrites any existing row for that key.
void TestDesktopLink::init() {
    fixture = std::make_unique<DesktopFixture>();
    QVERIFY(fixture->isValid());
    const QString insert =
        QStringLiteral("INSERT OR REPLACE INTO params (sec, key, val, def) VALUES ('server', '%1', "
                       "'%2', '%2')");
    // Only the HTTP port is stored; the WebSocket address adds 100 to it, as phone() does and as
    // address_data shows (8080 becomes 8180, 443 becomes 543).
    QVERIFY(fixture->dataDir().exec("conf.db",
                                    {insert.arg("schm", "http"), insert.arg("host", "127.0.0.1"),
                                     insert.arg("port", QString::number(server.port()))}));
    answers = std::make_unique<AnsweringAsk>();
}

void TestDesktopLink::cleanup() {
    answers.reset();
    fixture.reset();
}

// An empty storedToken leaves the token as the fixture's configuration has it, so the first
// attempt signs in with name and password.
std::unique_ptr<MainWindow> TestDesktopLink::linkedWindow(const QString &storedToken) {
    auto window = std::make_unique<MainWindow>();
    // Before the event loop runs the link's first attempt.
    window->user()->user = userName;
    window->user()->pass = password;
    if (!storedToken.isEmpty())
        window->config().storeToken(storedToken);
    // A short retry interval lets reconnection after a refusal or a restart happen well within
    // waitUntil's limit.
    window->link()->setRetryInterval(50);
    return window;
}

bool TestDesktopLink::waitConnected(MainWindow &window) {
    return waitUntil([&] { return window.link()->isConnected(); });
}

// The spy is attached before open() so the server's first message cannot be missed; if none comes
// within kConditionWaitMs the caller gets null and its QVERIFY fails.
std::unique_ptr<QWebSocket> TestDesktopLink::phone() {
    auto socket = std::make_unique<QWebSocket>();
    QSignalSpy welcomed(socket.get(), &QWebSocket::textMessageReceived);
    socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws?token=%2&client=phone")
                          .arg(server.port() + 100)
                          .arg(phoneToken)));
    if (!welcomed.wait(kConditionWaitMs))
        return nullptr;
    return socket;
}

// The scheme follows the base (https gives wss, http gives ws), an explicit port gets 100 added,
// and an empty token switches the query from token to name and pass.
void TestDesktopLink::address_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("url");
    QTest::newRow("https without port") << "https://ornek.com.tr"
                                        << "tok"
                                        << "wss://ornek.com.tr:14541/ws?token=tok&client=desktop";
    QTest::newRow("http with port") << "http://10.0.0.5:8080"
                                    << "tok"
                                    << "ws://10.0.0.5:8180/ws?token=tok&client=desktop";
    // "?" and "ş" in the password: base64url without '=' padding.
    QTest::newRow("credentials") << "https://ornek.com.tr:443"
                                 << ""
                                 << "wss://ornek.com.tr:543/ws?name=demo&pass=Z2l6bGkgxZ9pZnJlPw"
                                    "&client=desktop";
}

// Checks the pure linkUrl function alone: no window, socket or server is involved.
void TestDesktopLink::address() {
    QFETCH(QString, base);
    QFETCH(QString, token);
    QFETCH(QString, url);
    QCOMPARE(linkUrl(base, token, userName, password).toString(), url);
}

// Drives handleMessage directly, with no socket, to check how the stored token is kept: an "ok"
// with an empty token stores nothing, a non-empty one is stored, an ordinary error keeps it but
// schedules a retry, and "InvalidToken" clears it along with the uid 0 session row in user.db.
void TestDesktopLink::messages() {
    MainWindow window;
    Config &store = window.config();
    DesktopLink link(store);
    QSignalSpy received(&link, &DesktopLink::filesReceived);

    link.handleMessage(QStringLiteral("{\"type\":\"ok\",\"token\":\"\"}"));
    QVERIFY(store.token.isEmpty());
    link.handleMessage(QStringLiteral("{\"type\":\"ok\",\"token\":\"sunucu-belirteci\"}"));
    QCOMPARE(store.token, QStringLiteral("sunucu-belirteci"));
    link.handleMessage(QStringLiteral("{\"type\":\"error\",\"message\":\"Other\"}"));
    QCOMPARE(store.token, QStringLiteral("sunucu-belirteci"));
    QVERIFY(link.retryPending());
    link.handleMessage(QStringLiteral("{\"type\":\"error\",\"message\":\"InvalidToken\"}"));
    QVERIFY(store.token.isEmpty());
    QCOMPARE(fixture->dataDir().column("user.db", "SELECT COUNT(*) FROM sessions WHERE uid = 0"),
             QStringList{"0"});

    // Text that is not JSON, a JSON array, an unknown type, an empty file list and a file with
    // empty data are each dropped without emitting filesReceived.
    for (const char *ignored : {"not json", "[1,2]", "{\"type\":\"other\"}", "{\"files\":[]}",
                                "{\"files\":[{\"data\":\"\"}]}"})
        link.handleMessage(QLatin1String(ignored));
    QCOMPARE(received.count(), 0);

    // One file of two decodes to nothing; the question still counts two.
    QString two = uploadMessage({statementFile(), QByteArray()}, {});
    // The signal is waited for rather than read at once; its arguments are the decoded files (one
    // here), the number of files requested (two) and one flag per decoded file.
    link.handleMessage(two);
    QVERIFY(received.wait(kConditionWaitMs));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().at(1).toInt(), 2);
    QCOMPARE(received.first().at(0).value<QByteArrayList>().size(), 1);
    // Read from a table: its lines are parsed as a table's.
    QCOMPARE(received.first().at(2).value<QList<bool>>(), QList<bool>{true});
    // The question text carries the count only when more than one file was requested.
    QCOMPARE(uploadQuestion(2),
             QStringLiteral("2 dosya yükleme talebi geldi. Tabloya işlensin mi?"));
    QCOMPARE(uploadQuestion(1), QStringLiteral("Dosya yükleme talebi geldi. Tabloya işlensin mi?"));
}

// Traces the whole path: the phone's upload goes through the server to the desktop, the question
// is answered Yes, rows are imported, and only then does the phone get the plain "ok" reply.
void TestDesktopLink::uploadIsAskedAndImported() {
    auto window = linkedWindow();
    QVERIFY(waitConnected(*window));
    // The token of the "ok" is kept for the next connection.
    QVERIFY(waitUntil([&] { return window->config().token.size() == 47; }));
    // Once connected by name and password, user.db holds exactly one session row with uid 0.
    QCOMPARE(fixture->dataDir().column("user.db", "SELECT COUNT(*) FROM sessions WHERE uid = 0"),
             QStringList{"1"});

    auto sender = phone();
    QVERIFY(sender);
    // Attached before sending so the reply to this upload is caught however soon it comes.
    QSignalSpy senderAnswers(sender.get(), &QWebSocket::textMessageReceived);
    sender->sendTextMessage(uploadMessage({statementFile()}, QStringLiteral("desktop")));
    QVERIFY(waitUntil([&] { return !window->rowSet().rows.isEmpty(); }));
    QCOMPARE(answers->questions.size(), 1);
    QCOMPARE(answers->questions.first().title, QStringLiteral("Dosya talebi"));
    QCOMPARE(answers->questions.first().text,
             QStringLiteral("Dosya yükleme talebi geldi. Tabloya işlensin mi?"));
    QVERIFY(waitUntil([&] { return !senderAnswers.isEmpty(); }));
    QCOMPARE(senderAnswers.first().first().toString(), QStringLiteral("{\"type\":\"ok\"}"));
}

// The local ScriptedAsk answers No; once it has recorded the question, no rows may have been
// added.
void TestDesktopLink::answeringNoImportsNothing() {
    auto window = linkedWindow();
    QVERIFY(waitConnected(*window));
    ScriptedAsk refusing;
    refusing.answers = {QMessageBox::No};
    auto sender = phone();
    QVERIFY(sender);
    sender->sendTextMessage(uploadMessage({statementFile()}, QStringLiteral("desktop")));
    QVERIFY(waitUntil([&] { return !refusing.questions.isEmpty(); }));
    QVERIFY(window->rowSet().rows.isEmpty());
}

// The stale token has the same 47 characters as a real one, so only its differing from stale shows
// that a new token was stored after the credentials sign-in.
void TestDesktopLink::invalidTokenFallsBackToCredentials() {
    const QString stale = QString(47, QLatin1Char('A'));
    auto window = linkedWindow(stale);
    // Refused with "InvalidToken", the link forgets the token and signs in
    // with the name and password at the next attempt.
    QVERIFY(waitUntil([&] {
        const QString &token = window->config().token;
        return token.size() == 47 && token != stale;
    }));
    QVERIFY(waitConnected(*window));
}

// After the restart the phone signs in again for a fresh token; the desktop must reconnect by
// itself, with no retry left pending, and still import an upload.
void TestDesktopLink::serverRestartBringsTheLinkBack() {
    auto window = linkedWindow();
    QVERIFY(waitConnected(*window));
    QVERIFY(waitUntil([&] { return !window->config().token.isEmpty(); }));
    QVERIFY2(server.restart(), server.log().constData());
    phoneToken = server.login(userName, password);
    // Back on the stored token, whichever attempt finds the server again.
    QVERIFY(waitUntil(
        [&] { return window->link()->isConnected() && !window->link()->retryPending(); }));
    auto sender = phone();
    QVERIFY(sender);
    sender->sendTextMessage(uploadMessage({statementFile()}, QStringLiteral("desktop")));
    QVERIFY(waitUntil([&] { return !window->rowSet().rows.isEmpty(); }));
}

// The second upload is sent and received while the first question is open; the test then waits for
// two questions, and the row set's raw text must equal the statement's text twice, one import
// after the other.
void TestDesktopLink::uploadsWhileAskingWaitTheirTurn() {
    auto window = linkedWindow();
    QVERIFY(waitConnected(*window));
    auto sender = phone();
    QVERIFY(sender);
    QSignalSpy received(window->link(), &DesktopLink::filesReceived);
    // Captures sender and received by reference; both outlive the questions, which are all asked
    // before the test body ends.
    answers->whileFirstIsOpen = [&] {
        sender->sendTextMessage(uploadMessage({statementFile()}, QStringLiteral("desktop")));
        QVERIFY(waitUntil([&] { return received.count() == 2; }));
    };
    sender->sendTextMessage(uploadMessage({statementFile()}, QStringLiteral("desktop")));
    QVERIFY(waitUntil([&] { return answers->questions.size() == 2; }));
    // The expected text is the fixture read through readStatement, so it matches the import's own
    // decoding rather than the raw file bytes.
    QByteArray file = statementFile();
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QByteArray text = readStatement(&buffer);
    QCOMPARE(window->rowSet().rawText, text + text);
    QVERIFY(!window->rowSet().rows.isEmpty());
}

void TestDesktopLink::uploadDuringASendWaitsForTheAnswer() {
    SoapStandIn integrator;
    QVERIFY(integrator.start());
    integrator.password = password;
    installIntegrationFactory();
    auto window = linkedWindow();
    for (const char *key : {"url.edm.prod", "url.edm.test"})
        window->config().params.insert(QString::fromLatin1(key), integrator.baseUrl());
    window->user()->company.taxNo = QStringLiteral("9876543210");
    window->user()->company.company = QStringLiteral("Altın Kuyumculuk");
    window->user()->integration = createIntegration(2, window->user());
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    QVERIFY(importStatements(*window, {DesktopFixture::statement(QStringLiteral(
                                          "statements/statement-utf8-semicolon.csv"))}));
    Clock::reset();
    const qsizetype rowsBefore = window->rowSet().rows.size();
    const qsizetype textBefore = window->rowSet().rawText.size();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(waitConnected(*window));
    auto sender = phone();
    QVERIFY(sender);

    // While the load waits, a phone uploads a statement: it reaches the
    // window, but nothing asks about it or imports it until the answer.
    QSignalSpy received(window->link(), &DesktopLink::filesReceived);
    // The -1 values stay if the handler's wait fails, so the comparisons below then fail instead
    // of passing by accident.
    int issued = 0;
    qsizetype questionsWhileWaiting = -1;
    qsizetype rowsWhileWaiting = -1;
    // Runs during the load request itself: it sends the upload, waits until the window has
    // received it, lets events run, then samples the questions and rows before answering.
    integrator.queue(
        QStringLiteral("LoadInvoiceRequest"), [&](const SoapStandIn::Request &request) {
            sender->sendTextMessage(uploadMessage({statementFile()}, QStringLiteral("desktop")));
            if (waitUntil([&] { return received.count() == 1; })) {
                QCoreApplication::processEvents();
                questionsWhileWaiting = answers->questions.size();
                rowsWhileWaiting = window->rowSet().rows.size();
            }
            return loadanswer::loadReply(request, issued);
        });
    // The checks right after the key press need the whole send, this handler included, to have run
    // before keyClick returns.
    QTest::keyClick(window->form().tableWidget, Qt::Key_F9);
    QVERIFY(issued > 0);
    // One question is expected: the send's own, not the upload's.
    QCOMPARE(questionsWhileWaiting, 1); // the send's own question
    QCOMPARE(rowsWhileWaiting, rowsBefore);

    // After the answer the upload is asked and imported.
    QVERIFY(waitUntil([&] { return answers->questions.size() == 2; }));
    QCOMPARE(answers->questions.last().title, QStringLiteral("Dosya talebi"));
    QVERIFY(window->rowSet().rawText.size() > textBefore);
    // Each draft holds the amount its row shows.
    QList<qint64> rowAmounts;
    // Only rows left in the Draft state are compared with the drafts sent.
    for (const Row &row : window->rowSet().rows) {
        if (row.state() == RowState::Draft)
            rowAmounts.append(row.amount);
    }
    QList<qint64> draftAmounts;
    for (const QByteArray &document : integrator.edmDocuments)
        draftAmounts.append(qRound64(
            SoapStandIn::firstText(document, QStringLiteral("PayableAmount")).toDouble() * 100));
    // Both lists are sorted, so the comparison holds whatever order the documents and rows come
    // in.
    std::sort(rowAmounts.begin(), rowAmounts.end());
    std::sort(draftAmounts.begin(), draftAmounts.end());
    QCOMPARE(rowAmounts.size(), issued);
    QCOMPARE(draftAmounts, rowAmounts);
    // The window is destroyed before the integration factory is cleared.
    window.reset();
    setIntegrationFactory({});
}

QTEST_MAIN(TestDesktopLink)
void TestDesktopLink::uploadWhileADialogIsOpenWaitsForIt() {
    auto window = linkedWindow();
    window->user()->company.taxNo = QStringLiteral("9876543210");
    window->user()->company.company = QStringLiteral("Altın Kuyumculuk");
    Clock::setNow(QDateTime(DesktopFixture::today(), QTime(12, 0)));
    QVERIFY(importStatements(*window, {DesktopFixture::statement(QStringLiteral(
                                          "statements/statement-utf8-semicolon.csv"))}));
    Clock::reset();
    const qsizetype textBefore = window->rowSet().rawText.size();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(waitConnected(*window));
    auto sender = phone();
    QVERIFY(sender);

    // The preview holds its rows by their place: an upload that arrives
    // while it is open is neither asked about nor imported until it closes.
    QSignalSpy received(window->link(), &DesktopLink::filesReceived);
    qsizetype questionsWhileOpen = -1;
    qsizetype textWhileOpen = -1;
    // Runs when the preview is shown: it sends the upload, waits until the window has received it,
    // then samples the questions and the raw text.
    WhenShown<PreviewDialog> preview([&](PreviewDialog *) {
        sender->sendTextMessage(uploadMessage({statementFile()}, QStringLiteral("desktop")));
        if (waitUntil([&] { return received.count() == 1; })) {
            // The pause gives any question or import that started too early time to show up, so
            // the zero and the unchanged length mean something.
            QTest::qWait(200);
            questionsWhileOpen = answers->questions.size();
            textWhileOpen = window->rowSet().rawText.size();
        }
    });
    QTest::keyClick(window->form().tableWidget, Qt::Key_F8);
    // Makes sure the preview really opened; otherwise the -1 values would make the comparisons
    // below fail anyway.
    QVERIFY(preview.ran);
    QCOMPARE(questionsWhileOpen, 0);
    QCOMPARE(textWhileOpen, textBefore);

    // Once it is closed the upload is asked and imported.
    QVERIFY(waitUntil([&] { return answers->questions.size() == 1; }));
    QCOMPARE(answers->questions.last().title, QStringLiteral("Dosya talebi"));
    QVERIFY(window->rowSet().rawText.size() > textBefore);
}

#include "tst_desktoplink.moc"
