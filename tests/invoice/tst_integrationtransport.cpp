// What both integrator clients share: endpoints, transport, time-outs, the
// busy indicator, guards of executeXml/executeAction, release during a call,
// the factory and the log.

#include "conditionwait.h"
#include "config/uihooks.h"
#include "integrationfixture.h"
#include "invoice/edmintegration.h"
#include "invoice/integrationfactory.h"
#include "invoice/uyumsoftintegration.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QWidget>

namespace {

// Records the busy indicators the transport asks for; can cancel one.
class RecordingHooks : public UiHooks {
public:
    // Destroying the indicator sets the shared flag to false, so cancel lambdas that cancelOnce
    // has still queued find it gone and do nothing. wasCanceled always reports false, so in these
    // tests a cancel reaches the transport only through the cancel callback.
    struct Indicator : BusyIndicator {
        ~Indicator() override { *shown = false; }
        bool wasCanceled() const override { return false; }
        // The flag is held by a shared_ptr so it outlives the indicator; timers queued by
        // cancelOnce keep their own copy and can still read it after the transport has dropped the
        // indicator.
        std::shared_ptr<bool> shown = std::make_shared<bool>(true);
    };
    // Records the parent, label and minimum duration of each request for later comparison. It then
    // arms up to two cancel paths: a fixed timer when cancelAfterMs is 0 or more, and a polled
    // condition when cancelWhen is set. The returned indicator is owned by the caller.
    std::unique_ptr<BusyIndicator> startBusy(QWidget *parent, const QString &label,
                                             int minimumDurationMs,
                                             std::function<void()> cancel) override {
        parents.append(parent);
        labels.append(label);
        delays.append(minimumDurationMs);
        // This timer fires after cancelAfterMs whether or not the indicator still exists;
        // cancelledIndicatorAbortsRequest uses 50 ms against a stalled reply, so the cancel always
        // lands while the call waits.
        if (cancelAfterMs >= 0)
            QTimer::singleShot(cancelAfterMs, cancel);
        auto indicator = std::make_unique<Indicator>();
        if (cancelWhen)
            cancelOnce(indicator->shown, cancel);
        return indicator;
    }
    // Cancels 100 ms after cancelWhen first holds, while the busy indicator
    // is shown: a condition, not a time that a busy machine may outrun.
    void cancelOnce(const std::shared_ptr<bool> &shown, const std::function<void()> &cancel) {
        // Ends the chain of polling timers once the indicator has been destroyed.
        if (!*shown)
            return;
        // Example: the condition is checked now and then every 10 ms; if it first holds at 30 ms,
        // the cancel fires at 130 ms, but only if the indicator is still shown then.
        if (cancelWhen())
            QTimer::singleShot(100, [shown, cancel] {
                if (*shown)
                    cancel();
            });
        else
            QTimer::singleShot(10, [this, shown, cancel] { cancelOnce(shown, cancel); });
    }
    // One entry per startBusy call, in call order; busyIndicatorOnlyWithParent compares these
    // lists whole.
    QList<QWidget *> parents;
    QStringList labels;
    QList<int> delays;
    // -1 arms no timed cancel; 0 or more is the delay in milliseconds before cancel is called.
    int cancelAfterMs = -1;
    // Left empty, no condition is polled.
    std::function<bool()> cancelWhen;
};

// Global because a QtMessageHandler is a plain function pointer with no room for state; tests
// clear it before installing captureLog.
QStringList capturedLog;

// Keeps only the message text; the type and context are dropped, so every level of log output is
// captured alike.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    capturedLog.append(message);
}

// An envelope the stand-in accepts from the client (credentials, session),
// posted where a test needs some request of the client.
QString acceptedEnvelope(Integration *client) {
    // Built by the client itself for action 2, the deletion (operationName(2, 0) gives
    // CancelDraft), with one ETTN. Tests post it under whatever operation they are checking.
    return client->buildActionXml(2, {QStringLiteral("e-1")});
}

