// The program in server mode against one client that tries to take what
// the others need: connections held by trickling or silence, WebSockets by
// the hundred, requests pipelined on one connection, logins guessed in a
// burst, accounts renamed to look like others; and leftovers of a crash.
#include "exchangestandin.h"
#include "invoicerow.h"
#include "parallelposts.h"
#include "pipelining.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <vector>

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// The server's longest wait after failed logins.
constexpr int kLoginWaitMs = 10000;

QByteArray base64url(const QString &text) {
    return text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray loginBody(const QString &name, const QString &pass) {
    return QJsonDocument(
               QJsonObject{{"name", name}, {"pass", QString::fromLatin1(base64url(pass))}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

// A connection to the server from the loopback address from.
std::unique_ptr<QTcpSocket> connectFrom(const ServerProcess &server, quint16 port,
                                        const QHostAddress &from) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(from))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port ? port : server.port());
    return socket;
}

int connectedCount(const Sockets &sockets) {
    return int(std::count_if(sockets.begin(), sockets.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
}

// Tells the settings of the user name.
std::function<bool(const Answer &)> settingsOf(const QString &name) {
    return [name](const Answer &answer) {
        return answer.status == 200 &&
               firstObject(answer).value("user").toObject().value("name").toString() == name;
    };
}

// Starts server with the given "server" settings.
bool startWith(ServerProcess &server, const QList<QPair<QString, QString>> &settings) {
    for (const auto &[key, value] : settings) {
        if (!server.setParam(QStringLiteral("server"), key, value))
            return false;
    }
    return server.start();
}

// A plain GET from another address gets its answer within a few seconds.
bool servedMeanwhile(ServerProcess &server) {
    QElapsedTimer timer;
    timer.start();
    const auto reply = server.request("GET", "/api/integrations");
    return reply.status == 200 && timer.elapsed() < 5000;
}

// A WebSocket of a user; true once the server said "ok".
struct Relay {
    QWebSocket socket;
    QStringList messages;
    Relay(const ServerProcess &server, const QString &token) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &m) { messages.append(m); });
        socket.open(QUrl(
            QStringLiteral("ws://127.0.0.1:%1/ws?token=%2").arg(server.port() + 100).arg(token)));
    }
    bool accepted() const {
        return !messages.isEmpty() && messages.first().contains(QLatin1String("\"ok\""));
    }
};

} // namespace

class TestHostileClients : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void silentFloodLeavesRoom();
    void tricklingFloodLeavesRoom();
    void webSocketFloodLeavesDescriptors();
    void silentWebSocketClosed();
    void relayOutlastsItsCaps();
    void pipelinedRequestsGetTheirOwnAnswers();
    void pipelinedLaterAnswerKeepsOrder();
    void pipelinedEveryRouteKeepsOrder();
    void pipelinedSlowPeersKeepOrder();
    void loginBurstThrottled();
    void webSocketPasswordsCountToo();
    void newAccountsCapped();
    void passwordChangeEndsOtherSessions();
    void renameRefused_data();
    void renameRefused();
    void caratIndexSwapRefused();
    void leftoverPartFileRemoved();

private:
    SoapStandIn soap;
    ServerProcess server;
};

void TestHostileClients::initTestCase() {
    QVERIFY(soap.start());
    QVERIFY(server.pointIntegratorsAt(soap.baseUrl()));
    QVERIFY(server.setParam("server", "loginfailures", "3"));
    // Long enough that a busy machine still asks within the wait a burst
    // of wrong passwords leaves.
    QVERIFY(server.setParam("server", "loginwait", QString::number(kLoginWaitMs)));
    QVERIFY(server.setParam("server", "newaccounts", "3"));
    QVERIFY2(server.start(), server.log().constData());
    for (const char *name : {"bob", "renamer"})
        QVERIFY(server.addUser(QLatin1String(name), QStringLiteral("parola")) > 0);
}

void TestHostileClients::cleanupTestCase() {
    server.stop();
}

