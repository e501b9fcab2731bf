// The server's authenticated routes end to end: the program runs as its own
// process on loopback, its integrators are the SOAP stand-in of this test.
#include "conditionwait.h"
#include "documentbuyers.h"
#include "gunzip.h"
#include "hostilefiles.h"
#include "invoicerow.h"
#include "parallelposts.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

namespace {

// Uses URL-safe base64 ('-' and '_' in place of '+' and '/') and drops the '=' padding. For
// example, "secret" gives c2VjcmV0, and "abcd" gives YWJjZA instead of YWJjZA==.
QByteArray base64Url(const QString &text) {
    return text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The password travels in that encoding, never as plain text. "base" names the integrator and is
// left out entirely when empty, so such logins carry no base field.
QByteArray loginBody(const QString &name, const QString &pass, const QString &base = {}) {
    QJsonObject body{{"name", name}, {"pass", QString::fromLatin1(base64Url(pass))}};
    if (!base.isEmpty())
        body.insert("base", base);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Every part uses the fixed boundary XyZ, so each caller must name boundary=XyZ in its
// Content-Type. Each file becomes one part under the field "file", and an empty list gives just
// the closing --XyZ-- line.
QByteArray multipart(const QList<QPair<QString, QByteArray>> &files) {
    QByteArray body;
    for (const auto &[name, data] : files) {
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                name.toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data +
                "\r\n";
    }
    return body + "--XyZ--\r\n";
}

// Fixtures are read from tests/support in the source tree. A file that cannot be opened gives an
// empty array, which callers check before sending it.
QByteArray fixture(const QString &path) {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/") + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Most answers are a JSON array around one object, and this takes that first element. A non-object
// there gives an empty QJsonObject.
QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

} // namespace

// One SOAP service and one server process serve the whole class, so tests share state: the token
// from initTestCase, stored rates, settings and customers. Tests that change soap's userName or
// password set them back to "demo" and "secret", the account that later tests rely on.
class TestServerFlows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void loginCreatesAccountOnlyWhenIntegratorAccepts();
    void wrongPasswordForStoredNameChangesNothing();
    void tokenForms_data();
    void tokenForms();
    void settingsRoundTrip();
    void settingsRefusals_data();
    void settingsRefusals();
    void parseStatements_data();
    void parseStatements();
    void parseTakesNoReferenceForAnIdentity();
    void fileNotesNameFilesWithoutRows_data();
    void fileNotesNameFilesWithoutRows();
    void parseRefusals_data();
    void parseRefusals();
    void hostileUploadLeavesOthersServed();
    void uploaderGoneBeforeTheAnswer();
    void hostileUploadsGiveNoRows_data();
    void hostileUploadsGiveNoRows();
    void currency();
    void prepareMasksPassword();
    void prepareMasksEdmSession();
    void actionSendAndQuery();
    void edmSessionIsRenewed();
    void edmSessionRenewedOnceForManySends();
    void actionRefusals_data();
    void actionRefusals();
    void rowNumberIsTheBuyers_data();
    void rowNumberIsTheBuyers();

private:
    // Builds headers for the account that initTestCase logged in, so it is only valid once token
    // is set there.
    QHash<QByteArray, QByteArray> auth() const { return {{"Authorization", "Bearer " + token}}; }
    // Posts a hostile file to /api/parse without waiting for the answer.
    QNetworkReply *startUpload(QNetworkAccessManager &network, const QString &file) const;

    // Receives every integrator call the server makes. Tests steer it through its public fields
    // and read back the requests it got.
    SoapStandIn soap;
    ServerProcess server;
    // Bearer token of "demo", set once in initTestCase and used by every test that calls auth().
    QByteArray token;
};

// The SOAP service starts first because its base URL is written into the production and test URL
// of both integrators before the server launches. The demo/secret login then succeeds only because
// that service accepts it.
void TestServerFlows::initTestCase() {
    QVERIFY(soap.start());
    for (const char *key : {"edm.prod", "edm.test", "uyum.prod", "uyum.test"})
        QVERIFY(server.setParam("url", key, soap.baseUrl()));
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.addRates(QDate(2024, 1, 1), 40, 200000));

    const auto reply =
        server.request("POST", "/api/login", loginBody("demo", "secret", "uyumsoft"));
    QCOMPARE(reply.status, 200);
    token = first(reply).value("token").toString().toLatin1();
    // The token is pinned at 47 characters, so any change to its form fails here first.
    QCOMPARE(token.size(), 47);
}

void TestServerFlows::cleanupTestCase() {
    server.stop();
}

// With the service expecting another password, the new name gets 401. The password is put back
// before the compare, so a failure cannot leave it changed.
void TestServerFlows::loginCreatesAccountOnlyWhenIntegratorAccepts() {
    soap.password = QStringLiteral("other");
    const auto refused = server.request("POST", "/api/login", loginBody("newbie", "guess"));
    soap.password = QStringLiteral("secret");
    QCOMPARE(refused.status, 401);

    // Nothing was stored: the name can still become an account.
    soap.userName = QStringLiteral("newbie");
    const auto accepted = server.request("POST", "/api/login", loginBody("newbie", "secret"));
    soap.userName = QStringLiteral("demo");
    QCOMPARE(accepted.status, 200);
    QVERIFY(first(accepted).value("success").toBool());
    QVERIFY(first(accepted).value("hash").toInt() > 0);
}

// A stored name with the wrong password and another base must get 401 and change nothing. Settings
// still show the base from initTestCase, the existing token still works, and the right password
// still logs in.
void TestServerFlows::wrongPasswordForStoredNameChangesNothing() {
    const auto wrong = server.request("POST", "/api/login", loginBody("demo", "not-it", "edm"));
    QCOMPARE(wrong.status, 401);
    const auto settings = server.request("GET", "/api/settings", {}, auth());
    QCOMPARE(settings.status, 200);
    QCOMPARE(first(settings).value("user").toObject().value("base").toString(),
             QStringLiteral("uyumsoft"));
    QCOMPARE(server.request("POST", "/api/login", loginBody("demo", "secret", "uyumsoft")).status,
             200);
}

// A path with %1 takes the token in its query, and the header column then only picks a case: "%"
// percent-encodes the token, "Bearer x" is sent as a wrong Authorization header, and an empty
// value sends no header. Without %1, the column is a prefix put before the token in the header:
// the scheme in mixed case, or two spaces and no scheme.
void TestServerFlows::tokenForms_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("status");
    QTest::newRow("bearer any case") << "/api/sockets" << QByteArray("bEaReR ") << 200;
    QTest::newRow("bare header") << "/api/sockets" << QByteArray("  ") << 200;
    QTest::newRow("query when header empty") << "/api/sockets?token=%1" << QByteArray() << 200;
    QTest::newRow("percent-encoded query") << "/api/sockets?token=%1" << QByteArray("%") << 200;
    QTest::newRow("wrong header beats good query")
        << "/api/sockets?token=%1" << QByteArray("Bearer x") << 401;
}

