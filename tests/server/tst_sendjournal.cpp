// One invoice per payment through /api/action "send", whatever fails on the
// way: the program runs as its own process and is killed while the
// integrator (the SOAP stand-in of this test) holds an invoice whose answer
// has not left yet, the answer breaks off, or two clients send at once.
#include "invoicerow.h"
#include "sendjournalfixture.h"

#include <QTest>

class TestSendJournal : public SendJournalFixture {
    Q_OBJECT
private slots:
    void crashBeforeTheAnswerGivesNoSecondInvoice_data();
    void crashBeforeTheAnswerGivesNoSecondInvoice();
    void identicalPaymentsStayTwoInvoices();
    void draftThenFinalAreTwoSends();
    void refusedResendOfAHeldEttnIsAlreadyThere();
    void cutAnswerIsUnknownAndTheRetryTakesTheHeldInvoice_data();
    void cutAnswerIsUnknownAndTheRetryTakesTheHeldInvoice();
    void twoIdenticalSendsAtOnceGiveOneInvoice_data();
    void twoIdenticalSendsAtOnceGiveOneInvoice();
};

// Two integrators times two destinations gives four rows, so the crash case covers both the draft
// and the final load path of each integrator.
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

    // The row id "a" is what ties every later send to the payment of the killed one.
    const QJsonArray rows{invoiceRow("a")};
    QCOMPARE(send(destination, rows).status, 0);
    QCOMPARE(soap->held.size(), 1);
    // The single held key is the ETTN issued by the killed send; held maps it to its invoice
    // number.
    const QString ettn = soap->held.keys().first();
    // If the restart fails, the server log becomes the failure message.
    QVERIFY2(server->restart(), server->log().constData());

    // The first retry learns that the lost send went through; the second is
    // told that the payment's invoice was issued before.
    for (const char *outcome : {"sent", "already_sent"}) {
        const auto reply = send(destination, rows);
        QCOMPARE(reply.status, 200);
        const QJsonObject result = first(reply);
        QVERIFY2(result.value("success").toBool(), reply.body.constData());
        QCOMPARE(result.value("outcome").toString(), QString::fromLatin1(outcome));
        QCOMPARE(texts(result.value("ettn_list")), QStringList{ettn});
        QCOMPARE(texts(result.value("invoice_numbers")), QStringList{soap->held.value(ettn)});
    }
    // Still one invoice, one load request and no duplicate refusal: neither retry reached the
    // integrator's load again.
    QCOMPARE(soap->held.size(), 1);
    QCOMPARE(soap->requestsOf(operation).size(), 1);
    QCOMPARE(soap->duplicateRefusals, 0);
}

// Two rows with no ids are killed mid-send and both held; the retry must give each row its own
// held invoice instead of merging them into one.
void TestSendJournal::identicalPaymentsStayTwoInvoices() {
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    // Without ids of their own: one id names one payment.
    const QJsonArray twins{invoiceRow({}), invoiceRow({})};
    killOnLoad(QStringLiteral("SendInvoice"));
    QCOMPARE(send(QStringLiteral("final"), twins).status, 0);
    // Both twins are held after a single SendInvoice request, as the request count checked at the
    // end shows.
    QCOMPARE(soap->held.size(), 2);
    QVERIFY2(server->restart(), server->log().constData());

    const auto reply = send(QStringLiteral("final"), twins);
    const QJsonObject result = first(reply);
    QVERIFY2(result.value("success").toBool(), reply.body.constData());
    QStringList ettns = texts(result.value("ettn_list"));
    QCOMPARE(ettns.size(), 2);
    QVERIFY(ettns.first() != ettns.last());
    // The order of ettn_list is not part of the check, so both lists are sorted before they are
    // compared as sets.
    ettns.sort();
    QStringList held = soap->held.keys();
    held.sort();
    QCOMPARE(ettns, held);

    // Sent again once answered, they are the same two invoices.
    const auto again = send(QStringLiteral("final"), twins);
    QVERIFY2(first(again).value("success").toBool(), again.body.constData());
    // The third send returns the same two ETTNs, in the same order as the retry did.
    QCOMPARE(texts(first(again).value("ettn_list")), texts(result.value("ettn_list")));
    QCOMPARE(soap->held.size(), 2);
    QCOMPARE(soap->requestsOf(QStringLiteral("SendInvoice")).size(), 1);
}