void TestHostileClients::silentFloodLeavesRoom() {
    // One address fills every connection and says nothing: the one silent
    // longest makes room for a request from elsewhere.
    ServerProcess tight;
    QVERIFY(tight.setParam("server", "maxconnections", "20"));
    QVERIFY(tight.setParam("server", "maxperaddress", "20"));
    QVERIFY2(tight.start(), tight.log().constData());
    Sockets flood;
    for (int i = 0; i < 30; ++i)
        flood.push_back(connectFrom(tight, 0, QHostAddress("127.0.0.2")));
    QVERIFY(QTest::qWaitFor([&] { return connectedCount(flood) >= 20; }, 10000));
    // Silent long enough to count as idle.
    QTest::qWait(1100);
    QVERIFY(servedMeanwhile(tight));
}

void TestHostileClients::tricklingFloodLeavesRoom() {
    // Bodies trickling in a byte at a time: one address holds no more than
    // its share, and each such body is cut once it falls behind the pace.
    ServerProcess tight;
    QVERIFY2(startWith(tight, {{"maxconnections", "20"},
                               {"maxperaddress", "10"},
                               {"stalltimeout", "1000"},
                               {"minrate", "50"}}),
             tight.log().constData());
    Sockets flood;
    for (int i = 0; i < 30; ++i) {
        flood.push_back(connectFrom(tight, 0, QHostAddress("127.0.0.2")));
        flood.back()->write("POST /api/login HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
    }
    QVERIFY(QTest::qWaitFor([&] { return connectedCount(flood) >= 10; }, 10000));
    QVERIFY(servedMeanwhile(tight));
    QByteArray cut;
    const bool allCut = QTest::qWaitFor(
        [&] {
            for (auto &socket : flood) {
                const QByteArray got = socket->readAll();
                cut += got;
                // Told to go: it goes.
                if (!got.isEmpty())
                    socket->abort();
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write("z");
            }
            QTest::qWait(200);
            return connectedCount(flood) == 0;
        },
        15000);
    QVERIFY(allCut);
    QVERIFY2(cut.contains("HTTP/1.1 408"), cut.left(300).toPercentEncoding().constData());
}

void TestHostileClients::webSocketFloodLeavesDescriptors() {
    // A user opens sockets by the hundred under a small descriptor limit:
    // it gets its share, another user and HTTP still get in.
    ServerProcess tight;
    tight.setDescriptorLimit(128);
    QVERIFY(tight.setParam("server", "wsperuser", "8"));
    QVERIFY2(tight.start(), tight.log().constData());
    tight.addUser(QStringLiteral("sel"), QStringLiteral("parola"));
    tight.addUser(QStringLiteral("diger"), QStringLiteral("parola"));
    const QString flooder = tight.login(QStringLiteral("sel"), QStringLiteral("parola"));
    const QString other = tight.login(QStringLiteral("diger"), QStringLiteral("parola"));
    QVERIFY(!flooder.isEmpty() && !other.isEmpty());

    std::vector<std::unique_ptr<Relay>> flood;
    for (int i = 0; i < 200; ++i)
        flood.push_back(std::make_unique<Relay>(tight, flooder));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(flood.begin(), flood.end(), [](const auto &relay) {
                return !relay->messages.isEmpty() ||
                       relay->socket.state() == QAbstractSocket::UnconnectedState;
            });
        },
        20000));
    const auto accepted = std::count_if(flood.begin(), flood.end(),
                                        [](const auto &relay) { return relay->accepted(); });
    QCOMPARE(accepted, 8);

    QVERIFY(servedMeanwhile(tight));
    Relay second(tight, other);
    QVERIFY(QTest::qWaitFor([&] { return !second.messages.isEmpty(); }, 10000));
    QVERIFY(second.accepted());
}

