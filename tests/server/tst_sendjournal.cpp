// One invoice per payment through /api/action "send", "send_draft" and
// "cancel", whatever fails on the way: the program runs as its own process and is killed while the
// integrator (the SOAP stand-in of this test) holds an invoice whose answer
// has not left yet.
#include "invoice/invoice.h"
#include "invoice/sendjournal.h"
#include "invoicerow.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QCryptographicHash>

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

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

// The integrator's operation that issues or deletes drafts by ETTN.
QString draftOperation(const QString &integrator, const QString &action) {
    const bool issue = action == QLatin1String("send_draft");
    if (integrator == QLatin1String("edm"))
        return issue ? QStringLiteral("SendInvoiceRequest")
                     : QStringLiteral("CancelInvoiceRequest");
    return issue ? QStringLiteral("SendDraft") : QStringLiteral("CancelDraft");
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
    void cutAnswerIsUnknownAndTheRetryTakesTheHeldInvoice_data();
    void cutAnswerIsUnknownAndTheRetryTakesTheHeldInvoice();
    void twoIdenticalSendsAtOnceGiveOneInvoice_data();
    void twoIdenticalSendsAtOnceGiveOneInvoice();
    void clientIdsTellIdenticalPaymentsApart();
    void correctedSplitAfterADraftIsNotANewSuccess();
    void correctionUnderOneIdTakesItsInvoice_data();
    void correctionUnderOneIdTakesItsInvoice();
    void spellingsOfOnePaymentGiveOneInvoice_data();
    void spellingsOfOnePaymentGiveOneInvoice();
    void repeatedIdInOneRequestRefused_data();
    void repeatedIdInOneRequestRefused();
    void keysOfEarlierVersionsStillMatch_data();
    void keysOfEarlierVersionsStillMatch();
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
    void draftStepOnAnEttnTheJournalLacks_data();
    void draftStepOnAnEttnTheJournalLacks();

private:
    // Logs in with that integrator; false when the server refused.
    bool logIn(const QString &integrator);
    ServerProcess::Reply send(const QString &destination, const QJsonArray &rows);
    // "send_draft" or "cancel" of the ETTNs.
    ServerProcess::Reply draftAction(const QString &action, const QStringList &ettns);
    // The draft of one payment, sent; its ETTN.
    QString sendDraft(const QJsonObject &row);
    // The outcome the server's journal holds for the ETTN, "-" for none.
    QString journalOutcome(const QString &ettn) const;
    // The next request of the operation is carried out by the stand-in, and
    // the server is killed before the answer leaves.
    void killOnLoad(const QString &operation);
    // The same send made by count clients at once; their answers' first
    // objects.
    QList<QJsonObject> sendTogether(const QString &destination, const QJsonArray &rows, int count);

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

ServerProcess::Reply TestSendJournal::draftAction(const QString &action, const QStringList &ettns) {
    const QJsonObject body{{"action", action}, {"ettn_list", QJsonArray::fromStringList(ettns)}};
    return server->request("POST", "/api/action", QJsonDocument(body).toJson(),
                           {{"Authorization", "Bearer " + token}});
}

QString TestSendJournal::sendDraft(const QJsonObject &row) {
    const auto draft = send(QStringLiteral("draft"), {row});
    const QStringList ettns = texts(first(draft).value("ettn_list"));
    return first(draft).value("success").toBool() && ettns.size() == 1 ? ettns.first() : QString();
}

QString TestSendJournal::journalOutcome(const QString &ettn) const {
    QString outcome = QStringLiteral("-");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "journal");
        db.setDatabaseName(server->dataDir() + QStringLiteral("/user.db"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT mode, outcome FROM sends WHERE ettn = ?"));
            query.addBindValue(ettn);
            if (query.exec() && query.next())
                outcome = query.value(0).toString() + QLatin1Char('/') + query.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("journal"));
    return outcome;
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
    QCOMPARE(soap->held.size(), 1);
    QCOMPARE(soap->requestsOf(operation).size(), 1);
    QCOMPARE(soap->duplicateRefusals, 0);
}

void TestSendJournal::identicalPaymentsStayTwoInvoices() {
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    // Without ids of their own: one id names one payment.
    const QJsonArray twins{invoiceRow({}), invoiceRow({})};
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

QList<QJsonObject> TestSendJournal::sendTogether(const QString &destination, const QJsonArray &rows,
                                                 int count) {
    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/api/action").arg(server->port())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Authorization", "Bearer " + token);
    QList<QNetworkReply *> replies;
    for (int i = 0; i < count; ++i)
        replies.append(network.post(request, sendBody(destination, rows)));
    QList<QJsonObject> answers;
    for (QNetworkReply *reply : std::as_const(replies)) {
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(ServerProcess::answerWaitMs);
        }
        answers.append(QJsonDocument::fromJson(reply->readAll()).array().first().toObject());
        delete reply;
    }
    return answers;
}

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
    QCOMPARE(soap->requestsOf(operation).size(), 1);
    QCOMPARE(soap->duplicateRefusals, 0);
}