void TestServerFlows::tokenForms() {
    QFETCH(QString, path);
    QFETCH(QByteArray, header);
    QFETCH(int, status);
    QHash<QByteArray, QByteArray> headers;
    QString target = path;
    if (path.contains("%1")) {
        // toPercentEncoding("", "-_") also encodes '-' and '_', which would otherwise be left
        // alone. Any of them in the token arrive as %2D and %5F, so the server must decode the
        // query before comparing.
        target = path.arg(header == "%" ? QString::fromLatin1(token.toPercentEncoding("", "-_"))
                                        : QString::fromLatin1(token));
        if (header == "Bearer x")
            headers.insert("Authorization", header);
    } else {
        headers.insert("Authorization", header + token);
    }
    QCOMPARE(server.request("GET", target, {}, headers).status, status);
}

// The hash acts as a version: sent back in ?version= while nothing has changed, it gives 304 with
// an empty body. The stored password is never sent out, so "pass" comes back empty.
void TestServerFlows::settingsRoundTrip() {
    const auto got = server.request("GET", "/api/settings", {}, auth());
    QCOMPARE(got.status, 200);
    const QJsonObject settings = first(got);
    const int hash = settings.value("hash").toInt();
    QVERIFY(hash > 0);
    QVERIFY(settings.value("user").toObject().value("pass").toString().isEmpty());

    const auto same =
        server.request("GET", QStringLiteral("/api/settings?version=%1").arg(hash), {}, auth());
    QCOMPARE(same.status, 304);
    QVERIFY(same.body.isEmpty());

    // What a GET answered goes back unchanged: the stored password stays.
    const auto put = server.request("PUT", "/api/settings",
                                    QJsonDocument(QJsonArray{settings}).toJson(), auth());
    QCOMPARE(put.status, 200);
    QCOMPARE(first(put).value("message").toString(), QStringLiteral("Settings saved successfully"));
    QCOMPARE(server.request("POST", "/api/login", loginBody("demo", "secret", "uyumsoft")).status,
             200);

    // Changing one company field must give a new hash, and the next GET must read back the new
    // value.
    QJsonObject company = settings.value("company").toObject();
    company.insert("Company", "DENEME KUYUMCULUK & ORTAKLARI");
    const auto changed = server.request(
        "PUT", "/api/settings", QJsonDocument(QJsonObject{{"company", company}}).toJson(), auth());
    QCOMPARE(changed.status, 200);
    QVERIFY(first(changed).value("hash").toInt() != hash);
    QCOMPARE(first(server.request("GET", "/api/settings", {}, auth()))
                 .value("company")
                 .toObject()
                 .value("Company")
                 .toString(),
             QStringLiteral("DENEME KUYUMCULUK & ORTAKLARI"));
}

