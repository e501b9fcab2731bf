// Requests pipelined on one connection by a client that does not wait for
// its answers: each answer is its own request's, in order, whichever route
// and slow peer (integrator, exchange, statement workers) it takes.
#include "exchangestandin.h"
#include "hostileclient.h"
#include "invoicerow.h"
#include "parallelposts.h"
#include "pipelining.h"
#include "soapstandin.h"

#include <QTest>

#include <functional>

namespace {

// Tells the settings of the user name.
std::function<bool(const Answer &)> settingsOf(const QString &name) {
    return [name](const Answer &answer) {
        return answer.status == 200 &&
               firstObject(answer).value("user").toObject().value("name").toString() == name;
    };
}

} // namespace

class TestPipelinedClients : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pipelinedRequestsGetTheirOwnAnswers();
    void pipelinedLaterAnswerKeepsOrder();
    void pipelinedEveryRouteKeepsOrder();
    void pipelinedSlowPeersKeepOrder();

private:
    SoapStandIn soap;
    ServerProcess server;
};

void TestPipelinedClients::initTestCase() {
    QVERIFY(soap.start());
    QVERIFY(server.pointIntegratorsAt(soap.baseUrl()));
    QVERIFY2(server.start(), server.log().constData());
}

void TestPipelinedClients::cleanupTestCase() {
    server.stop();
}

void TestPipelinedClients::pipelinedRequestsGetTheirOwnAnswers() {
    // Two users' requests alternate on one connection: each answer is the
    // one of its own request.
    const QByteArray users[2] = {"boru", "kanal"};
    QByteArray tokens[2];
    for (int u = 0; u < 2; ++u) {
        server.addUser(QString::fromLatin1(users[u]), QStringLiteral("parola"));
        tokens[u] =
            server.login(QString::fromLatin1(users[u]), QStringLiteral("parola")).toLatin1();
        QVERIFY(!tokens[u].isEmpty());
    }
    QByteArray requests;
    for (int i = 0; i < 100; ++i)
        requests += request("GET", "/api/settings", tokens[i % 2]);
    const QList<Answer> answers = pipelined(server.port(), requests, 100);
    QCOMPARE(answers.size(), 100);
    for (int i = 0; i < 100; ++i) {
        QCOMPARE(answers[i].status, 200);
        const QJsonObject settings = QJsonDocument::fromJson(answers[i].body)
                                         .array()
                                         .first()
                                         .toObject()
                                         .value("user")
                                         .toObject();
        QCOMPARE(settings.value("name").toString(), QString::fromLatin1(users[i % 2]));
    }
}

void TestPipelinedClients::pipelinedLaterAnswerKeepsOrder() {
    // The statement upload is answered later, from the statement workers:
    // the request behind it waits for that answer.
    server.addUser(QStringLiteral("sirali"), QStringLiteral("parola"));
    const QByteArray token =
        server.login(QStringLiteral("sirali"), QStringLiteral("parola")).toLatin1();
    const QByteArray upload =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e.csv\"\r\n"
        "Content-Type: text/csv\r\n\r\nTarih;Aciklama;Tutar\r\n11.12.2026;AYSE YILMAZ;250,00\r\n"
        "\r\n--XyZ--\r\n";
    const QByteArray requests =
        request("POST", "/api/parse", token, upload, "multipart/form-data; boundary=XyZ") +
        request("GET", "/api/integrations") + request("GET", "/api/nowhere");
    const QList<Answer> answers = pipelined(server.port(), requests, 3);
    QCOMPARE(answers.size(), 3);
    QVERIFY2(answers[0].body.startsWith('['), answers[0].body.constData());
    QVERIFY(!answers[0].body.contains("integrations"));
    QVERIFY(answers[1].body.contains("integrations"));
    QCOMPARE(answers[2].status, 404);
}

