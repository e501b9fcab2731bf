// The Uyumsoft client end to end against the SOAP stand-in: the security
// header, request shapes, reply reading and drafts on rows.

#include "config/clock.h"
#include "integrationfixture.h"
#include "invoice/invoice.h"
#include "invoice/uyumsoftintegration.h"
#include "statement/row.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>

namespace {

const QString soapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// The text envelope with the timestamp and token id of the request put in.
QString expectedEnvelope(const QString &created, const QString &expires, const QString &tokenId,
                         const QString &operation, const QString &content) {
    // Builds the exact body executeAction must send, tabs and newlines included. Only the two
    // timestamps and the token id change from one request to the next, so callers read them back
    // from the sent body with stampOf and pass them in. The comparison then fixes every other
    // character, including the credentials the fixture's user starts with.
    return QStringLiteral("\n\t\t<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "xmlns:u=\"http://docs.oasis-open.org/wss/2004/01/"
                          "oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
                          "\n\t\t<s:Header><o:Security s:mustUnderstand=\"1\" "
                          "xmlns:o=\"http://docs.oasis-open.org/wss/2004/01/"
                          "oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
                          "\n\t\t<u:Timestamp u:Id=\"_0\"><u:Created>") +
           created + QStringLiteral("</u:Created><u:Expires>") + expires +
           QStringLiteral("</u:Expires></u:Timestamp>\n\t\t<o:UsernameToken u:Id=\"") + tokenId +
           QStringLiteral("\"><o:Username>demo</o:Username><o:Password "
                          "Type=\"http://docs.oasis-open.org/wss/2004/01/"
                          "oasis-200401-wss-username-token-profile-1.0#PasswordText\">secret"
                          "</o:Password>\n\t\t</o:UsernameToken></o:Security></s:Header>"
                          "\n\t\t<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n\t\t<") +
           operation + QStringLiteral(" xmlns=\"http://tempuri.org/\">") + content +
           QStringLiteral("</") + operation + QStringLiteral("></s:Body></s:Envelope>\n\t");
}

// The three per-request values of the security header, read back from a sent body so that an exact
// comparison can allow for them.
struct Stamp {
    QString created;
    QString expires;
    QString tokenId;
};

// Created and Expires come from the first text of those elements. The token id comes from the
// first u:Id attribute whose value starts with uuid-, which skips the Timestamp's u:Id="_0". A
// body with no match yields empty strings, and the envelope comparison then fails instead of
// passing.
Stamp stampOf(const QByteArray &body) {
    // Static, so the pattern is compiled once and shared by every call.
    static const QRegularExpression token(QStringLiteral("u:Id=\"(uuid-[^\"]*)\""));
    return {SoapStandIn::firstText(body, QStringLiteral("Created")),
            SoapStandIn::firstText(body, QStringLiteral("Expires")),
            token.match(QString::fromUtf8(body)).captured(1)};
}

// A minimal invoice whose credentials and customer ident vary per test. The amounts agree: paid
// 12000 is net 10000 plus tax 2000. Credentials sit on each invoice, which matters because
// buildLoadXml takes them from the first one only.
Invoice draftInvoice(const QString &userName, const QString &password, qint64 ident) {
    Invoice invoice;
    invoice.issueDate = QStringLiteral("2026-12-01");
    invoice.userName = userName;
    invoice.password = password;
    invoice.customer.ident = ident;
    invoice.customer.name = QStringLiteral("ALİ VELİ");
    invoice.line.quantityType = 0;
    invoice.line.quantity = 100;
    invoice.line.laborFee = 10000;
    invoice.line.tax = 2000;
    invoice.line.net = 10000;
    invoice.line.paid = 12000;
    return invoice;
}

// A statement row linked to an invoice with the given ETTN. A row with an empty ETTN is skipped
// when ids are gathered, so three rows with an empty middle one yield two ids.
Row draftRow(const QByteArray &ettn) {
    Row row;
    row.invoice.edit().ettn = ettn;
    row.tckn = 10000000146;
    return row;
}

// Lets callers pass only the result attributes; the inner XML defaults to empty.
SoapStandIn::Reply result(const QString &operation, const QString &attributes,
                          const QString &inner = {}) {
    return SoapStandIn::uyumsoftResult(operation, attributes, inner);
}

} // namespace

