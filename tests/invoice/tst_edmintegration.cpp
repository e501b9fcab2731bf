// The EDM client end to end against the SOAP stand-in: request shapes, reply
// reading, drafts on rows, and the UBL documents it carries.

#include "config/clock.h"
#include "config/textnorm.h"
#include "integrationfixture.h"
#include "invoice/edmintegration.h"
#include "invoice/invoice.h"
#include "statement/row.h"
#include "testinvoice.h"
#include "xmlcheck.h"

#include <QNetworkReply>

namespace {

// Header of login, check-user and action requests, matched character for character including
// newlines and tabs. %1 is the session the request carries and %2 is today's date as todayString
// gives it. The load envelope has a different header, spelled out in
// loadEnvelopeCarriesValidInvoices.
const QString header = QStringLiteral("\n\t\t<REQUEST_HEADER xmlns=\"\">"
                                      "\n\t\t\t<SESSION_ID>%1</SESSION_ID>"
                                      "\n\t\t\t<ACTION_DATE>%2</ACTION_DATE>"
                                      "\n\t\t\t<REASON>E-fatura/E-Arşiv Test Login</REASON>"
                                      "\n\t\t\t<APPLICATION_NAME>QX Connector</APPLICATION_NAME>"
                                      "\n\t\t\t<HOSTNAME>ORVANTIS</HOSTNAME>"
                                      "\n\t\t\t<CHANNEL_NAME>QXTEST</CHANNEL_NAME>"
                                      "\n\t\t</REQUEST_HEADER>\n\t");

// Fills in the session and today's date, so a comparison holds only when the client writes the
// same todayString value into ACTION_DATE.
QString expectedHeader(const QString &session) {
    return header.arg(session, QString::fromLatin1(todayString()));
}

// Whole envelope of a login, check-user or action request: the operation element in the tempuri
// namespace wraps the header and then the body. Whitespace must match exactly because callers
// compare complete strings.
QString expectedEnvelope(const QString &operation, const QString &session, const QString &body) {
    return QStringLiteral("\n\t\t<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "\n\t\t<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                          "\n\t\t<") +
           operation + QStringLiteral(" xmlns=\"http://tempuri.org/\">") + expectedHeader(session) +
           body + QStringLiteral("</") + operation + QStringLiteral("></s:Body></s:Envelope>\n\t");
}

// Self-closing reference with TRXID 0, which buildActionXml writes per ETTN and sendDrafts writes
// for a buyer not found registered. A registered buyer gets the longer form with a HEADER, shown
// in registeredBuyerGetsLongReference.
QString shortRef(const QString &ettn) {
    return QStringLiteral("<INVOICE TRXID=\"0\" UUID=\"%1\" xmlns=\"\"/>").arg(ettn);
}

// An invoice of a gold sale to the given buyer; without gold only the
// labour line is left.
Invoice saleInvoice(qint64 ident, const QString &name, bool withGold = true) {
    // Starting from sampleInvoice keeps every other text distinct, so a misplaced buyer value
    // shows in the XML.
    Invoice invoice = sampleInvoice();
    invoice.customer.ident = ident;
    invoice.customer.name = name;
    // Without gold, net and paid are recomputed so the totals still agree: net becomes laborFee
    // 100000 and paid 100000 + 20000 = 120000.
    if (!withGold) {
        invoice.line.productRate = 0;
        invoice.line.productPrice = 0;
        invoice.line.net = invoice.line.laborFee;
        invoice.line.paid = invoice.line.net + invoice.line.tax;
    }
    return invoice;
}

// A statement row holding only an ETTN and a buyer number, which is all the draft tests give the
// client through client->rows. An empty ETTN makes a row the draft operations skip.
Row draftRow(const QByteArray &ettn, qint64 tckn) {
    Row row;
    row.invoice.edit().ettn = ettn;
    row.tckn = tckn;
    return row;
}

} // namespace

class TestEdmIntegration : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loginOpensSession();
    void loginNeedsThisRepliesSessionId_data();
    void loginNeedsThisRepliesSessionId();
    void loginWithoutCredentialsSendsNothing();
    void valuesAreEscaped();
    void actionEnvelopes_data();
    void actionEnvelopes();
    void checkUserReadsUserBlocks_data();
    void checkUserReadsUserBlocks();
    void loadEnvelopeCarriesValidInvoices();
    void loadChecksEachBuyerOnce();
    void loadOfNothingSendsNothing();
    void postLoadReadsNumbers_data();
    void postLoadReadsNumbers();
    void draftsOfRowsRoundTrip();
    void registeredBuyerGetsLongReference();
    void draftOperationsFail_data();
    void draftOperationsFail();
    void queryStatusCodes_data();
    void queryStatusCodes();
    void heldAsReadsTheStatus_data();
    void heldAsReadsTheStatus();
    void executeActionReadsReplies_data();
    void executeActionReadsReplies();
    void executeXmlAcceptedLoad();
    void forgottenSessionIsRenewedOnce();
    void sessionRefusedAgainEndsThere();
    void loginRefusedAsExpiredIsMadeAgain();
    void changedAccountOpensNewSession_data();
    void changedAccountOpensNewSession();
    void copiesShareOneRenewal();
    void refusedLoginIsNotMadeAgain();
    void refusedLoginIsMadeAgainAfterThePause();
    void loadTakenBeforeASessionFaultIsSent();
    void errorTextsAreBounded();

private:
    // Made anew in init for each test function and each data row, and reset in cleanup after the
    // client that was built from its user.
    std::unique_ptr<IntegrationFixture> fixture;
    // Destroyed through IntegrationDeleter; cleanup resets it before the fixture.
    std::unique_ptr<EDMIntegration, IntegrationDeleter> client;
    // Rows the client reads through client->rows in the draft tests. Being a member, the list
    // outlives every call that uses that pointer; init empties it.
    QList<Row> rows;

    // Logs in, then clears the recorded requests, so counts and requests.first() in a test see
    // only the test's own traffic, with SESSION-1 already held.
    void loggedIn() {
        QVERIFY(client->login(fixture->user.get()));
        fixture->standIn.requests.clear();
    }
};

// A new fixture and client per test mean no session or queued reply of the server carries over
// from one test or data row to the next.
void TestEdmIntegration::init() {
    fixture = std::make_unique<IntegrationFixture>();
    QVERIFY(fixture->start());
    client.reset(new EDMIntegration(fixture->user.get()));
    rows.clear();
}

// Order matters: the documents live in the fixture, so they are checked before it is reset, and
// the client goes before the fixture it was built from.
void TestEdmIntegration::cleanup() {
    // Whatever a test loaded, every document the integrator got is valid UBL 2.1.
    for (const QByteArray &document : std::as_const(fixture->standIn.edmDocuments)) {
        const QString problems = ublSchemaErrors(document);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }
    client.reset();
    fixture.reset();
    // Undoes Clock::setNow, so a test that moved the clock leaves real time to the next one.
    Clock::reset();
}