void TestHostileClients::silentWebSocketClosed() {
    // A socket that answers no ping is closed; those that answer stay, over
    // many idle periods.
    ServerProcess relay;
    // Two seconds leave a busy machine's late timers and a starved test
    // process room without closing an answering client.
    QVERIFY(relay.setParam("server", "wsidletimeout", "2000"));
    QVERIFY2(relay.start(), relay.log().constData());
    relay.addUser(QStringLiteral("sessiz"), QStringLiteral("parola"));
    const QString token = relay.login(QStringLiteral("sessiz"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());
    QElapsedTimer clock;
    clock.start();

    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, relay.port() + 100);
    QVERIFY(silent.waitForConnected(5000));
    silent.write(
        "GET /ws?token=" + token.toLatin1() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QVERIFY(QTest::qWaitFor([&] { return silent.bytesAvailable() > 0; }, 5000));
    QVERIFY(silent.readAll().startsWith("HTTP/1.1 101"));

    std::vector<std::unique_ptr<Relay>> answering;
    for (int i = 0; i < 8; ++i)
        answering.push_back(std::make_unique<Relay>(relay, token));
    const auto allConnected = [&] {
        return std::all_of(answering.begin(), answering.end(), [](const auto &client) {
            return client->accepted() && client->socket.state() == QAbstractSocket::ConnectedState;
        });
    };
    QVERIFY(QTest::qWaitFor(allConnected, 5000));
    QVERIFY(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; },
                            15000));
    // Six idle periods, each with a ping and its answer.
    while (clock.elapsed() < 12000) {
        QTest::qWait(100);
        QVERIFY(allConnected());
    }
}