// init builds a fresh fixture and client for every slot and every data row, so recorded requests,
// queued replies and refusal counts never carry over between them.
class TestUyumsoftIntegration : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void actionEnvelopes_data();
    void actionEnvelopes();
    void everyRequestHasItsOwnToken();
    void noCredentialsNoRequest();
    void wrongPasswordIsRefused();
    void valuesAreEscaped();
    void loginReadsTheReply_data();
    void loginReadsTheReply();
    void loadEnvelopeUsesFirstInvoicesCredentials();
    void postLoadReadsValues_data();
    void postLoadReadsValues();
    void draftsOfRowsRoundTrip();
    void draftOperationsReadFirstResult_data();
    void draftOperationsReadFirstResult();
    void queryStatusCodes_data();
    void queryStatusCodes();
    void heldAsReadsTheStatus_data();
    void heldAsReadsTheStatus();
    void executeQuery_data();
    void executeQuery();
    void executeSendAndCancel_data();
    void executeSendAndCancel();
    void executeXmlAcceptedLoad();
    void refusalsCarryTheIntegratorsReason();

private:
    // Owns the SOAP server and the user whose credentials the client signs with.
    std::unique_ptr<IntegrationFixture> fixture;
    // Holds a raw pointer to the fixture's user, so it must not outlive the fixture.
    std::unique_ptr<UyumsoftIntegration, IntegrationDeleter> client;
    // client->rows points at this list in some tests, so the list must stay alive and unmoved
    // while the client uses it.
    QList<Row> rows;
};

void TestUyumsoftIntegration::init() {
    fixture = std::make_unique<IntegrationFixture>();
    // A server that fails to start aborts the test here rather than producing confusing request
    // failures later.
    QVERIFY(fixture->start());
    client.reset(new UyumsoftIntegration(fixture->user.get()));
    // Drops rows left by the previous test; a new client holds no link to them.
    rows.clear();
}

void TestUyumsoftIntegration::cleanup() {
    // The client goes first because it was built from fixture->user and must not hold a dangling
    // user.
    client.reset();
    fixture.reset();
}

void TestUyumsoftIntegration::actionEnvelopes_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("content");

    // Both actions send the same pair of ids. The view wraps them in the singular invoiceId
    // element, as the row name stresses.
    const QString items = QStringLiteral("<string>e-1</string><string>e-2</string>");
    // Action 1 maps to SendDraft, 2 to CancelDraft and 3 to GetOutboxInvoiceView.
    QTest::newRow("send") << 1 << "SendDraft"
                          << "<invoiceIds>" + items + "</invoiceIds>";
    QTest::newRow("cancel") << 2 << "CancelDraft"
                            << "<invoiceIds>" + items + "</invoiceIds>";
    QTest::newRow("view takes both in invoiceId") << 3 << "GetOutboxInvoiceView"
                                                  << "<invoiceId>" + items + "</invoiceId>";
}

void TestUyumsoftIntegration::actionEnvelopes() {
    QFETCH(int, action);
    QFETCH(QString, operation);
    QFETCH(QString, content);

    // No reply is queued, yet success is required, so the server's own reply to valid credentials
    // must be accepted.
    const ActionResult answer =
        client->executeAction(action, {QStringLiteral("e-1"), QStringLiteral("e-2")});
    QVERIFY(answer.success);
    QCOMPARE(fixture->standIn.requests.size(), 1);
    const SoapStandIn::Request &request = fixture->standIn.requests.first();
    QCOMPARE(request.soapAction, "\"http://tempuri.org/IIntegration/" + operation.toLatin1() + '"');
    QCOMPARE(request.path, QByteArray("/Services/Integration"));
    const Stamp stamp = stampOf(request.body);
    // Any change to whitespace, attribute order, namespace declarations or element nesting fails
    // here, because only the stamp values are taken from the body itself.
    QCOMPARE(QString::fromUtf8(request.body),
             expectedEnvelope(stamp.created, stamp.expires, stamp.tokenId, operation, content));
    // Zero refusals shows that the server accepted the security header.
    QCOMPARE(fixture->standIn.refusedRequests, 0);
}

