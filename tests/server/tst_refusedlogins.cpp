// The integrator's answers around its session, through the server as its own
// process: a login the integrator refuses is not made again for every
// request, and a load it took before answering a session fault is sent.
#include "invoicerow.h"
#include "sendjournalfixture.h"

#include <QTest>
#include <QUuid>

class TestRefusedLogins : public SendJournalFixture {
    Q_OBJECT
private slots:
    void refusedLoginIsMadeOnce();
    void loadTakenBeforeASessionFaultIsSent();
};

void TestRefusedLogins::refusedLoginIsMadeOnce() {
    QVERIFY(logIn(QStringLiteral("edm")));
    // The password was changed at the integrator's portal, and the session
    // ended.
    soap->password = QStringLiteral("portal");
    soap->forgetSessions();
    const qsizetype logins = soap->requestsOf("LoginRequest").size();
    const QString refusal = QStringLiteral("Kullanıcı adı veya şifre hatalı");

    for (int i = 0; i < 20; ++i) {
        const auto reply =
            send(QStringLiteral("final"), {invoiceRow(QStringLiteral("p%1").arg(i))});
        QCOMPARE(reply.status, 200);
        const QJsonObject result = first(reply);
        QVERIFY(!result.value("success").toBool());
        QCOMPARE(result.value("outcome").toString(), QStringLiteral("not_sent"));
        QVERIFY2(result.value("message").toString().contains(refusal), reply.body.constData());
    }
    // One click on 400 drafts, and a deletion of some.
    QStringList drafts;
    for (int i = 0; i < 400; ++i)
        drafts.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
    for (const auto &[action, ettns] :
         {std::pair{"send_draft", drafts}, {"cancel", drafts.mid(0, 20)}}) {
        const auto reply = draftAction(QString::fromLatin1(action), ettns);
        QCOMPARE(reply.status, 200);
        QVERIFY(!first(reply).value("success").toBool());
        QVERIFY2(QString::fromUtf8(reply.body).contains(refusal),
                 reply.body.left(2000).constData());
    }
    QCOMPARE(soap->requestsOf("LoginRequest").size(), logins + 1);
    QVERIFY(soap->held.isEmpty());
}

void TestRefusedLogins::loadTakenBeforeASessionFaultIsSent() {
    QVERIFY(logIn(QStringLiteral("edm")));
    // The integrator takes the load, then answers that the session is gone:
    // the renewed session's repeat is refused as a duplicate ETTN.
    soap->queue(QStringLiteral("SendInvoiceRequest"), soap->takenThenSessionFault());
    const QJsonArray rows{invoiceRow(QStringLiteral("a"))};
    for (const char *outcome : {"sent", "already_sent"}) {
        const auto reply = send(QStringLiteral("final"), rows);
        QCOMPARE(reply.status, 200);
        const QJsonObject result = first(reply);
        QVERIFY2(result.value("success").toBool(), reply.body.constData());
        QCOMPARE(result.value("outcome").toString(), QString::fromLatin1(outcome));
        QCOMPARE(soap->held.size(), 1);
        const QString ettn = soap->held.keys().first();
        QCOMPARE(texts(result.value("ettn_list")), QStringList{ettn});
        QCOMPARE(texts(result.value("invoice_numbers")), QStringList{soap->held.value(ettn)});
        QCOMPARE(journalOutcome(ettn).section(QLatin1Char('/'), 0, 0), QStringLiteral("1"));
    }
    QCOMPARE(soap->duplicateRefusals, 1);
    QCOMPARE(soap->requestsOf("SendInvoiceRequest").size(), 2);
}

QTEST_GUILESS_MAIN(TestRefusedLogins)
#include "tst_refusedlogins.moc"
