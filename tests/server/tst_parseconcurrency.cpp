// Many users post their statements to one server at once, while their
// settings are saved again: each answer holds exactly the rows that user gets
// when alone; and they send invoices at once, each through a client of its
// own. The server runs in this process, so that a build under the thread
// sanitizer watches every thread of it.
#include "fixture.h"
#include "identitynumber.h"
#include "invoicerow.h"
#include "soapstandin.h"

#include "conditionwait.h"
#include "config/ratestore.h"
#include "invoice/integrationfactory.h"
#include "server/httpserver.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <memory>

namespace {

// Eight sender names. User i's saved customer is kNames[i], and row i of user u names kNames[(i +
// u) % 8], so each user's statement starts the cycle at a different name.
const char *const kNames[] = {"AHMET YILMAZ", "AYSE KAYA",    "MEHMET DEMIR", "FATMA CELIK",
                              "ALI OZTURK",   "HATICE AYDIN", "EMRE KOC",     "ZEYNEP ARSLAN"};
constexpr int kUsers = 6;
// Each statement has 30 rows dated kFirstDay + (i % 20), so they fall on days 0 to 19, all inside
// the 25 rates stored in initTestCase.
constexpr int kRows = 30;
// With 6 users posting 3 times each, parallelUsersGetTheirOwnRows has 18 parses and 18 settings
// saves in flight together.
constexpr int kPostsPerUser = 3;
const QDate kFirstDay(2024, 3, 1);

// A user's own statement: its amounts and the order of its senders differ
// from every other user's.
QByteArray statementUpload(int user) {
    QByteArray text = "Tarih;Aciklama;Dekont;Tutar;Bakiye\n";
    for (int i = 0; i < kRows; ++i) {
        // Amount in hundredths. For user 0, row 0: 1*7919*3 = 23757, which is below the modulus,
        // so amount = 1523757 and is written "15237,57". Multiplication binds before %, and the
        // sum stays under 7500000.
        const qint64 amount = 1500000 + qint64(user + 1) * 7919 * (i + 3) % 6000000;
        // The +100 then right(2) keeps two decimal digits. A remainder of 5 gives "105", which
        // becomes "05".
        text += kFirstDay.addDays(i % 20).toString(QStringLiteral("dd.MM.yyyy")).toLatin1() +
                ";FAST GONDEREN: " + kNames[(i + user) % 8] + ";" +
                QByteArray::number(user * 1000 + i) + ";" + QByteArray::number(amount / 100) + "," +
                QByteArray::number(100 + amount % 100).right(2) + ";0,00\n";
    }
    // Wraps the CSV as a single file part with boundary XyZ, which matches the content type that
    // post() sends.
    return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"ekstre.csv\"\r\n"
           "Content-Type: text/csv\r\n\r\n" +
           text + "\r\n--XyZ--\r\n";
}

// Per-user state, filled in initTestCase. The alone field is filled by the first test and read by
// the parallel one.
struct Account {
    int uid = 0;
    QByteArray token;
    QByteArray upload;
    qint64 customerIdent = 0;
    QByteArray alone; // the answer when no other request runs
};

} // namespace

class TestParseConcurrency : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aloneAnswersUseTheStore();
    void parallelUsersGetTheirOwnRows();
    void parallelSendsGetTheirOwnInvoices();

private:
    // The caller owns the returned reply and must wait for isFinished before reading its status or
    // body.
    QNetworkReply *send(const QByteArray &method, const QString &path, const Account &account,
                        const QByteArray &body, const QByteArray &contentType);
    QNetworkReply *post(const Account &account);

    DataDir dir;
    std::unique_ptr<HttpServer> server;
    quint16 port = 0;
    QNetworkAccessManager network;
    QList<Account> accounts;
};