void TestUyumsoftIntegration::everyRequestHasItsOwnToken() {
    // Two stamps a second apart, without waiting for the second to pass.
    const QDateTime start = QDateTime::currentDateTime();
    // Resets the clock on every exit, including an early return from a failed QVERIFY, so the
    // fixed time never leaks into later tests.
    const auto resetClock = qScopeGuard([] { Clock::reset(); });
    // The client's timestamps follow Clock, so the two logins are exactly one second apart without
    // sleeping.
    Clock::setNow(start);
    QVERIFY(client->login(fixture->user.get()));
    Clock::setNow(start.addSecs(1));
    QVERIFY(client->login(fixture->user.get()));
    const Stamp first = stampOf(fixture->standIn.requests[0].body);
    const Stamp second = stampOf(fixture->standIn.requests[1].body);
    for (const Stamp &stamp : {first, second}) {
        // A trailing Z makes the parsed value UTC, which the next lines require.
        const QDateTime created = QDateTime::fromString(stamp.created, Qt::ISODateWithMs);
        QVERIFY(created.isValid());
        QCOMPARE(created.timeSpec(), Qt::UTC);
        QVERIFY(stamp.created.endsWith(QLatin1Char('Z')));
        // For example, 2026-12-01T12:00:00.000Z has 10 date characters, T, 8 time characters, 4
        // for .zzz and Z, which makes 24.
        QCOMPARE(stamp.created.size(), 24); // with milliseconds
        // Each request's stamp expires 300 seconds, five minutes, after it was created.
        QCOMPARE(QDateTime::fromString(stamp.expires, Qt::ISODateWithMs), created.addSecs(300));
        // The uuid- prefix is 5 characters, followed by a 36-character hyphenated UUID.
        QCOMPARE(stamp.tokenId.size(), 5 + 36);
    }
    // The one-second clock step must show up in the stamp, and the token id must be new for each
    // request even at a different time.
    QVERIFY(first.created != second.created);
    QVERIFY(first.tokenId != second.tokenId);
    // login sends TestConnection.
    QCOMPARE(fixture->standIn.requests[0].operation, QStringLiteral("TestConnection"));
    QCOMPARE(fixture->standIn.refusedRequests, 0);
}

void TestUyumsoftIntegration::noCredentialsNoRequest() {
    // A row with an ETTN is linked, so any failure below comes from the missing password and not
    // from missing ids.
    rows = {draftRow("e-1")};
    client->rows = &rows;
    fixture->user->pass.clear();
    // With the password cleared, every entry point returns its failure value before sending
    // anything. Those values are 0 drafts sent, false, status -1, empty XML and the "Failed to
    // generate XML" message.
    QVERIFY(!client->login(fixture->user.get()));
    QCOMPARE(client->sendDrafts({0}, nullptr), 0);
    QCOMPARE(client->cancelDrafts({0}, nullptr), false);
    QCOMPARE(client->queryStatus({0}, nullptr), -1);
    QVERIFY(client->buildActionXml(1, {QStringLiteral("e-1")}).isEmpty());
    QCOMPARE(client->executeAction(1, {QStringLiteral("e-1")}).message,
             QStringLiteral("Failed to generate XML"));
    QVERIFY(!client->postRequest("SendDraft", QStringLiteral("demo"), QString(), nullptr, {}));
    // Confirms that none of the calls above reached the server.
    QCOMPARE(fixture->standIn.requests.size(), 0);
}

void TestUyumsoftIntegration::wrongPasswordIsRefused() {
    fixture->user->pass = QStringLiteral("wrong");
    // The server refuses both this login and the action below, which is why two refusals are
    // counted.
    QVERIFY(!client->login(fixture->user.get()));
    const ActionResult answer = client->executeAction(2, {QStringLiteral("e-1")});
    QVERIFY(!answer.success);
    QCOMPARE(answer.message, QStringLiteral("Authentication failed"));
    // A clear refusal still counts as a known outcome, so outcomeUnknown stays false.
    QCOMPARE(answer.outcomeUnknown, false);
    QCOMPARE(fixture->standIn.refusedRequests, 2);
}

void TestUyumsoftIntegration::valuesAreEscaped() {
    // The password holds every XML special character, a %1 that a stray QString::arg would
    // replace, and a non-ASCII letter. The login only succeeds if the server decodes exactly this
    // string back.
    const QString awkward = QStringLiteral("p<&>\"'%1ş");
    fixture->setCredentials(QStringLiteral("dükkan&co"), awkward);
    QVERIFY(client->login(fixture->user.get()));
    // Inserted raw, this id would close the string element early. Reading it back whole as text
    // proves it was escaped.
    const ActionResult answer = client->executeAction(1, {QStringLiteral("a</string><x>")});
    QVERIFY(answer.success);
    QCOMPARE(fixture->standIn.refusedRequests, 0);
    const QByteArray body = fixture->standIn.requests.last().body;
    QCOMPARE(SoapStandIn::firstText(body, QStringLiteral("string")),
             QStringLiteral("a</string><x>"));
    // The username must appear as the UTF-8 bytes of its ü, with & written as &amp;.
    QVERIFY(body.contains("<o:Username>d\xc3\xbckkan&amp;co</o:Username>"));
}