// Before any login the session text is "0", and the login request itself carries that value as
// SESSION_ID.
void TestEdmIntegration::loginOpensSession() {
    QCOMPARE(client->sessionId(), QStringLiteral("0"));
    QVERIFY(client->login(fixture->user.get()));
    QCOMPARE(client->sessionId(), QStringLiteral("SESSION-1"));

    // requestsOf filters the recorded requests by operation name. The path belongs to this account
    // name; another name goes to another path, as changedAccountOpensNewSession shows.
    const QList<SoapStandIn::Request> logins = fixture->standIn.requestsOf("LoginRequest");
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().path, QByteArray("/EFaturaEDM/EFaturaEDM.svc"));
    QCOMPARE(QString::fromUtf8(logins.first().body),
             expectedEnvelope(QStringLiteral("LoginRequest"), QStringLiteral("0"),
                              QStringLiteral("<USER_NAME xmlns=\"\">demo</USER_NAME>\n\t\t"
                                             "<PASSWORD xmlns=\"\">secret</PASSWORD>")));

    // Later requests carry the session and are accepted.
    QCOMPARE(client->executeAction(2, {QStringLiteral("e-1")}).success, true);
    // No refused request means the cancel went through on SESSION-1 without a renewal.
    QCOMPARE(fixture->standIn.refusedRequests, 0);
}

// Only a reply whose SESSION_ID is neither empty nor "0" makes a login succeed. When the element
// is present, its text replaces the session even on failure ("0", ""). When it is absent, written
// in lower case, or the reply is a fault, the earlier session stays.
void TestEdmIntegration::loginNeedsThisRepliesSessionId_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("sessionAfter");

    // Wraps the inner XML in a successful LoginRequest reply body.
    auto login = [](const QString &inner) {
        return SoapStandIn::ok(SoapStandIn::soapBody(QStringLiteral("LoginRequest"), inner));
    };
    QTest::newRow("new session") << login("<SESSION_ID>S-9</SESSION_ID>") << true << "S-9";
    QTest::newRow("session 0") << login("<SESSION_ID>0</SESSION_ID>") << false << "0";
    QTest::newRow("empty session") << login("<SESSION_ID></SESSION_ID>") << false << "";
    QTest::newRow("lower-case name is not the session")
        << login("<session_id>S-9</session_id>") << false << "OLD";
    QTest::newRow("no session in the reply")
        << login("<REQUEST_RETURN><RETURN_CODE>1</RETURN_CODE></REQUEST_RETURN>") << false << "OLD";
    QTest::newRow("fault") << SoapStandIn::fault(QStringLiteral("Şifre hatalı")) << false << "OLD";
}

void TestEdmIntegration::loginNeedsThisRepliesSessionId() {
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(bool, accepted);
    QFETCH(QString, sessionAfter);

    // An earlier session must not make a refused login look accepted.
    client->setSessionId(QStringLiteral("OLD"));
    // The queued reply answers the next LoginRequest instead of the server's default session.
    fixture->standIn.queue(QStringLiteral("LoginRequest"), reply);
    QCOMPARE(client->login(fixture->user.get()), accepted);
    QCOMPARE(client->sessionId(), sessionAfter);
}

// login with an empty user name and loginRequest with an empty password both return false, and the
// empty request list shows they stop before sending.
void TestEdmIntegration::loginWithoutCredentialsSendsNothing() {
    fixture->user->user.clear();
    QVERIFY(!client->login(fixture->user.get()));
    fixture->user->user = QStringLiteral("demo");
    fixture->user->pass.clear();
    QVERIFY(!client->loginRequest(fixture->user.get()));
    QCOMPARE(fixture->standIn.requests.size(), 0);
}

// In the password's element text, <, &, > and " become entities, while ' and the non-ASCII letter
// stay as they are. The user name holds an & too, and the login still succeeds.
void TestEdmIntegration::valuesAreEscaped() {
    const QString awkward = QStringLiteral("p<&>\"'ş");
    fixture->setCredentials(QStringLiteral("dükkan&co"), awkward);
    QVERIFY(client->login(fixture->user.get()));
    QVERIFY(fixture->standIn.requests.first().body.contains(
        "<PASSWORD xmlns=\"\">p&lt;&amp;&gt;&quot;'ş</PASSWORD>"));

    // buildActionXml needs no login. The ETTN goes in the UUID attribute, where the quote is
    // escaped so the value cannot close the attribute.
    const QString xml = client->buildActionXml(1, {QStringLiteral("a\"/><X y=\"")});
    QVERIFY(xml.contains(QStringLiteral("UUID=\"a&quot;/&gt;&lt;X y=&quot;\"")));
    fixture->standIn.requests.clear();
    // For a query the ETTN is element text. It reads back as the exact string given and LIMIT
    // still reads 1, so the text added no element.
    const ActionResult result = client->executeAction(3, {QStringLiteral("</UUID><LIMIT>9")});
    QVERIFY(result.success);
    QCOMPARE(SoapStandIn::firstText(fixture->standIn.requests.first().body, QStringLiteral("UUID")),
             QStringLiteral("</UUID><LIMIT>9"));
    QCOMPARE(
        SoapStandIn::firstText(fixture->standIn.requests.first().body, QStringLiteral("LIMIT")),
        QStringLiteral("1"));
}

// Action numbers as the rows use them: 1 send, 2 cancel, 3 query. Action 0, action 4 and an empty
// ETTN list each give an empty string, shown by an empty operation.
void TestEdmIntegration::actionEnvelopes_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("ettns");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("body");

    const QString a = QStringLiteral("11111111-2222-3333-4444-555555555555");
    const QString b = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    QTest::newRow("send") << 1 << QStringList{a, b} << "SendInvoiceRequest"
                          << shortRef(a) + shortRef(b);
    QTest::newRow("cancel") << 2 << QStringList{a} << "CancelInvoiceRequest" << shortRef(a);
    // A query searches by the first ETTN only, with LIMIT 1, HEADER_ONLY N and HTML content.
    QTest::newRow("query searches the first only")
        << 3 << QStringList{a, b} << "GetInvoiceRequest"
        << "\n\t\t\t\t\t<INVOICE_SEARCH_KEY xmlns=\"\">\n\t\t\t\t\t<UUID>" + a +
               "</UUID>\n\t\t\t\t\t<LIMIT>1</LIMIT>\n\t\t\t\t\t</INVOICE_SEARCH_KEY>"
               "\n\t\t\t\t\t<HEADER_ONLY xmlns=\"\">N</HEADER_ONLY>"
               "\n\t\t\t\t\t<INVOICE_CONTENT_TYPE xmlns=\"\">HTML</INVOICE_CONTENT_TYPE>\n\t\t";
    QTest::newRow("unknown action") << 4 << QStringList{a} << ""
                                    << "";
    QTest::newRow("load action") << 0 << QStringList{a} << ""
                                 << "";
    QTest::newRow("no ettn") << 1 << QStringList() << ""
                             << "";
}

