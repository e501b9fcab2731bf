// What an answer to the issue or deletion of drafts tells, through the
// server's ETTN path (executeAction) and the window's row path
// (stepDraftRows) of both integrator clients: only a whole answer confirms
// or refuses; a whole SOAP fault, under any status, is a refusal that says
// why; whatever is lost, cut or unreadable leaves the outcome unknown.

#include "integrationfixture.h"
#include "invoice/edmintegration.h"
#include "invoice/uyumsoftintegration.h"
#include "statement/row.h"

#include <QTcpServer>

namespace {

// One way an answer can turn out; each value selects how the test rewrites the confirming reply
// or, for NothingListening, where the client connects.
enum class Kind {
    Confirmed,
    RefusedIn200,
    Fault,
    FaultWithCode,
    FaultIn200,
    FaultCutShort,
    ConfirmationCutShort,
    HalfXmlIn200,
    SayingNeither,
    Empty200,
    GatewayPage,
    Dropped,
    NothingListening,
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort() {
    // Port 0 lets the system pick a free port; when probe goes out of scope it stops listening, so
    // a connection to the returned port is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Lets StepAnswer serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(StepAnswer)

class TestStepAnswers : public QObject {
    Q_OBJECT
private slots:
    void answerTellsTheOutcome_data();
    void answerTellsTheOutcome();
};

void TestStepAnswers::answerTellsTheOutcome_data() {
    QTest::addColumn<bool>("edm");
    QTest::addColumn<int>("kind");
    QTest::addColumn<StepAnswer>("expected");
    // A fault's text, which executeAction's message is.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("errorCode");

    // The thirteen cases, each with the answer all three paths must give and, for faults, the
    // message and error code executeAction must return.
    const struct {
        const char *name;
        Kind kind;
        StepAnswer expected;
        QString message;
        QString errorCode;
    } cases[] = {
        {"confirmed", Kind::Confirmed, StepAnswer::Confirmed, {}, {}},
        {"refused in a 200", Kind::RefusedIn200, StepAnswer::Refused, {}, {}},
        {"fault under 500",
         Kind::Fault,
         StepAnswer::Refused,
         QStringLiteral("Belge işlenemedi"),
         {}},
        {"fault with an error code", Kind::FaultWithCode, StepAnswer::Refused,
         QStringLiteral("Belge işlenemedi (Hata kodu: 2005)"), QStringLiteral("2005")},
        {"fault in a 200",
         Kind::FaultIn200,
         StepAnswer::Refused,
         QStringLiteral("Belge işlenemedi"),
         {}},
        {"fault cut short", Kind::FaultCutShort, StepAnswer::Unknown, {}, {}},
        {"confirmation cut short", Kind::ConfirmationCutShort, StepAnswer::Unknown, {}, {}},
        {"half the xml in a whole 200", Kind::HalfXmlIn200, StepAnswer::Unknown, {}, {}},
        {"xml saying neither", Kind::SayingNeither, StepAnswer::Unknown, {}, {}},
        {"empty 200", Kind::Empty200, StepAnswer::Unknown, {}, {}},
        {"502 gateway page", Kind::GatewayPage, StepAnswer::Unknown, {}, {}},
        {"connection dropped", Kind::Dropped, StepAnswer::Unknown, {}, {}},
        {"nothing listening", Kind::NothingListening, StepAnswer::Refused, {}, {}},
    };
    // Every case runs once against each client, named with a client prefix, giving twenty-six
    // rows.
    for (const bool edm : {false, true}) {
        for (const auto &row : cases)
            QTest::addRow("%s %s", edm ? "edm" : "uyumsoft", row.name)
                << edm << int(row.kind) << row.expected << row.message << row.errorCode;
    }
}

void TestStepAnswers::answerTellsTheOutcome() {
    QFETCH(bool, edm);
    QFETCH(int, kind);
    QFETCH(StepAnswer, expected);
    QFETCH(QString, message);
    QFETCH(QString, errorCode);

    IntegrationFixture fixture;
    QVERIFY(fixture.start());
    fixture.standIn.activeSessionId = QStringLiteral("0");
    // The cast gives both branches of the conditional the common type Integration *; both clients
    // read the fixture's user settings.
    IntegrationPtr client(edm ? static_cast<Integration *>(new EDMIntegration(fixture.user.get()))
                              : new UyumsoftIntegration(fixture.user.get()));
    // One row whose ETTN matches the one passed to executeAction, so the row path and the ETTN
    // path step the same draft; index 0 below names this row.
    QList<Row> rows(1);
    rows[0].invoice.edit().ettn = "e-1";
    rows[0].tckn = 10000000146;
    client->rows = &rows;

    // Replies are queued per operation name, which differs between the two clients.
    const QString operation =
        edm ? QStringLiteral("SendInvoiceRequest") : QStringLiteral("SendDraft");
    // The reply each client reads as a confirmation; every other kind starts from it or replaces
    // it.
    const SoapStandIn::Reply confirmed =
        edm ? SoapStandIn::edmReturnCode(operation, QStringLiteral("0"))
            : SoapStandIn::uyumsoftResult(operation, QStringLiteral("IsSucceded=\"true\""));
    SoapStandIn::Reply reply = confirmed;
    switch (Kind(kind)) {
    case Kind::Confirmed:
        break;
    case Kind::RefusedIn200:
        reply =
            edm ? SoapStandIn::edmReturnCode(operation, QStringLiteral("1"))
                : SoapStandIn::uyumsoftResult(operation, QStringLiteral("IsSucceded=\"false\""));
        break;
    case Kind::Fault:
        reply = SoapStandIn::fault(QStringLiteral("Belge işlenemedi"));
        break;
    case Kind::FaultWithCode:
        reply = SoapStandIn::fault(QStringLiteral("Belge işlenemedi"), QStringLiteral("2005"));
        break;
    case Kind::FaultIn200:
        reply = SoapStandIn::fault(QStringLiteral("Belge işlenemedi"));
        reply.status = 200;
        break;
    case Kind::FaultCutShort:
        reply = SoapStandIn::cutShort(SoapStandIn::fault(QStringLiteral("Belge işlenemedi")));
        break;
    case Kind::ConfirmationCutShort:
        reply = SoapStandIn::cutShort(confirmed);
        break;
    case Kind::HalfXmlIn200:
        // Keeps the 200 status and drops the second half of the body, so the transport is whole
        // but the XML is not.
        reply.body.chop(reply.body.size() / 2);
        break;
    case Kind::SayingNeither:
        // A well-formed SOAP body for the operation with no result content, so it neither confirms
        // nor refuses.
        reply.body = SoapStandIn::soapBody(operation, QString());
        break;
    case Kind::Empty200:
        reply.body.clear();
        break;
    case Kind::GatewayPage:
        reply.status = 502;
        reply.body = "<html><head><title>502 Bad Gateway</title></head><body/></html>";
        break;
    case Kind::Dropped:
        reply.hangUp = true;
        break;
    // Points both production URLs at a closed port: a refused connection counts as a refusal,
    // while a connection dropped after it was made stays unknown.
    case Kind::NothingListening:
        for (const char *key : {"url.edm.prod", "url.uyum.prod"})
            fixture.config->params.insert(QString::fromLatin1(key),
                                          QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        break;
    }

    // Three copies, one for each call below: executeAction, stepDraftRows and sendDrafts.
    for (int call = 0; call < 3; ++call)
        fixture.standIn.queue(operation, reply);
    const ActionResult result = client->executeAction(Integration::SendDrafts, {"e-1"});
    QCOMPARE(stepAnswerOf(result), expected);
    // A fault's code is the integrator's, never the SOAP faultcode.
    if (!message.isEmpty()) {
        QCOMPARE(result.message, message);
        QCOMPARE(result.errorCode, errorCode);
    }

    // The row path must reach the same answer, and sendDrafts reports a positive count only when
    // the answer is a confirmation.
    QCOMPARE(client->stepDraftRows(Integration::SendDrafts, {0}, nullptr), expected);
    QCOMPARE(client->sendDrafts({0}, nullptr) > 0, expected == StepAnswer::Confirmed);
    QCOMPARE(fixture.standIn.refusedRequests, 0);
}

QTEST_GUILESS_MAIN(TestStepAnswers)
#include "tst_stepanswers.moc"