// A reply without any result element still counts as accepted. An explicit false flag, a SOAP
// fault or an empty body do not.
void TestUyumsoftIntegration::loginReadsTheReply_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<bool>("accepted");
    const QString op = QStringLiteral("TestConnection");
    QTest::newRow("succeeded") << result(op, "IsSucceded=\"true\"") << true;
    QTest::newRow("no result element") << SoapStandIn::ok(SoapStandIn::soapBody(op, "")) << true;
    QTest::newRow("says it failed")
        << result(op, "IsSucceded=\"false\" Message=\"Yetkisiz\"") << false;
    QTest::newRow("fault") << SoapStandIn::fault("x") << false;
    QTest::newRow("empty") << SoapStandIn::ok({}) << false;
}

void TestUyumsoftIntegration::loginReadsTheReply() {
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(bool, accepted);
    // The queued reply is what login reads for TestConnection in place of the server's own answer.
    fixture->standIn.queue(QStringLiteral("TestConnection"), reply);
    QCOMPARE(client->login(fixture->user.get()), accepted);
}

void TestUyumsoftIntegration::loadEnvelopeUsesFirstInvoicesCredentials() {
    // The two invoices carry different credentials. Only the first pair may appear in the header,
    // and the second pair would be refused.
    const QList<Invoice> invoices{draftInvoice(QStringLiteral("demo"), QStringLiteral("secret"), 1),
                                  draftInvoice(QStringLiteral("other"), QStringLiteral("x"), 2)};
    const QString xml = client->buildLoadXml(client->sendMode(0), invoices);
    // An empty invoice list gives an empty string, not an envelope without invoices.
    QVERIFY(client->buildLoadXml(client->sendMode(0), {}).isEmpty());

    // Fixes the XML declaration, the four-space indentation per level and the header layout. Any
    // timestamp and any lowercase UUID are allowed. The invoice contents themselves are not
    // checked.
    static const QRegularExpression shape(QStringLiteral(
        "^<\\?xml version=\"1.0\" encoding=\"UTF-8\"\\?>\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:u=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-utility-1.0.xsd\">\n"
        "    <s:Header>\n"
        "        <o:Security s:mustUnderstand=\"1\" xmlns:o=\"http://docs.oasis-open.org/wss/"
        "2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">\n"
        "            <u:Timestamp u:Id=\"_0\">\n"
        "                <u:Created>[0-9T:.-]+Z</u:Created>\n"
        "                <u:Expires>[0-9T:.-]+Z</u:Expires>\n"
        "            </u:Timestamp>\n"
        "            <o:UsernameToken u:Id=\"uuid-[0-9a-f-]{36}\">\n"
        "                <o:Username>demo</o:Username>\n"
        "                <o:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-username-token-profile-1.0#PasswordText\">secret</o:Password>\n"
        "            </o:UsernameToken>\n"
        "        </o:Security>\n"
        "    </s:Header>\n"
        "    <s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
        "        <SaveAsDraft xmlns=\"http://tempuri.org/\">\n"
        "            <invoices>\n"
        "                <InvoiceInfo>\n"));
    // On failure, up to 1500 characters of the XML are printed to show where the shape went wrong.
    QVERIFY2(shape.match(xml).hasMatch(), qPrintable(xml.left(1500)));
    QVERIFY(xml.endsWith(QStringLiteral("</InvoiceInfo>\n"
                                        "            </invoices>\n"
                                        "        </SaveAsDraft>\n"
                                        "    </s:Body>\n"
                                        "</s:Envelope>\n")));

    // Mode 0 produced a SaveAsDraft envelope, as the soapAction check below confirms. Zero
    // refusals proves that the first invoice's credentials signed it.
    const LoadResult load = client->postLoad(0, xml, nullptr);
    QVERIFY(load.ok);
    QCOMPARE(load.ettnList.size(), 2);
    // The server hands out one number per saved invoice, in order.
    QCOMPARE(load.invoiceNumbers, QStringList({"UYM2026000000001", "UYM2026000000002"}));
    QCOMPARE(fixture->standIn.refusedRequests, 0);
    QCOMPARE(fixture->standIn.requests.first().soapAction,
             QByteArray("\"http://tempuri.org/IIntegration/SaveAsDraft\""));
}

