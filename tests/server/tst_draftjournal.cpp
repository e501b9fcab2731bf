// Drafts issued ("send_draft") and deleted ("cancel") through /api/action
// as journaled steps, whatever fails on the way: each payment keeps one
// legal invoice at the integrator (the SOAP stand-in of this test).
#include "invoicerow.h"
#include "sendjournalfixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

class TestDraftJournal : public SendJournalFixture {
    Q_OBJECT
private slots:
    void cancelledDraftGivesWayToANewOne();
    void issuedDraftIsThePaymentsFinalInvoice_data();
    void issuedDraftIsThePaymentsFinalInvoice();
    void finalInvoiceGetsNoDraft();
    void cancelOfAFinalInvoiceIsRefused();
    void crashDuringADraftStepIsSettledByStatus_data();
    void crashDuringADraftStepIsSettledByStatus();
    void unrecordedDraftStepDoesNotLeave_data();
    void unrecordedDraftStepDoesNotLeave();
    void issueUnderWayIsFinalisedOnlyByItsDraft_data();
    void issueUnderWayIsFinalisedOnlyByItsDraft();
    void issueRefusedOutrightLeavesADraft_data();
    void issueRefusedOutrightLeavesADraft();
};

void TestDraftJournal::cancelledDraftGivesWayToANewOne() {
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

void TestDraftJournal::issuedDraftIsThePaymentsFinalInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::newRow("uyumsoft") << "uyumsoft";
    QTest::newRow("edm") << "edm";
}