// An empty error column accepts any non-empty error text. Only the invalid-JSON rows and the carat
// row, which must be refused with "index", fix the text. Two carat entries with crossed ids and
// indexes are refused as a whole.
void TestServerFlows::settingsRefusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty array") << QByteArray("[]") << "InvalidJSON";
    QTest::newRow("empty object") << QByteArray("{}") << "InvalidJSON";
    QTest::newRow("not json") << QByteArray("{\"app\":") << "InvalidJSON";
    QTest::newRow("tax ratio out of range")
        << QByteArray("{\"labor\":{\"taxratio\":\"150\"}}") << "";
    QTest::newRow("labour limit below one") << QByteArray("{\"labor\":{\"limit\":\"-1\"}}") << "";
    QTest::newRow("carat swap") << QByteArray(
                                       R"({"carat":[{"id":2,"index":1},{"id":1,"index":2}]})")
                                << "index";
}

void TestServerFlows::settingsRefusals() {
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const auto reply = server.request("PUT", "/api/settings", body, auth());
    QCOMPARE(reply.status, 400);
    if (!error.isEmpty())
        QCOMPARE(first(reply).value("error").toString(), error);
    else
        QVERIFY(!first(reply).value("error").toString().isEmpty());
}

// One fixture per input format: semicolon CSV in UTF-8, tab-separated text in Windows-1254, a
// multi-page PDF, XLSX, XLS and HTML.
void TestServerFlows::parseStatements_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("csv") << "statements/statement-utf8-semicolon.csv";
    QTest::newRow("windows-1254 text") << "statements/statement-cp1254-tab.txt";
    QTest::newRow("pdf") << "statements/statement-multipage.pdf";
    QTest::newRow("xlsx") << "tables/statement.xlsx";
    QTest::newRow("xls") << "tables/statement.xls";
    QTest::newRow("html") << "tables/statement_1254.html";
}

// Only the last path segment is sent as the file name. Each returned row must hold all ten short
// keys and a non-empty "cl" array, and an empty answer shows its first 300 bytes.
void TestServerFlows::parseStatements() {
    QFETCH(QString, file);
    const QByteArray data = fixture(file);
    QVERIFY(!data.isEmpty());
    QHash<QByteArray, QByteArray> headers = auth();
    headers.insert("Content-Type", "multipart/form-data; boundary=XyZ");
    const auto reply =
        server.request("POST", "/api/parse", multipart({{file.section('/', -1), data}}), headers);
    QCOMPARE(reply.status, 200);
    const QJsonArray rows = reply.json().array();
    QVERIFY2(!rows.isEmpty(), reply.body.left(300).constData());
    for (const QJsonValue &row : rows) {
        const QJsonObject object = row.toObject();
        for (const char *key : {"dt", "pc", "id", "nn", "tn", "st", "nl", "al", "sl", "cl"})
            QVERIFY2(object.contains(key), key);
        QVERIFY(!object.value("cl").toArray().isEmpty());
    }
}

// Through the upload as through the window: the receipt numbers beside a
// cash deposit and a payment (one glued to its letter, one passing the tax
// number's check) give neither an identity, and the fee under a title merged
// over "Borç" and "Alacak" is a debit.
void TestServerFlows::parseTakesNoReferenceForAnIdentity() {
    QHash<QByteArray, QByteArray> headers = auth();
    headers.insert("Content-Type", "multipart/form-data; boundary=XyZ");
    const auto reply = server.request(
        "POST", "/api/parse",
        multipart({{"hesaplar.xlsx", fixture("statements/lacivert-bankasi.xlsx")}}), headers);
    QCOMPARE(reply.status, 200);
    QList<qint64> idents;
    for (const QJsonValue &row : reply.json().array())
        idents.append(row.toObject().value("id").toInteger());
    // toInteger keeps these numbers exact. 63918274550 is far above 2147483647, the most an int
    // holds, so toInt would not give it.
    QCOMPARE(idents, (QList<qint64>{0, 6401839275, 63918274550}));
}