void TestSendJournal::twoIdenticalSendsAtOnceGiveOneInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::newRow("uyumsoft") << "uyumsoft";
    QTest::newRow("edm") << "edm";
}

void TestSendJournal::twoIdenticalSendsAtOnceGiveOneInvoice() {
    QFETCH(QString, integrator);
    QVERIFY(logIn(integrator));
    const QString operation = loadOperation(integrator, QStringLiteral("draft"));
    for (int trial = 0; trial < 8; ++trial) {
        const qsizetype heldBefore = soap->held.size();
        const QJsonArray rows{invoiceRow(QStringLiteral("trial-%1").arg(trial))};
        const QList<QJsonObject> answers = sendTogether(QStringLiteral("draft"), rows, 2);
        QCOMPARE(soap->held.size(), heldBefore + 1);
        QStringList outcomes;
        for (const QJsonObject &answer : answers) {
            QVERIFY(answer.value("success").toBool());
            QCOMPARE(texts(answer.value("ettn_list")).size(), 1);
            QVERIFY(soap->held.contains(texts(answer.value("ettn_list")).first()));
            outcomes.append(answer.value("outcome").toString());
        }
        QCOMPARE(texts(answers.first().value("ettn_list")),
                 texts(answers.last().value("ettn_list")));
        outcomes.sort();
        QCOMPARE(outcomes, (QStringList{"already_sent", "sent"}));
    }
    QCOMPARE(soap->requestsOf(operation).size(), 8);
    QCOMPARE(soap->duplicateRefusals, 0);
}

