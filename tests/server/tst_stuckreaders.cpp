// /api/parse with readers that never finish: the server process reads
// statements through a stand-in helper that spins on any file holding
// "HANG". One user's stuck uploads take no more than their share of the read
// slots, other users' uploads are answered meanwhile, the stuck ones at their
// (shortened) deadline, and every answer names the files that gave no rows
// and why.
#include "conditionwait.h"
#include "parseupload.h"
#include "serverprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr int kStuckUploads = 6; // more than one user's share of the read slots
constexpr int kUserShare = 2;

QByteArray statementCsv() {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/mercan-bank.csv"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A compound file that holds an encrypted workbook's package.
QByteArray encryptedWorkbook() {
    QByteArray bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    bytes += QByteArray(504, '\x01');
    for (char c : QByteArray("EncryptedPackage"))
        bytes += QByteArray(1, c) + '\0';
    return bytes + QByteArray(2, '\0') + QByteArray(512, '\x01');
}

} // namespace

class TestStuckReaders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void stuckUploadsLeaveOthersAnswered();
    void unreadFilesNamed();

private:
    QNetworkReply *post(QNetworkAccessManager &network, const QString &token,
                        const QByteArray &body);
    QString signIn(const QString &name);

    ServerProcess server;
};

void TestStuckReaders::initTestCase() {
    qputenv("ORVANTIS_STATEMENT_READER", ORVANTIS_HANGING_READER);
    // Long enough for a good file on a loaded machine, short for a test.
    QVERIFY(server.setParam("statement", "readtimeout", "8000"));
    QVERIFY(server.setParam("statement", "readslots", "4"));
    QVERIFY(server.setParam("statement", "userslots", QString::number(kUserShare)));
    QVERIFY2(server.start(), server.log().constData());
}

void TestStuckReaders::cleanupTestCase() {
    server.stop();
}

QString TestStuckReaders::signIn(const QString &name) {
    return server.addUser(name, QStringLiteral("parola")) > 0
               ? server.login(name, QStringLiteral("parola"))
               : QString();
}

QNetworkReply *TestStuckReaders::post(QNetworkAccessManager &network, const QString &token,
                                      const QByteArray &body) {
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/api/parse").arg(server.port())));
    request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    request.setRawHeader("Content-Type", uploadContentType());
    return network.post(request, body);
}

void TestStuckReaders::stuckUploadsLeaveOthersAnswered() {
    const QString stuckUser = signIn(QStringLiteral("takilan"));
    const QString otherUser = signIn(QStringLiteral("bekleyen"));
    QVERIFY(!stuckUser.isEmpty() && !otherUser.isEmpty());
    // One connection pool each, so that the other user's request is not
    // queued behind the stuck ones in this client.
    QNetworkAccessManager stuckNetwork;
    QNetworkAccessManager otherNetwork;
    std::vector<std::unique_ptr<QNetworkReply>> stuck;
    for (int i = 0; i < kStuckUploads; ++i) {
        stuck.emplace_back(post(
            stuckNetwork, stuckUser,
            uploadBody({{QStringLiteral("dongu%1.html").arg(i), "<table><tr><td>HANG<svg>"}})));
    }
    // The reader helpers are the server's children; the other uploads wait.
    QVERIFY(waitUntil([&] { return server.childCount() >= kUserShare; }));
    QTest::qWait(300);
    QCOMPARE(server.childCount(), kUserShare);

    std::unique_ptr<QNetworkReply> good(
        post(otherNetwork, otherUser, uploadBody({{QStringLiteral("iyi.csv"), statementCsv()}})));
    QVERIFY(waitUntil([&] { return good->isFinished(); }));
    for (const auto &reply : stuck)
        QVERIFY(!reply->isFinished());
    QCOMPARE(good->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(!QJsonDocument::fromJson(good->readAll()).array().isEmpty());
    QCOMPARE(good->rawHeader("X-File-Notes"), QByteArray("[]"));

    // At their deadlines, a share at a time, with no rows and the reason;
    // generous: only a hang fails.
    QVERIFY(waitUntil([&] {
        return std::all_of(stuck.begin(), stuck.end(),
                           [](const auto &reply) { return reply->isFinished(); });
    }));
    for (int i = 0; i < kStuckUploads; ++i) {
        QNetworkReply *reply = stuck.at(i).get();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), QByteArray("[]"));
        const QList<QPair<QString, QString>> expected{
            {QStringLiteral("dongu%1.html").arg(i), QStringLiteral("deadline")}};
        QCOMPARE(uploadNotes(reply->rawHeader("X-File-Notes")), expected);
    }
    // The stopped helpers are gone.
    QVERIFY(waitUntil([&] { return server.childCount() == 0; }));
}

void TestStuckReaders::unreadFilesNamed() {
    const QString token = signIn(QStringLiteral("okuyan"));
    QVERIFY(!token.isEmpty());
    const QHash<QByteArray, QByteArray> headers{{"Authorization", "Bearer " + token.toLatin1()},
                                                {"Content-Type", uploadContentType()}};
    const ServerProcess::Reply alone =
        server.request("POST", "/api/parse",
                       uploadBody({{QStringLiteral("ekstre.csv"), statementCsv()}}), headers);
    QCOMPARE(alone.status, 200);

    const ServerProcess::Reply mixed = server.request(
        "POST", "/api/parse",
        uploadBody({{QStringLiteral("şifreli.xlsx"), encryptedWorkbook()},
                    {QStringLiteral("ekstre.csv"), statementCsv()},
                    {QStringLiteral("çöken.csv"), "CRASH"},
                    {QStringLiteral("notlar.txt"), "Ad;Soyad;Tutar;Not\nALI;VELI;1,00;x"},
                    {QStringLiteral("takilan.html"), "<p>HANG</p>"}}),
        headers);
    QCOMPARE(mixed.status, 200);
    QCOMPARE(mixed.body, alone.body);
    const QByteArray header = mixed.headers.value("x-file-notes");
    // Plain ASCII: the Turkish letters of a name travel escaped.
    QVERIFY(std::all_of(header.begin(), header.end(), [](char c) { return uchar(c) < 0x7F; }));
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("şifreli.xlsx"), QStringLiteral("encrypted")},
        // The helper died on it: said so, not taken for a limit.
        {QStringLiteral("çöken.csv"), QStringLiteral("reader-failed")},
        {QStringLiteral("notlar.txt"), QStringLiteral("no-dates")},
        {QStringLiteral("takilan.html"), QStringLiteral("deadline")}};
    QCOMPARE(uploadNotes(header), expected);
    QCOMPARE(alone.headers.value("x-file-notes"), QByteArray("[]"));
}

QTEST_GUILESS_MAIN(TestStuckReaders)
#include "tst_stuckreaders.moc"
