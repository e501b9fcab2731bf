// One invoice per payment through /api/action "send", whatever fails on the
// way: the program runs as its own process and is killed while the
// integrator (the SOAP stand-in of this test) holds an invoice whose answer
// has not left yet.
#include "invoicerow.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <csignal>

namespace {

QByteArray loginBody(const QString &integrator) {
    return QJsonDocument(QJsonObject{{"name", "demo"},
                                     {"pass", QString::fromLatin1(QByteArray("secret").toBase64(
                                                  QByteArray::Base64UrlEncoding |
                                                  QByteArray::OmitTrailingEquals))},
                                     {"base", integrator}})
        .toJson(QJsonDocument::Compact);
}

QByteArray sendBody(const QString &destination, const QJsonArray &rows) {
    return QJsonDocument(QJsonObject{{"destination", destination}, {"rows", rows}}).toJson();
}

QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

// The load operation of an integrator in a mode.
QString loadOperation(const QString &integrator, const QString &destination) {
    const bool final = destination == QLatin1String("final");
    if (integrator == QLatin1String("edm"))
        return final ? QStringLiteral("SendInvoiceRequest") : QStringLiteral("LoadInvoiceRequest");
    return final ? QStringLiteral("SendInvoice") : QStringLiteral("SaveAsDraft");
}

QStringList texts(const QJsonValue &value) {
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

class TestSendJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void crashBeforeTheAnswerGivesNoSecondInvoice_data();
    void crashBeforeTheAnswerGivesNoSecondInvoice();
    void identicalPaymentsStayTwoInvoices();
    void draftThenFinalAreTwoSends();
    void refusedResendOfAHeldEttnIsAlreadyThere();
    void cancelledDraftGivesWayToANewOne();

private:
    // Logs in with that integrator; false when the server refused.
    bool logIn(const QString &integrator);
    ServerProcess::Reply send(const QString &destination, const QJsonArray &rows);
    // The next load of the operation is held by the stand-in, and the server
    // is killed before the answer leaves.
    void killOnLoad(const QString &operation);

    std::unique_ptr<SoapStandIn> soap;
    std::unique_ptr<ServerProcess> server;
    QByteArray token;
};

void TestSendJournal::init() {
    soap = std::make_unique<SoapStandIn>();
    server = std::make_unique<ServerProcess>();
    QVERIFY(soap->start());
    for (const char *key : {"edm.prod", "edm.test", "uyum.prod", "uyum.test"})
        QVERIFY(server->setParam("url", key, soap->baseUrl()));
    QVERIFY2(server->start(), server->log().constData());
    QVERIFY(server->addRates(QDate(2024, 1, 1), 40, 200000));
}

void TestSendJournal::cleanup() {
    server.reset();
    soap.reset();
}

bool TestSendJournal::logIn(const QString &integrator) {
    const auto reply = server->request("POST", "/api/login", loginBody(integrator));
    token = first(reply).value("token").toString().toLatin1();
    return reply.status == 200 && !token.isEmpty();
}

ServerProcess::Reply TestSendJournal::send(const QString &destination, const QJsonArray &rows) {
    return server->request("POST", "/api/action", sendBody(destination, rows),
                           {{"Authorization", "Bearer " + token}});
}

void TestSendJournal::killOnLoad(const QString &operation) {
    const qint64 pid = server->pid();
    soap->queue(operation, [this, pid](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = soap->standard(request);
        ::kill(pid_t(pid), SIGKILL);
        reply.delayMs = 60000;
        return reply;
    });
}

void TestSendJournal::crashBeforeTheAnswerGivesNoSecondInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QString>("destination");
    QTest::newRow("uyumsoft final") << "uyumsoft"
                                    << "final";
    QTest::newRow("uyumsoft draft") << "uyumsoft"
                                    << "draft";
    QTest::newRow("edm final") << "edm"
                               << "final";
    QTest::newRow("edm draft") << "edm"
                               << "draft";
}

void TestSendJournal::crashBeforeTheAnswerGivesNoSecondInvoice() {
    QFETCH(QString, integrator);
    QFETCH(QString, destination);
    QVERIFY(logIn(integrator));
    const QString operation = loadOperation(integrator, destination);
    killOnLoad(operation);

    const QJsonArray rows{invoiceRow("a")};
    QCOMPARE(send(destination, rows).status, 0);
    QCOMPARE(soap->held.size(), 1);
    const QString ettn = soap->held.keys().first();
    QVERIFY2(server->restart(), server->log().constData());

    for (int retry = 0; retry < 2; ++retry) {
        const auto reply = send(destination, rows);
        QCOMPARE(reply.status, 200);
        const QJsonObject result = first(reply);
        QVERIFY2(result.value("success").toBool(), reply.body.constData());
        QCOMPARE(result.value("outcome").toString(), QStringLiteral("sent"));
        QCOMPARE(texts(result.value("ettn_list")), QStringList{ettn});
        QCOMPARE(texts(result.value("invoice_numbers")), QStringList{soap->held.value(ettn)});
    }
    QCOMPARE(soap->held.size(), 1);
    QCOMPARE(soap->requestsOf(operation).size(), 1);
    QCOMPARE(soap->duplicateRefusals, 0);
}