void TestSendJournal::clientIdsTellIdenticalPaymentsApart() {
    // Two identical payments under ids of their own are two invoices, in
    // whatever order and company they come.
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QJsonObject first1 = invoiceRow("first");
    const QJsonObject second = invoiceRow("second");
    const auto both = send(QStringLiteral("draft"), {first1, second});
    const QStringList ettns = texts(first(both).value("ettn_list"));
    QCOMPARE(ettns.size(), 2);
    QVERIFY(ettns.first() != ettns.last());

    const auto alone = send(QStringLiteral("draft"), {second});
    QCOMPARE(first(alone).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(first(alone).value("message").toString(), QStringLiteral("Invoice already sent"));
    QCOMPARE(texts(first(alone).value("ettn_list")), QStringList{ettns.last()});
    const auto third = send(QStringLiteral("draft"), {second, invoiceRow("third")});
    QCOMPARE(first(third).value("outcome").toString(), QStringLiteral("already_sent"));
    QVERIFY(first(third).value("success").toBool());
    QCOMPARE(texts(first(third).value("ettn_list")).first(), ettns.last());
    QCOMPARE(soap->held.size(), 3);
}

void TestSendJournal::correctedSplitAfterADraftIsNotANewSuccess() {
    QVERIFY(logIn(QStringLiteral("edm")));
    const QJsonObject row = invoiceRow("a");
    const auto draft = send(QStringLiteral("draft"), {row});
    QVERIFY2(first(draft).value("success").toBool(), draft.body.constData());
    const QStringList draftEttn = texts(first(draft).value("ettn_list"));

    // The same payment with more labour and less gold.
    QJsonObject corrected = row;
    corrected["pp"] = 950000;
    corrected["lp"] = 250000;
    corrected["lt"] = 50000;
    corrected["np"] = 1200000;
    const auto again = send(QStringLiteral("draft"), {corrected});
    const QJsonObject result = first(again);
    QCOMPARE(again.status, 200);
    QCOMPARE(result.value("success").toBool(), false);
    QCOMPARE(result.value("outcome").toString(), QStringLiteral("already_sent"));
    QVERIFY(result.value("message").toString() != QLatin1String("Invoice sent successfully"));
    QVERIFY(!result.value("error_message").toString().isEmpty());
    QCOMPARE(texts(result.value("ettn_list")), draftEttn);
    QCOMPARE(texts(result.value("invoice_numbers")),
             QStringList{soap->held.value(draftEttn.first())});
    QCOMPARE(soap->requestsOf(QStringLiteral("LoadInvoiceRequest")).size(), 1);

    // Once the draft is cancelled, the corrected one goes.
    const QJsonObject cancel{{"action", "cancel"}, {"ettn_list", QJsonArray{draftEttn.first()}}};
    const auto cancelled = server->request("POST", "/api/action", QJsonDocument(cancel).toJson(),
                                           {{"Authorization", "Bearer " + token}});
    QVERIFY2(first(cancelled).value("success").toBool(), cancelled.body.constData());
    const auto fresh = send(QStringLiteral("draft"), {corrected});
    QVERIFY2(first(fresh).value("success").toBool(), fresh.body.constData());
    QCOMPARE(first(fresh).value("outcome").toString(), QStringLiteral("sent"));
    QVERIFY(texts(first(fresh).value("ettn_list")) != draftEttn);
    QCOMPARE(soap->requestsOf(QStringLiteral("LoadInvoiceRequest")).size(), 2);
}

void TestSendJournal::correctionUnderOneIdTakesItsInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QJsonObject>("sent");
    QTest::addColumn<QJsonObject>("corrected");
    QTest::addColumn<bool>("sameDocument");
    const auto with = [](const QJsonValue &id, const char *key, const QJsonValue &value) {
        QJsonObject row = invoiceRow({});
        row.insert("id", id);
        row.insert(QLatin1String(key), value);
        return row;
    };
    const QJsonObject named = with("P1", "name", "AYSE YILMAZ");
    for (const char *integrator : {"uyumsoft", "edm"}) {
        QTest::addRow("%s name", integrator)
            << integrator << named << with("P1", "name", "AYSE YILMAZ KAYA") << false;
        QTest::addRow("%s number", integrator)
            << integrator << named << with("P1", "tn", identityNumber(7)) << false;
        QTest::addRow("%s note", integrator) << integrator << with("P1", "description", "havale")
                                             << with("P1", "description", "kira") << false;
        QTest::addRow("%s number id after its text", integrator)
            << integrator << with("7", "name", "AYSE YILMAZ") << with(7, "name", "AYSE YILMAZ")
            << true;
    }
}