// setSessionId puts S-7 in place without a login, so the expected envelope and requestHeader both
// carry it.
void TestEdmIntegration::actionEnvelopes() {
    QFETCH(int, action);
    QFETCH(QStringList, ettns);
    QFETCH(QString, operation);
    QFETCH(QString, body);

    client->setSessionId(QStringLiteral("S-7"));
    const QString xml = client->buildActionXml(action, ettns);
    // An empty operation means the builder returns a null QString instead of an envelope.
    QCOMPARE(xml, operation.isEmpty() ? QString()
                                      : expectedEnvelope(operation, QStringLiteral("S-7"), body));
    QCOMPARE(client->requestHeader(), expectedHeader(QStringLiteral("S-7")));
}

// Registration counts only when both an identifier and an alias are read. The failed column asks
// for a non-empty failure text.
void TestEdmIntegration::checkUserReadsUserBlocks_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<bool>("registered");
    // No whole answer: the registration is unknown, not "not registered".
    QTest::addColumn<bool>("failed");

    auto users = [](const QString &inner) {
        return SoapStandIn::ok(SoapStandIn::soapBody(QStringLiteral("CheckUserRequest"), inner));
    };
    const SoapStandIn::Reply registered = SoapStandIn::edmCheckUser("1234567890", "urn:mail:pk@x");
    QTest::newRow("registered") << registered << "1234567890"
                                << "urn:mail:pk@x" << true << false;
    // Values are trimmed and taken from the first block that has them: identifier 111 from the
    // first USER and alias urn:b from the second. Together they make the buyer registered.
    QTest::newRow("two partial blocks")
        << users("<USER><IDENTIFIER> 111 </IDENTIFIER></USER>"
                 "<USER><IDENTIFIER>222</IDENTIFIER><ALIAS> urn:b </ALIAS></USER>")
        << "111"
        << "urn:b" << true << false;
    QTest::newRow("alias missing") << users("<USER><IDENTIFIER>111</IDENTIFIER></USER>") << "111"
                                   << "" << false << false;
    QTest::newRow("not a user") << users("<REQUEST_RETURN><RETURN_CODE>0</RETURN_CODE>"
                                         "</REQUEST_RETURN>")
                                << ""
                                << "" << false << false;
    QTest::newRow("fault") << SoapStandIn::fault("x") << ""
                           << "" << false << true;
    // A Fault element inside a status-200 body is a failure, just like a SOAP fault reply.
    QTest::newRow("fault under 200")
        << users("<Fault><faultstring>hata</faultstring></Fault>") << ""
        << "" << false << true;
    SoapStandIn::Reply serverError = registered;
    serverError.status = 500;
    QTest::newRow("error status") << serverError << ""
                                  << "" << false << true;
    QTest::newRow("empty body") << SoapStandIn::ok({}) << ""
                                << "" << false << true;
    QTest::newRow("cut short") << SoapStandIn::cutShort(registered) << ""
                               << "" << false << true;
    // XML that breaks off keeps the identifier and alias already read, yet reports a failure and
    // no registration.
    QTest::newRow("broken xml keeps what was read")
        << SoapStandIn::ok("<USER><IDENTIFIER>1</IDENTIFIER><ALIAS>a</ALI") << "1"
        << "a" << false << true;
}

void TestEdmIntegration::checkUserReadsUserBlocks() {
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(QString, identifier);
    QFETCH(QString, alias);
    QFETCH(bool, registered);
    QFETCH(bool, failed);

    loggedIn();
    // loggedIn cleared the login, so requests.first() below is the check itself.
    fixture->standIn.queue(QStringLiteral("CheckUserRequest"), reply);
    const CheckUserResult result = client->checkUser(QStringLiteral("0"));
    QCOMPARE(result.identifier, identifier);
    QCOMPARE(result.alias, alias);
    QCOMPARE(result.registered, registered);
    QVERIFY2(result.failure.isEmpty() != failed, qPrintable(result.failure));
    // A buyer without a number is still checked, with the text 0.
    QCOMPARE(
        QString::fromUtf8(fixture->standIn.requests.first().body),
        expectedEnvelope(QStringLiteral("CheckUserRequest"), QStringLiteral("SESSION-1"),
                         QStringLiteral("<USER xmlns=\"\"><IDENTIFIER>0</IDENTIFIER></USER>")));
    // An empty identifier sends no request, as the count of 1 confirms, whereas "0" is sent.
    QVERIFY(client->checkUser(QString()).identifier.isEmpty());
    QCOMPARE(fixture->standIn.requests.size(), 1);
}

// A buyer's answer serves every invoice of that buyer in the load.
void TestEdmIntegration::loadChecksEachBuyerOnce() {
    // Four invoices of two buyers give two checks, in order of first appearance. Only the first
    // queued reply names a registered buyer, and both of that buyer's invoices get its alias as
    // TO. All four documents are in the envelope.
    loggedIn();
    fixture->standIn.queue(QStringLiteral("CheckUserRequest"),
                           SoapStandIn::edmCheckUser("4840847211", "urn:mail:defaultpk@firma"));
    const Invoice registered = saleInvoice(4840847211, QStringLiteral("ALTIN TİCARET LTD"));
    const Invoice consumer = saleInvoice(10000000146, QStringLiteral("AYŞE NUR YILMAZ"), false);
    const QString xml =
        client->buildLoadXml(client->sendMode(0), {registered, consumer, registered, consumer});

    const QList<SoapStandIn::Request> checks = fixture->standIn.requestsOf("CheckUserRequest");
    QCOMPARE(checks.size(), 2);
    QCOMPARE(SoapStandIn::firstText(checks[1].body, QStringLiteral("IDENTIFIER")),
             QStringLiteral("10000000146"));
    QCOMPARE(xml.count(QLatin1String("<TO>urn:mail:defaultpk@firma</TO>")), 2);
    QCOMPARE(SoapStandIn::edmContents(xml.toUtf8()).size(), 4);
}