void TestUyumsoftIntegration::postLoadReadsValues_data() {
    // The shared columns give the inner reply XML, the expected ok flag, and the expected ETTN and
    // invoice-number lists.
    addPostLoadColumns();

    // Ids are trimmed, so " u-2 " is read as u-2.
    QTest::newRow("two values")
        << "<SendInvoiceResult IsSucceded=\"True\"><Value Id=\"u-1\" Number=\"N-1\"/>"
           "<Value Id=\" u-2 \" Number=\"N-2\"/></SendInvoiceResult>"
        << true << QStringList{"u-1", "u-2"} << QStringList{"N-1", "N-2"};
    // An empty Id adds no ETTN even though Id2 holds a value, but the Number is still read.
    // IsSucceeded with this spelling is accepted as well.
    QTest::newRow("first non-empty id of a value")
        << "<SendInvoiceResult IsSucceeded=\"true\"><Value Id=\"\" Id2=\"z\" Number=\"N\"/>"
           "</SendInvoiceResult>"
        << true << QStringList() << QStringList{"N"};
    // A refusal still returns the ids the reply carried.
    QTest::newRow("refused keeps the lists")
        << "<SendInvoiceResult IsSucceded=\"false\"><Value Id=\"u-1\"/></SendInvoiceResult>"
        << false << QStringList{"u-1"} << QStringList();
    // When several elements carry the flag, the last one decides. Here "no" is not true, so the
    // load is not ok.
    QTest::newRow("last flag decides")
        << "<SendInvoiceResult IsSucceded=\"true\"/><OtherResult IsSucceded=\"no\"/>" << false
        << QStringList() << QStringList();
    // A reply without a flag is not ok.
    QTest::newRow("no flag") << "<SendInvoiceResult/>" << false << QStringList() << QStringList();
}

void TestUyumsoftIntegration::postLoadReadsValues() {
    checkPostLoadReply(*client, fixture->standIn, QStringLiteral("SendInvoice"));
}

void TestUyumsoftIntegration::draftsOfRowsRoundTrip() {
    // Save two drafts and keep their ETTNs and numbers on the rows.
    const QList<Invoice> invoices{draftInvoice("demo", "secret", 10000000146),
                                  draftInvoice("demo", "secret", 1234567890)};
    const LoadResult load =
        client->postLoad(0, client->buildLoadXml(client->sendMode(0), invoices), nullptr);
    QVERIFY(load.ok);
    // The middle row has no ETTN, so three rows yield two ids.
    rows = {draftRow(load.ettnList[0].toUtf8()), draftRow({}), draftRow(load.ettnList[1].toUtf8())};
    rows[0].invoice.edit().invoiceNumber = load.invoiceNumbers[0].toUtf8();
    rows[2].invoice.edit().invoiceNumber = load.invoiceNumbers[1].toUtf8();
    client->rows = &rows;
    // Cleared so that last() below refers only to requests made from here on.
    fixture->standIn.requests.clear();

    // On success sendDrafts returns the number of ids it sent, here 2 of the 3 rows.
    QCOMPARE(client->sendDrafts({0, 1, 2}, nullptr), 2);
    const SoapStandIn::Request send = fixture->standIn.requests.last();
    QCOMPARE(send.operation, QStringLiteral("SendDraft"));
    // Ids follow row order, and row 1 adds nothing between them.
    const QString ids = QStringLiteral("<invoiceIds><string>%1</string><string>%2</string>"
                                       "</invoiceIds>")
                            .arg(load.ettnList[0], load.ettnList[1]);
    QVERIFY2(send.body.contains(ids.toUtf8()), send.body.constData());

    // Issued, it is no draft to delete: the integrator refuses.
    QVERIFY(!client->cancelDrafts({2}, nullptr));
    // Row 0's draft was sent above, and its status code is read from QueryOutboxInvoiceStatus.
    QCOMPARE(client->queryStatus({0}, nullptr), 0);
    QCOMPARE(fixture->standIn.requests.last().operation,
             QStringLiteral("QueryOutboxInvoiceStatus"));

    // Gone indexes are skipped; without a row link the request has no ids.
    QCOMPARE(client->invoiceIds({1, 5, -2}), QStringList());
    // Without a row list no index can be turned into an ETTN.
    client->rows = nullptr;
    QVERIFY(client->invoiceIds({0}).isEmpty());
    // A request is still sent, but it carries no invoiceIds element, and the call returns 0.
    QCOMPARE(client->sendDrafts({0}, nullptr), 0);
    QVERIFY(!fixture->standIn.requests.last().body.contains("invoiceIds"));
    QCOMPARE(fixture->standIn.refusedRequests, 0);
}

