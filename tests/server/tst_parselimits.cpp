// What one user's uploads to /api/parse may cost a server process (under an
// address-space limit): the readings at once, shared fairly among users, a
// reading dropped with its client, the text a reading may hand back, one
// helper for all the files of an upload, and a bounded X-File-Notes header.
// Readings go through a stand-in helper that spins on any file holding
// "HANG", and the deadline is far off, so that only a dropped or finished
// reading ends one.
#include "conditionwait.h"
#include "hostilefiles.h"
#include "parseupload.h"
#include "serverprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kReadSlots = 3;
constexpr int kUserShare = 2;
constexpr qint64 kServerAddressSpace = 8LL << 30;

QByteArray statementCsv() {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/mercan-bank.csv"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray stuckUpload() {
    return uploadBody({{QStringLiteral("dongu.html"), "<table><tr><td>HANG<svg>"}});
}

using Connection = std::unique_ptr<QTcpSocket>;

// Whether the connection has an answer's head.
bool answered(QTcpSocket &socket) {
    return waitUntil([&socket] { return socket.bytesAvailable() > 0; });
}

} // namespace

class TestParseLimits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void goneClientsStopTheirReadings();
    void goneBehindPipelinedBytes();
    void slotsSharedAmongUsers();
    void textPastTheLimitNoted();
    void manyFilesOneHelper();
    void longNamesCutInTheNotes();

private:
    QString signIn(const QString &name);
    ServerProcess::Reply parse(const QString &token, const QList<UploadPart> &parts);
    // Sends uploads on their own connections.
    std::vector<Connection> sendStuck(const QString &token, int count);

    ServerProcess server;
};

void TestParseLimits::initTestCase() {
    qputenv("ORVANTIS_STATEMENT_READER", ORVANTIS_HANGING_READER);
    QVERIFY(server.setParam("statement", "readtimeout", "120000"));
    QVERIFY(server.setParam("statement", "readslots", QString::number(kReadSlots)));
    QVERIFY(server.setParam("statement", "userslots", QString::number(kUserShare)));
    // Room for the upload of thousands of files below.
    QVERIFY(server.setParam("server", "parsefiles", "5000"));
    server.setAddressSpaceLimit(kServerAddressSpace);
    QVERIFY2(server.start(), server.log().constData());
}

void TestParseLimits::cleanupTestCase() {
    server.stop();
}

QString TestParseLimits::signIn(const QString &name) {
    return server.addUser(name, QStringLiteral("parola")) > 0
               ? server.login(name, QStringLiteral("parola"))
               : QString();
}

ServerProcess::Reply TestParseLimits::parse(const QString &token, const QList<UploadPart> &parts) {
    return server.request(
        "POST", "/api/parse", uploadBody(parts),
        {{"Authorization", "Bearer " + token.toLatin1()}, {"Content-Type", uploadContentType()}});
}

std::vector<Connection> TestParseLimits::sendStuck(const QString &token, int count) {
    std::vector<Connection> connections;
    for (int i = 0; i < count; ++i)
        connections.push_back(sendUpload(server.port(), token, stuckUpload()));
    return connections;
}

void TestParseLimits::goneClientsStopTheirReadings() {
    const QString leaving = signIn(QStringLiteral("giden"));
    const QString other = signIn(QStringLiteral("kalan"));
    QVERIFY(!leaving.isEmpty() && !other.isEmpty());
    std::vector<Connection> stuck = sendStuck(leaving, 6);
    QVERIFY(std::all_of(stuck.begin(), stuck.end(), [](const Connection &c) { return bool(c); }));
    // The user's share runs; the rest waits.
    QVERIFY(waitUntil([&] { return server.childCount() >= kUserShare; }));
    QTest::qWait(300);
    QCOMPARE(server.childCount(), kUserShare);

    stuck.clear();
    // The helpers are killed long before the deadline, and the waiting
    // uploads never start one.
    QVERIFY(waitUntil([&] { return server.childCount() == 0; }));
    QTest::qWait(500);
    QCOMPARE(server.childCount(), 0);

    const ServerProcess::Reply good = parse(other, {{QStringLiteral("iyi.csv"), statementCsv()}});
    QCOMPARE(good.status, 200);
    QVERIFY(!good.json().array().isEmpty());
}

// The server reads nothing of a next request while it owes an answer, so a
// close behind a byte of one never reaches the socket as such.
void TestParseLimits::goneBehindPipelinedBytes() {
    const QString token = signIn(QStringLiteral("boruhatti"));
    QVERIFY(!token.isEmpty());
    for (const QByteArray &next : {QByteArray("G"), QByteArray("GET /api/currency HTTP/1.1\r\n")}) {
        Connection stuck = sendUpload(server.port(), token, stuckUpload());
        QVERIFY(stuck);
        QVERIFY(waitUntil([&] { return server.childCount() == 1; }));
        stuck->write(next);
        QVERIFY(stuck->waitForBytesWritten(5000));
        QTest::qWait(300);
        QCOMPARE(server.childCount(), 1);
        stuck.reset();
        QVERIFY2(waitUntil([&] { return server.childCount() == 0; }), next);
    }
}