// codes lists the note codes expected for the second file, in order. An empty list means that file
// must get no note.
void TestServerFlows::fileNotesNameFilesWithoutRows_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("a PDF without dated lines")
        << "ozet.pdf" << fixture("statements/statement-nodates.pdf") << QStringList{"no-dates"};
    // Its lines were all the dollar account's: that alone is why.
    QTest::newRow("a dollar account alone")
        << "dolar.csv"
        << QByteArray("Hesap;Vadesiz USD 1002\nTarih;Aciklama;Tutar;Bakiye\n"
                      "02.02.2024;SWIFT JOHN SMITH;1.000,00;5.000,00\n")
        << QStringList{"foreign-account"};
    // Its two cash deposits name no depositor: noted, not dropped unseen.
    QTest::newRow("lira beside a foreign account")
        << "hesaplar.csv" << fixture("statements/lale-katilim.csv")
        << QStringList{"foreign-account", "nameless-payments"};
    QTest::newRow("lira alone") << "ekstre.csv" << fixture("statements/mercan-bank.csv")
                                << QStringList();
    QTest::newRow("amounts that tell no direction")
        << "tutar.csv" << fixture("statements/kestane-bankasi.csv")
        << QStringList{"undirected-amounts"};
}

// Every file that gave no rows is named with why, beside a file that gave its
// rows; a file that held a foreign account is named as well.
void TestServerFlows::fileNotesNameFilesWithoutRows() {
    QFETCH(QString, file);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, codes);
    QVERIFY(!data.isEmpty());
    QHash<QByteArray, QByteArray> headers = auth();
    headers.insert("Content-Type", "multipart/form-data; boundary=XyZ");
    // A known-good statement goes first, so the answer has rows whatever the second file does.
    // Notes arrive in the X-File-Notes header as a JSON array, and every one must name the second
    // file, so the good file is never noted.
    const QByteArray statement = fixture("statements/statement-utf8-semicolon.csv");
    const auto reply = server.request("POST", "/api/parse",
                                      multipart({{"hesap.csv", statement}, {file, data}}), headers);
    QCOMPARE(reply.status, 200);
    QVERIFY(!reply.json().array().isEmpty());
    QStringList noted;
    for (const QJsonValue &note :
         QJsonDocument::fromJson(reply.headers.value("x-file-notes")).array()) {
        QCOMPARE(note["file"].toString(), file);
        QVERIFY(!note["text"].toString().isEmpty());
        noted.append(note["code"].toString());
    }
    QCOMPARE(noted, codes);
}

// The media type is matched as written, so capitals are refused as not multipart. A form field
// with no file, and a body sent under a quoted boundary, both end as NoTableFiles.
void TestServerFlows::parseRefusals_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("not multipart")
        << QByteArray("application/json") << QByteArray("{}") << "NoMultipartFormData";
    QTest::newRow("capitals") << QByteArray("Multipart/Form-Data; boundary=XyZ")
                              << multipart({{"a.csv", "x"}}) << "NoMultipartFormData";
    QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray("x")
                                 << "MissingBoundary";
    QTest::newRow("field only") << QByteArray("multipart/form-data; boundary=XyZ")
                                << QByteArray("--XyZ\r\nContent-Disposition: form-data; "
                                              "name=\"a\"\r\n\r\nv\r\n--XyZ--\r\n")
                                << "NoTableFiles";
    QTest::newRow("quoted boundary") << QByteArray("multipart/form-data; boundary=\"XyZ\"")
                                     << multipart({{"a.csv", "x"}}) << "NoTableFiles";
}

void TestServerFlows::parseRefusals() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QHash<QByteArray, QByteArray> headers = auth();
    headers.insert("Content-Type", contentType);
    const auto reply = server.request("POST", "/api/parse", body, headers);
    QCOMPARE(reply.status, 400);
    QCOMPARE(first(reply).value("error").toString(), error);
}

// Unlike server.request, this returns at once with the upload still running. Callers hold the
// reply in a unique_ptr, and the 60-second transfer timeout bounds how long it can stay open.
QNetworkReply *TestServerFlows::startUpload(QNetworkAccessManager &network,
                                            const QString &file) const {
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/api/parse").arg(server.port())));
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=XyZ");
    request.setTransferTimeout(60000);
    return network.post(request, multipart({{file, hostileFile(file)}}));
}

// A PDF that keeps the PDF engine busy for good is read apart from the
// server's thread: another client is answered meanwhile, and the upload is
// answered without rows once the reader's limits have ended it.
void TestServerFlows::hostileUploadLeavesOthersServed() {
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> upload(startUpload(network, "nested-forms.pdf"));
    // The file is being read once the server's PDF reader runs.
    QVERIFY(waitUntil([this] { return server.childCount() > 0; }));

    // This request is made while the PDF is still being read. A 200 here while the upload is
    // unfinished shows that the read does not hold up other clients.
    const auto currency = server.request("GET", "/api/currency?date=2024-01-05");
    QCOMPARE(currency.status, 200);
    QVERIFY(!upload->isFinished());

    QVERIFY(waitUntil([&upload] { return upload->isFinished(); }));
    QCOMPARE(upload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(upload->readAll(), QByteArray("[]"));
    // Named, with the reason.
    const QJsonArray notes = QJsonDocument::fromJson(upload->rawHeader("X-File-Notes")).array();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first()["file"].toString(), QStringLiteral("nested-forms.pdf"));
    QCOMPARE(notes.first()["code"].toString(), QStringLiteral("limit"));
}