void TestPipelinedClients::pipelinedEveryRouteKeepsOrder() {
    // A document made on the integrator pool, a rate and two users'
    // settings in turn: every answer is its own request's, in order.
    // An account of its own: new accounts are counted.
    ServerProcess routes;
    QVERIFY(routes.pointIntegratorsAt(soap.baseUrl()));
    QVERIFY2(routes.start(), routes.log().constData());
    QVERIFY(routes.addUser(QStringLiteral("bob"), QStringLiteral("parola")) > 0);
    // A long rate list: its gzip answer leaves in several writes.
    QVERIFY(routes.addRates(QDate(2020, 1, 1), 1000, 200000));
    const QByteArray login = "{\"base\":\"uyumsoft\",\"name\":\"demo\",\"pass\":\"" +
                             base64url(QStringLiteral("secret")) + "\"}";
    const auto signedIn = routes.request("POST", "/api/login", login);
    QCOMPARE(signedIn.status, 200);
    const QByteArray demo = first(signedIn).value("token").toString().toLatin1();
    const QByteArray bob = routes.login(QStringLiteral("bob"), QStringLiteral("parola")).toLatin1();
    QVERIFY(!bob.isEmpty());
    const QByteArray document =
        QJsonDocument(QJsonObject{{"rows", QJsonArray{invoiceRow("r1")}}}).toJson();

    const QByteArray upload =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e.csv\"\r\n"
        "Content-Type: text/csv\r\n\r\nTarih;Aciklama;Tutar\r\n11.12.2026;AYSE YILMAZ;250,00\r\n"
        "\r\n--XyZ--\r\n";
    // Each request with how its own answer is told from the others.
    struct Exchange {
        QByteArray request;
        std::function<bool(const Answer &)> right;
    };
    const QList<Exchange> cycle = {
        {request("POST", "/api/prepare", demo, document),
         [](const Answer &answer) {
             return answer.status == 200 && answer.body.contains("<cbc:FirstName>");
         }},
        {request("GET", "/api/currency?date=" +
                            QDate::currentDate().addDays(-1).toString(Qt::ISODate).toLatin1()),
         [](const Answer &answer) {
             return firstObject(answer).value("error") == QLatin1String("NoCurrencyRate");
         }},
        {request("GET", "/api/settings", demo), settingsOf(QStringLiteral("demo"))},
        {request("GET", "/api/settings", bob), settingsOf(QStringLiteral("bob"))},
        {request("GET", "/api/currency"),
         [](const Answer &answer) { return answer.head.contains("Content-Encoding: gzip"); }},
        {request("POST", "/api/parse", bob, upload, "multipart/form-data; boundary=XyZ"),
         [](const Answer &answer) {
             // Its rows, or none where the row cannot be priced.
             return answer.status == 200 &&
                    (answer.body == "[]" || answer.body.contains("AYSE YILMAZ"));
         }},
        {request("POST", "/api/action", demo, R"({"action":"query","ettn_list":["E-1"]})"),
         [](const Answer &answer) { return firstObject(answer).value("action") == "query"; }},
        {request("PUT", "/api/settings", bob, R"({"app":{"combine":"0"}})"),
         [](const Answer &answer) { return answer.status == 200; }},
        {request("GET", "/api/sockets", bob),
         [](const Answer &answer) {
             return answer.status == 200 && firstObject(answer).contains("clientType");
         }},
        {request("POST", "/api/login", {}, loginBody("bob", "parola")),
         [](const Answer &answer) { return firstObject(answer).value("token").isString(); }},
        {request("OPTIONS", "/api/prepare"),
         [](const Answer &answer) { return answer.head.contains("Allow: "); }},
        {request("GET", "/api/integrations"),
         [](const Answer &answer) { return answer.body.contains("integrations"); }},
        {request("GET", "/api/nowhere"), [](const Answer &answer) { return answer.status == 404; }},
    };
    QByteArray requests;
    for (int i = 0; i < 100; ++i)
        requests += cycle[i % cycle.size()].request;
    const QList<Answer> answers = pipelined(routes.port(), requests, 100);
    int right = 0;
    for (int i = 0; i < answers.size(); ++i) {
        right += cycle[i % cycle.size()].right(answers[i]);
    }
    QCOMPARE(answers.size(), 100);
    QCOMPARE(right, 100);
}