void TestParseLimits::slotsSharedAmongUsers() {
    const QString first = signIn(QStringLiteral("birinci"));
    const QString second = signIn(QStringLiteral("ikinci"));
    const QString third = signIn(QStringLiteral("ucuncu"));
    QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
    std::vector<Connection> firstStuck = sendStuck(first, 3);
    QVERIFY(waitUntil([&] { return server.childCount() >= kUserShare; }));
    std::vector<Connection> secondStuck = sendStuck(second, 3);
    QVERIFY(waitUntil([&] { return server.childCount() >= kReadSlots; }));
    QTest::qWait(300);
    QCOMPARE(server.childCount(), kReadSlots);

    // Every slot is taken: the third user's upload waits for one.
    Connection waiting =
        sendUpload(server.port(), third, uploadBody({{QStringLiteral("iyi.csv"), statementCsv()}}));
    QVERIFY(waiting);
    QTest::qWait(1000);
    QCOMPARE(waiting->bytesAvailable(), 0);
    firstStuck.clear();
    QVERIFY(answered(*waiting));
    QVERIFY(waiting->readAll().startsWith("HTTP/1.1 200"));
    QCOMPARE(server.childCount(), kUserShare);

    secondStuck.clear();
    QVERIFY(waitUntil([&] { return server.childCount() == 0; }));
}

// A small workbook whose cells make 24 MB of statement text: past the
// default limit, it gives no rows, and the other file of the upload still
// gives its own.
void TestParseLimits::textPastTheLimitNoted() {
    const QString token = signIn(QStringLiteral("metin"));
    QVERIFY(!token.isEmpty());
    const QByteArray bomb = hostileFile(QStringLiteral("text-bomb.xlsx"));
    QVERIFY(!bomb.isEmpty());
    const ServerProcess::Reply alone =
        parse(token, {{QStringLiteral("ekstre.csv"), statementCsv()}});
    const ServerProcess::Reply both =
        parse(token, {{QStringLiteral("bomba.xlsx"), bomb},
                      {QStringLiteral("ekstre.csv"), statementCsv()}});
    QCOMPARE(both.status, 200);
    QCOMPARE(both.body, alone.body);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("bomba.xlsx"), QStringLiteral("limit")}};
    QCOMPARE(uploadNotes(both.headers.value("x-file-notes")), expected);
}

// Thousands of files in one upload: one helper reads them all in turn, and
// the header names as many as it can hold and counts the rest.
void TestParseLimits::manyFilesOneHelper() {
    const QString token = signIn(QStringLiteral("coklu"));
    QVERIFY(!token.isEmpty());
    QList<UploadPart> parts;
    for (int i = 0; i < 3000; ++i)
        parts.append({QStringLiteral("satir%1.csv").arg(i), "Ad;Soyad;Tutar;Not\nALI;VELI;1,00;x"});
    Connection upload = sendUpload(server.port(), token, uploadBody(parts));
    QVERIFY(upload);
    int mostHelpers = 0;
    QVERIFY(waitUntil([&] {
        mostHelpers = std::max(mostHelpers, server.childCount());
        return upload->bytesAvailable() > 0;
    }));
    QCOMPARE(mostHelpers, 1);

    const ServerProcess::Reply reply = parse(token, parts);
    QCOMPARE(reply.status, 200);
    const QByteArray header = reply.headers.value("x-file-notes");
    QVERIFY(header.size() <= 8192);
    const QList<QPair<QString, QString>> notes = uploadNotes(header);
    QVERIFY(notes.size() > 10);
    QCOMPARE(notes.first(), qMakePair(QStringLiteral("satir0.csv"), QStringLiteral("no-dates")));
    QCOMPARE(notes.last().second, QStringLiteral("more"));
    const QJsonArray array = QJsonDocument::fromJson(header).array();
    QCOMPARE(array.last().toObject().value("text").toString(),
             QStringLiteral("%1 more notes left out").arg(3000 - (notes.size() - 1)));
}

// A file name of control characters, each of which JSON writes as six bytes.
void TestParseLimits::longNamesCutInTheNotes() {
    const QString token = signIn(QStringLiteral("uzunad"));
    QVERIFY(!token.isEmpty());
    QString name;
    for (int i = 0; i < 1 << 20; ++i)
        name += QChar(1 + i % 8);
    const ServerProcess::Reply reply = parse(token, {{name, "Ad;Soyad;Tutar;Not"}});
    QCOMPARE(reply.status, 200);
    const QByteArray header = reply.headers.value("x-file-notes");
    QVERIFY(header.size() <= 8192);
    const QList<QPair<QString, QString>> notes = uploadNotes(header);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first, name.left(100) + QStringLiteral("..."));
}

QTEST_GUILESS_MAIN(TestParseLimits)
#include "tst_parselimits.moc"