// The answer of an upload whose client has gone is dropped; the server
// goes on serving.
void TestServerFlows::uploaderGoneBeforeTheAnswer() {
    // Aborting once the reader runs drops the connection before any answer. The child count
    // falling back to 0 shows the read ended, and a fresh request and a live pid show the server
    // outlived the lost client.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> upload(startUpload(network, "nested-forms.pdf"));
    QVERIFY(waitUntil([this] { return server.childCount() > 0; }));
    upload->abort();
    QVERIFY(waitUntil([this] { return server.childCount() == 0; }));

    QCOMPARE(server.request("GET", "/api/currency?date=2024-01-05").status, 200);
    QVERIFY(server.pid() > 0);
}

// Each hostileFile input must still be answered 200 with an empty array, like a file with no rows,
// within one ordinary blocking request.
void TestServerFlows::hostileUploadsGiveNoRows_data() {
    QTest::addColumn<QString>("file");
    for (const char *file : {"inflating-page.pdf", "styles-bomb.xlsx", "row-bomb.xlsx"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

void TestServerFlows::hostileUploadsGiveNoRows() {
    QFETCH(QString, file);
    QHash<QByteArray, QByteArray> headers = auth();
    headers.insert("Content-Type", "multipart/form-data; boundary=XyZ");
    const auto reply =
        server.request("POST", "/api/parse", multipart({{file, hostileFile(file)}}), headers);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("[]"));
}

// A rate stored for yesterday comes back for that day with its "oldc". A day three back has no
// stored rate, so its answer is 404 NoCurrencyRate.
void TestServerFlows::currency() {
    QVERIFY(server.addRates(QDate::currentDate().addDays(-1), 1, 300000));
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const auto day = server.request("GET", "/api/currency?date=" + yesterday);
    QCOMPARE(day.status, 200);
    QCOMPARE(first(day).value("date").toString(), yesterday);
    QCOMPARE(first(day).value("oldc").toInteger(), 300000);

    // Today has no stored rate and the exchange cannot be reached.
    const auto none = server.request(
        "GET", "/api/currency?date=" + QDate::currentDate().addDays(-3).toString(Qt::ISODate));
    QCOMPARE(none.status, 404);
    QCOMPARE(first(none).value("error").toString(), QStringLiteral("NoCurrencyRate"));

    // With no date, an unparsable one, or 2024-01-05, the answer is the whole list,
    // gzip-compressed because the client accepts gzip. Its first entry must be yesterday's, the
    // newest date stored.
    for (const QString &query : {QStringLiteral(""), QStringLiteral("?date=garbage"),
                                 QStringLiteral("?date=2024-01-05")}) {
        const auto list =
            server.request("GET", "/api/currency" + query, {}, {{"Accept-Encoding", "gzip"}});
        QCOMPARE(list.status, 200);
        QCOMPARE(list.headers.value("content-encoding"), QByteArray("gzip"));
        const QJsonArray rates = QJsonDocument::fromJson(gunzip(list.body)).array();
        QVERIFY(rates.size() >= 41);
        QCOMPARE(rates.first().toObject().value("date").toString(), yesterday);
    }
}

// The answer is the prepared XML, not JSON. The buyer's name parts holding &, < and > must come
// out escaped, and the account password "secret" must appear only as eight asterisks.
void TestServerFlows::prepareMasksPassword() {
    const QJsonObject request{{"rows", QJsonArray{invoiceRow("r1")}}};
    const auto reply =
        server.request("POST", "/api/prepare", QJsonDocument(request).toJson(), auth());
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.headers.value("content-type"), QByteArray("application/xml; charset=utf-8"));
    QVERIFY(reply.body.contains("<cbc:FirstName>AYŞE &amp;</cbc:FirstName>"));
    QVERIFY(reply.body.contains("<cbc:FamilyName>&lt;YILMAZ&gt;</cbc:FamilyName>"));
    QVERIFY(!reply.body.contains("secret"));
    QVERIFY(reply.body.contains("********"));
}

// The EDM session id stands for the password while it lives: a prepared
// document must not hand it out.
void TestServerFlows::prepareMasksEdmSession() {
    // A new account on the integrator that works with sessions gets the session id set here.
    // Checking that it became the active session shows the server holds it before /api/prepare
    // runs.
    soap.userName = QStringLiteral("kasa");
    soap.nextSessionId = QStringLiteral("SESSION-EDM-7");
    const auto login = server.request("POST", "/api/login", loginBody("kasa", "secret", "edm"));
    soap.userName = QStringLiteral("demo");
    QCOMPARE(login.status, 200);
    QCOMPARE(soap.activeSessionId, QStringLiteral("SESSION-EDM-7"));
    const QByteArray edmToken = first(login).value("token").toString().toLatin1();

    const QJsonObject request{{"rows", QJsonArray{invoiceRow("r1")}}};
    const auto reply = server.request("POST", "/api/prepare", QJsonDocument(request).toJson(),
                                      {{"Authorization", "Bearer " + edmToken}});
    QCOMPARE(reply.status, 200);
    // The session id must appear masked just like the password, and the body must hold exactly one
    // document content.
    QVERIFY2(reply.body.contains("<SESSION_ID>********</SESSION_ID>"), reply.body.constData());
    QVERIFY(!reply.body.contains("SESSION-EDM-7"));
    QVERIFY(!reply.body.contains("secret"));
    QCOMPARE(SoapStandIn::edmContents(reply.body).size(), 1);
}

void TestServerFlows::actionSendAndQuery() {
    // With no "action" field the request is a send, and both rows go out in one SendInvoice call.
    // "FINAL" and "QUERY" are sent in capitals while the answers say "send" and "query", so both
    // are matched regardless of case.
    const QJsonObject send{{"destination", "FINAL"},
                           {"rows", QJsonArray{invoiceRow("a"), invoiceRow("b")}}};
    const auto sent = server.request("POST", "/api/action", QJsonDocument(send).toJson(), auth());
    QCOMPARE(sent.status, 200);
    const QJsonObject result = first(sent);
    QCOMPARE(result.value("action").toString(), QStringLiteral("send"));
    QCOMPARE(result.value("count").toInt(), 2);
    QCOMPARE(result.value("row_ids").toArray(), (QJsonArray{"a", "b"}));
    QVERIFY2(result.value("success").toBool(), sent.body.constData());
    QCOMPARE(soap.requestsOf("SendInvoice").size(), 1);

    // The ettn_list holds a padded value, an empty one and a duplicate, and the query still goes
    // through. Its answer must not pass on "response_xml".
    const QJsonObject query{{"action", "QUERY"}, {"ettn_list", QJsonArray{" E-1 ", "", "E-1"}}};
    const auto queried =
        server.request("POST", "/api/action", QJsonDocument(query).toJson(), auth());
    QCOMPARE(queried.status, 200);
    QCOMPARE(first(queried).value("action").toString(), QStringLiteral("query"));
    QVERIFY(!first(queried).contains("response_xml"));
}

// The integrator forgot its sessions (restarted, or they expired): the next
// send logs in again and goes. An account tried on the test service and then
// renamed to its production name opens a session of its own there.
void TestServerFlows::edmSessionIsRenewed() {
    soap.userName = QStringLiteral("taluvex");
    const auto login = server.request("POST", "/api/login", loginBody("taluvex", "secret", "edm"));
    QCOMPARE(login.status, 200);
    const QHash<QByteArray, QByteArray> edm{
        {"Authorization", "Bearer " + first(login).value("token").toString().toLatin1()}};
    // Posts one row as this user and returns the first answer object. When the answer is not 200,
    // it returns an object holding only the HTTP status, so a failure shows in the compared
    // outcome.
    const auto send = [&](const char *id) {
        const QJsonObject request{{"destination", "final"}, {"rows", QJsonArray{invoiceRow(id)}}};
        const auto reply =
            server.request("POST", "/api/action", QJsonDocument(request).toJson(), edm);
        return reply.status == 200 ? first(reply) : QJsonObject{{"status", reply.status}};
    };
    QCOMPARE(send("edm-1").value("outcome").toString(), QStringLiteral("sent"));

    // forgetSessions drops the session the server holds, so this send goes through only if the
    // server logs in again by itself. The active session's id then starts with SESSION-RENEWED.
    soap.forgetSessions();
    const QJsonObject renewed = send("edm-2");
    QCOMPARE(renewed.value("outcome").toString(), QStringLiteral("sent"));
    QVERIFY(soap.activeSessionId.startsWith(QLatin1String("SESSION-RENEWED")));

    // soap.userName changes first so the service accepts the new name. The rename goes through PUT
    // /api/settings with the old password in URL-safe base64.
    soap.userName = QStringLiteral("kasa-uretim");
    const QJsonObject rename{
        {"user", QJsonObject{{"name", "kasa-uretim"},
                             {"oldpass", QString::fromLatin1(base64Url("secret"))}}}};
    QCOMPARE(server.request("PUT", "/api/settings", QJsonDocument(rename).toJson(), edm).status,
             200);
    // Clearing the request log isolates the next send. It must make exactly one login under the
    // new name and one send, both on the production path, and the send must carry the session that
    // login opened.
    soap.requests.clear();
    QCOMPARE(send("edm-3").value("outcome").toString(), QStringLiteral("sent"));
    const QList<SoapStandIn::Request> logins = soap.requestsOf("LoginRequest");
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().path, QByteArray("/EFaturaEDM/EFaturaEDM.svc"));
    QCOMPARE(SoapStandIn::firstText(logins.first().body, QStringLiteral("USER_NAME")),
             QStringLiteral("kasa-uretim"));
    const QList<SoapStandIn::Request> loads = soap.requestsOf("SendInvoiceRequest");
    QCOMPARE(loads.size(), 1);
    QCOMPARE(loads.first().path, QByteArray("/EFaturaEDM/EFaturaEDM.svc"));
    QCOMPARE(SoapStandIn::firstText(loads.first().body, QStringLiteral("SESSION_ID")),
             soap.activeSessionId);
    // Set back so later tests log in as "demo" again.
    soap.userName = QStringLiteral("demo");
}

