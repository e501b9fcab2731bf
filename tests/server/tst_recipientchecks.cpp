// The recipient checks of invoice requests against a real server process and
// the SOAP stand-in: one check per buyer within a request, a bound on rows
// per request, one user's many requests leaving the integrator workers to
// other users, and waiting requests whose clients went making no calls.
#include "conditionwait.h"
#include "invoicerow.h"
#include "parallelposts.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

namespace {

// The server's row bound, set before start; rowsBounded tries exactly 40 rows and 41, and the big
// requests of the fairness test stay at the bound with 40 rows each.
constexpr int kMaxRows = 40;
// Passed as integratorperuser; goneWaitingRequestsCallNothing starts exactly this many slow
// requests and expects any further ones of the same user to wait.
constexpr int kShare = 4; // integrator requests of one user at once

// Wraps rows as {"rows": [...]} in compact JSON, the body shape posted here to both /api/prepare
// and /api/action.
QByteArray body(const QJsonArray &rows) {
    return QJsonDocument(QJsonObject{{"rows", rows}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestRecipientChecks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void oneCheckPerBuyer_data();
    void oneCheckPerBuyer();
    void rowsBounded_data();
    void rowsBounded();
    void manyRequestsOfOneUserLeaveOthersServed();
    void goneWaitingRequestsCallNothing();
    void failedCheckSendsNothing_data();
    void failedCheckSendsNothing();

private:
    QSet<QString> checkedBuyersSince(qsizetype checks) const;

    SoapStandIn soap;
    ServerProcess server;
    // Bearer tokens of two different integrator logins, one per user, so the fairness test can
    // compare one user's load with another's send.
    QByteArray edmToken, otherToken;
};

void TestRecipientChecks::initTestCase() {
    QVERIFY(soap.start());
    QVERIFY(server.pointIntegratorsAt(soap.baseUrl()));
    QVERIFY(server.setParam("server", "maxrows", QString::number(kMaxRows)));
    QVERIFY(server.setParam("server", "integratorperuser", QString::number(kShare)));
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.addRates(QDate(2024, 1, 1), 40, 200000));

    soap.userName = QStringLiteral("kasa");
    const auto edm = server.request("POST", "/api/login", integratorLoginBody("kasa", "edm"));
    soap.userName = QStringLiteral("demo");
    QCOMPARE(edm.status, 200);
    // The login answers with an array whose first object carries the token; it is kept as Latin-1
    // bytes for the Authorization header.
    edmToken = edm.json().array().first()["token"].toString().toLatin1();
    const auto other =
        server.request("POST", "/api/login", integratorLoginBody("demo", "uyumsoft"));
    QCOMPARE(other.status, 200);
    otherToken = other.json().array().first()["token"].toString().toLatin1();
}

void TestRecipientChecks::cleanupTestCase() {
    server.stop();
}

// Each row has its own first buyer (100, 200, 300, 400) so its buyers are apart from the others';
// e.g. 30 rows over 3 buyers must give 3 checks, not 30, and 12 rows over 12 buyers gives 12.
void TestRecipientChecks::oneCheckPerBuyer_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("buyers");
    QTest::addColumn<int>("firstBuyer");
    QTest::newRow("prepare, one buyer") << "/api/prepare" << 30 << 1 << 100;
    QTest::newRow("prepare, three buyers") << "/api/prepare" << 30 << 3 << 200;
    QTest::newRow("send, three buyers") << "/api/action" << 30 << 3 << 300;
    QTest::newRow("send, a buyer a row") << "/api/action" << 12 << 12 << 400;
}

void TestRecipientChecks::oneCheckPerBuyer() {
    QFETCH(QString, path);
    QFETCH(int, rows);
    QFETCH(int, buyers);
    QFETCH(int, firstBuyer);
    const qsizetype before = soap.requestsOf("CheckUserRequest").size();
    const auto reply =
        server.request("POST", path, body(buyerRows(rows, buyers, firstBuyer, QDate(2024, 1, 3))),
                       {{"Authorization", "Bearer " + edmToken}});
    QVERIFY2(reply.status == 200, reply.body.constData());
    const QList<SoapStandIn::Request> checks = soap.requestsOf("CheckUserRequest").mid(before);
    // A count equal to buyers together with as many distinct identifiers means each buyer was
    // checked exactly once.
    QCOMPARE(checks.size(), buyers);
    QSet<QString> asked;
    for (const SoapStandIn::Request &check : checks)
        asked.insert(SoapStandIn::firstText(check.body, QStringLiteral("IDENTIFIER")));
    QCOMPARE(asked.size(), buyers);
}

// With kMaxRows at 40, 40 rows pass while 41 and 800 get 413, on both paths.
void TestRecipientChecks::rowsBounded_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("status");
    QTest::newRow("prepare at the bound") << "/api/prepare" << kMaxRows << 200;
    QTest::newRow("prepare past it") << "/api/prepare" << kMaxRows + 1 << 413;
    QTest::newRow("send at the bound") << "/api/action" << kMaxRows << 200;
    QTest::newRow("send far past it") << "/api/action" << 20 * kMaxRows << 413;
}