void TestHostileClients::relayOutlastsItsCaps() {
    // Many more connections one after another than any cap allows at once:
    // each ends, and the next one is served as the first was.
    ServerProcess tight;
    QVERIFY2(startWith(tight, {{"wsmaxconnections", "8"},
                               {"wsperuser", "4"},
                               {"maxconnections", "8"},
                               {"maxperaddress", "4"}}),
             tight.log().constData());
    tight.addUser(QStringLiteral("uzun"), QStringLiteral("parola"));
    const QString token = tight.login(QStringLiteral("uzun"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());

    const QString upload = QStringLiteral(R"({"files":[{"filename":"e.csv","data":"%1"}]})")
                               .arg(QString::fromLatin1(QByteArray("Tarih;Tutar\r\n").toBase64()));
    int uploaded = 0;
    for (int i = 0; i < 200; ++i) {
        Relay client(tight, token);
        if (!QTest::qWaitFor([&] { return client.accepted(); }, 5000))
            break;
        client.socket.sendTextMessage(upload);
        if (!QTest::qWaitFor([&] { return client.messages.size() >= 2; }, 5000) ||
            client.messages[1] != QLatin1String(R"({"type":"ok"})"))
            break;
        ++uploaded;
        // Half leave properly, half just go.
        if (i % 2)
            client.socket.abort();
        else
            client.socket.close();
        QVERIFY(QTest::qWaitFor(
            [&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    }
    QCOMPARE(uploaded, 200);

    int answered = 0;
    for (int i = 0; i < 100; ++i) {
        QTcpSocket http;
        http.connectToHost(QHostAddress::LocalHost, tight.port());
        if (!http.waitForConnected(5000))
            break;
        http.write(request("GET", "/api/integrations"));
        QByteArray bytes;
        if (!QTest::qWaitFor(
                [&] {
                    bytes += http.readAll();
                    return !answersIn(bytes).isEmpty();
                },
                5000))
            break;
        ++answered;
    }
    QCOMPARE(answered, 100);
}

void TestHostileClients::pipelinedRequestsGetTheirOwnAnswers() {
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

void TestHostileClients::pipelinedLaterAnswerKeepsOrder() {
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

void TestHostileClients::pipelinedEveryRouteKeepsOrder() {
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

void TestHostileClients::pipelinedSlowPeersKeepOrder() {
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

void TestHostileClients::loginBurstThrottled() {
    // A burst of wrong passwords: only the first few are checked, the rest
    // are told when to come back; after that the right one gets in.
    server.addUser(QStringLiteral("hedef"), QStringLiteral("dogru-parola"));
    QByteArray requests;
    for (int i = 0; i < 300; ++i)
        requests += request("POST", "/api/login", {},
                            loginBody("hedef", QStringLiteral("yanlis-%1").arg(i)));
    const QList<Answer> answers = pipelined(server.port(), requests, 300);
    QCOMPARE(answers.size(), 300);
    const auto refused = std::count_if(answers.begin(), answers.end(),
                                       [](const Answer &answer) { return answer.status == 401; });
    const auto throttled = std::count_if(answers.begin(), answers.end(), [](const Answer &answer) {
        return answer.status == 429 && answer.head.contains("Retry-After: ");
    });
    QVERIFY2(refused <= 5, QByteArray::number(qint64(refused)).constData());
    QCOMPARE(refused + throttled, 300);

    const auto waiting = server.request("POST", "/api/login", loginBody("hedef", "dogru-parola"));
    QCOMPARE(waiting.status, 429);
    const int retryAfter = waiting.headers.value("retry-after").toInt();
    QVERIFY(retryAfter >= 1 && retryAfter <= kLoginWaitMs / 1000);
    QTest::qWait(retryAfter * 1000 + 100);
    QVERIFY(!server.login(QStringLiteral("hedef"), QStringLiteral("dogru-parola")).isEmpty());
}

void TestHostileClients::webSocketPasswordsCountToo() {
    // Guesses through the relay's name and pass count with the logins.
    server.addUser(QStringLiteral("dalga"), QStringLiteral("dogru-parola"));
    const QString url =
        QStringLiteral("ws://127.0.0.1:%1/ws?name=dalga&pass=").arg(server.port() + 100) +
        QString::fromLatin1(base64url(QStringLiteral("yanlis")));
    for (int i = 0; i < 4; ++i) {
        QWebSocket guess;
        guess.open(QUrl(url));
        QVERIFY(QTest::qWaitFor([&] { return guess.state() == QAbstractSocket::UnconnectedState; },
                                10000));
    }
    const auto reply = server.request("POST", "/api/login", loginBody("dalga", "dogru-parola"));
    QCOMPARE(reply.status, 429);
}

void TestHostileClients::newAccountsCapped() {
    // Each new name would cost an integrator call: three a minute from one
    // address, the rest wait.
    const qsizetype before = soap.requests.size();
    int throttled = 0;
    for (int i = 0; i < 10; ++i) {
        const auto reply = server.request("POST", "/api/login",
                                          loginBody(QStringLiteral("yeni%1").arg(i), "yanlis"));
        if (reply.status == 429)
            ++throttled;
        else
            QCOMPARE(reply.status, 401);
    }
    QCOMPARE(throttled, 7);
    QVERIFY(soap.requests.size() - before <= 3 * 2);
}

void TestHostileClients::passwordChangeEndsOtherSessions() {
    server.addUser(QStringLiteral("degisen"), QStringLiteral("parola"));
    const QByteArray kept =
        server.login(QStringLiteral("degisen"), QStringLiteral("parola")).toLatin1();
    const QByteArray older =
        server.login(QStringLiteral("degisen"), QStringLiteral("parola")).toLatin1();
    QVERIFY(!kept.isEmpty() && !older.isEmpty());

    // Settings without a new password leave both sessions.
    QCOMPARE(server
                 .request("PUT", "/api/settings", R"({"app":{"combine":"1"}})",
                          {{"Authorization", kept}})
                 .status,
             200);
    QCOMPARE(server.request("GET", "/api/settings", {}, {{"Authorization", older}}).status, 200);

    Relay keptSocket(server, QString::fromLatin1(kept));
    Relay olderSocket(server, QString::fromLatin1(older));
    QVERIFY(
        QTest::qWaitFor([&] { return keptSocket.accepted() && olderSocket.accepted(); }, 30000));

    // A new password is taken only with the current one.
    const auto change = [&](const QByteArray &current) {
        QJsonObject user{{"pass", QString::fromLatin1(base64url("yeni-parola"))}};
        if (!current.isNull())
            user.insert("oldpass", QString::fromLatin1(base64url(QString::fromLatin1(current))));
        return server.request("PUT", "/api/settings",
                              QJsonDocument(QJsonObject{{"user", user}}).toJson(),
                              {{"Authorization", kept}});
    };
    const auto without = change({});
    QCOMPARE(without.status, 400);
    QCOMPARE(first(without).value("error").toString(), QStringLiteral("CurrentPasswordRequired"));
    const auto wrong = change("yanlis");
    QCOMPARE(wrong.status, 403);
    QCOMPARE(first(wrong).value("error").toString(), QStringLiteral("CurrentPasswordWrong"));
    QVERIFY(server.login(QStringLiteral("degisen"), QStringLiteral("yeni-parola")).isEmpty());
    QCOMPARE(server.request("GET", "/api/settings", {}, {{"Authorization", older}}).status, 200);
    QCOMPARE(olderSocket.socket.state(), QAbstractSocket::ConnectedState);

    QCOMPARE(change("parola").status, 200);
    QCOMPARE(server.request("GET", "/api/settings", {}, {{"Authorization", kept}}).status, 200);
    QCOMPARE(server.request("GET", "/api/settings", {}, {{"Authorization", older}}).status, 401);
    // The old session's socket is closed and gets no more uploads; the
    // changing session's stays.
    QVERIFY(QTest::qWaitFor(
        [&] { return olderSocket.socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    const qsizetype heard = olderSocket.messages.size();
    keptSocket.socket.sendTextMessage(
        R"({"files":[{"filename":"a.csv","data":"eA=="}],"destination":"all"})");
    QVERIFY(QTest::qWaitFor([&] { return keptSocket.messages.size() == 2; }, 10000));
    QCOMPARE(keptSocket.messages.last(), QStringLiteral("{\"type\":\"ok\"}"));
    QCOMPARE(keptSocket.socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(olderSocket.messages.size(), heard);
}

void TestHostileClients::renameRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::newRow("NUL") << QStringLiteral("\u0000") << 400 << "UserNameInvalid";
    QTest::newRow("control inside") << QStringLiteral("a\u0001b") << 400 << "UserNameInvalid";
    QTest::newRow("right-to-left override")
        << QStringLiteral("\u202eecila") << 400 << "UserNameInvalid";
    QTest::newRow("isolate") << QStringLiteral("bo\u2067b") << 400 << "UserNameInvalid";
    QTest::newRow("other case of a taken name") << QStringLiteral("BOB") << 409 << "UserNameTaken";
    QTest::newRow("empty") << QString() << 400 << "UserNameEmpty";
    QTest::newRow("blanks") << QStringLiteral("   ") << 400 << "UserNameEmpty";
}

void TestHostileClients::renameRefused() {
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QString, error);
    const QString renamer = QStringLiteral("renamer");
    const QByteArray token = server.login(renamer, QStringLiteral("parola")).toLatin1();
    const QHash<QByteArray, QByteArray> auth{{"Authorization", token}};

    const QByteArray body =
        QJsonDocument(QJsonObject{{"user", QJsonObject{{"name", name}}}}).toJson();
    const auto reply = server.request("PUT", "/api/settings", body, auth);
    QCOMPARE(reply.status, status);
    QCOMPARE(first(reply).value("error").toString(), error);
    QCOMPARE(first(server.request("GET", "/api/settings", {}, auth))
                 .value("user")
                 .toObject()
                 .value("name")
                 .toString(),
             renamer);
}

void TestHostileClients::caratIndexSwapRefused() {
    server.addUser(QStringLiteral("ayar"), QStringLiteral("parola"));
    const QByteArray token =
        server.login(QStringLiteral("ayar"), QStringLiteral("parola")).toLatin1();
    const QHash<QByteArray, QByteArray> auth{{"Authorization", token}};
    const QJsonArray before =
        first(server.request("GET", "/api/settings", {}, auth)).value("carat").toArray();

    const auto reply = server.request("PUT", "/api/settings",
                                      R"({"carat":[{"id":1,"index":2},{"id":2,"index":1}]})", auth);
    QCOMPARE(reply.status, 400);
    QCOMPARE(first(reply).value("error").toString(), QStringLiteral("index"));
    QCOMPARE(first(server.request("GET", "/api/settings", {}, auth)).value("carat").toArray(),
             before);
}

void TestHostileClients::leftoverPartFileRemoved() {
    // A part file a day old is a crash's leftover; a fresh one may be an
    // upload under way in another process and stays.
    ServerProcess restarted;
    const QString folder = restarted.dataDir() + QStringLiteral("/files/user_1/01122026");
    QVERIFY(QDir().mkpath(folder));
    const QString stale = folder + QStringLiteral("/.upload-AbCdEf.part");
    const QString fresh = folder + QStringLiteral("/.upload-GhIjKl.part");
    const QString named = folder + QStringLiteral("/ekstre_1.csv");
    for (const QString &path : {stale, fresh, named}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("yarim");
    }
    for (const QString &path : {stale, named}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2),
                                 QFileDevice::FileModificationTime));
    }
    QVERIFY2(restarted.start(), restarted.log().constData());
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(fresh));
    QVERIFY(QFile::exists(named));
}

QTEST_MAIN(TestHostileClients)
#include "tst_hostileclients.moc"