// The answers a load may get, as loadOutcomeOfEveryAnswer tries them.
enum class Answer {
    // The values go through an int data column and are read back with Answer(answerKind), so the
    // enum needs no fixed numbers.
    Taken,
    Fault,
    RefusedIn200,
    HalfBody,
    Empty200,
    NotXml200,
    XmlSayingNeither,
    // Cancelled through the busy indicator once the request has arrived, while the answer is still
    // trickling in.
    CancelledAfterHead,
    PastDeadline,
    // The fixture caps the answer at 64 bytes, below the size of the accepted reply.
    OverSizeCap,
    Bare500,
    HtmlGatewayPage,
    WellFormedGatewayPage,
    NothingListening,
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    // Listening on port 0 lets the system pick a free port. Returning destroys probe, which closes
    // the listener and leaves that port with nothing behind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Integrator 2 gives EDMIntegration and any other number gives UyumsoftIntegration, in step with
// factoryMakesClients, where 1, 0 and 7 all give a Uyumsoft client.
IntegrationPtr makeClient(int integrator, UserSettings *user) {
    if (integrator == 2)
        return IntegrationPtr(new EDMIntegration(user));
    return IntegrationPtr(new UyumsoftIntegration(user));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row and reads each column with QFETCH.
class TestIntegrationTransport : public QObject {
    Q_OBJECT

private slots:
    void endpointFollowsUserAndParameters_data();
    void endpointFollowsUserAndParameters();
    void headersOfBothIntegrators_data();
    void headersOfBothIntegrators();
    void sendModeTables();
    void guardsSendNothing_data();
    void guardsSendNothing();
    void failedRepliesAreFailures_data();
    void failedRepliesAreFailures();
    void loadOutcomeOfEveryAnswer_data();
    void loadOutcomeOfEveryAnswer();
    void redirectsAreNotFollowed_data();
    void redirectsAreNotFollowed();
    void timedOutLoadHasUnknownOutcome_data();
    void timedOutLoadHasUnknownOutcome();
    void busyIndicatorOnlyWithParent_data();
    void busyIndicatorOnlyWithParent();
    void cancelledIndicatorAbortsRequest();
    void clientReleasedDuringCallLivesUntilItReturns();
    void noClientUntilFactoryInstalled();
    void factoryMakesClients();
    void passwordsStayOutOfTheLog();
};

// An empty key means no parameter is set. Test hosts are chosen only for the exact test user
// names. A parameter moves the host of its own service and mode and keeps the client's path. Plain
// http is allowed only to loopback, and a refused value falls back to the default.
void TestIntegrationTransport::endpointFollowsUserAndParameters_data() {
    QTest::addColumn<int>("integrator");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // EDMIntegration uses a different path on its test host, while UyumsoftIntegration keeps one
    // path for both hosts.
    const QString edmPath = QStringLiteral("/EFaturaEDM/EFaturaEDM.svc");
    const QString edmTestPath = QStringLiteral("/EFaturaEDM21ea/EFaturaEDM.svc");
    const QString uyumPath = QStringLiteral("/Services/Integration");
    QTest::newRow("edm production default") << 2 << "shop"
                                            << ""
                                            << ""
                                            << "https://portal2.edmbilisim.com.tr" + edmPath;
    QTest::newRow("edm test user") << 2 << "taluvex"
                                   << ""
                                   << ""
                                   << "https://test.edmbilisim.com.tr" + edmTestPath;
    QTest::newRow("edm test name compared with case")
        << 2 << "Taluvex"
        << ""
        << ""
        << "https://portal2.edmbilisim.com.tr" + edmPath;
    QTest::newRow("uyumsoft production default") << 1 << "shop"
                                                 << ""
                                                 << ""
                                                 << "https://efatura.uyumsoft.com.tr" + uyumPath;
    QTest::newRow("uyumsoft test user") << 1 << "Uyumsoft"
                                        << ""
                                        << ""
                                        << "https://efatura-test.uyumsoft.com.tr" + uyumPath;
    QTest::newRow("uyumsoft test name compared with case")
        << 1 << "uyumsoft"
        << ""
        << ""
        << "https://efatura.uyumsoft.com.tr" + uyumPath;
    // The value ends in a slash, yet the expected address joins host and path with a single slash,
    // so the trailing slash is dropped.
    QTest::newRow("moved edm host") << 2 << "shop"
                                    << "url.edm.prod"
                                    << "https://portal3.edmbilisim.com.tr/"
                                    << "https://portal3.edmbilisim.com.tr" + edmPath;
    QTest::newRow("moved uyumsoft test host") << 1 << "Uyumsoft"
                                              << "url.uyum.test"
                                              << "https://yeni-test.uyumsoft.com.tr"
                                              << "https://yeni-test.uyumsoft.com.tr" + uyumPath;
    QTest::newRow("plain http to loopback") << 2 << "taluvex"
                                            << "url.edm.test"
                                            << "http://127.0.0.1:4711"
                                            << "http://127.0.0.1:4711" + edmTestPath;
    QTest::newRow("plain http elsewhere refused") << 1 << "shop"
                                                  << "url.uyum.prod"
                                                  << "http://efatura.example.com"
                                                  << "https://efatura.uyumsoft.com.tr" + uyumPath;
    QTest::newRow("other scheme refused") << 2 << "shop"
                                          << "url.edm.prod"
                                          << "ftp://portal2.edmbilisim.com.tr"
                                          << "https://portal2.edmbilisim.com.tr" + edmPath;
    // User "shop" is not the test user, so url.edm.test is ignored and the production default
    // stays.
    QTest::newRow("parameter of the other service ignored")
        << 2 << "shop"
        << "url.edm.test"
        << "https://elsewhere.example.com"
        << "https://portal2.edmbilisim.com.tr" + edmPath;
}

void TestIntegrationTransport::endpointFollowsUserAndParameters() {
    QFETCH(int, integrator);
    QFETCH(QString, userName);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    // Not started: endpointUrl sends nothing, so only the configuration and the user are needed.
    IntegrationFixture fixture;
    if (!key.isEmpty())
        fixture.config->params.insert(key, value);
    fixture.user->user = userName;
    IntegrationPtr client = makeClient(integrator, fixture.user.get());
    // The address depends on the user name and parameters as they are when the client is made.
    QCOMPARE(client->endpointUrl(), expected);
}

// EDMIntegration sends the bare operation name as SOAPAction, while UyumsoftIntegration sends a
// quoted URI form.
void TestIntegrationTransport::headersOfBothIntegrators_data() {
    QTest::addColumn<int>("integrator");
    QTest::addColumn<QByteArray>("soapAction");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("edm") << 2 << QByteArray("LoadInvoiceRequest")
                         << QByteArray("/EFaturaEDM/EFaturaEDM.svc");
    QTest::newRow("uyumsoft") << 1 << QByteArray("\"http://tempuri.org/IIntegration/SaveAsDraft\"")
                              << QByteArray("/Services/Integration");
}

void TestIntegrationTransport::headersOfBothIntegrators() {
    QFETCH(int, integrator);
    QFETCH(QByteArray, soapAction);
    QFETCH(QByteArray, path);

    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    // Set to the SESSION_ID that the envelope below carries.
    fixture.standIn.activeSessionId = QStringLiteral("0");
    IntegrationPtr client = makeClient(integrator, fixture.user.get());
    const QByteArray envelope("<x><SESSION_ID>0</SESSION_ID></x>");
    // Sends the draft-load operation (mode 0) with the envelope as given. The null parent means no
    // busy indicator is asked for.
    client->post(client->sendMode(0).operation, QString::fromLatin1(envelope), nullptr);
    QCOMPARE(fixture.standIn.requests.size(), 1);
    const SoapStandIn::Request &request = fixture.standIn.requests.first();
    QCOMPARE(request.soapAction, soapAction);
    QCOMPARE(request.contentType, QByteArray("text/xml; charset=utf-8"));
    QCOMPARE(request.path, path);
    QCOMPARE(request.body, envelope);
    QCOMPARE(client->contentType(), QStringLiteral("text/xml; charset=utf-8"));
}

// sendMode(0) is the draft load and sendMode(1) the final send. Both clients share the same target
// labels, and targetRich differs from target only in mode 1, where it wraps part of the label in a
// coloured span.
void TestIntegrationTransport::sendModeTables() {
    IntegrationFixture fixture;
    IntegrationPtr edm = makeClient(2, fixture.user.get());
    IntegrationPtr uyum = makeClient(1, fixture.user.get());
    QCOMPARE(edm->sendMode(0).operation, "LoadInvoiceRequest");
    QCOMPARE(edm->sendMode(1).operation, "SendInvoiceRequest");
    QCOMPARE(uyum->sendMode(0).operation, "SaveAsDraft");
    QCOMPARE(uyum->sendMode(1).operation, "SendInvoice");
    for (Integration *client : {edm.get(), uyum.get()}) {
        QCOMPARE(client->sendMode(0).mode, 0);
        QCOMPARE(client->sendMode(1).mode, 1);
        QCOMPARE(QString::fromUtf8(client->sendMode(0).target), QStringLiteral("taslağa"));
        QCOMPARE(QString::fromUtf8(client->sendMode(0).targetRich), QStringLiteral("taslağa"));
        QCOMPARE(QString::fromUtf8(client->sendMode(1).target), QStringLiteral("Gelir İdaresi'ne"));
        QCOMPARE(QString::fromUtf8(client->sendMode(1).targetRich),
                 QStringLiteral("<span style='color:#E67E22;'>Gelir İdaresi</span>'ne"));
    }
    // operationName(action, mode): action 0 follows the mode, and action 3 gives a fixed query
    // operation. The unknown action 9 falls back to the draft load; for UyumsoftIntegration it
    // does so even with mode 1, and it answers in the quoted URI form.
    QCOMPARE(edm->operationName(0, 1), QStringLiteral("SendInvoiceRequest"));
    QCOMPARE(edm->operationName(3, 0), QStringLiteral("GetInvoiceRequest"));
    QCOMPARE(edm->operationName(9, 0), QStringLiteral("LoadInvoiceRequest"));
    QCOMPARE(uyum->operationName(2, 0),
             QStringLiteral("\"http://tempuri.org/IIntegration/CancelDraft\""));
    QCOMPARE(uyum->operationName(9, 1),
             QStringLiteral("\"http://tempuri.org/IIntegration/SaveAsDraft\""));
}

// Each row must fail before any request leaves. executeXml takes only action 0 with non-empty XML.
// executeAction needs at least one ETTN, and actions 0 and 4 fail XML generation.
void TestIntegrationTransport::guardsSendNothing_data() {
    QTest::addColumn<int>("integrator");
    QTest::addColumn<bool>("useXml");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("message");

    for (int integrator : {1, 2}) {
        const QByteArray name = integrator == 2 ? "edm " : "uyumsoft ";
        QTest::newRow(name + "empty xml") << integrator << true << 0 << ""
                                          << "XML data is empty";
        QTest::newRow(name + "xml with an action")
            << integrator << true << 1 << "<x/>"
            << "Invalid action for XML data (use executeAction with ettnList)";
        QTest::newRow(name + "no ettn") << integrator << false << 1 << ""
                                        << "ETTN list is empty";
        QTest::newRow(name + "action 0") << integrator << false << 0 << "e1"
                                         << "Failed to generate XML";
        QTest::newRow(name + "action 4") << integrator << false << 4 << "e1"
                                         << "Failed to generate XML";
    }
}

void TestIntegrationTransport::guardsSendNothing() {
    QFETCH(int, integrator);
    QFETCH(bool, useXml);
    QFETCH(int, action);
    QFETCH(QString, payload);
    QFETCH(QString, message);

    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    IntegrationPtr client = makeClient(integrator, fixture.user.get());
    // An empty payload becomes an empty ETTN list, which exercises the empty-list guard; any other
    // payload becomes a single ETTN.
    const ActionResult result =
        useXml ? client->executeXml(action, payload, 0)
               : client->executeAction(action,
                                       payload.isEmpty() ? QStringList() : QStringList{payload});
    QCOMPARE(result.success, false);
    QCOMPARE(result.message, message);
    QCOMPARE(result.statusCode, -1);
    QVERIFY(result.responseXml.isEmpty());
    QCOMPARE(fixture.standIn.requests.size(), 0);
}

void TestIntegrationTransport::failedRepliesAreFailures_data() {
    QTest::addColumn<int>("integrator");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hangUp");
    QTest::addColumn<QString>("actionMessage");
    // Whether the load or deletion may have been done: only a whole refusal
    // says not.
    QTest::addColumn<bool>("unknown");
    // The answer breaks off after its head and half its body.
    QTest::addColumn<bool>("cut");

    // Built once and shared by both integrators' rows.
    const QByteArray fault = SoapStandIn::fault(QStringLiteral("Sunucu hatası")).body;
    for (int integrator : {1, 2}) {
        const QByteArray name = integrator == 2 ? "edm " : "uyumsoft ";
        // A whole SOAP fault is a known refusal: unknown is false, and the message is the fault
        // text.
        QTest::newRow(name + "soap fault")
            << integrator << 500 << fault << false << "Sunucu hatası" << false << false;
        // A 200 with no body cannot show what the server did, so the outcome is unknown.
        QTest::newRow(name + "empty body") << integrator << 200 << QByteArray() << false
                                           << "Empty response from server" << true << false;
        // Unreadable XML in a 200: unknown outcome and an empty action message.
        QTest::newRow(name + "broken xml")
            << integrator << 200 << QByteArray("<s:Envelope><a>") << false << "" << true << false;
        QTest::newRow(name + "dropped connection")
            << integrator << 200 << QByteArray() << true << "HTTP error: " << true << false;
        // Even a fault does not count as a refusal unless it arrives whole, so a cut 500 is
        // unknown.
        QTest::newRow(name + "soap fault cut short")
            << integrator << 500 << fault << false << "HTTP error: " << true << true;
    }
}

void TestIntegrationTransport::failedRepliesAreFailures() {
    QFETCH(int, integrator);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, hangUp);
    QFETCH(QString, actionMessage);
    QFETCH(bool, unknown);
    QFETCH(bool, cut);

    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    fixture.standIn.activeSessionId = QStringLiteral("0");
    SoapStandIn::Reply reply;
    reply.status = status;
    reply.body = body;
    reply.hangUp = hangUp;
    if (cut)
        reply = SoapStandIn::cutShort(reply);
    IntegrationPtr client = makeClient(integrator, fixture.user.get());

    // Queued twice: a dropped request must not be sent again on its own.
    const QString loadOperation = QString::fromLatin1(client->sendMode(0).operation);
    // The second queued copy stays unused; a count of one request below shows that the client made
    // no retry of its own.
    fixture.standIn.queue(loadOperation, reply);
    fixture.standIn.queue(loadOperation, reply);
    const LoadResult load = client->postLoad(0, acceptedEnvelope(client.get()), nullptr);
    QVERIFY(!load.ok);
    QCOMPARE(load.outcomeUnknown, unknown);
    QCOMPARE(fixture.standIn.requests.size(), 1);
    QVERIFY(load.ettnList.isEmpty());
    // The raw response is compared only when the body arrived whole.
    if (!hangUp && !cut)
        QCOMPARE(load.responseXml, QString::fromUtf8(body));

    const QString cancelOperation =
        integrator == 2 ? QStringLiteral("CancelInvoiceRequest") : QStringLiteral("CancelDraft");
    fixture.standIn.queue(cancelOperation, reply);
    const ActionResult action = client->executeAction(2, {QStringLiteral("e1")});
    QVERIFY(!action.success);
    QCOMPARE(action.outcomeUnknown, unknown);
    // An unreadable reply leaves the message empty, as a reply without a code does.
    if (actionMessage.isEmpty())
        QVERIFY(action.message.isEmpty());
    else
        QVERIFY2(action.message.startsWith(actionMessage), qPrintable(action.message));
    // The "outcome is unknown" suffix appears only for hang-ups and cut answers, not for an empty
    // or broken 200, even though those are unknown as well.
    QCOMPARE(action.message.endsWith(QLatin1String("the outcome is unknown")), hangUp || cut);
    // One load and one deletion: neither call retried.
    QCOMPARE(fixture.standIn.requests.size(), 2);
    // No envelope was refused, so every failure came from the queued reply and not from
    // credentials or session.
    QCOMPARE(fixture.standIn.refusedRequests, 0);
}

void TestIntegrationTransport::loadOutcomeOfEveryAnswer_data() {
    QTest::addColumn<int>("integrator");
    QTest::addColumn<int>("answerKind");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("unknown");

    // Each tuple holds the row name, the answer, the expected ok and the expected outcomeUnknown.
    // Only Taken succeeds. Fault, RefusedIn200 and NothingListening are known failures; every
    // other answer leaves the outcome unknown.
    const QList<std::tuple<const char *, Answer, bool, bool>> cases = {
        {"whole acceptance", Answer::Taken, true, false},
        {"whole soap fault", Answer::Fault, false, false},
        {"whole refusal in a 200", Answer::RefusedIn200, false, false},
        {"200 head and half the body", Answer::HalfBody, false, true},
        {"200 with an empty body", Answer::Empty200, false, true},
        {"200 with a body that is not xml", Answer::NotXml200, false, true},
        {"200 with xml that says neither", Answer::XmlSayingNeither, false, true},
        {"cancelled after the head", Answer::CancelledAfterHead, false, true},
        {"past the deadline", Answer::PastDeadline, false, true},
        {"over the size cap", Answer::OverSizeCap, false, true},
        {"500 without a body", Answer::Bare500, false, true},
        {"502 with a gateway page", Answer::HtmlGatewayPage, false, true},
        {"504 with a well-formed gateway page", Answer::WellFormedGatewayPage, false, true},
        {"nothing listening", Answer::NothingListening, false, false},
    };
    // 14 cases for each of 2 integrators give 28 rows, named for example "edm whole acceptance".
    for (int integrator : {1, 2}) {
        for (const auto &[name, answer, ok, unknown] : cases)
            QTest::addRow("%s %s", integrator == 2 ? "edm" : "uyumsoft", name)
                << integrator << int(answer) << ok << unknown;
    }
}

void TestIntegrationTransport::loadOutcomeOfEveryAnswer() {
    // Once a load has left, only a whole answer read as a refusal says that
    // the invoices were not taken.
    QFETCH(int, integrator);
    QFETCH(int, answerKind);
    const auto answer = Answer(answerKind);
    QFETCH(bool, ok);
    QFETCH(bool, unknown);

    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    fixture.standIn.activeSessionId = QStringLiteral("0");
    IntegrationPtr client = makeClient(integrator, fixture.user.get());
    const QString operation = QString::fromLatin1(client->sendMode(1).operation);
    const bool edm = integrator == 2;
    // The acceptance each client reads as success: EDMIntegration gets return code "0", and
    // UyumsoftIntegration gets a succeeded result with one invoice.
    const SoapStandIn::Reply taken =
        edm ? SoapStandIn::edmReturnCode(operation, QStringLiteral("0"))
            : SoapStandIn::uyumsoftResult(operation, QStringLiteral("IsSucceded=\"true\""),
                                          QStringLiteral("<Value Id=\"e-1\" Number=\"N1\"/>"));
    // Starting from the acceptance means that cases which change only the status or the body keep
    // everything else.
    SoapStandIn::Reply reply = taken;
    RecordingHooks hooks;
    QWidget window;
    // Stays null except for CancelledAfterHead, since a busy indicator, and with it a cancel, is
    // asked for only when there is a parent.
    QWidget *parent = nullptr;
    switch (answer) {
    case Answer::Taken:
        break;
    case Answer::Fault:
        reply = SoapStandIn::fault(QStringLiteral("Geçersiz belge"));
        break;
    case Answer::RefusedIn200:
        reply =
            edm ? SoapStandIn::edmReturnCode(operation, QStringLiteral("1"),
                                             QStringLiteral("Geçersiz belge"))
                : SoapStandIn::uyumsoftResult(operation, QStringLiteral("IsSucceded=\"false\""));
        break;
    case Answer::HalfBody:
        reply = SoapStandIn::cutShort(taken);
        break;
    case Answer::Empty200:
        // The status stays 200; only the body goes.
        reply.body.clear();
        break;
    case Answer::NotXml200:
        reply.body = "OK";
        break;
    case Answer::XmlSayingNeither:
        // A well-formed envelope for the operation with empty content, carrying neither an
        // acceptance nor a refusal.
        reply.body = SoapStandIn::soapBody(operation, QString());
        break;
    case Answer::CancelledAfterHead:
        // The answer is sent slowly, so the cancel comes after the head: the request arrives, the
        // next 10 ms poll sees it, and the cancel fires 100 ms later while the body is still
        // arriving.
        reply.trickleMs = 20;
        // Once the request has come, while its answer trickles.
        hooks.cancelWhen = [&fixture] { return !fixture.standIn.requests.isEmpty(); };
        parent = &window;
        break;
    case Answer::PastDeadline:
        reply.trickleMs = 20;
        // The trickled answer takes longer than the 300 ms answer deadline, so the deadline ends
        // the read partway.
        fixture.config->answerDeadlineMs = 300;
        break;
    case Answer::OverSizeCap:
        fixture.config->answerCapBytes = 64;
        break;
    case Answer::Bare500:
        reply.status = 500;
        reply.body.clear();
        break;
    case Answer::HtmlGatewayPage:
        reply.status = 502;
        reply.body = "<html><body><h1>502 Bad Gateway</h1><hr></body>";
        break;
    case Answer::WellFormedGatewayPage:
        reply.status = 504;
        reply.body = "<html><head><title>504 Gateway Time-out</title></head>"
                     "<body><h1>504 Gateway Time-out</h1><hr/></body></html>";
        break;
    case Answer::NothingListening:
        // Both production keys are set, so whichever client runs is pointed at the closed port.
        for (const char *key : {"url.edm.prod", "url.uyum.prod"})
            fixture.config->params.insert(QString::fromLatin1(key),
                                          QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        break;
    }
    fixture.standIn.queue(operation, reply);
    // The hooks are installed only around the call and removed at once, so no later test sees
    // them.
    setUiHooks(&hooks);
    const LoadResult load = client->postLoad(1, acceptedEnvelope(client.get()), parent);
    setUiHooks(nullptr);
    QCOMPARE(load.ok, ok);
    QCOMPARE(load.outcomeUnknown, unknown);
    // When nothing listens, no request arrives; that is why this answer counts as a known failure.
    QCOMPARE(fixture.standIn.requests.size(), answer == Answer::NothingListening ? 0 : 1);
}

void TestIntegrationTransport::redirectsAreNotFollowed_data() {
    QTest::addColumn<int>("integrator");
    QTest::newRow("edm") << 2;
    QTest::newRow("uyumsoft") << 1;
}

void TestIntegrationTransport::redirectsAreNotFollowed() {
    // The envelopes carry credentials: they must not be sent on elsewhere.
    QFETCH(int, integrator);
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    const SoapStandIn::Reply redirect =
        SoapStandIn::redirect(fixture.standIn.baseUrl().toUtf8() + "/Services/Integration");
    IntegrationPtr client = makeClient(integrator, fixture.user.get());
    const QString login =
        integrator == 2 ? QStringLiteral("LoginRequest") : QStringLiteral("TestConnection");
    fixture.standIn.queue(login, redirect);
    // Login fails on the 307 and sends exactly one request.
    QVERIFY(!client->login(fixture.user.get()));
    QCOMPARE(fixture.standIn.requests.size(), 1);

    fixture.standIn.activeSessionId = QStringLiteral("0");
    // Both deletion operations are queued, so the redirect meets whichever client runs.
    fixture.standIn.queue(QStringLiteral("CancelInvoiceRequest"), redirect);
    fixture.standIn.queue(QStringLiteral("CancelDraft"), redirect);
    const ActionResult result = client->executeAction(2, {QStringLiteral("e-1")});
    QVERIFY(!result.success);
    // The deletion reached the integrator's address, and no answer of its own says what it did.
    QCOMPARE(result.message,
             QStringLiteral("HTTP error: unexpected HTTP status 307; the outcome is unknown"));
    QVERIFY(result.outcomeUnknown);
    // Two requests: the login and the deletion, and neither was followed.
    QCOMPARE(fixture.standIn.requests.size(), 2);
}

void TestIntegrationTransport::timedOutLoadHasUnknownOutcome_data() {
    QTest::addColumn<int>("integrator");
    QTest::newRow("edm") << 2;
    QTest::newRow("uyumsoft") << 1;
}

void TestIntegrationTransport::timedOutLoadHasUnknownOutcome() {
    QFETCH(int, integrator);
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    // A 300 ms network time-out, far below kConditionWaitMs.
    fixture.config->params.insert(QStringLiteral("url.timeout"), QStringLiteral("300"));
    fixture.standIn.activeSessionId = QStringLiteral("0");
    const SoapStandIn::Reply stall = SoapStandIn::stalled();
    IntegrationPtr client = makeClient(integrator, fixture.user.get());
    const QString loadOperation = QString::fromLatin1(client->sendMode(1).operation);
    fixture.standIn.queue(loadOperation, stall);
    // The second stall serves the executeXml call below.
    fixture.standIn.queue(loadOperation, stall);

    QElapsedTimer clock;
    clock.start();
    const QString xml = acceptedEnvelope(client.get());
    const LoadResult load = client->postLoad(1, xml, nullptr);
    QVERIFY(!load.ok);
    QVERIFY(load.outcomeUnknown);
    // The stalled integrator never answers: only the time-out ends the call.
    QVERIFY(clock.elapsed() < kConditionWaitMs);

    // Action 0 in mode 1 sends to the final target, so after a time-out the message warns that the
    // invoices may have been sent.
    const ActionResult result = client->executeXml(0, xml, 1);
    QVERIFY(!result.success);
    QVERIFY2(result.message.contains(QLatin1String("may have been sent")),
             qPrintable(result.message));
}

void TestIntegrationTransport::busyIndicatorOnlyWithParent_data() {
    QTest::addColumn<int>("integrator");
    QTest::addColumn<int>("delay");
    // The minimum duration before the indicator shows is set per client: 1000 ms for
    // EDMIntegration and 100 ms for UyumsoftIntegration.
    QTest::newRow("edm") << 2 << 1000;
    QTest::newRow("uyumsoft") << 1 << 100;
}

void TestIntegrationTransport::busyIndicatorOnlyWithParent() {
    QFETCH(int, integrator);
    QFETCH(int, delay);
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    fixture.standIn.activeSessionId = QStringLiteral("0");
    RecordingHooks hooks;
    setUiHooks(&hooks);
    IntegrationPtr client = makeClient(integrator, fixture.user.get());
    client->postLoad(0, acceptedEnvelope(client.get()), nullptr);
    // With no parent, startBusy was never called.
    QCOMPARE(hooks.labels.size(), 0);
    QWidget window;
    client->postLoad(0, acceptedEnvelope(client.get()), &window);
    setUiHooks(nullptr);
    QCOMPARE(hooks.parents, QList<QWidget *>{&window});
    QCOMPARE(hooks.labels, QStringList{QStringLiteral("İşlem gerçekleştiriliyor ...")});
    QCOMPARE(hooks.delays, QList<int>{delay});
}

void TestIntegrationTransport::cancelledIndicatorAbortsRequest() {
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    const SoapStandIn::Reply slow = SoapStandIn::stalled();
    // A stall, so only the cancel can end this call.
    fixture.standIn.queue(QStringLiteral("SendDraft"), slow);
    RecordingHooks hooks;
    hooks.cancelAfterMs = 50;
    setUiHooks(&hooks);
    IntegrationPtr client = makeClient(1, fixture.user.get());
    QWidget window;
    // The client is UyumsoftIntegration; the indicator's cancel fires 50 ms into the stall.
    QNetworkReply *reply = client->post("SendDraft", acceptedEnvelope(client.get()), &window);
    setUiHooks(nullptr);
    // The reply is still readable after post returns, and it reports the abort as a cancel.
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
}

void TestIntegrationTransport::clientReleasedDuringCallLivesUntilItReturns() {
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    SoapStandIn::Reply slow = SoapStandIn::uyumsoftResult(
        QStringLiteral("SaveAsDraft"), QStringLiteral("IsSucceded=\"true\""),
        QStringLiteral("<Value Id=\"e-1\" Number=\"N-1\"/>"));
    // The answer comes 200 ms late, well after the 50 ms timer that drops the client.
    slow.delayMs = 200;
    fixture.standIn.queue(QStringLiteral("SaveAsDraft"), slow);

    IntegrationPtr client = makeClient(1, fixture.user.get());
    // A QPointer becomes null when the QNetworkAccessManager is destroyed, so it shows when the
    // client itself is gone.
    QPointer<QNetworkAccessManager> network(&client->network);
    // The owner replaces its client while the call waits.
    QObject context;
    // The timer is tied to context, so it cannot fire once the test has left this scope; resetting
    // client drops the only owner.
    QTimer::singleShot(50, &context, [&client] { client.reset(); });
    // client-> is evaluated before the timer fires, so the call starts on a live object that must
    // last until it returns.
    const LoadResult load = client->postLoad(0, acceptedEnvelope(client.get()), nullptr);
    QVERIFY(!client);
    QVERIFY(load.ok);
    QCOMPARE(load.ettnList, QStringList{QStringLiteral("e-1")});
    // Destroyed when the call returned, not while it waited.
    QVERIFY(network.isNull());

    // Released while idle: gone at once.
    client = makeClient(2, fixture.user.get());
    network = &client->network;
    client.reset();
    // With no call pending, release destroys the client and its network manager at once.
    QVERIFY(network.isNull());
}

void TestIntegrationTransport::noClientUntilFactoryInstalled() {
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    // Without an installed factory, createIntegration gives no client and loginIntegration fails,
    // and neither sends anything.
    QVERIFY(!createIntegration(2, fixture.user.get()));
    QVERIFY(!loginIntegration(nullptr, fixture.user.get()));
    QCOMPARE(fixture.standIn.requests.size(), 0);
}

void TestIntegrationTransport::factoryMakesClients() {
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    // Undone at the end with setIntegrationFactory({}), so other tests again start without a
    // factory.
    installIntegrationFactory();

    IntegrationPtr edm = createIntegration(2, fixture.user.get());
    auto *edmClient = dynamic_cast<EDMIntegration *>(edm.get());
    QVERIFY(edmClient);
    QCOMPARE(fixture.standIn.requestsOf(QStringLiteral("LoginRequest")).size(), 1);
    QCOMPARE(edmClient->sessionId(), QStringLiteral("SESSION-1"));
    QVERIFY(!edm->rows);
    QCOMPARE(edm->user, fixture.user.get());

    // A refused login still gives the client.
    fixture.standIn.queue(QStringLiteral("LoginRequest"), SoapStandIn::fault(QStringLiteral("no")));
    IntegrationPtr refused = createIntegration(2, fixture.user.get());
    QVERIFY(dynamic_cast<EDMIntegration *>(refused.get()));
    // A refused login leaves the session at "0".
    QCOMPARE(dynamic_cast<EDMIntegration *>(refused.get())->sessionId(), QStringLiteral("0"));

    // Without credentials nothing is sent.
    fixture.user->pass.clear();
    const int before = int(fixture.standIn.requests.size());
    IntegrationPtr silent = createIntegration(2, fixture.user.get());
    QVERIFY(dynamic_cast<EDMIntegration *>(silent.get()));
    QCOMPARE(fixture.standIn.requests.size(), before);

    // Any integrator other than 2 gives UyumsoftIntegration; the password is still empty, so these
    // send nothing either.
    for (int integrator : {1, 0, 7}) {
        IntegrationPtr uyum = createIntegration(integrator, fixture.user.get());
        QVERIFY(dynamic_cast<UyumsoftIntegration *>(uyum.get()));
        QVERIFY(!uyum->rows);
    }
    QCOMPARE(fixture.standIn.requests.size(), before);
    setIntegrationFactory({});
}

void TestIntegrationTransport::passwordsStayOutOfTheLog() {
    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    // A 200 ms time-out makes the stalled calls below end quickly and be logged.
    fixture.config->params.insert(QStringLiteral("url.timeout"), QStringLiteral("200"));
    const QString secret = QStringLiteral("Gizli-Parola-42");
    fixture.user->pass = secret;
    fixture.standIn.password = secret;
    const SoapStandIn::Reply stall = SoapStandIn::stalled();

    capturedLog.clear();
    // The previous handler is restored after the loop, so later output goes back to normal.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    for (int integrator : {1, 2}) {
        IntegrationPtr client = makeClient(integrator, fixture.user.get());
        client->login(fixture.user.get());
        // The first executeXml stalls into a time-out and the second meets a fault, so both
        // failure paths write to the log.
        fixture.standIn.queue(QString::fromLatin1(client->sendMode(0).operation), stall);
        client->executeXml(0, acceptedEnvelope(client.get()), 0);
        fixture.standIn.queue(QString::fromLatin1(client->sendMode(0).operation),
                              SoapStandIn::fault(QStringLiteral("x")));
        client->executeXml(0, acceptedEnvelope(client.get()), 0);
    }
    qInstallMessageHandler(previous);
    QVERIFY(!capturedLog.isEmpty()); // the time-outs were logged
    // Every captured line is checked, and the failing line is printed with the failure.
    for (const QString &line : std::as_const(capturedLog))
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

QTEST_MAIN(TestIntegrationTransport)
#include "tst_integrationtransport.moc"