// Sends of one user at once, all refused under the forgotten session: one
// login renews it for all of them, and each is carried out once.
void TestServerFlows::edmSessionRenewedOnceForManySends() {
    soap.userName = QStringLiteral("kasa-yogun");
    const auto login =
        server.request("POST", "/api/login", loginBody("kasa-yogun", "secret", "edm"));
    QCOMPARE(login.status, 200);
    const QByteArray userToken = first(login).value("token").toString().toLatin1();
    // With a single session per account and all sessions forgotten, all six sends meet a dead
    // session. The counters are read after that, so only what the sends cause is counted.
    soap.oneSessionPerAccount = true;
    soap.forgetSessions();
    const int loginsBefore = soap.logins;
    const int heldBefore = int(soap.held.size());

    constexpr int kSends = 6;
    ParallelPosts posts(server.port());
    QList<QNetworkReply *> replies;
    // Each row gets its own id and identity number (7100 + i, through identityNumber), so the six
    // invoices differ. ParallelPosts sends all of them before any answer is awaited.
    for (int i = 0; i < kSends; ++i) {
        QJsonObject row = invoiceRow(QStringLiteral("yogun-%1").arg(i));
        row.insert("tn", identityNumber(7100 + i));
        const QJsonObject request{{"destination", "final"}, {"rows", QJsonArray{row}}};
        replies.append(posts.post(QStringLiteral("/api/action"), userToken,
                                  QJsonDocument(request).toJson(QJsonDocument::Compact)));
    }
    // Each reply may take up to 120 seconds. All six must be sent with one login in total, six
    // more documents held by the service and no duplicate refusal, so each went out exactly once.
    for (QNetworkReply *reply : std::as_const(replies)) {
        QVERIFY(QTest::qWaitFor([reply] { return reply->isFinished(); }, 120000));
        const QByteArray body = reply->readAll();
        QVERIFY2(body.contains("\"outcome\":\"sent\""), body.constData());
    }
    QCOMPARE(soap.logins - loginsBefore, 1);
    QCOMPARE(int(soap.held.size()) - heldBefore, kSends);
    QCOMPARE(soap.duplicateRefusals, 0);
    soap.oneSessionPerAccount = false;
    soap.userName = QStringLiteral("demo");
}