void TestDraftJournal::issuedDraftIsThePaymentsFinalInvoice() {
    // draft -> send_draft -> final: the issued draft is the payment's one
    // legal invoice.
    QFETCH(QString, integrator);
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = sendDraft(row);
    QVERIFY(!draft.isEmpty());
    const auto issued = draftAction(QStringLiteral("send_draft"), {draft});
    QVERIFY2(first(issued).value("success").toBool(), issued.body.constData());
    QCOMPARE(soap->finalsAmong(soap->held.keys()), 1);

    const auto final = send(QStringLiteral("final"), {row});
    QVERIFY2(first(final).value("success").toBool(), final.body.constData());
    QCOMPARE(first(final).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(texts(first(final).value("ettn_list")), QStringList{draft});
    // Issued again: nothing leaves, it is the same invoice.
    const auto twice = draftAction(QStringLiteral("send_draft"), {draft});
    QVERIFY2(first(twice).value("success").toBool(), twice.body.constData());
    QCOMPARE(soap->held.size(), 1);
    QCOMPARE(soap->finalsAmong(soap->held.keys()), 1);
    // For EDM the issue is the final load's operation: one request either way.
    QCOMPARE(soap->requestsOf(draftOperation(integrator, QStringLiteral("send_draft"))).size(), 1);
    QCOMPARE(soap->requestsOf(QStringLiteral("SendInvoice")).size(), 0);
}

void TestDraftJournal::finalInvoiceGetsNoDraft() {
    // final -> draft -> send_draft: no draft is made for the invoiced
    // payment, and issuing the final invoice again sends nothing.
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QJsonObject row = invoiceRow("a");
    const auto final = send(QStringLiteral("final"), {row});
    const QStringList finalEttn = texts(first(final).value("ettn_list"));
    QCOMPARE(finalEttn.size(), 1);
    const auto draft = send(QStringLiteral("draft"), {row});
    QCOMPARE(first(draft).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(texts(first(draft).value("ettn_list")), finalEttn);
    const auto issued = draftAction(QStringLiteral("send_draft"), finalEttn);
    QVERIFY2(first(issued).value("success").toBool(), issued.body.constData());
    QCOMPARE(soap->requestsOf(QStringLiteral("SaveAsDraft")).size(), 0);
    QCOMPARE(soap->requestsOf(QStringLiteral("SendDraft")).size(), 0);
    QCOMPARE(soap->held.keys(), finalEttn);
    QCOMPARE(soap->finalsAmong(soap->held.keys()), 1);
}

void TestDraftJournal::cancelOfAFinalInvoiceIsRefused() {
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QJsonObject row = invoiceRow("a");
    const QStringList finalEttn =
        texts(first(send(QStringLiteral("final"), {row})).value("ettn_list"));
    QCOMPARE(finalEttn.size(), 1);
    const QString before = journalOutcome(finalEttn.first());
    QCOMPARE(before, QStringLiteral("1/1"));

    const auto cancel = draftAction(QStringLiteral("cancel"), finalEttn);
    QCOMPARE(cancel.status, 409);
    QVERIFY2(cancel.body.contains("cannot be cancelled"), cancel.body.constData());
    QCOMPARE(soap->requestsOf(QStringLiteral("CancelDraft")).size(), 0);
    QCOMPARE(journalOutcome(finalEttn.first()), before);
    const auto again = send(QStringLiteral("final"), {row});
    QCOMPARE(first(again).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(soap->held.size(), 1);
}

void TestDraftJournal::crashDuringADraftStepIsSettledByStatus_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QString>("action");
    for (const char *integrator : {"uyumsoft", "edm"}) {
        QTest::addRow("%s issue", integrator) << integrator << "send_draft";
        QTest::addRow("%s cancel", integrator) << integrator << "cancel";
    }
}

void TestDraftJournal::crashDuringADraftStepIsSettledByStatus() {
    // The integrator issues (or deletes) the draft and the server dies
    // before the answer: the step is known to have left, and what the
    // integrator's status says settles it.
    QFETCH(QString, integrator);
    QFETCH(QString, action);
    const bool issue = action == u"send_draft";
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = sendDraft(row);
    QVERIFY(!draft.isEmpty());
    const QString operation = draftOperation(integrator, action);
    killOnLoad(operation);
    QCOMPARE(draftAction(action, {draft}).status, 0);
    QVERIFY2(server->restart(), server->log().constData());
    QCOMPARE(journalOutcome(draft), issue ? QStringLiteral("1/4") : QStringLiteral("0/5"));

    if (issue) {
        // A draft of it, its deletion and a final send all find it issued.
        const auto draftAgain = send(QStringLiteral("draft"), {row});
        QCOMPARE(first(draftAgain).value("outcome").toString(), QStringLiteral("already_sent"));
        QCOMPARE(draftAction(QStringLiteral("cancel"), {draft}).status, 409);
        const auto final = send(QStringLiteral("final"), {row});
        QCOMPARE(first(final).value("outcome").toString(), QStringLiteral("already_sent"));
        QCOMPARE(texts(first(final).value("ettn_list")), QStringList{draft});
        QCOMPARE(soap->held.keys(), QStringList{draft});
        QCOMPARE(soap->finalsAmong(soap->held.keys()), 1);
    } else {
        // The draft is gone: the payment gets a new one, and one only.
        const QString next = sendDraft(row);
        QVERIFY(!next.isEmpty() && next != draft);
        QCOMPARE(sendDraft(row), next);
        QCOMPARE(soap->held.keys(), QStringList{next});
        QCOMPARE(soap->drafts.size(), 1);
    }
    QCOMPARE(soap->requestsOf(operation).size(), 1);
    QCOMPARE(journalOutcome(draft), issue ? QStringLiteral("1/1") : QStringLiteral("0/3"));
}

void TestDraftJournal::unrecordedDraftStepDoesNotLeave_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("issue") << "send_draft";
    QTest::newRow("cancel") << "cancel";
}

void TestDraftJournal::unrecordedDraftStepDoesNotLeave() {
    // The journal cannot be written (a full disk, say): nothing leaves,
    // and the client is told so.
    QFETCH(QString, action);
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QString draft = sendDraft(invoiceRow("a"));
    QVERIFY(!draft.isEmpty());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "full");
        db.setDatabaseName(server->dataDir() + QStringLiteral("/user.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON sends BEGIN "
                                          "SELECT RAISE(ABORT, 'full'); END")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("full"));
    const auto refused = draftAction(action, {draft});
    QCOMPARE(refused.status, 200);
    QCOMPARE(first(refused).value("success").toBool(), false);
    QCOMPARE(first(refused).value("message").toString(),
             QStringLiteral("The step could not be recorded; nothing was sent"));
    QCOMPARE(soap->requestsOf(draftOperation(QStringLiteral("uyumsoft"), action)).size(), 0);
    QCOMPARE(soap->drafts.size(), 1);
    QCOMPARE(journalOutcome(draft), QStringLiteral("0/1"));
}

