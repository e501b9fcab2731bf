// The program in server mode against a client after other users'
// accounts: passwords guessed in a burst, over HTTP and the relay, new
// accounts asked by the dozen, sessions kept after a password change,
// accounts renamed to look like others and carats swapped.
#include "conditionwait.h"
#include "hostileclient.h"
#include "pipelining.h"
#include "soapstandin.h"

#include <QElapsedTimer>
#include <QTest>

#include <cmath>

namespace {

// The server's longest wait after failed logins.
constexpr int kLoginWaitMs = 10000;

int retryAfterOf(const Answer &answer) {
    for (const QByteArray &line : answer.head.split('\n')) {
        if (line.startsWith("Retry-After:"))
            return line.mid(12).trimmed().toInt();
    }
    return 0;
}

} // namespace

class TestAccountAbuse : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginBurstThrottled();
    void webSocketPasswordsCountToo();
    void newAccountsCapped();
    void passwordChangeEndsOtherSessions();
    void renameRefused_data();
    void renameRefused();
    void caratIndexSwapRefused();

private:
    SoapStandIn soap;
    ServerProcess server;
};

void TestAccountAbuse::initTestCase() {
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

void TestAccountAbuse::cleanupTestCase() {
    server.stop();
}

void TestAccountAbuse::loginBurstThrottled() {
    // A burst of wrong passwords: only the first few are checked, the rest
    // are told when to come back, the right one among them too; after that
    // the right one gets in. It comes right behind the free failures, so
    // that it falls within the first wait however slow the machine.
    server.addUser(QStringLiteral("hedef"), QStringLiteral("dogru-parola"));
    const int rightAt = 3;
    QByteArray requests;
    for (int i = 0; i < 300; ++i)
        requests += request("POST", "/api/login", {},
                            loginBody("hedef", i == rightAt ? QStringLiteral("dogru-parola")
                                                            : QStringLiteral("yanlis-%1").arg(i)));
    QElapsedTimer burst;
    burst.start();
    const QList<Answer> answers = pipelined(server.port(), requests, 300);
    const double burstSeconds = double(burst.elapsed()) / 1000;
    QCOMPARE(answers.size(), 300);
    const auto refused = std::count_if(answers.begin(), answers.end(),
                                       [](const Answer &answer) { return answer.status == 401; });
    const auto throttled = std::count_if(answers.begin(), answers.end(), [](const Answer &answer) {
        return answer.status == 429 && answer.head.contains("Retry-After: ");
    });
    // The free failures, then one more each time the wait, doubling from
    // 1 s, has passed within the burst: however slowly the machine works
    // through it, a few.
    const int checked = 3 + 2 + int(std::log2(1 + burstSeconds));
    QVERIFY2(refused <= checked, QByteArray::number(qint64(refused)).constData());
    QCOMPARE(refused + throttled, 300);
    QCOMPARE(answers[rightAt].status, 429);
    const int retryAfter = retryAfterOf(answers[rightAt]);
    QVERIFY(retryAfter >= 1 && retryAfter <= kLoginWaitMs / 1000);

    // The burst's last checks may have made the wait longer: it is waited
    // for as the server tells.
    auto reply = server.request("POST", "/api/login", loginBody("hedef", "dogru-parola"));
    for (int waits = 0; reply.status == 429 && waits < 10; ++waits) {
        QTest::qWait(reply.headers.value("retry-after").toInt() * 1000 + 100);
        reply = server.request("POST", "/api/login", loginBody("hedef", "dogru-parola"));
    }
    QCOMPARE(reply.status, 200);
    QVERIFY(first(reply).value("token").isString());
}

void TestAccountAbuse::webSocketPasswordsCountToo() {
    // Guesses through the relay's name and pass count with the logins: two
    // of them and one wrong login use up the free failures, so the right
    // password right behind that login is told to wait. Without the
    // guesses counted it would get in.
    server.addUser(QStringLiteral("dalga"), QStringLiteral("dogru-parola"));
    const QString url =
        QStringLiteral("ws://127.0.0.1:%1/ws?name=dalga&pass=").arg(server.port() + 100) +
        QString::fromLatin1(base64url(QStringLiteral("yanlis")));
    for (int i = 0; i < 2; ++i) {
        QWebSocket guess;
        guess.open(QUrl(url));
        QVERIFY(waitUntil([&] { return guess.state() == QAbstractSocket::UnconnectedState; }));
    }
    const QList<Answer> answers =
        pipelined(server.port(),
                  request("POST", "/api/login", {}, loginBody("dalga", "yanlis")) +
                      request("POST", "/api/login", {}, loginBody("dalga", "dogru-parola")),
                  2);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers[0].status, 401);
    QCOMPARE(answers[1].status, 429);
}

void TestAccountAbuse::newAccountsCapped() {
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

void TestAccountAbuse::passwordChangeEndsOtherSessions() {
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
    QVERIFY(waitUntil([&] { return keptSocket.accepted() && olderSocket.accepted(); }));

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
    QVERIFY(
        waitUntil([&] { return olderSocket.socket.state() == QAbstractSocket::UnconnectedState; }));
    const qsizetype heard = olderSocket.messages.size();
    keptSocket.socket.sendTextMessage(
        R"({"files":[{"filename":"a.csv","data":"eA=="}],"destination":"all"})");
    QVERIFY(waitUntil([&] { return keptSocket.messages.size() == 2; }));
    QCOMPARE(keptSocket.messages.last(), QStringLiteral("{\"type\":\"ok\"}"));
    QCOMPARE(keptSocket.socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(olderSocket.messages.size(), heard);
}

void TestAccountAbuse::renameRefused_data() {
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

void TestAccountAbuse::renameRefused() {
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

void TestAccountAbuse::caratIndexSwapRefused() {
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

QTEST_MAIN(TestAccountAbuse)
#include "tst_accountabuse.moc"