void TestEdmIntegration::loadEnvelopeCarriesValidInvoices() {
    loggedIn();
    fixture->standIn.queue(QStringLiteral("CheckUserRequest"),
                           SoapStandIn::edmCheckUser("4840847211", "urn:mail:defaultpk@firma"));
    const QList<Invoice> invoices{
        saleInvoice(4840847211, QStringLiteral("ALTIN TİCARET LTD")),
        saleInvoice(10000000146, QStringLiteral("AYŞE NUR YILMAZ"), false)};
    // sendMode(0) builds a LoadInvoiceRequest, the draft load that draftsOfRowsRoundTrip relies
    // on; sendMode(1) gives a SendInvoiceRequest instead.
    const QString xml = client->buildLoadXml(client->sendMode(0), invoices);

    // One user check per invoice, in list order.
    const QList<SoapStandIn::Request> checks = fixture->standIn.requestsOf("CheckUserRequest");
    QCOMPARE(checks.size(), 2);
    QCOMPARE(SoapStandIn::firstText(checks[0].body, QStringLiteral("IDENTIFIER")),
             QStringLiteral("4840847211"));
    QCOMPARE(SoapStandIn::firstText(checks[1].body, QStringLiteral("IDENTIFIER")),
             QStringLiteral("10000000146"));

    // The load header differs from the action header in its reason, application and channel texts
    // and in its indentation. That is why it is spelled out here rather than taken from
    // expectedHeader.
    const QString today = QString::fromLatin1(todayString());
    const QString head =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
                       "    <s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
                       "        <LoadInvoiceRequest xmlns=\"http://tempuri.org/\">\n"
                       "            <REQUEST_HEADER xmlns=\"\">\n"
                       "                <SESSION_ID>SESSION-1</SESSION_ID>\n"
                       "                <ACTION_DATE>") +
        today +
        QStringLiteral("</ACTION_DATE>\n"
                       "                <REASON>E-fatura/E-Arşiv Testleri</REASON>\n"
                       "                <APPLICATION_NAME>QX CONNECTOR</APPLICATION_NAME>\n"
                       "                <HOSTNAME>ORVANTIS</HOSTNAME>\n"
                       "                <CHANNEL_NAME>TEST</CHANNEL_NAME>\n"
                       "            </REQUEST_HEADER>\n"
                       "            <INVOICE xmlns=\"\">\n"
                       "                <HEADER>\n"
                       "                    <SENDER>1234567890</SENDER>\n"
                       "                    <RECEIVER>4840847211</RECEIVER>\n"
                       "                    <TO>urn:mail:defaultpk@firma</TO>\n"
                       "                </HEADER>\n"
                       "                <CONTENT>");
    // Only the start and the end are compared exactly; the documents between them are checked one
    // by one below.
    QCOMPARE(xml.left(head.size()), head);
    const QString tail = QStringLiteral("</CONTENT>\n"
                                        "            </INVOICE>\n"
                                        "            <GENERATEINVOICEIDONLOAD xmlns=\"\">true"
                                        "</GENERATEINVOICEIDONLOAD>\n"
                                        "        </LoadInvoiceRequest>\n"
                                        "    </s:Body>\n"
                                        "</s:Envelope>\n");
    QCOMPARE(xml.right(tail.size()), tail);
    // A single HEADER: only the registered buyer's INVOICE block carries SENDER, RECEIVER and TO,
    // and the other buyer's block has none.
    QCOMPARE(xml.count(QStringLiteral("<HEADER>")), 1);

    // The integrator gets every document as valid UBL 2.1.
    const LoadResult load = client->postLoad(0, xml, nullptr);
    QVERIFY(load.ok);
    const QList<SoapStandIn::Request> loads = fixture->standIn.requestsOf("LoadInvoiceRequest");
    QCOMPARE(loads.size(), 1);
    const QList<QByteArray> documents = SoapStandIn::edmContents(loads.first().body);
    QCOMPARE(documents.size(), 2);
    // Bare Invoice elements; cleanup() checks them against the UBL schema.
    for (const QByteArray &document : documents)
        QVERIFY(document.startsWith("<Invoice "));
    // What the server stored equals what was sent, so cleanup validates exactly these documents.
    QCOMPARE(fixture->standIn.edmDocuments, documents);
    // The registered buyer's document has the TEMELFATURA profile, and the other buyer's has
    // EARSIVFATURA.
    QCOMPARE(SoapStandIn::firstText(documents[0], QStringLiteral("ProfileID")),
             QStringLiteral("TEMELFATURA"));
    QCOMPARE(SoapStandIn::firstText(documents[1], QStringLiteral("ProfileID")),
             QStringLiteral("EARSIVFATURA"));
    QCOMPARE(load.ettnList.size(), 2);
    QCOMPARE(load.invoiceNumbers, QStringList({"EDM2026000000001", "EDM2026000000002"}));
    QCOMPARE(fixture->standIn.refusedRequests, 0);
}

// An empty invoice list builds an empty string, and posting an empty string reports failure
// without sending a request.
void TestEdmIntegration::loadOfNothingSendsNothing() {
    QVERIFY(client->buildLoadXml(client->sendMode(1), {}).isEmpty());
    const LoadResult load = client->postLoad(1, QString(), nullptr);
    QVERIFY(!load.ok);
    QCOMPARE(fixture->standIn.requests.size(), 0);
}

// The shared checkPostLoadReply plays these rows. Return codes and UUIDs are trimmed, and an empty
// ID adds no number. The last RETURN_CODE decides, so 0 followed by 3 is a refusal. Without any
// return code the load is not ok, yet the UUIDs and numbers are still read.
void TestEdmIntegration::postLoadReadsNumbers_data() {
    addPostLoadColumns();

    QTest::newRow("two invoices")
        << "<REQUEST_RETURN><RETURN_CODE> 0 </RETURN_CODE></REQUEST_RETURN>"
           "<INVOICE UUID=\"u-1\" ID=\"N-1\"/><INVOICE UUID=\" u-2 \" "
           "ID=\"N-2\"/>"
        << true << QStringList{"u-1", "u-2"} << QStringList{"N-1", "N-2"};
    QTest::newRow("refused keeps the lists")
        << "<RETURN_CODE>17</RETURN_CODE><INVOICE UUID=\"u-1\" ID=\"\"/>" << false
        << QStringList{"u-1"} << QStringList();
    QTest::newRow("last return code decides")
        << "<RETURN_CODE>0</RETURN_CODE><RETURN_CODE>3</RETURN_CODE>" << false << QStringList()
        << QStringList();
    QTest::newRow("no return code") << "<INVOICE UUID=\"u-1\" ID=\"N-1\"/>" << false
                                    << QStringList{"u-1"} << QStringList{"N-1"};
}

void TestEdmIntegration::postLoadReadsNumbers() {
    loggedIn();
    checkPostLoadReply(*client, fixture->standIn, QStringLiteral("SendInvoiceRequest"));
}