void TestDraftJournal::issueUnderWayIsFinalisedOnlyByItsDraft_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<bool>("killed");
    for (const char *integrator : {"uyumsoft", "edm"}) {
        QTest::addRow("%s timed out", integrator) << integrator << false;
        QTest::addRow("%s killed", integrator) << integrator << true;
    }
}

// The integrator issues a draft slowly, its status reading Draft meanwhile,
// and the server gives up waiting or is killed: the payment's one invoice is
// that draft, whatever is sent while it is being issued.
void TestDraftJournal::issueUnderWayIsFinalisedOnlyByItsDraft() {
    QFETCH(QString, integrator);
    QFETCH(bool, killed);
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = sendDraft(row);
    QVERIFY(!draft.isEmpty());
    // The issue lasts until this test ends it; the server waits 2 s for its
    // answer, or is killed while it waits.
    soap->issueMs = SoapStandIn::heldIssues;
    if (killed) {
        killOnLoad(draftOperation(integrator, QStringLiteral("send_draft")));
    } else {
        QVERIFY(server->setParam("url", "timeout", "2000"));
        QVERIFY2(server->restart(), server->log().constData());
    }
    const auto issue = draftAction(QStringLiteral("send_draft"), {draft});
    if (killed)
        QVERIFY2(server->restart(), server->log().constData());
    const QString issuing = journalOutcome(draft);
    const auto meanwhile = send(QStringLiteral("final"), {row});
    const auto draftAgain = send(QStringLiteral("draft"), {row});
    // Issued again it is refused while under way; nothing is deleted.
    const auto issueAgain = draftAction(QStringLiteral("send_draft"), {draft});
    const auto cancel = draftAction(QStringLiteral("cancel"), {draft});
    soap->finishIssues();
    const auto final = send(QStringLiteral("final"), {row});
    const int finals = soap->finalsAmong(soap->held.keys());
    QVERIFY2(finals == 1, qPrintable(QStringLiteral("%1 legal invoices").arg(finals)));

    QCOMPARE(first(issue).value("success").toBool(), false);
    QCOMPARE(issuing, QStringLiteral("1/4"));
    QCOMPARE(first(meanwhile).value("outcome").toString(), QStringLiteral("unknown"));
    QCOMPARE(first(draftAgain).value("outcome").toString(), QStringLiteral("unknown"));
    QCOMPARE(first(issueAgain).value("success").toBool(), false);
    QCOMPARE(first(cancel).value("success").toBool(), false);
    QCOMPARE(soap->deleted.size(), 0);
    QCOMPARE(first(final).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(texts(first(final).value("ettn_list")), QStringList{draft});
    QCOMPARE(soap->held.keys(), QStringList{draft});
    QCOMPARE(journalOutcome(draft), QStringLiteral("1/1"));
}

void TestDraftJournal::issueRefusedOutrightLeavesADraft_data() {
    QTest::addColumn<QString>("integrator");
    QTest::newRow("uyumsoft") << "uyumsoft";
    QTest::newRow("edm") << "edm";
}

// An issue the integrator refused in its answer did not start: the draft
// may be deleted and the payment drafted anew.
void TestDraftJournal::issueRefusedOutrightLeavesADraft() {
    QFETCH(QString, integrator);
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = sendDraft(row);
    QVERIFY(!draft.isEmpty());
    const QString operation = draftOperation(integrator, QStringLiteral("send_draft"));
    soap->queue(operation, integrator == u"edm"
                               ? SoapStandIn::edmReturnCode(operation, QStringLiteral("1"),
                                                            QStringLiteral("Belge hatalı"))
                               : SoapStandIn::uyumsoftResult(
                                     operation, QStringLiteral("IsSucceded=\"false\" "
                                                               "Message=\"Belge hatalı\"")));
    const auto issue = draftAction(QStringLiteral("send_draft"), {draft});
    QCOMPARE(first(issue).value("success").toBool(), false);
    QCOMPARE(journalOutcome(draft), QStringLiteral("0/1"));
    const auto cancel = draftAction(QStringLiteral("cancel"), {draft});
    QVERIFY2(first(cancel).value("success").toBool(), cancel.body.constData());
    QVERIFY(sendDraft(row) != draft);
    QCOMPARE(soap->finalsAmong(soap->held.keys()), 0);
}

QTEST_GUILESS_MAIN(TestDraftJournal)
#include "tst_draftjournal.moc"