void TestParseConcurrency::initTestCase() {
    for (const char *name : {"conf.db", "data.db"}) {
        QVERIFY(QFile::copy(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/") + QLatin1String(name),
                            dir.file(QLatin1String(name))));
        // QFile::copy keeps the source file's permissions, so the copies are made owner-writable
        // for the server to update them.
        QFile::setPermissions(dir.file(QLatin1String(name)), QFile::ReadOwner | QFile::WriteOwner);
    }
    // Every user gets an integrator client, as in the program.
    installIntegrationFactory();
    // Port 0 asks the system for a free port. The bound port arrives only through serverStarted,
    // so the connection must exist before start().
    server = std::make_unique<HttpServer>(QStringLiteral("127.0.0.1"), 0);
    connect(server.get(), &HttpServer::serverStarted, this,
            [this](const QHostAddress &, quint16 bound) { port = bound; });
    QVERIFY(server->start());
    QVERIFY(port != 0);

    Config &config = server->config;
    // Daily rates for 25 days cover every statement date (days 0 to 19) and the invoice dates
    // kFirstDay + i for the six users.
    for (int day = 0; day < 25; ++day) {
        Rate rate;
        rate.date = kFirstDay.addDays(day).toString(Qt::ISODate).toLatin1();
        rate.oldc = rate.newl = 240000 + day * 100;
        rate.newh = rate.newc = 242000 + day * 100;
        QVERIFY(writeRate(config.rateDb, rate));
    }
    for (int i = 0; i < kUsers; ++i) {
        UserSettings *user = config.createUser(QStringLiteral("shop%1").arg(i));
        QVERIFY(user);
        // Merging and carats differ between users, and each has a customer
        // of its own under one of the statements' names.
        user->combine = i % 3;
        user->labor = LaborSettings();
        for (int carat : {1 + i % 4, 5})
            user->carats[carat].enabled = 1;
        QVERIFY(user->save());
        Account account;
        account.uid = user->uid;
        // Offsets of 11 per user give each account a distinct number for its one customer.
        account.customerIdent = identityNumber(123456780 + i * 11);
        Customer customer;
        customer.ident = account.customerIdent;
        customer.name = QString::fromLatin1(kNames[i]);
        QVERIFY(user->saveCustomer(customer, true));
        // The session is created directly in the server's config rather than through a login
        // request.
        account.token = config.createSession(user->uid).toLatin1();
        QVERIFY(!account.token.isEmpty());
        account.upload = statementUpload(i);
        accounts.append(account);
    }
}

void TestParseConcurrency::cleanupTestCase() {
    server.reset();
}

QNetworkReply *TestParseConcurrency::send(const QByteArray &method, const QString &path,
                                          const Account &account, const QByteArray &body,
                                          const QByteArray &contentType) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    request.setRawHeader("Authorization", "Bearer " + account.token);
    request.setRawHeader("Content-Type", contentType);
    request.setTransferTimeout(240000);
    return network.sendCustomRequest(request, method, body);
}

QNetworkReply *TestParseConcurrency::post(const Account &account) {
    return send("POST", QStringLiteral("/api/parse"), account, account.upload,
                "multipart/form-data; boundary=XyZ");
}

// Alone, each user's answer carries its saved customer's number and gold
// lines priced from the stored rates: the store answered the statement work.
void TestParseConcurrency::aloneAnswersUseTheStore() {
    for (Account &account : accounts) {
        std::unique_ptr<QNetworkReply> reply(post(account));
        // readAll is only read once the reply has finished, so the stored answer is the whole
        // body.
        QVERIFY(waitUntil([&] { return reply->isFinished(); }));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        account.alone = reply->readAll();
        const QJsonArray rows = QJsonDocument::fromJson(account.alone).array();
        QVERIFY(!rows.isEmpty());
        bool customerFound = false;
        bool priced = false;
        for (const QJsonValue &row : rows) {
            // The customer's number is compared as a 64-bit integer against the ident saved for
            // this account.
            customerFound |= row[QLatin1String("nn")].toInteger() == account.customerIdent;
            for (const QJsonValue &line : row[QLatin1String("cl")].toArray())
                priced |= !line[QLatin1String("pp")].toString().isEmpty();
        }
        QVERIFY2(customerFound, account.alone.left(400).constData());
        QVERIFY(priced);
    }
    // Every other answer must differ from user 0's, so a reply handed to the wrong user would fail
    // the later byte-for-byte comparison.
    for (int i = 1; i < accounts.size(); ++i)
        QVERIFY(accounts.at(i).alone != accounts.at(0).alone);
}