// Only the first result element's flag counts, unlike the load replies where the last flag
// decides. A later element saying true cannot rescue a first one without a flag.
void TestUyumsoftIntegration::draftOperationsReadFirstResult_data() {
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("first succeeds") << "<SendDraftResult IsSucceded=\"true\"/>" << true;
    QTest::newRow("first has no flag")
        << "<SendDraftResult/><OtherResult IsSucceded=\"true\"/>" << false;
    QTest::newRow("first fails") << "<SendDraftResult IsSucceded=\"false\"/>" << false;
    QTest::newRow("no result") << "<Value/>" << false;
}

void TestUyumsoftIntegration::draftOperationsReadFirstResult() {
    QFETCH(QString, inner);
    QFETCH(bool, accepted);
    // Two of the three rows have ETTNs, so a success returns 2.
    rows = {draftRow("e-1"), draftRow({}), draftRow("e-3")};
    client->rows = &rows;
    // Both operations read the same body, which is wrapped under an unrelated operation name, so
    // only the inner elements matter.
    const QByteArray body = SoapStandIn::soapBody(QStringLiteral("X"), inner);
    fixture->standIn.queue(QStringLiteral("SendDraft"), SoapStandIn::ok(body));
    fixture->standIn.queue(QStringLiteral("CancelDraft"), SoapStandIn::ok(body));
    QCOMPARE(client->sendDrafts({0, 1, 2}, nullptr), accepted ? 2 : 0);
    QCOMPARE(client->cancelDrafts({0, 1, 2}, nullptr), accepted);
}

// With a succeeded flag, the last numeric StatusCode wins: 3 is taken, x is ignored and 9 replaces
// it. A false flag, a negative code and a fault all give -1.
void TestUyumsoftIntegration::queryStatusCodes_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<int>("code");
    const QString op = QStringLiteral("QueryOutboxInvoiceStatus");
    QTest::newRow("status of a succeeded query")
        << result(op, "IsSucceded=\"true\"", "<Value StatusCode=\"40\"/>") << 40;
    QTest::newRow("last valid code wins")
        << result(op, "IsSucceded=\"true\"",
                  "<Value StatusCode=\"3\"/><Value StatusCode=\"x\"/><Value StatusCode=\"9\"/>")
        << 9;
    QTest::newRow("not succeeded")
        << result(op, "IsSucceded=\"false\"", "<Value StatusCode=\"40\"/>") << -1;
    QTest::newRow("negative code")
        << result(op, "IsSucceded=\"true\"", "<Value StatusCode=\"-4\"/>") << -1;
    QTest::newRow("fault") << SoapStandIn::fault("x") << -1;
}

// The Status name decides, not the code. Draft gives Draft, Approved and Queued give Final, and
// Canceled gives Absent even with the same code 0 as a draft. A missing name or an unsucceeded
// query gives Unknown.
void TestUyumsoftIntegration::heldAsReadsTheStatus_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<HeldAs>("held");
    const QString op = QStringLiteral("QueryOutboxInvoiceStatus");
    const char *succeeded = "IsSucceded=\"true\"";
    QTest::newRow("draft") << result(op, succeeded, "<Value StatusCode=\"0\" Status=\"Draft\"/>")
                           << HeldAs::Draft;
    QTest::newRow("approved") << result(op, succeeded,
                                        "<Value StatusCode=\"40\" Status=\"Approved\"/>")
                              << HeldAs::Final;
    QTest::newRow("queued") << result(op, succeeded, "<Value StatusCode=\"20\" Status=\"Queued\"/>")
                            << HeldAs::Final;
    QTest::newRow("deleted draft")
        << result(op, succeeded, "<Value StatusCode=\"0\" Status=\"Canceled\"/>") << HeldAs::Absent;
    QTest::newRow("no status name")
        << result(op, succeeded, "<Value StatusCode=\"0\"/>") << HeldAs::Unknown;
    QTest::newRow("not succeeded")
        << result(op, "IsSucceded=\"false\"", "<Value Status=\"Draft\"/>") << HeldAs::Unknown;
    QTest::newRow("fault") << SoapStandIn::fault("x") << HeldAs::Unknown;
}

