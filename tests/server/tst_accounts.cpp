// Accounts of a real server: a lost or damaged password key stops it
// rather than locking every account out, the stored text of a password is
// no password, and guesses do not hold the owner or another name.
#include "conditionwait.h"
#include "serverprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

namespace {

QByteArray loginBody(const QString &name, const QString &pass) {
    const QByteArray encoded =
        pass.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QJsonDocument(QJsonObject{{"name", name}, {"pass", QString::fromLatin1(encoded)}})
        .toJson(QJsonDocument::Compact);
}

// The status of one login sent from the loopback address from; 0 when no
// answer came.
int loginFrom(const ServerProcess &server, const QHostAddress &from, const QString &name,
              const QString &pass) {
    QTcpSocket socket;
    if (!socket.bind(from))
        return 0;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    if (!socket.waitForConnected(5000))
        return 0;
    const QByteArray body = loginBody(name, pass);
    socket.write("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                 "application/json\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

class TestAccounts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(server.start(), server.log().constData());
        QVERIFY(server.addUser(QStringLiteral("alice"), QStringLiteral("dogru-parola")) > 0);
    }
    void cleanupTestCase() { server.stop(); }

    void storedTextIsNoPassword_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // empty: as the server stored it
        QTest::newRow("enciphered") << "metin1" << QString();
        QTest::newRow("not enciphered") << "metin2" << QStringLiteral("kayitli-metin-12345");
        QTest::newRow("old form") << "metin3" << QStringLiteral("kxmpu8XJPqgW6Swqpg");
    }
    void storedTextIsNoPassword() {
        // Whatever users.pass holds, its text is not the password; a value
        // that does not decipher matches nothing.
        QFETCH(QString, name);
        QFETCH(QString, stored);
        server.addUser(name, QStringLiteral("dogru-parola"));
        if (stored.isEmpty())
            stored =
                server.onUserDb(QStringLiteral("SELECT pass FROM users WHERE name = ?"), {name});
        else
            server.onUserDb(QStringLiteral("UPDATE users SET pass = ? WHERE name = ?"),
                            {stored, name});
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains(QStringLiteral("dogru-parola")));
        QCOMPARE(loginFrom(server, QHostAddress(QStringLiteral("127.0.0.9")), name, stored), 401);
    }

    void failuresStopAtTheLimit() {
        // server.loginfailures is 5: five wrong passwords are checked, the
        // rest wait.
        server.addUser(QStringLiteral("hedef"), QStringLiteral("dogru-parola"));
        const QHostAddress from(QStringLiteral("127.0.0.2"));
        int refused = 0;
        int held = 0;
        for (int i = 0; i < 8; ++i) {
            const int status =
                loginFrom(server, from, QStringLiteral("hedef"), QStringLiteral("yanlis%1").arg(i));
            refused += status == 401;
            held += status == 429;
        }
        QCOMPARE(refused, 5);
        QCOMPARE(held, 3);
    }

    void ownerGetsInWhileGuessed() {
        // Guesses from one address hold that address, not the owner at home.
        server.addUser(QStringLiteral("sahip"), QStringLiteral("dogru-parola"));
        const QHostAddress guesser(QStringLiteral("127.0.0.3"));
        for (int i = 0; i < 8; ++i)
            loginFrom(server, guesser, QStringLiteral("sahip"), QStringLiteral("yanlis%1").arg(i));
        QCOMPARE(
            loginFrom(server, guesser, QStringLiteral("sahip"), QStringLiteral("dogru-parola")),
            429);
        QCOMPARE(loginFrom(server, QHostAddress(QStringLiteral("127.0.0.4")),
                           QStringLiteral("sahip"), QStringLiteral("dogru-parola")),
                 200);
        QVERIFY(!server.login(QStringLiteral("sahip"), QStringLiteral("dogru-parola")).isEmpty());
    }

    void caseTwinIsAnotherName() {
        // Names compare exactly: "Bora" is not bora's account, and its
        // failures are its own.
        server.addUser(QStringLiteral("bora"), QStringLiteral("dogru-parola"));
        const QHostAddress from(QStringLiteral("127.0.0.5"));
        for (int i = 0; i < 6; ++i)
            QVERIFY(loginFrom(server, from, QStringLiteral("Bora"),
                              QStringLiteral("dogru-parola")) != 200);
        QCOMPARE(loginFrom(server, from, QStringLiteral("bora"), QStringLiteral("dogru-parola")),
                 200);
    }

    void damagedKeyStopsTheServer_data() {
        QTest::addColumn<QByteArray>("keyFile"); // empty: deleted
        QTest::newRow("deleted") << QByteArray();
        QTest::newRow("cut short") << QByteArray("kisa");
    }
    void damagedKeyStopsTheServer() {
        QFETCH(QByteArray, keyFile);
        ServerProcess own;
        QVERIFY2(own.start(), own.log().constData());
        QVERIFY(own.addUser(QStringLiteral("alice"), QStringLiteral("dogru-parola")) > 0);
        own.stop();
        const QString keyPath = own.dataDir() + QStringLiteral("/passkey");
        const QByteArray key = readFile(keyPath);
        QVERIFY(key.size() >= 32);
        QVERIFY(QFile::remove(keyPath));
        if (!keyFile.isEmpty())
            QVERIFY(writeFile(keyPath, keyFile));

        QVERIFY(!own.restart());
        const QByteArray log = own.log();
        QVERIFY2(log.contains("Restore it from the backup that holds this user.db"),
                 log.constData());
        QVERIFY(log.contains(keyPath.toUtf8()));
        QCOMPARE(readFile(keyPath), keyFile);
        QCOMPARE(QFile::exists(keyPath), !keyFile.isEmpty());

        // The key restored: the account's own password gets in again.
        QVERIFY(writeFile(keyPath, key));
        QVERIFY2(own.restart(), own.log().constData());
        QVERIFY(!own.login(QStringLiteral("alice"), QStringLiteral("dogru-parola")).isEmpty());
    }

    void oddValuesKeepTheServer() {
        // Under the key that opens the other passwords, one value that does
        // not decipher is that user's alone: an old-looking one is its plain
        // password, a damaged new one matches nothing.
        ServerProcess own;
        QVERIFY2(own.start(), own.log().constData());
        QVERIFY(own.addUser(QStringLiteral("alice"), QStringLiteral("dogru-parola")) > 0);
        QVERIFY(own.addUser(QStringLiteral("bora"), QStringLiteral("bora-parola")) > 0);
        own.stop();
        // alice's value is enciphered under her uid: for bora it is damaged.
        const QString sealed =
            own.onUserDb(QStringLiteral("SELECT pass FROM users WHERE name = ?"), {"alice"});
        own.onUserDb(QStringLiteral("UPDATE users SET pass = ? WHERE name = ?"), {sealed, "bora"});
        own.onUserDb(QStringLiteral("INSERT INTO users (name, pass, base) VALUES (?, ?, 'edm')"),
                     {QStringLiteral("eski"), QStringLiteral("Kuyumcu2024abc")});

        const bool started = own.restart();
        QByteArray log;
        // The warning may still be in the pipe when the port opens.
        const bool warned = waitUntil([&] {
            log += own.log();
            return log.contains("password of user \"bora\"");
        });
        QVERIFY2(started, log.constData());
        QVERIFY2(warned, log.constData());
        const QHostAddress from(QStringLiteral("127.0.0.7"));
        QCOMPARE(loginFrom(own, from, QStringLiteral("alice"), QStringLiteral("dogru-parola")),
                 200);
        QCOMPARE(loginFrom(own, from, QStringLiteral("eski"), QStringLiteral("Kuyumcu2024abc")),
                 200);
        QCOMPARE(loginFrom(own, from, QStringLiteral("bora"), QStringLiteral("bora-parola")), 401);
        QCOMPARE(loginFrom(own, from, QStringLiteral("bora"), sealed), 401);
    }

private:
    ServerProcess server;
};

QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