// The ETTNs and numbers come from an actual draft load through the server, so the later send,
// cancel and query act on drafts it holds.
void TestEdmIntegration::draftsOfRowsRoundTrip() {
    loggedIn();
    // Save two invoices as drafts and keep their ETTNs and numbers on the rows.
    const QList<Invoice> invoices{saleInvoice(10000000146, QStringLiteral("ALİ VELİ")),
                                  saleInvoice(10000000146, QStringLiteral("ALİ VELİ"))};
    const LoadResult load =
        client->postLoad(0, client->buildLoadXml(client->sendMode(0), invoices), nullptr);
    QVERIFY(load.ok);
    // The middle row has no ETTN, so of three indexes only two drafts are sent.
    rows = {draftRow(load.ettnList[0].toUtf8(), 10000000146), draftRow({}, 10000000146),
            draftRow(load.ettnList[1].toUtf8(), 10000000146)};
    rows[0].invoice.edit().invoiceNumber = load.invoiceNumbers[0].toUtf8();
    rows[2].invoice.edit().invoiceNumber = load.invoiceNumbers[1].toUtf8();
    // client->rows points at the member list; it must stay valid while the client uses it, and is
    // set to nullptr below.
    client->rows = &rows;
    fixture->standIn.requests.clear();

    // The two drafts go in one SendInvoiceRequest as short references, since the buyer was not
    // found registered, and the count returned is 2.
    QCOMPARE(client->sendDrafts({0, 1, 2}, nullptr), 2);
    const QList<SoapStandIn::Request> sends = fixture->standIn.requestsOf("SendInvoiceRequest");
    QCOMPARE(sends.size(), 1);
    QCOMPARE(QString::fromUtf8(sends.first().body),
             expectedEnvelope(QStringLiteral("SendInvoiceRequest"), QStringLiteral("SESSION-1"),
                              shortRef(load.ettnList[0]) + shortRef(load.ettnList[1])));
    // Each draft's buyer was checked first.
    QCOMPARE(fixture->standIn.requestsOf("CheckUserRequest").size(), 2);

    // Issued, it is no draft to delete: the integrator refuses.
    QVERIFY(!client->cancelDrafts({2}, nullptr));
    // A status query of a sent invoice gives 0, as a SUCCEED status does in queryStatusCodes.
    QCOMPARE(client->queryStatus({0}, nullptr), 0);
    QCOMPARE(fixture->standIn.requestsOf("GetInvoiceStatusRequest").size(), 1);

    // Indexes that are gone are skipped; without a row link nothing is referred to.
    QCOMPARE(client->sendDrafts({1, 7, -1}, nullptr), 0);
    // Without a row list the client has nothing to refer to: invoiceRefs is empty. cancelDrafts
    // still sends a request, with no INVOICE element, and the server accepts it.
    client->rows = nullptr;
    QVERIFY(client->invoiceRefs({0, 2}).isEmpty());
    QVERIFY(client->cancelDrafts({0, 2}, nullptr));
    const QByteArray last = fixture->standIn.requests.last().body;
    QVERIFY(!last.contains("<INVOICE"));
    QCOMPARE(fixture->standIn.refusedRequests, 0);
}

// A buyer the check finds registered gets the long reference. It holds a HEADER with the sender,
// the buyer as RECEIVER and the check's alias as TO, indented as the client writes it.
void TestEdmIntegration::registeredBuyerGetsLongReference() {
    loggedIn();
    rows = {draftRow("e-reg", 4840847211)};
    client->rows = &rows;
    fixture->standIn.queue(QStringLiteral("CheckUserRequest"),
                           SoapStandIn::edmCheckUser("4840847211", "urn:mail:pk@firma"));
    QCOMPARE(client->invoiceRefs({0}),
             QStringList{QStringLiteral("\n\t\t\t\t<INVOICE TRXID=\"0\" UUID=\"e-reg\" xmlns=\"\">"
                                        "\n\t\t\t\t\t<HEADER>"
                                        "\n\t\t\t\t\t\t<SENDER>1234567890</SENDER>"
                                        "\n\t\t\t\t\t\t<RECEIVER>4840847211</RECEIVER>"
                                        "\n\t\t\t\t\t\t<TO>urn:mail:pk@firma</TO>"
                                        "\n\t\t\t\t\t</HEADER>"
                                        "\n\t\t\t\t</INVOICE>")});
}

// Each row must make both a send and a cancel fail. For these operations the first RETURN_CODE
// decides, so 9 before 0 fails, the opposite of postLoad's last-code rule. hangUp drops the
// connection without an answer.
void TestEdmIntegration::draftOperationsFail_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::newRow("return code") << SoapStandIn::edmReturnCode("X", "1005", "Fatura bulunamadı");
    QTest::newRow("fault") << SoapStandIn::fault("Sunucu hatası");
    QTest::newRow("empty body") << SoapStandIn::ok({});
    QTest::newRow("broken xml") << SoapStandIn::ok("<s:Envelope><RETURN_CO");
    QTest::newRow("first return code decides")
        << SoapStandIn::ok("<a><RETURN_CODE>9</RETURN_CODE><RETURN_CODE>0</RETURN_CODE></a>");
    SoapStandIn::Reply dropped;
    dropped.hangUp = true;
    QTest::newRow("dropped connection") << dropped;
}

void TestEdmIntegration::draftOperationsFail() {
    QFETCH(SoapStandIn::Reply, reply);
    loggedIn();
    rows = {draftRow("e-1", 10000000146)};
    client->rows = &rows;
    // Each operation takes its own queued reply, so the same reply is queued once for each.
    fixture->standIn.queue(QStringLiteral("SendInvoiceRequest"), reply);
    fixture->standIn.queue(QStringLiteral("CancelInvoiceRequest"), reply);
    QCOMPARE(client->sendDrafts({0}, nullptr), 0);
    QCOMPARE(client->cancelDrafts({0}, nullptr), false);
}

// queryStatus returns the error code when one is read, even with a status beside it. A status
// containing "processing" gives 2000, and any other status gives 0. It gives -1 when neither is
// read, when the last STATUS is blank, or when the reply is a fault or empty.
void TestEdmIntegration::queryStatusCodes_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<int>("code");

    const QString op = QStringLiteral("GetInvoiceStatusRequest");
    QTest::newRow("error code") << SoapStandIn::edmStatus(op, "1150", "FAIL") << 1150;
    QTest::newRow("processing") << SoapStandIn::edmStatus(op, "0", "SEND - processing") << 2000;
    QTest::newRow("other status") << SoapStandIn::edmStatus(op, "0", "SUCCEED") << 0;
    // With ERROR_CODE 7 followed by x, the result is 7: the non-numeric last code does not replace
    // it.
    QTest::newRow("last error code wins")
        << SoapStandIn::ok("<a><ERROR_CODE>7</ERROR_CODE><ERROR_CODE>x</ERROR_CODE>"
                           "<STATUS>OK</STATUS></a>")
        << 7;
    QTest::newRow("neither") << SoapStandIn::ok("<a><RETURN_CODE>0</RETURN_CODE></a>") << -1;
    QTest::newRow("last status empty")
        << SoapStandIn::ok("<a><STATUS>PROCESSING</STATUS><STATUS> </STATUS></a>") << -1;
    QTest::newRow("fault") << SoapStandIn::fault("x") << -1;
    QTest::newRow("empty body") << SoapStandIn::ok({}) << -1;
}

void TestEdmIntegration::queryStatusCodes() {
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(int, code);
    loggedIn();
    rows = {draftRow("e-1", 10000000146)};
    client->rows = &rows;
    fixture->standIn.queue(QStringLiteral("GetInvoiceStatusRequest"), reply);
    QCOMPARE(client->queryStatus({0}, nullptr), code);
}