void TestUyumsoftIntegration::heldAsReadsTheStatus() {
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(HeldAs, held);
    fixture->standIn.queue(QStringLiteral("QueryOutboxInvoiceStatus"), reply);
    // heldAs takes one ETTN directly, without rows, and sends it as a one-item invoiceIds list.
    QCOMPARE(client->heldAs(QStringLiteral("e-1")), held);
    QVERIFY(fixture->standIn.requests.last().body.contains(
        "<invoiceIds><string>e-1</string></invoiceIds>"));
}

void TestUyumsoftIntegration::queryStatusCodes() {
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(int, code);
    rows = {draftRow("e-1")};
    client->rows = &rows;
    fixture->standIn.queue(QStringLiteral("QueryOutboxInvoiceStatus"), reply);
    // One row, so the status returned is that of e-1.
    QCOMPARE(client->queryStatus({0}, nullptr), code);
}

// A message appears only for the code 40 row, not for -2 or 0. A code that is not a number, or
// that is 4294967296 (2^32, too large for an int), reads as 0. A StatusCode placed before the
// result element is not found, which gives the parse-failure message and -1 while success still
// follows the flag.
void TestUyumsoftIntegration::executeQuery_data() {
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("statusCode");

    QTest::newRow("status code")
        << "<GetOutboxInvoiceViewResult IsSucceded=\"true\"><Value StatusCode=\"40\" Html=\"x\"/>"
           "</GetOutboxInvoiceViewResult>"
        << true << "Status code: 40" << 40;
    QTest::newRow("negative code")
        << "<R_Result IsSucceded=\"true\"/><Value StatusCode=\"-2\"/>" << true << "" << -2;
    QTest::newRow("not a number") << "<R_Result IsSucceded=\"true\"/><Value StatusCode=\"abc\"/>"
                                  << true << "" << 0;
    QTest::newRow("beyond 32 bits")
        << "<R_Result IsSucceded=\"true\"/><Value StatusCode=\"4294967296\"/>" << true << "" << 0;
    QTest::newRow("value without code")
        << "<R_Result IsSucceded=\"false\"/><Value/>" << false << "" << -1;
    QTest::newRow("value before the result")
        << "<Value StatusCode=\"7\"/><R_Result IsSucceded=\"true\"/>" << true
        << "Failed to parse query response" << -1;
    QTest::newRow("no value") << "<R_Result IsSucceded=\"true\"/>" << true
                              << "Failed to parse query response" << -1;
}

void TestUyumsoftIntegration::executeQuery() {
    QFETCH(QString, inner);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(int, statusCode);

    const QByteArray body = SoapStandIn::soapBody(QStringLiteral("GetOutboxInvoiceView"), inner);
    fixture->standIn.queue(QStringLiteral("GetOutboxInvoiceView"), SoapStandIn::ok(body));
    // Action 3 queries the view of one ETTN.
    const ActionResult answer = client->executeAction(3, {QStringLiteral("e-1")});
    QCOMPARE(answer.success, success);
    QCOMPARE(answer.message, message);
    QCOMPARE(answer.statusCode, statusCode);
    // The ids passed in come back unchanged in ettnList.
    QCOMPARE(answer.ettnList, QStringList{QStringLiteral("e-1")});
    // responseXml holds the whole raw reply body, not just the result element.
    QCOMPARE(answer.responseXml, QString::fromUtf8(body));
}

// The flag is read case-insensitively and in both spellings. A failure message is built as a base
// text, then "; " and the reason from a Message element or attribute, then "; Error Code: " and
// the ERROR_CODE text. A success ignores Message. A reply holding only Error elements gives their
// text alone.
void TestUyumsoftIntegration::executeSendAndCancel_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("errorCode");

    QTest::newRow("sent") << 1 << "<SendDraftResult IsSucceded=\"true\"/>" << true
                          << "Draft sent successfully"
                          << "";
    QTest::newRow("not sent")
        << 1
        << "<SendDraftResult IsSucceeded=\"false\"><Message>Taslak yok</Message>"
           "<ERROR_CODE>E-12</ERROR_CODE></SendDraftResult>"
        << false << "Failed to send draft; Taslak yok; Error Code: E-12"
        << "E-12";
    QTest::newRow("cancelled") << 2
                               << "<CancelDraftResult IsSucceded=\"TRUE\"><Message>ok"
                                  "</Message></CancelDraftResult>"
                               << true << "Draft cancelled successfully"
                               << "";
    QTest::newRow("not cancelled")
        << 2 << "<CancelDraftResult IsSucceded=\"false\"/>" << false << "Failed to cancel draft"
        << "";
    QTest::newRow("reason as an attribute")
        << 2 << "<CancelDraftResult IsSucceded=\"false\" Message=\"Fatura zaten iptal\"/>" << false
        << "Failed to cancel draft; Fatura zaten iptal"
        << "";
    QTest::newRow("only errors") << 2 << "<Error>Sistem hatası</Error>" << false << "Sistem hatası"
                                 << "";
}