void TestParseConcurrency::parallelUsersGetTheirOwnRows() {
    // This test reads the alone answers, so it depends on aloneAnswersUseTheStore running first;
    // QtTest runs the slots in declaration order.
    QVERIFY(!accounts.first().alone.isEmpty());
    struct Sent {
        std::unique_ptr<QNetworkReply> reply;
        int account;
    };
    std::vector<Sent> parses;
    std::vector<std::unique_ptr<QNetworkReply>> saves;
    for (int round = 0; round < kPostsPerUser; ++round) {
        for (int i = 0; i < accounts.size(); ++i)
            parses.push_back({std::unique_ptr<QNetworkReply>(post(accounts.at(i))), i});
        // The same settings saved again while statements are being worked
        // on: the stored user is reloaded under the running work.
        for (const Account &account : std::as_const(accounts))
            saves.emplace_back(send("PUT", QStringLiteral("/api/settings"), account,
                                    R"({"app":{"combine":")" +
                                        QByteArray::number((&account - &accounts.first()) % 3) +
                                        "\"}}",
                                    "application/json"));
    }
    const auto allFinished = [&] {
        for (const Sent &sent : parses)
            if (!sent.reply->isFinished())
                return false;
        for (const auto &save : saves)
            if (!save->isFinished())
                return false;
        return true;
    };
    // All 36 replies are awaited before any is checked, so the requests overlap for as long as the
    // server keeps them running.
    QVERIFY(waitUntil(allFinished));
    for (const auto &save : saves)
        QCOMPARE(save->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    for (const Sent &sent : parses) {
        QCOMPARE(sent.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // Each parse must match that user's alone answer byte for byte, whatever else ran beside
        // it.
        QCOMPARE(sent.reply->readAll(), accounts.at(sent.account).alone);
    }
}

void TestParseConcurrency::parallelSendsGetTheirOwnInvoices() {
    SoapStandIn soap;
    QVERIFY(soap.start());
    Config &config = server->config;
    // Both integrator URLs point at the local SOAP server, so each client reaches it whichever URL
    // it uses.
    for (const char *key : {"url.uyum.prod", "url.uyum.test"})
        config.params.insert(QLatin1String(key), soap.baseUrl());
    for (const Account &account : std::as_const(accounts)) {
        UserSettings *user = config.users.at(account.uid).get();
        user->user = soap.userName;
        user->pass = soap.password;
        // An integration client on every user relies on installIntegrationFactory having been
        // called before the server started.
        QVERIFY(user->integration);
    }

    std::vector<std::unique_ptr<QNetworkReply>> sends;
    for (int i = 0; i < accounts.size(); ++i) {
        // Two identical payments, each under an id of its own.
        QJsonObject row = invoiceRow(QStringLiteral("r%1").arg(i));
        // Each user invoices a different day, kFirstDay + i, which lies within the stored rates.
        row.insert("dt", kFirstDay.addDays(i).toString(Qt::ISODate));
        // The twin differs from the row only in its id, so the two count as separate payments.
        QJsonObject twin = row;
        twin.insert("id", QStringLiteral("r%1-twin").arg(i));
        const QJsonObject body{{"destination", "final"}, {"rows", QJsonArray{row, twin}}};
        sends.emplace_back(send("POST", QStringLiteral("/api/action"), accounts.at(i),
                                QJsonDocument(body).toJson(), "application/json"));
    }
    QVERIFY(waitUntil([&] {
        return std::all_of(sends.cbegin(), sends.cend(),
                           [](const auto &reply) { return reply->isFinished(); });
    }));
    for (const auto &reply : sends) {
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll())[0].toObject();
        QVERIFY2(answer.value("success").toBool(), QJsonDocument(answer).toJson().constData());
        // Each request yields two ETTNs, one per twin. A server that merged or lost rows under
        // concurrency would give fewer.
        QCOMPARE(answer.value("ettn_list").toArray().size(), 2);
    }
    // 6 users times 2 rows means 12 invoices held, with none lost or shared across the concurrent
    // clients.
    QCOMPARE(soap.held.size(), 2 * accounts.size());
}

QTEST_GUILESS_MAIN(TestParseConcurrency)
#include "tst_parseconcurrency.moc"