// heldAs reads the status text. A LOAD status, succeeded or still processing, means Draft, and
// SEND or PACKAGE means Final. Error code 1150 with no status means Absent. A reply with neither,
// one cut short, or a fault is Unknown rather than Absent.
void TestEdmIntegration::heldAsReadsTheStatus_data() {
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<HeldAs>("held");
    const QString op = QStringLiteral("GetInvoiceStatusRequest");
    QTest::newRow("loaded draft") << SoapStandIn::edmStatus(op, "0", "LOAD - SUCCEED")
                                  << HeldAs::Draft;
    QTest::newRow("draft still loading")
        << SoapStandIn::edmStatus(op, "0", "LOAD - PROCESSING") << HeldAs::Draft;
    QTest::newRow("sent") << SoapStandIn::edmStatus(op, "0", "SEND - SUCCEED") << HeldAs::Final;
    QTest::newRow("on its way") << SoapStandIn::edmStatus(op, "0", "PACKAGE - PROCESSING")
                                << HeldAs::Final;
    QTest::newRow("not found") << SoapStandIn::edmStatus(op, "1150", "") << HeldAs::Absent;
    QTest::newRow("neither") << SoapStandIn::ok("<a><RETURN_CODE>0</RETURN_CODE></a>")
                             << HeldAs::Unknown;
    QTest::newRow("cut") << SoapStandIn::cutShort(SoapStandIn::edmStatus(op, "0", "SEND - SUCCEED"))
                         << HeldAs::Unknown;
    QTest::newRow("fault") << SoapStandIn::fault("x") << HeldAs::Unknown;
}

void TestEdmIntegration::heldAsReadsTheStatus() {
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(HeldAs, held);
    loggedIn();
    fixture->standIn.queue(QStringLiteral("GetInvoiceStatusRequest"), reply);
    QCOMPARE(client->heldAs(QStringLiteral("e-1")), held);
    // The status request names the ETTN in a UUID attribute.
    QVERIFY(fixture->standIn.requests.last().body.contains("UUID=\"e-1\""));
}

// ettnsGiven says whether the result echoes the ETTNs sent. It is false after a fault, after an
// empty reply, and after a query that reported an error or return code.
void TestEdmIntegration::executeActionReadsReplies_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<SoapStandIn::Reply>("reply");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("statusCode");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<bool>("ettnsGiven");

    const QString get = QStringLiteral("GetInvoiceRequest");
    QTest::newRow("query error code") << 3 << SoapStandIn::edmStatus(get, "5", "FAIL") << false
                                      << "Error code: 5" << 5 << "5" << false;
    QTest::newRow("query processing") << 3 << SoapStandIn::edmStatus(get, "0", "PROCESSING") << true
                                      << "Status: PROCESSING" << 2000 << "" << true;
    QTest::newRow("query done") << 3 << SoapStandIn::edmStatus(get, "0", "SUCCEED") << true
                                << "Status: SUCCEED" << 0 << "" << true;
    QTest::newRow("query unreadable")
        << 3 << SoapStandIn::ok("<a><RETURN_CODE>0</RETURN_CODE></a>") << false
        << "Failed to parse query response" << -1 << "" << true;
    // With no ERROR_CODE, the query's errorCode falls back to the return code, and the
    // ERROR_MESSAGE text joins the message.
    QTest::newRow("query refused without an error code")
        << 3
        << SoapStandIn::ok("<a><RETURN_CODE>1</RETURN_CODE>"
                           "<ERROR_MESSAGE>Fatura bulunamadı</ERROR_MESSAGE></a>")
        << false << "Return code: 1; Fatura bulunamadı" << -1 << "1" << false;
    QTest::newRow("send accepted") << 1 << SoapStandIn::edmReturnCode("SendInvoiceRequest", "0")
                                   << true << "Draft sent successfully" << -1 << "" << true;
    QTest::newRow("cancel accepted") << 2 << SoapStandIn::edmReturnCode("CancelInvoiceRequest", "0")
                                     << true << "Draft cancelled successfully" << -1 << "" << true;
    QTest::newRow("cancel refused")
        << 2 << SoapStandIn::edmReturnCode("CancelInvoiceRequest", "12", "Taslak bulunamadı")
        << false << "Failed: return code 12; Taslak bulunamadı" << -1 << "12" << true;
    // The message joins the return code, the error code and the Error text with "; ", and a blank
    // MESSAGE adds nothing.
    QTest::newRow("error code collected")
        << 1
        << SoapStandIn::ok("<a><RETURN_CODE>3</RETURN_CODE><ERROR_CODE>E7</ERROR_CODE>"
                           "<Error>kötü</Error><MESSAGE> </MESSAGE></a>")
        << false << "Failed: return code 3; Error Code: E7; kötü" << -1 << "E7" << true;
    QTest::newRow("fault") << 1 << SoapStandIn::fault("x") << false << "x" << -1 << "" << false;
    // A fault with a code appends the code to the fault text and sets errorCode.
    QTest::newRow("fault with a code")
        << 2 << SoapStandIn::fault("Taslak bulunamadı", "1150") << false
        << "Taslak bulunamadı (Hata kodu: 1150)" << -1 << "1150" << false;
    QTest::newRow("empty") << 2 << SoapStandIn::ok({}) << false << "Empty response from server"
                           << -1 << "" << false;
}

void TestEdmIntegration::executeActionReadsReplies() {
    QFETCH(int, action);
    QFETCH(SoapStandIn::Reply, reply);
    QFETCH(bool, success);
    QFETCH(QString, message);
    QFETCH(int, statusCode);
    QFETCH(QString, errorCode);
    QFETCH(bool, ettnsGiven);

    loggedIn();
    const QStringList ettns{QStringLiteral("e-1"), QStringLiteral("e-2")};
    // Indexed by action number, so the reply is queued on the operation that action sends.
    const char *operations[] = {"", "SendInvoiceRequest", "CancelInvoiceRequest",
                                "GetInvoiceRequest"};
    fixture->standIn.queue(QString::fromLatin1(operations[action]), reply);
    const ActionResult result = client->executeAction(action, ettns);
    QCOMPARE(result.success, success);
    // startsWith lets the message carry more text after the expected part.
    QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
    QCOMPARE(result.statusCode, statusCode);
    QCOMPARE(result.errorCode, errorCode);
    QCOMPARE(result.ettnList, ettnsGiven ? ettns : QStringList());
    QVERIFY(result.invoiceNumbers.isEmpty());
    // A fault is kept for the client to read, as a whole answer is.
    if (reply.status == 200 || reply.body.contains("Fault>"))
        QCOMPARE(result.responseXml, QString::fromUtf8(reply.body));
    else
        QVERIFY(result.responseXml.isEmpty());
}