void TestRecipientChecks::rowsBounded() {
    QFETCH(QString, path);
    QFETCH(int, rows);
    QFETCH(int, status);
    const qsizetype checks = soap.requestsOf("CheckUserRequest").size();
    const auto reply =
        server.request("POST", path, body(buyerRows(rows, 1, 500 + rows, QDate(2024, 1, 5))),
                       {{"Authorization", "Bearer " + edmToken}});
    QCOMPARE(reply.status, status);
    // The error text embeds the bound, so a changed kMaxRows changes the expected message with it.
    if (status == 413) {
        QCOMPARE(reply.json().array().first()["error"].toString(),
                 QStringLiteral("Too many rows: at most %1 per request").arg(kMaxRows));
        // Refused before any integrator call.
        QCOMPARE(soap.requestsOf("CheckUserRequest").size(), checks);
    }
}

// Twenty requests of one user, each with a slow check per row, would fill
// every integrator worker; another user's one-row send still goes at once.
void TestRecipientChecks::manyRequestsOfOneUserLeaveOthersServed() {
    // Each big request has 40 buyers, so it makes 40 checks of at least 30 ms each.
    soap.answerDelayMs.insert(QStringLiteral("CheckUserRequest"), 30);
    constexpr int kRequests = 20;
    ParallelPosts posts(server.port());
    QList<QNetworkReply *> big;
    int uploaded = 0;
    // First buyers 1000, 1100, 1200 and so on give each request its own 40 buyers.
    for (int r = 0; r < kRequests; ++r) {
        QNetworkReply *reply =
            posts.post(QStringLiteral("/api/prepare"), edmToken,
                       body(buyerRows(kMaxRows, kMaxRows, 1000 + 100 * r, QDate(2024, 1, 7))));
        // A reply counts as uploaded once sent equals a known total, so the server holds the whole
        // body.
        connect(reply, &QNetworkReply::uploadProgress, this,
                [&uploaded](qint64 sent, qint64 total) {
                    if (total > 0 && sent == total)
                        ++uploaded;
                });
        big.append(reply);
    }
    const auto finishedBig = [&big] {
        return std::count_if(big.cbegin(), big.cend(),
                             [](const QNetworkReply *reply) { return reply->isFinished(); });
    };
    // Waiting for all uploads and for the first check means the big requests are already at the
    // integrator before the timed send starts.
    QVERIFY(waitUntil([&] { return uploaded >= kRequests; }));
    QVERIFY(waitUntil([&] { return !soap.requestsOf("CheckUserRequest").isEmpty(); }));

    QElapsedTimer wait;
    wait.start();
    const QJsonObject send{{"destination", "final"}, {"rows", QJsonArray{invoiceRow("other")}}};
    QNetworkReply *other = posts.post(QStringLiteral("/api/action"), otherToken,
                                      QJsonDocument(send).toJson(QJsonDocument::Compact));
    QVERIFY(waitUntil([&] { return other->isFinished(); }));
    const qint64 otherMs = wait.elapsed();
    const auto bigDone = finishedBig();
    const QByteArray answer = other->readAll();
    QVERIFY2(QJsonDocument::fromJson(answer).array().first()["success"].toBool(),
             answer.constData());
    qInfo("the other user's send took %lld ms; %lld of %d big requests answered by then", otherMs,
          qint64(bigDone), kRequests);
    // No big request answered yet proves the other user's send did not queue behind them; the
    // qInfo line only reports the timing.
    QCOMPARE(bigDone, 0);

    // The big requests must still all end with 200 once the other user has been served.
    QVERIFY(waitUntil([&] { return finishedBig() == kRequests; }));
    for (QNetworkReply *reply : std::as_const(big))
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // Later tests get undelayed checks.
    soap.answerDelayMs.clear();
}