// The row's id names its payment: a correction sent under it takes the
// invoice the payment has, and nothing leaves.
void TestSendJournal::correctionUnderOneIdTakesItsInvoice() {
    QFETCH(QString, integrator);
    QFETCH(QJsonObject, sent);
    QFETCH(QJsonObject, corrected);
    QFETCH(bool, sameDocument);
    QVERIFY(logIn(integrator));
    const auto original = send(QStringLiteral("final"), {sent});
    QCOMPARE(first(original).value("outcome").toString(), QStringLiteral("sent"));
    const int loads = int(soap->requests.size());

    const auto again = send(QStringLiteral("final"), {corrected});
    const int finals = soap->finalsAmong(soap->held.keys());
    QVERIFY2(finals == 1, qPrintable(QStringLiteral("%1 legal invoices").arg(finals)));
    QCOMPARE(first(again).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(first(again).value("success").toBool(), sameDocument);
    QCOMPARE(texts(first(again).value("ettn_list")), texts(first(original).value("ettn_list")));
    QCOMPARE(soap->requests.size(), loads);

    // Another payment under the same id is another row.
    QJsonObject other = corrected;
    other.insert("dt", "2024-01-16");
    QCOMPARE(first(send(QStringLiteral("final"), {other})).value("outcome").toString(),
             QStringLiteral("sent"));
    QCOMPARE(soap->finalsAmong(soap->held.keys()), 2);
}

void TestSendJournal::spellingsOfOnePaymentGiveOneInvoice_data() {
    QTest::addColumn<QJsonObject>("spelt");
    QTest::addColumn<QJsonObject>("respelt");
    const auto with = [](const char *id, const char *key, const QJsonValue &value) {
        QJsonObject row = invoiceRow(QString::fromLatin1(id));
        row.insert(QLatin1String(key), value);
        return row;
    };
    const QJsonObject unnamed = with("", "tn", 0);
    QTest::newRow("placeholder number") << unnamed << with("", "tn", qint64(11111111111));
    QTest::newRow("placeholder number first") << with("", "tn", qint64(11111111111)) << unnamed;
    for (const char *id : {"P1 ", " P1", "p1", "P1\n", "\tp1 "})
        QTest::addRow("id %s", QByteArray(id).toPercentEncoding().constData())
            << invoiceRow("P1") << invoiceRow(QString::fromLatin1(id));
    const QJsonObject named = with("", "name", "AYŞE YILMAZ");
    for (const char *name : {"AYŞE YILMAZ ", " Ayşe Yılmaz", "AYSE YILMAZ", "ayşe yılmaz"})
        QTest::addRow("name %s", name) << named << with("", "name", QString::fromUtf8(name));
    const QJsonObject described = with("", "description", "Havale ödemesi");
    for (const char *note : {"Havale ödemesi ", "HAVALE ÖDEMESİ", "havale odemesi"})
        QTest::addRow("description %s", note)
            << described << with("", "description", QString::fromUtf8(note));

    // What other programs and keyboards make of the same text.
    struct Spelling {
        const char *what;
        QString name;
        QString note;
        QString id;
    };
    const QString dotted = QStringLiteral("i\u0307"); // JavaScript's and Python's lower İ
    const Spelling spellings[] = {
        {"decomposed", QStringLiteral("AYS\u0327E YILMAZ"), QStringLiteral("Havale o\u0308demesi"),
         QStringLiteral("I\u0307S\u0327 1")},
        {"lower dotted i", QStringLiteral("ays\u0327e y") + dotted + QStringLiteral("lmaz"),
         QStringLiteral("havale ödemes") + dotted, dotted + QStringLiteral("ş 1")},
        {"two blanks", QStringLiteral("AYŞE  YILMAZ"), QStringLiteral("Havale  ödemesi"),
         QStringLiteral("İŞ  1")},
        {"no-break space", QStringLiteral("AYŞE\u00A0YILMAZ"),
         QStringLiteral("Havale\u00A0ödemesi"), QStringLiteral("İŞ\u00A01")},
        {"zero-width space", QStringLiteral("AYŞE YIL\u200BMAZ"),
         QStringLiteral("Havale öde\u200Bmesi"), QStringLiteral("İ\u200BŞ 1")},
        {"zero-width joiner", QStringLiteral("AYŞE\u200D YILMAZ"),
         QStringLiteral("Havale\u200D ödemesi"), QStringLiteral("İŞ\u200D 1")},
        {"byte-order mark", QStringLiteral("AYŞE\uFEFF YILMAZ"),
         QStringLiteral("Havale ödemesi\uFEFF"), QStringLiteral("İŞ\uFEFF 1")},
        {"full width", QStringLiteral("\uFF21\uFF39Ş\uFF25 \uFF39\uFF29\uFF2C\uFF2D\uFF21\uFF3A"),
         QStringLiteral("\uFF28avale ödemesi"), QStringLiteral("İŞ \uFF11")},
    };
    const QJsonObject plain = with("", "name", "AYŞE YILMAZ");
    const QJsonObject noted = with("", "description", "Havale ödemesi");
    for (const Spelling &spelling : spellings) {
        QTest::addRow("name %s", spelling.what) << plain << with("", "name", spelling.name);
        QTest::addRow("description %s", spelling.what)
            << noted << with("", "description", spelling.note);
        QTest::addRow("id %s", spelling.what) << invoiceRow("İŞ 1") << invoiceRow(spelling.id);
    }
}

// One payment spelt two ways by the client is still one payment: the second
// send takes the first one's invoice.
void TestSendJournal::spellingsOfOnePaymentGiveOneInvoice() {
    QFETCH(QJsonObject, spelt);
    QFETCH(QJsonObject, respelt);
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const auto sent = send(QStringLiteral("final"), {spelt});
    QCOMPARE(first(sent).value("outcome").toString(), QStringLiteral("sent"));
    const auto repeated = send(QStringLiteral("final"), {respelt});
    QVERIFY2(first(repeated).value("outcome").toString() == QLatin1String("already_sent"),
             repeated.body.constData());
    QCOMPARE(texts(first(repeated).value("ettn_list")), texts(first(sent).value("ettn_list")));
    QCOMPARE(soap->held.size(), 1);
}

void TestSendJournal::repeatedIdInOneRequestRefused_data() {
    QTest::addColumn<QJsonValue>("firstId");
    QTest::addColumn<QJsonValue>("id");
    QTest::newRow("same") << QJsonValue("P1") << QJsonValue("P1");
    QTest::newRow("blank after") << QJsonValue("P1") << QJsonValue("P1 ");
    QTest::newRow("other case") << QJsonValue("P1") << QJsonValue("p1");
    QTest::newRow("full-width digits") << QJsonValue("P1") << QJsonValue("P\uFF11");
}

void TestSendJournal::repeatedIdInOneRequestRefused() {
    QFETCH(QJsonValue, firstId);
    QFETCH(QJsonValue, id);
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    QJsonObject one = invoiceRow({});
    one.insert("id", firstId);
    QJsonObject other = invoiceRow({});
    other.insert("id", id);
    other.insert("at", 300);
    const auto reply = send(QStringLiteral("final"), {one, invoiceRow("P2"), other});
    QCOMPARE(reply.status, 400);
    QCOMPARE(first(reply).value("error").toString(),
             QStringLiteral("Rows 1 and 3 have the same id"));
    QCOMPARE(soap->held.size(), 0);
}

void TestSendJournal::keysOfEarlierVersionsStillMatch_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("without id") << QString();
    QTest::newRow("with id") << "satır-1";
}

