// An issue, a deletion or a final send that the integrator (the SOAP
// stand-in) refuses with a SOAP fault under HTTP 500 is a refusal: the client
// reads why, nothing is left "being issued", and the payment still gets its
// one legal invoice. Only an answer lost, cut or unreadable leaves the
// outcome unknown.
#include "invoicerow.h"
#include "sendjournalfixture.h"

#include <QTest>

class TestRefusedSteps : public SendJournalFixture {
    Q_OBJECT
private slots:
    void faultIsARefusal_data();
    void faultIsARefusal();
    void refusalSaysWhy_data();
    void refusalSaysWhy();
    void unreadableIssueStaysUnknown_data();
    void unreadableIssueStaysUnknown();
};

void TestRefusedSteps::faultIsARefusal_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("errorCode");
    for (const char *integrator : {"uyumsoft", "edm"})
        for (const char *step : {"send_draft", "cancel", "final"})
            QTest::addRow("%s %s", integrator, step)
                << integrator << step << (integrator == QLatin1String("edm") ? "2005" : "");
}

void TestRefusedSteps::faultIsARefusal() {
    QFETCH(QString, integrator);
    QFETCH(QString, step);
    QFETCH(QString, errorCode);
    const bool final = step == u"final";
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = final ? QString() : sendDraft(row);
    QVERIFY(final || !draft.isEmpty());

    const QString operation =
        final ? loadOperation(integrator, step) : draftOperation(integrator, step);
    soap->queue(operation, SoapStandIn::fault(QStringLiteral("Belge işlenemedi"), errorCode));
    const auto refused = final ? send(step, {row}) : draftAction(step, {draft});
    QCOMPARE(refused.status, 200);
    const QJsonObject answer = first(refused);
    QCOMPARE(answer.value("success").toBool(), false);
    const QString why = errorCode.isEmpty()
                            ? QStringLiteral("Belge işlenemedi")
                            : QStringLiteral("Belge işlenemedi (Hata kodu: %1)").arg(errorCode);
    QVERIFY2(answer.value("error_message").toString() == why, refused.body.constData());
    QVERIFY2(answer.value("message").toString().contains(why), refused.body.constData());
    QVERIFY2(!answer.value("message").toString().contains(QLatin1String("may have been sent")),
             refused.body.constData());
    if (final)
        QCOMPARE(answer.value("outcome").toString(), QStringLiteral("not_sent"));
    else
        QCOMPARE(journalOutcome(draft), QStringLiteral("0/1"));
    QCOMPARE(soap->finalsAmong(soap->held.keys()), 0);

    // Asked again, the step goes, and the payment's final send takes its
    // one invoice: the issued draft, or a new one once the draft is gone.
    if (!final) {
        const auto again = draftAction(step, {draft});
        QVERIFY2(first(again).value("success").toBool(), again.body.constData());
    }
    const auto invoiced = send(QStringLiteral("final"), {row});
    QVERIFY2(first(invoiced).value("success").toBool(), invoiced.body.constData());
    if (step == u"send_draft")
        QCOMPARE(texts(first(invoiced).value("ettn_list")), QStringList{draft});
    const int finals = soap->finalsAmong(soap->held.keys());
    QVERIFY2(finals == 1, qPrintable(QStringLiteral("%1 legal invoices").arg(finals)));
    QCOMPARE(soap->drafts.size(), 0);
}

void TestRefusedSteps::refusalSaysWhy_data() {
    faultIsARefusal_data();
}

// A whole answer that refuses the step (IsSucceded false, a non-zero
// RETURN_CODE) gives its reason in "message" too.
void TestRefusedSteps::refusalSaysWhy() {
    QFETCH(QString, integrator);
    QFETCH(QString, step);
    const bool final = step == u"final";
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = final ? QString() : sendDraft(row);
    const QString operation =
        final ? loadOperation(integrator, step) : draftOperation(integrator, step);
    const QString why = QStringLiteral("Alıcı VKN kayıtlı değil");
    soap->queue(
        operation,
        integrator == u"edm"
            ? SoapStandIn::edmReturnCode(operation, QStringLiteral("12"), why)
            : SoapStandIn::uyumsoftResult(
                  operation, QStringLiteral("IsSucceded=\"false\" Message=\"%1\"").arg(why)));
    const auto refused = final ? send(step, {row}) : draftAction(step, {draft});
    QCOMPARE(refused.status, 200);
    const QJsonObject answer = first(refused);
    QCOMPARE(answer.value("success").toBool(), false);
    QVERIFY2(answer.value("message").toString().contains(why), refused.body.constData());
    if (final)
        QCOMPARE(answer.value("outcome").toString(), QStringLiteral("not_sent"));
}

void TestRefusedSteps::unreadableIssueStaysUnknown_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QString>("answer");
    for (const char *integrator : {"uyumsoft", "edm"})
        for (const char *answer : {"cut", "half xml", "gateway page"})
            QTest::addRow("%s %s", integrator, answer) << integrator << answer;
}

// The integrator starts the issue, and its answer breaks off, is no whole
// XML or is a gateway's page: the issue may be under way, so the payment
// gets no other invoice and the draft is not deleted until its status
// tells.
void TestRefusedSteps::unreadableIssueStaysUnknown() {
    QFETCH(QString, integrator);
    QFETCH(QString, answer);
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = sendDraft(row);
    QVERIFY(!draft.isEmpty());

    soap->issueMs = SoapStandIn::heldIssues;
    const QString operation = draftOperation(integrator, QStringLiteral("send_draft"));
    soap->queue(operation, [this, integrator, answer](const SoapStandIn::Request &request) {
        soap->standard(request);
        SoapStandIn::Reply reply =
            integrator == u"edm"
                ? SoapStandIn::edmReturnCode(request.operation, QStringLiteral("0"))
                : SoapStandIn::uyumsoftResult(request.operation,
                                              QStringLiteral("IsSucceded=\"true\""));
        if (answer == u"cut")
            return SoapStandIn::cutShort(reply);
        if (answer == u"half xml") {
            reply.body.chop(reply.body.size() / 2);
            return reply;
        }
        reply.status = 502;
        reply.body = "<html><head><title>502 Bad Gateway</title></head><body/></html>";
        return reply;
    });
    const auto issue = draftAction(QStringLiteral("send_draft"), {draft});
    QCOMPARE(first(issue).value("success").toBool(), false);
    QVERIFY2(first(issue).value("message").toString().contains(QLatin1String("may have been sent")),
             issue.body.constData());
    QCOMPARE(journalOutcome(draft), QStringLiteral("1/4"));

    const auto meanwhile = send(QStringLiteral("final"), {row});
    QCOMPARE(first(meanwhile).value("outcome").toString(), QStringLiteral("unknown"));
    QCOMPARE(first(draftAction(QStringLiteral("cancel"), {draft})).value("success").toBool(),
             false);
    QCOMPARE(soap->deleted.size(), 0);

    soap->finishIssues();
    const auto final = send(QStringLiteral("final"), {row});
    QCOMPARE(first(final).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(texts(first(final).value("ettn_list")), QStringList{draft});
    const int finals = soap->finalsAmong(soap->held.keys());
    QVERIFY2(finals == 1, qPrintable(QStringLiteral("%1 legal invoices").arg(finals)));
    QCOMPARE(soap->held.size(), 1);
}

QTEST_GUILESS_MAIN(TestRefusedSteps)
#include "tst_refusedsteps.moc"