// Collects the IDENTIFIER of every check after index checks; duplicates fold into one entry.
QSet<QString> TestRecipientChecks::checkedBuyersSince(qsizetype checks) const {
    QSet<QString> asked;
    for (const SoapStandIn::Request &check : soap.requestsOf("CheckUserRequest").mid(checks))
        asked.insert(SoapStandIn::firstText(check.body, QStringLiteral("IDENTIFIER")));
    return asked;
}

// A user's share runs slow requests; further ones wait, and their clients go
// while they do. Once the running ones end, the stand-in has seen only their
// checks: the waiting ones made no integrator call.
void TestRecipientChecks::goneWaitingRequestsCallNothing() {
    // With 150 ms per check and 20 buyers each, the running requests stay busy long enough for the
    // others to be posted and dropped.
    soap.answerDelayMs.insert(QStringLiteral("CheckUserRequest"), 150);
    constexpr int kBuyers = 20;
    constexpr int kGone = 3;
    const qsizetype before = soap.requestsOf("CheckUserRequest").size();
    ParallelPosts posts(server.port());
    // Every row of a request has its own buyer, from firstBuyer on.
    const auto post = [&](int firstBuyer, int buyers) {
        return posts.post(QStringLiteral("/api/prepare"), edmToken,
                          body(buyerRows(buyers, buyers, firstBuyer, QDate(2024, 1, 9))));
    };
    QList<QNetworkReply *> running;
    for (int r = 0; r < kShare; ++r)
        running.append(post(5000 + 100 * r, kBuyers));
    // Seeing each running request's first buyer checked shows all four have started, so the share
    // is full before the next ones arrive.
    QVERIFY(waitUntil([&] {
        const QSet<QString> asked = checkedBuyersSince(before);
        for (int r = 0; r < kShare; ++r) {
            if (!asked.contains(QString::number(identityNumber(5000 + 100 * r))))
                return false;
        }
        return true;
    }));

    QList<QNetworkReply *> gone;
    int uploaded = 0;
    // Buyers from 6000, 6100 and 6200 mark the requests that will be dropped.
    for (int g = 0; g < kGone; ++g) {
        gone.append(post(6000 + 100 * g, kBuyers));
        connect(gone.last(), &QNetworkReply::uploadProgress, this,
                [&uploaded](qint64 sent, qint64 total) {
                    if (total > 0 && sent == total)
                        ++uploaded;
                });
    }
    QVERIFY(waitUntil([&] { return uploaded >= kGone; }));
    // Aborting only after a full upload means the server already has these requests waiting when
    // their clients go.
    for (QNetworkReply *reply : std::as_const(gone))
        reply->abort();

    // The user's next request waits behind the gone ones: when it is
    // answered, they have had their turn.
    QNetworkReply *next = post(7000, 1);
    QVERIFY(waitUntil([&] { return next->isFinished(); }));
    QCOMPARE(next->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    for (QNetworkReply *reply : std::as_const(running)) {
        QVERIFY(waitUntil([reply] { return reply->isFinished(); }));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    const QSet<QString> asked = checkedBuyersSince(before);
    // Checking each dropped request's first buyer is enough, since its checks start from that
    // buyer.
    for (int g = 0; g < kGone; ++g)
        QVERIFY2(!asked.contains(QString::number(identityNumber(6000 + 100 * g))),
                 qPrintable(QString::number(g)));
    // 4 running requests times 20 buyers plus the one check of next gives 81; any check from a
    // dropped request would raise it.
    QCOMPARE(soap.requestsOf("CheckUserRequest").size() - before, kShare * kBuyers + 1);
    soap.answerDelayMs.clear();
}

// Three failure shapes: a SOAP fault with its own reason, a 500 HTML page and a cut-short answer;
// for the last two the empty reason matches any message, as QString::contains of an empty string
// is true.
void TestRecipientChecks::failedCheckSendsNothing_data() {
    QTest::addColumn<SoapStandIn::Reply>("check");
    QTest::addColumn<int>("buyer");
    QTest::addColumn<QString>("reason"); // the integrator's own, in the message
    SoapStandIn::Reply errorPage = SoapStandIn::ok("<html>Internal Server Error</html>");
    errorPage.status = 500;
    QTest::newRow("fault under 500")
        << SoapStandIn::fault("Sistem hatası") << 9001 << QStringLiteral("Sistem hatası");
    QTest::newRow("error page") << errorPage << 9002 << QString();
    QTest::newRow("cut short") << SoapStandIn::cutShort(SoapStandIn::edmCheckUser("x", "y")) << 9003
                               << QString();
}

// A buyer registered for e-Fatura whose check fails is not sent an
// e-Arşiv invoice: nothing leaves, and the answer says why. Once the check
// answers, the one invoice is of the registered kind.
void TestRecipientChecks::failedCheckSendsNothing() {
    QFETCH(SoapStandIn::Reply, check);
    QFETCH(int, buyer);
    QFETCH(QString, reason);
    const QString number = QString::number(identityNumber(buyer));
    QJsonObject row = invoiceRow(QStringLiteral("check-%1").arg(buyer));
    // The identity number on the row is what the check asks the integrator about and what the
    // message must name.
    row.insert("tn", identityNumber(buyer));
    const QByteArray send =
        QJsonDocument(QJsonObject{{"destination", "final"}, {"rows", QJsonArray{row}}}).toJson();
    const QHash<QByteArray, QByteArray> auth{{"Authorization", "Bearer " + edmToken}};
    // Snapshots of send requests and held loads, so each step can show what it did or did not add.
    const qsizetype loads = soap.requestsOf("SendInvoiceRequest").size();
    const qsizetype held = soap.held.size();

    // The queued answer serves one check only, so it is queued again before each request.
    soap.queue(QStringLiteral("CheckUserRequest"), check);
    const auto refused = server.request("POST", "/api/action", send, auth);
    QCOMPARE(refused.status, 200);
    const QJsonObject answer = refused.json().array().first().toObject();
    // The refusal comes per row inside a 200 answer: success false and not_sent.
    QCOMPARE(answer["success"].toBool(), false);
    QCOMPARE(answer["outcome"].toString(), QStringLiteral("not_sent"));
    QVERIFY2(answer["message"].toString().contains(QLatin1String("could not be checked")) &&
                 answer["message"].toString().contains(number) &&
                 answer["message"].toString().contains(reason),
             refused.body.constData());
    // The server's own settings (the integrator's address) stay its own.
    QVERIFY2(!refused.body.contains(soap.baseUrl().toUtf8()), refused.body.constData());
    // No SendInvoiceRequest went out after the failed check.
    QCOMPARE(soap.requestsOf("SendInvoiceRequest").size(), loads);

    soap.queue(QStringLiteral("CheckUserRequest"), check);
    const auto prepared = server.request("POST", "/api/prepare", body({row}), auth);
    // /api/prepare answers a failed check with 502 and an error naming the buyer, holding nothing.
    QCOMPARE(prepared.status, 502);
    QVERIFY2(prepared.json().array().first()["error"].toString().contains(number),
             prepared.body.constData());
    QCOMPARE(soap.held.size(), held);

    // With a check that answers, the same row is sent; held growing by one shows this is the only
    // load across all three tries.
    soap.queue(QStringLiteral("CheckUserRequest"),
               SoapStandIn::edmCheckUser(number, QStringLiteral("urn:mail:pk@alici")));
    const auto sent = server.request("POST", "/api/action", send, auth);
    QVERIFY2(sent.json().array().first()["outcome"].toString() == QLatin1String("sent"),
             sent.body.constData());
    QCOMPARE(soap.held.size(), held + 1);
    QVERIFY(soap.edmDocuments.last().contains("TEMELFATURA"));
}

QTEST_GUILESS_MAIN(TestRecipientChecks)
#include "tst_recipientchecks.moc"