// A payment journaled by an earlier version, under the key made from its
// values as spelt, takes that invoice and is not sent again.
void TestSendJournal::keysOfEarlierVersionsStillMatch() {
    QFETCH(QString, id);
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    QJsonObject row = invoiceRow(id);
    row.insert("name", QStringLiteral("Ayşe Yılmaz "));
    row.insert("description", QStringLiteral("havale"));
    row.insert("tn", qint64(11111111111));
    // The key such a version stored: the payment's, and the id's digest.
    QString key = rowIdentities({Invoice::fromJson(row, nullptr)}).first();
    if (!id.isEmpty())
        key += QLatin1Char('@') +
               QString::fromLatin1(
                   QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString uid =
        server->onUserDb(QStringLiteral("SELECT uid FROM users WHERE name = 'demo'"));
    server->onUserDb(QStringLiteral("INSERT INTO sends (ettn, uid, rowkey, mode, stime, itime, "
                                    "docid, outcome, number) VALUES (?, ?, ?, 1, ?, '10:00:00', "
                                    "1, 1, 'OLD2024000000001')"),
                     {QStringLiteral("0b7c1a52-5b1e-4c1e-9a3e-2d4c6f8e9a10"), uid, key,
                      QStringLiteral("2024-01-15T10:00:00")});

    const auto reply = send(QStringLiteral("final"), {row});
    QVERIFY2(first(reply).value("outcome").toString() == QLatin1String("already_sent"),
             reply.body.constData());
    QCOMPARE(texts(first(reply).value("invoice_numbers")), QStringList{"OLD2024000000001"});
    QCOMPARE(soap->held.size(), 0);
}

void TestSendJournal::issuedDraftIsThePaymentsFinalInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::newRow("uyumsoft") << "uyumsoft";
    QTest::newRow("edm") << "edm";
}

