// Drafts the journal lacks (made at the integrator's portal) or names in
// another spelling of their ETTN, issued ("send_draft") and deleted
// ("cancel") through /api/action: each goes once and is journaled under its
// ETTN.
#include "invoicerow.h"
#include "sendjournalfixture.h"

#include <QTest>
#include <QUuid>

class TestUnjournaledDrafts : public SendJournalFixture {
    Q_OBJECT
private slots:
    void draftStepOnAnEttnTheJournalLacks_data();
    void draftStepOnAnEttnTheJournalLacks();
};

void TestUnjournaledDrafts::draftStepOnAnEttnTheJournalLacks_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("spelling");
    for (const char *integrator : {"uyumsoft", "edm"})
        for (const char *action : {"send_draft", "cancel"})
            for (const char *spelling : {"portal", "upper case", "braces", "hex"})
                QTest::addRow("%s %s %s", integrator, action, spelling)
                    << integrator << action << spelling;
}

// A draft made at the integrator's portal, or one of the journal's written
// otherwise, is issued or deleted once and recorded under its ETTN.
void TestUnjournaledDrafts::draftStepOnAnEttnTheJournalLacks() {
    QFETCH(QString, integrator);
    QFETCH(QString, action);
    QFETCH(QString, spelling);
    const bool portal = spelling == u"portal";
    const bool issue = action == u"send_draft";
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    QString draft;
    if (portal) {
        draft = QUuid::createUuid().toString(QUuid::WithoutBraces);
        soap->held.insert(draft, QStringLiteral("PRT2026000000001"));
        soap->drafts.insert(draft);
    } else {
        draft = sendDraft(row);
        QVERIFY(!draft.isEmpty());
    }
    QString given = portal ? draft : draft.toUpper();
    if (spelling == u"braces")
        given = QLatin1Char('{') + given + QLatin1Char('}');
    if (spelling == u"hex")
        given.remove(QLatin1Char('-'));

    const auto step = draftAction(action, {given});
    QVERIFY2(first(step).value("success").toBool(), step.body.constData());
    QCOMPARE(soap->requestsOf(draftOperation(integrator, action)).size(), 1);
    QCOMPARE(journalOutcome(draft), issue ? QStringLiteral("1/1") : QStringLiteral("0/3"));
    QCOMPARE(soap->finalsAmong({draft}), issue ? 1 : 0);
    QCOMPARE(soap->drafts.size(), 0);

    // Asked again in another spelling, nothing leaves.
    const auto again = draftAction(action, {draft});
    QCOMPARE(first(again).value("success").toBool(), true);
    QCOMPARE(soap->requestsOf(draftOperation(integrator, action)).size(), 1);
    if (issue && !portal) {
        const auto final = send(QStringLiteral("final"), {row});
        QCOMPARE(first(final).value("outcome").toString(), QStringLiteral("already_sent"));
        QCOMPARE(texts(first(final).value("ettn_list")), QStringList{draft});
    }
    const int finals = soap->finalsAmong(soap->held.keys());
    QVERIFY2(finals == (issue ? 1 : 0),
             qPrintable(QStringLiteral("%1 legal invoices").arg(finals)));
}

QTEST_GUILESS_MAIN(TestUnjournaledDrafts)
#include "tst_unjournaleddrafts.moc"