void TestSendJournal::identicalPaymentsStayTwoInvoices() {
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QJsonArray twins{invoiceRow("a"), invoiceRow("a")};
    killOnLoad(QStringLiteral("SendInvoice"));
    QCOMPARE(send(QStringLiteral("final"), twins).status, 0);
    QCOMPARE(soap->held.size(), 2);
    QVERIFY2(server->restart(), server->log().constData());

    const auto reply = send(QStringLiteral("final"), twins);
    const QJsonObject result = first(reply);
    QVERIFY2(result.value("success").toBool(), reply.body.constData());
    QStringList ettns = texts(result.value("ettn_list"));
    QCOMPARE(ettns.size(), 2);
    QVERIFY(ettns.first() != ettns.last());
    ettns.sort();
    QStringList held = soap->held.keys();
    held.sort();
    QCOMPARE(ettns, held);

    // Sent again once answered, they are the same two invoices.
    const auto again = send(QStringLiteral("final"), twins);
    QVERIFY2(first(again).value("success").toBool(), again.body.constData());
    QCOMPARE(texts(first(again).value("ettn_list")), texts(result.value("ettn_list")));
    QCOMPARE(soap->held.size(), 2);
    QCOMPARE(soap->requestsOf(QStringLiteral("SendInvoice")).size(), 1);
}

void TestSendJournal::draftThenFinalAreTwoSends() {
    QVERIFY(logIn(QStringLiteral("edm")));
    const QJsonArray rows{invoiceRow("a")};
    const auto draft = send(QStringLiteral("draft"), rows);
    QVERIFY2(first(draft).value("success").toBool(), draft.body.constData());
    const QStringList draftEttn = texts(first(draft).value("ettn_list"));
    QCOMPARE(draftEttn.size(), 1);

    killOnLoad(QStringLiteral("SendInvoiceRequest"));
    QCOMPARE(send(QStringLiteral("final"), rows).status, 0);
    QVERIFY2(server->restart(), server->log().constData());
    const auto final = send(QStringLiteral("final"), rows);
    QVERIFY2(first(final).value("success").toBool(), final.body.constData());
    const QStringList finalEttn = texts(first(final).value("ettn_list"));
    QCOMPARE(finalEttn.size(), 1);
    QVERIFY(finalEttn != draftEttn);
    QCOMPARE(soap->held.size(), 2);
    QCOMPARE(soap->requestsOf(QStringLiteral("SendInvoiceRequest")).size(), 1);
}

void TestSendJournal::refusedResendOfAHeldEttnIsAlreadyThere() {
    // The lookup misses the held invoice, so it goes again under its ETTN:
    // the integrator refuses the second document, and the row takes the
    // invoice it holds.
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QJsonArray rows{invoiceRow("a")};
    killOnLoad(QStringLiteral("SaveAsDraft"));
    QCOMPARE(send(QStringLiteral("draft"), rows).status, 0);
    QVERIFY2(server->restart(), server->log().constData());
    soap->queue(QStringLiteral("GetOutboxInvoiceView"),
                SoapStandIn::uyumsoftResult(QStringLiteral("GetOutboxInvoiceView"),
                                            QStringLiteral("IsSucceded=\"false\"")));

    const auto reply = send(QStringLiteral("draft"), rows);
    const QJsonObject result = first(reply);
    QVERIFY2(result.value("success").toBool(), reply.body.constData());
    QCOMPARE(soap->duplicateRefusals, 1);
    QCOMPARE(soap->held.size(), 1);
    QCOMPARE(texts(result.value("ettn_list")), soap->held.keys());
    QCOMPARE(texts(result.value("invoice_numbers")), soap->held.values());
}

void TestSendJournal::cancelledDraftGivesWayToANewOne() {
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QJsonArray rows{invoiceRow("a")};
    const QStringList draft = texts(first(send(QStringLiteral("draft"), rows)).value("ettn_list"));
    QCOMPARE(draft.size(), 1);
    QCOMPARE(texts(first(send(QStringLiteral("draft"), rows)).value("ettn_list")), draft);

    const QJsonObject cancel{{"action", "cancel"}, {"ettn_list", QJsonArray{draft.first()}}};
    const auto cancelled = server->request("POST", "/api/action", QJsonDocument(cancel).toJson(),
                                           {{"Authorization", "Bearer " + token}});
    QVERIFY2(first(cancelled).value("success").toBool(), cancelled.body.constData());
    const QStringList next = texts(first(send(QStringLiteral("draft"), rows)).value("ettn_list"));
    QCOMPARE(next.size(), 1);
    QVERIFY(next != draft);
    QCOMPARE(soap->requestsOf(QStringLiteral("SaveAsDraft")).size(), 2);
}

QTEST_GUILESS_MAIN(TestSendJournal)
#include "tst_sendjournal.moc"