void TestSendJournal::issuedDraftIsThePaymentsFinalInvoice() {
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

void TestSendJournal::finalInvoiceGetsNoDraft() {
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

void TestSendJournal::cancelOfAFinalInvoiceIsRefused() {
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

void TestSendJournal::crashDuringADraftStepIsSettledByStatus_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QString>("action");
    for (const char *integrator : {"uyumsoft", "edm"}) {
        QTest::addRow("%s issue", integrator) << integrator << "send_draft";
        QTest::addRow("%s cancel", integrator) << integrator << "cancel";
    }
}

void TestSendJournal::crashDuringADraftStepIsSettledByStatus() {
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

void TestSendJournal::unrecordedDraftStepDoesNotLeave_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("issue") << "send_draft";
    QTest::newRow("cancel") << "cancel";
}

void TestSendJournal::unrecordedDraftStepDoesNotLeave() {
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

void TestSendJournal::issueUnderWayIsFinalisedOnlyByItsDraft_data() {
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
void TestSendJournal::issueUnderWayIsFinalisedOnlyByItsDraft() {
    QFETCH(QString, integrator);
    QFETCH(bool, killed);
    QVERIFY(logIn(integrator));
    const QJsonObject row = invoiceRow("a");
    const QString draft = sendDraft(row);
    QVERIFY(!draft.isEmpty());
    // The server waits 2 s for an answer, the issue takes 8 s.
    QVERIFY(server->setParam("url", "timeout", "2000"));
    QVERIFY2(server->restart(), server->log().constData());
    soap->issueMs = 8000;

    if (killed)
        killOnLoad(draftOperation(integrator, QStringLiteral("send_draft")));
    const auto issue = draftAction(QStringLiteral("send_draft"), {draft});
    if (killed)
        QVERIFY2(server->restart(), server->log().constData());
    const QString issuing = journalOutcome(draft);
    const auto meanwhile = send(QStringLiteral("final"), {row});
    const auto draftAgain = send(QStringLiteral("draft"), {row});
    // Issued again it is refused while under way; nothing is deleted.
    const auto issueAgain = draftAction(QStringLiteral("send_draft"), {draft});
    const auto cancel = draftAction(QStringLiteral("cancel"), {draft});
    QVERIFY(QTest::qWaitFor([this] { return soap->drafts.isEmpty(); }, 20000));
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

void TestSendJournal::issueRefusedOutrightLeavesADraft_data() {
    QTest::addColumn<QString>("integrator");
    QTest::newRow("uyumsoft") << "uyumsoft";
    QTest::newRow("edm") << "edm";
}

// An issue the integrator refused in its answer did not start: the draft
// may be deleted and the payment drafted anew.
void TestSendJournal::issueRefusedOutrightLeavesADraft() {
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

void TestSendJournal::draftStepOnAnEttnTheJournalLacks_data() {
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
void TestSendJournal::draftStepOnAnEttnTheJournalLacks() {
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

QTEST_GUILESS_MAIN(TestSendJournal)
#include "tst_sendjournal.moc"