// A draft and a final of the same payment must stay separate sends: the final's crash and retry
// must not take the draft's ETTN.
void TestSendJournal::draftThenFinalAreTwoSends() {
    QVERIFY(logIn(QStringLiteral("edm")));
    const QJsonArray rows{invoiceRow("a")};
    const auto draft = send(QStringLiteral("draft"), rows);
    QVERIFY2(first(draft).value("success").toBool(), draft.body.constData());
    const QStringList draftEttn = texts(first(draft).value("ettn_list"));
    QCOMPARE(draftEttn.size(), 1);

    // The kill is armed only after the draft has answered, so only the final's load is cut.
    killOnLoad(QStringLiteral("SendInvoiceRequest"));
    QCOMPARE(send(QStringLiteral("final"), rows).status, 0);
    QVERIFY2(server->restart(), server->log().constData());
    const auto final = send(QStringLiteral("final"), rows);
    QVERIFY2(first(final).value("success").toBool(), final.body.constData());
    const QStringList finalEttn = texts(first(final).value("ettn_list"));
    QCOMPARE(finalEttn.size(), 1);
    QVERIFY(finalEttn != draftEttn);
    // The two held invoices are the draft and the final. The single SendInvoiceRequest shows that
    // the retry after the restart did not load the final again.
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
    // Queues a reply with IsSucceded="false" for the next outbox lookup, so the server finds
    // nothing after the restart and loads the invoice once more.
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

// Crosses both integrators with an answer body that is cut halfway or removed entirely.
void TestSendJournal::cutAnswerIsUnknownAndTheRetryTakesTheHeldInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<bool>("empty");
    for (const char *integrator : {"uyumsoft", "edm"}) {
        QTest::addRow("%s half the body", integrator) << integrator << false;
        QTest::addRow("%s empty body", integrator) << integrator << true;
    }
}

void TestSendJournal::cutAnswerIsUnknownAndTheRetryTakesTheHeldInvoice() {
    // The integrator holds the invoice, then its answer breaks off: the
    // client is told that the outcome is unknown, and its retry takes the
    // invoice held instead of being refused.
    QFETCH(QString, integrator);
    QFETCH(bool, empty);
    QVERIFY(logIn(integrator));
    const QString operation = loadOperation(integrator, QStringLiteral("final"));
    soap->queue(operation, [this, empty](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = soap->standard(request);
        if (empty) {
            reply.body.clear();
            return reply;
        }
        return SoapStandIn::cutShort(reply);
    });
    const QJsonArray rows{invoiceRow("a")};
    const auto cut = send(QStringLiteral("final"), rows);
    // The server itself still answers with HTTP 200; only the row reports success false and the
    // outcome "unknown".
    QCOMPARE(cut.status, 200);
    QCOMPARE(first(cut).value("success").toBool(), false);
    QVERIFY2(first(cut).value("outcome").toString() == QLatin1String("unknown"),
             cut.body.constData());
    QCOMPARE(soap->held.size(), 1);

    const auto retry = send(QStringLiteral("final"), rows);
    const QJsonObject result = first(retry);
    QVERIFY2(result.value("success").toBool(), retry.body.constData());
    QCOMPARE(result.value("outcome").toString(), QStringLiteral("sent"));
    QCOMPARE(texts(result.value("ettn_list")), soap->held.keys());
    QCOMPARE(texts(result.value("invoice_numbers")), soap->held.values());
    // One load request and no refusal: the retry found the held invoice without sending it again.
    QCOMPARE(soap->requestsOf(operation).size(), 1);
    QCOMPARE(soap->duplicateRefusals, 0);
}

void TestSendJournal::twoIdenticalSendsAtOnceGiveOneInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::newRow("uyumsoft") << "uyumsoft";
    QTest::newRow("edm") << "edm";
}

// Each of 8 trials uses a new row id (trial-0 to trial-7), so each trial is a new payment.
// sendTogether fires two identical sends at once.
void TestSendJournal::twoIdenticalSendsAtOnceGiveOneInvoice() {
    QFETCH(QString, integrator);
    QVERIFY(logIn(integrator));
    const QString operation = loadOperation(integrator, QStringLiteral("draft"));
    for (int trial = 0; trial < 8; ++trial) {
        const qsizetype heldBefore = soap->held.size();
        const QJsonArray rows{invoiceRow(QStringLiteral("trial-%1").arg(trial))};
        const QList<QJsonObject> answers = sendTogether(QStringLiteral("draft"), rows, 2);
        // Exactly one new invoice per trial, however the two sends interleave.
        QCOMPARE(soap->held.size(), heldBefore + 1);
        QStringList outcomes;
        for (const QJsonObject &answer : answers) {
            QVERIFY(answer.value("success").toBool());
            QCOMPARE(texts(answer.value("ettn_list")).size(), 1);
            QVERIFY(soap->held.contains(texts(answer.value("ettn_list")).first()));
            outcomes.append(answer.value("outcome").toString());
        }
        // Both answers name the same ETTN.
        QCOMPARE(texts(answers.first().value("ettn_list")),
                 texts(answers.last().value("ettn_list")));
        // Which request finishes first is not fixed, so the outcomes are sorted: one must be
        // "sent" and the other "already_sent".
        outcomes.sort();
        QCOMPARE(outcomes, (QStringList{"already_sent", "sent"}));
    }
    // Eight loads in total means one per trial; the second send of each pair never loaded.
    QCOMPARE(soap->requestsOf(operation).size(), 8);
    QCOMPARE(soap->duplicateRefusals, 0);
}

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSendJournal)
#include "tst_sendjournal.moc"