void TestPipelinedClients::pipelinedSlowPeersKeepOrder() {
    // A document whose recipients are checked at a slow integrator, a rate
    // asked of a slow exchange, two users' settings and a long rate list,
    // in turn, from a client taking gzip: each answer is its own request's.
    ExchangeStandIn exchange;
    QVERIFY(exchange.start());
    exchange.answerSlowlyWithoutFigures(60);
    SoapStandIn slowSoap;
    QVERIFY(slowSoap.start());
    slowSoap.userName = QStringLiteral("kasa");
    slowSoap.answerDelayMs.insert(QStringLiteral("CheckUserRequest"), 60);
    ServerProcess routes;
    QVERIFY(routes.pointIntegratorsAt(slowSoap.baseUrl()));
    qputenv("ORVANTIS_EXCHANGE_URL", exchange.baseUrl().toLatin1());
    const bool started = routes.start();
    qunsetenv("ORVANTIS_EXCHANGE_URL");
    QVERIFY2(started, routes.log().constData());
    QVERIFY(routes.addUser(QStringLiteral("bob"), QStringLiteral("parola")) > 0);
    // The documents' days are held; the list's gzip answer leaves in
    // several writes.
    QVERIFY(routes.addRates(QDate(2020, 1, 1), 2000, 200000));
    const auto signedIn = routes.request("POST", "/api/login", integratorLoginBody("kasa", "edm"));
    QCOMPARE(signedIn.status, 200);
    const QByteArray alice = first(signedIn).value("token").toString().toLatin1();
    const QByteArray bob = routes.login(QStringLiteral("bob"), QStringLiteral("parola")).toLatin1();
    QVERIFY(!bob.isEmpty());

    const auto takingGzip = [](QByteArray text) {
        return text.replace("\r\n\r\n", "\r\nAccept-Encoding: gzip\r\n\r\n");
    };
    QByteArray requests;
    QList<std::function<bool(const Answer &)>> rights;
    for (int i = 0; rights.size() < 100; ++i) {
        // Buyers not checked before: each one asked of the integrator.
        const QByteArray document =
            QJsonDocument(QJsonObject{{"rows", buyerRows(3, 3, 7000 + 10 * i, QDate(2024, 1, 3))}})
                .toJson(QJsonDocument::Compact);
        requests += takingGzip(request("POST", "/api/prepare", alice, document));
        rights.append([](const Answer &answer) {
            return answer.status == 200 && answer.head.contains("application/xml");
        });
        // A recent day the store lacks: asked of the exchange.
        const QByteArray day =
            QDate::currentDate().addDays(-1 - i % 3).toString(Qt::ISODate).toLatin1();
        requests += takingGzip(request("GET", "/api/currency?date=" + day));
        rights.append([](const Answer &answer) {
            return answer.status == 404 &&
                   firstObject(answer).value("error") == QLatin1String("NoCurrencyRate");
        });
        requests += takingGzip(request("GET", "/api/settings", alice));
        rights.append(settingsOf(QStringLiteral("kasa")));
        requests += takingGzip(request("GET", "/api/currency"));
        rights.append(
            [](const Answer &answer) { return answer.head.contains("Content-Encoding: gzip"); });
        requests += takingGzip(request("GET", "/api/settings", bob));
        rights.append(settingsOf(QStringLiteral("bob")));
    }
    const QList<Answer> answers = pipelined(routes.port(), requests, 100);
    QCOMPARE(answers.size(), 100);
    for (int i = 0; i < answers.size(); ++i)
        QVERIFY2(rights[i](answers[i]), answers[i].head.constData());
    // The slow peers were asked.
    QVERIFY(exchange.requests().size() >= 20);
    QCOMPARE(slowSoap.requestsOf(QStringLiteral("CheckUserRequest")).size(), 60);
}

QTEST_MAIN(TestPipelinedClients)
#include "tst_pipelinedclients.moc"