void TestUyumsoftIntegration::executeSendAndCancel() {
    QFETCH(int, action);
    QFETCH(QString, inner);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(QString, errorCode);

    // Action 1 maps to SendDraft and action 2 to CancelDraft, so the reply is queued under the
    // matching operation.
    const QString op = action == 1 ? QStringLiteral("SendDraft") : QStringLiteral("CancelDraft");
    fixture->standIn.queue(op, SoapStandIn::ok(SoapStandIn::soapBody(op, inner)));
    const QStringList ettns{QStringLiteral("e-1"), QStringLiteral("e-2")};
    const ActionResult answer = client->executeAction(action, ettns);
    QCOMPARE(answer.success, success);
    QCOMPARE(answer.message, message);
    QCOMPARE(answer.errorCode, errorCode);
    // Send and cancel carry no status, so it stays -1, and they return no invoice numbers.
    QCOMPARE(answer.statusCode, -1);
    QCOMPARE(answer.ettnList, ettns);
    QVERIFY(answer.invoiceNumbers.isEmpty());
}

// The integrator's own words reach the message, whatever the operation.
void TestUyumsoftIntegration::refusalsCarryTheIntegratorsReason() {
    // The reason is given as a Message attribute on the result element.
    const QString refused = QStringLiteral("IsSucceded=\"false\" Message=\"VKN kayıtlı değil\"");
    fixture->standIn.queue(QStringLiteral("SendInvoice"),
                           SoapStandIn::uyumsoftResult(QStringLiteral("SendInvoice"), refused));
    // Mode 1 builds a SendInvoice envelope, the operation under which the refusal is queued.
    const QString xml =
        client->buildLoadXml(client->sendMode(1), {draftInvoice("demo", "secret", 10000000146)});
    const ActionResult load = client->executeXml(0, xml, 1);
    QVERIFY(!load.success);
    // An explicit refusal is a known outcome, not an unknown one.
    QVERIFY(!load.outcomeUnknown);
    QCOMPARE(load.message, QStringLiteral("Failed to send invoice; VKN kayıtlı değil"));

    fixture->standIn.queue(
        QStringLiteral("GetOutboxInvoiceView"),
        SoapStandIn::uyumsoftResult(QStringLiteral("GetOutboxInvoiceView"), refused));
    const ActionResult query = client->executeAction(3, {QStringLiteral("e-1")});
    QVERIFY(!query.success);
    // A query without a value adds the same reason after its parse-failure message.
    QCOMPARE(query.message, QStringLiteral("Failed to parse query response; VKN kayıtlı değil"));

    // The text of a SOAP fault reaches the message the same way as a refusal attribute.
    fixture->standIn.queue(QStringLiteral("SendInvoice"),
                           SoapStandIn::fault(QStringLiteral("Oturum açılamadı")));
    QCOMPARE(client->executeXml(0, xml, 1).message,
             QStringLiteral("Failed to send invoice; Oturum açılamadı"));
}

void TestUyumsoftIntegration::executeXmlAcceptedLoad() {
    // Mode 1 sends the invoice directly with SendInvoice, as the last request's operation
    // confirms.
    const QString xml =
        client->buildLoadXml(client->sendMode(1), {draftInvoice("demo", "secret", 10000000146)});
    const ActionResult answer = client->executeXml(0, xml, 1);
    QVERIFY(answer.success);
    QCOMPARE(answer.message, QStringLiteral("Invoice sent successfully"));
    // The server's reply gives the single sent invoice a number and an ETTN, and both are
    // returned.
    QCOMPARE(answer.invoiceNumbers, QStringList{QStringLiteral("UYM2026000000001")});
    QCOMPARE(answer.ettnList.size(), 1);
    // No status code or error code is set for an accepted send.
    QCOMPARE(answer.statusCode, -1);
    QVERIFY(answer.errorCode.isEmpty());
    QVERIFY(answer.responseXml.contains(QLatin1String("UYM2026000000001")));
    QCOMPARE(fixture->standIn.requests.last().operation, QStringLiteral("SendInvoice"));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which is enough for the client's network calls
// without a GUI.
QTEST_GUILESS_MAIN(TestUyumsoftIntegration)
#include "tst_uyumsoftintegration.moc"