// The XML built with sendMode(1) goes out as a SendInvoiceRequest. executeXml reports the server's
// invoice number, keeps the reply XML and leaves statusCode at -1, which only queries set.
void TestEdmIntegration::executeXmlAcceptedLoad() {
    loggedIn();
    const QString xml = client->buildLoadXml(client->sendMode(1),
                                             {saleInvoice(10000000146, QStringLiteral("ALİ"))});
    const ActionResult result = client->executeXml(0, xml, 1);
    QVERIFY(result.success);
    QCOMPARE(result.message, QStringLiteral("Invoice sent successfully"));
    QCOMPARE(result.ettnList.size(), 1);
    QCOMPARE(result.invoiceNumbers, QStringList{QStringLiteral("EDM2026000000001")});
    QCOMPARE(result.statusCode, -1);
    QVERIFY(result.errorCode.isEmpty());
    QVERIFY(result.responseXml.contains(QLatin1String("EDM2026000000001")));
    QCOMPARE(fixture->standIn.requestsOf("SendInvoiceRequest").size(), 1);

    fixture->standIn.queue(QStringLiteral("SendInvoiceRequest"),
                           SoapStandIn::edmReturnCode("SendInvoiceRequest", "-1"));
    // A return code of -1 becomes a refusal whose message appends the return code after the fixed
    // text.
    const ActionResult refused = client->executeXml(0, xml, 1);
    QVERIFY(!refused.success);
    // With the integrator's own reason.
    QCOMPARE(refused.message, QStringLiteral("Failed to send invoice; Return code: -1"));
}

void TestEdmIntegration::forgottenSessionIsRenewedOnce() {
    loggedIn();
    // The integrator restarted: the session it handed out is refused.
    fixture->standIn.forgetSessions();
    // After forgetSessions, the first request with the old session is refused, and that request is
    // buildLoadXml's buyer check. So the single login counted before the send is the renewal, and
    // the send then goes out once on SESSION-RENEWED-1.
    const QString xml = client->buildLoadXml(client->sendMode(1),
                                             {saleInvoice(10000000146, QStringLiteral("ALİ"))});
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 1);
    const ActionResult sent = client->executeXml(0, xml, 1);
    QVERIFY2(sent.success, qPrintable(sent.message));
    // The refused load was carried out once, under the new session.
    QCOMPARE(fixture->standIn.held.size(), 1);
    const QList<SoapStandIn::Request> loads = fixture->standIn.requestsOf("SendInvoiceRequest");
    QCOMPARE(loads.size(), 1);
    QCOMPARE(SoapStandIn::firstText(loads.first().body, QStringLiteral("SESSION_ID")),
             QStringLiteral("SESSION-RENEWED-1"));
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 1);
    QCOMPARE(fixture->standIn.refusedRequests, 1);

    // Every operation is carried on the same way.
    fixture->standIn.forgetSessions();
    // A second forget shows a cancel is renewed the same way: one more login and one more refused
    // request.
    QVERIFY(client->executeAction(2, {QStringLiteral("e-1")}).success);
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 2);
    QCOMPARE(fixture->standIn.refusedRequests, 2);
}

// A renewal whose login is refused by a fault ends the attempt. The cancel is sent once, and
// outcomeUnknown stays false, since the refused cancel was not carried out.
void TestEdmIntegration::sessionRefusedAgainEndsThere() {
    loggedIn();
    fixture->standIn.forgetSessions();
    // The new login is refused as well: the request is not repeated again.
    fixture->standIn.queue(QStringLiteral("LoginRequest"),
                           SoapStandIn::fault(QStringLiteral("Kullanıcı adı veya şifre hatalı")));
    const ActionResult result = client->executeAction(2, {QStringLiteral("e-1")});
    QVERIFY(!result.success);
    QVERIFY(!result.outcomeUnknown);
    // The clerk is told why: the integrator refused the login.
    QVERIFY2(result.message.contains(QStringLiteral("Kullanıcı adı veya şifre hatalı")),
             qPrintable(result.message));
    QCOMPARE(fixture->standIn.requestsOf("CancelInvoiceRequest").size(), 1);
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 1);
}

// With loginNeedsLiveSession the server refuses a login that carries an unknown session. The
// client repeats it with "0" as SESSION_ID and gets SESSION-1.
void TestEdmIntegration::loginRefusedAsExpiredIsMadeAgain() {
    fixture->standIn.loginNeedsLiveSession = true;
    client->setSessionId(QStringLiteral("EXPIRED"));
    QVERIFY(client->login(fixture->user.get()));
    const QList<SoapStandIn::Request> logins = fixture->standIn.requestsOf("LoginRequest");
    QCOMPARE(logins.size(), 2);
    QCOMPARE(SoapStandIn::firstText(logins.at(1).body, QStringLiteral("SESSION_ID")),
             QStringLiteral("0"));
    QCOMPARE(client->sessionId(), QStringLiteral("SESSION-1"));
}

// Renaming the account changes the service path; a new password alone keeps it.
void TestEdmIntegration::changedAccountOpensNewSession_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("renamed from the test account")
        << QStringLiteral("taluvex") << QStringLiteral("secret")
        << QByteArray("/EFaturaEDM21ea/EFaturaEDM.svc");
    QTest::newRow("new password") << QStringLiteral("demo") << QStringLiteral("yeni")
                                  << QByteArray("/EFaturaEDM/EFaturaEDM.svc");
}

// After switching back, the client logs in before the cancel rather than trying the other
// account's session. The login is the first request, the cancel carries SESSION-2, and nothing is
// refused.
void TestEdmIntegration::changedAccountOpensNewSession() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QByteArray, path);

    // Signed in on one account, then the other: the first one's session
    // must not be used for it, which the stand-in would take.
    fixture->setCredentials(name, password);
    QVERIFY(client->login(fixture->user.get()));
    QCOMPARE(fixture->standIn.requests.first().path, path);
    fixture->standIn.requests.clear();
    fixture->setCredentials(QStringLiteral("demo"), QStringLiteral("secret"));
    fixture->standIn.nextSessionId = QStringLiteral("SESSION-2");
    QVERIFY(client->executeAction(2, {QStringLiteral("e-1")}).success);
    const QList<SoapStandIn::Request> sent = fixture->standIn.requests;
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.first().operation, QStringLiteral("LoginRequest"));
    QCOMPARE(sent.first().path, QByteArray("/EFaturaEDM/EFaturaEDM.svc"));
    QCOMPARE(SoapStandIn::firstText(sent.first().body, QStringLiteral("USER_NAME")),
             QStringLiteral("demo"));
    QCOMPARE(SoapStandIn::firstText(sent.at(1).body, QStringLiteral("SESSION_ID")),
             QStringLiteral("SESSION-2"));
    QCOMPARE(fixture->standIn.refusedRequests, 0);
}

// copyMaker returns a maker of clients for the given user. The copy's renewal after forgetSessions
// updates the original too, so both cancels pass with one login and one refusal.
void TestEdmIntegration::copiesShareOneRenewal() {
    loggedIn();
    IntegrationPtr copy(client->copyMaker()(fixture->user.get()));
    fixture->standIn.forgetSessions();
    QVERIFY(copy->executeAction(2, {QStringLiteral("e-1")}).success);
    // The copy's new session is the client's too: no login of its own.
    QCOMPARE(client->sessionId(), QStringLiteral("SESSION-RENEWED-1"));
    QVERIFY(client->executeAction(2, {QStringLiteral("e-2")}).success);
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 1);
    QCOMPARE(fixture->standIn.refusedRequests, 1);
}