// Each bad row comes second, after a valid "ok" row, so its error must start with Row 2 and the
// field's name. A leading space makes " send" an unknown action, and an ettn_list given as a
// string counts as holding no value.
void TestServerFlows::actionRefusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QJsonObject badDate = invoiceRow("x");
    badDate.insert("dt", "15.01.2024");
    QJsonObject badSum = invoiceRow("x");
    badSum.insert("pc", 999);
    QJsonObject badIdent = invoiceRow("x");
    badIdent.insert("tn", qint64(12345678901));
    QJsonObject future = invoiceRow("x");
    future.insert("dt", QDate::currentDate().addDays(7).toString(Qt::ISODate));
    QJsonObject unnamed = invoiceRow("x");
    unnamed.insert("name", " ");
    const auto send = [](const QJsonObject &row) {
        return QJsonDocument(QJsonObject{{"rows", QJsonArray{invoiceRow("ok"), row}}}).toJson();
    };
    QTest::newRow("empty array") << QByteArray("[]") << "InvalidJSON";
    QTest::newRow("empty body") << QByteArray() << "InvalidJSON";
    QTest::newRow("unknown action") << QByteArray("{\"action\":\" send\"}") << "UnknownAction";
    QTest::newRow("no rows") << QByteArray("{\"action\":\"send\"}") << "NoRows";
    QTest::newRow("no ettn list") << QByteArray("{\"action\":\"cancel\"}")
                                  << "ettn_list is required";
    QTest::newRow("blank ettns") << QByteArray(
                                        "{\"action\":\"send_draft\",\"ettn_list\":[\" \",\"\"]}")
                                 << "ettn_list must contain at least one non-empty value";
    QTest::newRow("ettn list as text") << QByteArray("{\"action\":\"query\",\"ettn_list\":\"E\"}")
                                       << "ettn_list must contain at least one non-empty value";
    QTest::newRow("bad date names the row") << send(badDate) << "Row 2: \"dt\"";
    QTest::newRow("totals that do not add up") << send(badSum) << "Row 2: \"pc\"";
    QTest::newRow("invalid identity number") << send(badIdent) << "Row 2: \"tn\"";
    QTest::newRow("issue date in the future") << send(future) << "Row 2: \"dt\"";
    QTest::newRow("buyer without a name") << send(unnamed) << "Row 2: \"name\"";
}