// Once a login is refused for a password, no further login is sent with it, whether by the client,
// its copy or a newly built client. Each action then fails at once with the refusal text, sends
// nothing, and leaves outcomeUnknown false.
void TestEdmIntegration::refusedLoginIsNotMadeAgain() {
    loggedIn();
    IntegrationPtr copy(client->copyMaker()(fixture->user.get()));
    // The password was changed at the integrator's portal, and the session
    // ended.
    fixture->standIn.password = QStringLiteral("portal");
    fixture->standIn.forgetSessions();
    const QString refusal = QStringLiteral("Kullanıcı adı veya şifre hatalı");
    const QString xml = client->buildLoadXml(client->sendMode(1),
                                             {saleInvoice(10000000146, QStringLiteral("ALİ"))});
    // The refusal already shows while building: buildLoadXml returns an empty string and
    // buildFailure carries the refusal text.
    QVERIFY2(xml.isEmpty() && client->buildFailure.contains(refusal),
             qPrintable(client->buildFailure));
    for (int i = 0; i < 20; ++i) {
        // Alternating between the copy and the client shows that the two share the refusal.
        Integration &through = i % 2 ? *copy : *client;
        const ActionResult result = through.executeAction(2, {QStringLiteral("e-%1").arg(i)});
        QVERIFY(!result.success);
        QVERIFY(!result.outcomeUnknown);
        QVERIFY2(result.message.contains(refusal), qPrintable(result.message));
        QVERIFY(!client->login(fixture->user.get()));
        // A client made anew for the same account (a settings save) too.
        const IntegrationPtr fresh(new EDMIntegration(fixture->user.get()));
        QVERIFY(!fresh->login(fixture->user.get()));
    }
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 1);
    QCOMPARE(fixture->standIn.requestsOf("CancelInvoiceRequest").size(), 0);

    // A new password: one login, and the work goes on.
    fixture->standIn.requests.clear();
    // Setting a new password lifts the block, and one login serves both the copy and the client.
    fixture->setCredentials(QStringLiteral("demo"), QStringLiteral("portal"));
    QVERIFY(copy->executeAction(2, {QStringLiteral("e-1")}).success);
    QVERIFY(client->executeAction(2, {QStringLiteral("e-2")}).success);
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 1);

    // A new password the integrator refuses as well: one login again.
    fixture->user->pass = QStringLiteral("yanlış");
    // A password changed directly on the user gets one login, and the three failures send no more.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!client->executeAction(2, {QStringLiteral("e-3")}).success);
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 2);
}

// Clock::setNow fixes the time the client sees. At 14 minutes after the refusal no login is tried.
// At 15 minutes one is tried, and it succeeds because the server now takes that password.
void TestEdmIntegration::refusedLoginIsMadeAgainAfterThePause() {
    fixture->user->pass = QStringLiteral("yanlış");
    const QDateTime start = QDateTime::currentDateTime();
    Clock::setNow(start);
    QVERIFY(!client->login(fixture->user.get()));
    Clock::setNow(start.addSecs(14 * 60));
    QVERIFY(!client->executeAction(2, {QStringLiteral("e-1")}).success);
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 1);
    // After the pause, one login is tried again.
    Clock::setNow(start.addSecs(15 * 60));
    fixture->standIn.password = QStringLiteral("yanlış");
    QVERIFY(client->executeAction(2, {QStringLiteral("e-1")}).success);
    QCOMPARE(fixture->standIn.requestsOf("LoginRequest").size(), 2);
}

// takenThenSessionFault makes the server keep the load and then answer with a session fault. The
// client renews the session and repeats, and the repeat is refused as a duplicate ETTN.
void TestEdmIntegration::loadTakenBeforeASessionFaultIsSent() {
    loggedIn();
    SoapStandIn &standIn = fixture->standIn;
    // The integrator takes the load, then answers that the session is gone:
    // the renewed session's repeat is refused as a duplicate ETTN.
    standIn.queue(QStringLiteral("SendInvoiceRequest"), standIn.takenThenSessionFault());
    Invoice invoice = saleInvoice(10000000146, QStringLiteral("ALİ"));
    // A fixed ETTN lets lookUp find the invoice afterwards.
    invoice.ettn = QStringLiteral("6f1c3a52-8d0e-4b7a-9c1e-2a4b6d8f0a11");
    const LoadResult load =
        client->postLoad(1, client->buildLoadXml(client->sendMode(1), {invoice}), nullptr);
    QCOMPARE(standIn.duplicateRefusals, 1);
    // The load is not ok, but repeated marks that an earlier attempt may have been carried out,
    // and lookUp then finds the number the server gave.
    QVERIFY(!load.ok);
    // Told apart from a refusal of a load that went once, so that the
    // sender looks the invoice up.
    QVERIFY(load.repeated);
    QCOMPARE(client->lookUp(invoice.ettn),
             std::optional<QString>(QStringLiteral("EDM2026000000001")));

    // A draft issue carried out before the session fault is not told refused.
    standIn.queue(QStringLiteral("CancelInvoiceRequest"), standIn.takenThenSessionFault());
    // The second queued reply answers the cancel's repeat with a refusal. Since the first attempt
    // may have taken effect, the result is a failure with outcomeUnknown set.
    standIn.queue(QStringLiteral("CancelInvoiceRequest"),
                  SoapStandIn::edmReturnCode("CancelInvoiceRequest", "12", "Taslak bulunamadı"));
    const ActionResult cancel = client->executeAction(2, {QStringLiteral("e-9")});
    QVERIFY(!cancel.success);
    QVERIFY(cancel.outcomeUnknown);
}

// 64000 distinct messages plus a repeat of the first. The message lists the first ten texts and
// counts the other 64000 − 10 = 63990, leaving the repeat out.
void TestEdmIntegration::errorTextsAreBounded() {
    loggedIn();
    QString inner = QStringLiteral("<RETURN_CODE>1</RETURN_CODE>");
    for (int i = 0; i < 64000; ++i)
        inner += QStringLiteral("<ERROR_MESSAGE>neden %1</ERROR_MESSAGE>").arg(i);
    inner += QStringLiteral("<ERROR_MESSAGE>neden 0</ERROR_MESSAGE>");
    fixture->standIn.queue(QStringLiteral("CancelInvoiceRequest"),
                           SoapStandIn::ok(SoapStandIn::soapBody("CancelInvoiceRequest", inner)));
    const ActionResult result = client->executeAction(2, {QStringLiteral("e-1")});
    QVERIFY(!result.success);
    QString expected = QStringLiteral("Failed: return code 1");
    for (int i = 0; i < 10; ++i)
        expected += QStringLiteral("; neden %1").arg(i);
    // Each text once: the repeat of the first is not counted.
    QCOMPARE(result.message, expected + QStringLiteral("; and 63990 more"));
}

QTEST_GUILESS_MAIN(TestEdmIntegration)
#include "tst_edmintegration.moc"