// The error only has to start with the expected text, which leaves the rest of the message free.
// The service's request count must not move, so one bad row also keeps the valid row from going
// out.
void TestServerFlows::actionRefusals() {
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    const int before = soap.requests.size();
    const auto reply = server.request("POST", "/api/action", body, auth());
    QCOMPARE(reply.status, 400);
    QVERIFY2(first(reply).value("error").toString().startsWith(error), reply.body.constData());
    QCOMPARE(soap.requests.size(), before);
}

// Rows vary the number fields of a row named like the stored customer: a number that is not stored
// (in "tn" or "nn"), the stored customer's number, no number, or the placeholder row's number. The
// buyer is the row's number when that number is not stored; otherwise it is the stored customer's,
// and only then does the stored address reach the invoice.
void TestServerFlows::rowNumberIsTheBuyers_data() {
    QTest::addColumn<QJsonObject>("numbers"); // "tn" / "nn" of the row
    QTest::addColumn<QString>("buyer");
    QTest::addColumn<bool>("namesakesRecord");
    QTest::addColumn<int>("day"); // the journal would take the same payment for sent
    const qint64 aliKara = 23456789138;
    const qint64 newBuyer = 19876543238;
    QTest::newRow("tn not stored") << QJsonObject{{"tn", newBuyer}} << "19876543238" << false << 1;
    QTest::newRow("nn not stored") << QJsonObject{{"nn", newBuyer}} << "19876543238" << false << 2;
    QTest::newRow("tn stored") << QJsonObject{{"tn", aliKara}} << "23456789138" << true << 3;
    QTest::newRow("no number") << QJsonObject{} << "23456789138" << true << 4;
    QTest::newRow("placeholder") << QJsonObject{{"tn", qint64(11111111111)}} << "23456789138"
                                 << true << 5;
}

// An API row without a "customer" object, named as a stored customer with
// another number: the row's number is the buyer's, and nothing of the
// namesake's record reaches the legal invoice.
void TestServerFlows::rowNumberIsTheBuyers() {
    // The customer goes straight into the user database under demo's uid, with INSERT OR REPLACE
    // so each data row rewrites the same record. The row's own "tn" is removed before the numbers
    // go in, so the no-number row really has none. The buyer is read from the newest SendInvoice
    // request, and the count of those requests must grow by one.
    QFETCH(QJsonObject, numbers);
    QFETCH(QString, buyer);
    QFETCH(bool, namesakesRecord);
    QFETCH(int, day);
    const QString uid = server.onUserDb("SELECT uid FROM users WHERE name = ?", {"demo"});
    QVERIFY(!uid.isEmpty());
    server.onUserDb("INSERT OR REPLACE INTO customers (uid, ident, name, addr) VALUES "
                    "(?, 23456789138, 'ALİ KARA', 'City=Van;Address=Kale Sok. 3')",
                    {uid});
    QJsonObject row = invoiceRow(QStringLiteral("buyer-%1").arg(day));
    row.insert("dt", QDate(2024, 2, day).toString(Qt::ISODate));
    row.insert("name", "ALİ KARA");
    row.remove("tn");
    for (auto it = numbers.begin(); it != numbers.end(); ++it)
        row.insert(it.key(), it.value());
    const QJsonObject send{{"destination", "FINAL"}, {"rows", QJsonArray{row}}};
    const qsizetype loads = soap.requestsOf("SendInvoice").size();
    const auto sent = server.request("POST", "/api/action", QJsonDocument(send).toJson(), auth());
    QCOMPARE(sent.status, 200);
    QVERIFY2(first(sent).value("success").toBool(), sent.body.constData());
    const QList<SoapStandIn::Request> issued = soap.requestsOf("SendInvoice");
    QCOMPARE(issued.size(), loads + 1);
    const QList<DocumentBuyer> buyers = documentBuyers(issued.last().body);
    QCOMPARE(buyers.size(), 1);
    QCOMPARE(buyers.first().ident, buyer);
    QCOMPARE(buyers.first().name, QStringLiteral("ALİ KARA"));
    QCOMPARE(buyers.first().address == QStringLiteral("Kale Sok. 3"), namesakesRecord);
}

QTEST_MAIN(TestServerFlows)
#include "tst_serverflows.moc"
