// The reading deadline of /api/parse covers the parse as well as the helper:
// a file whose text comes at once but takes the parser far longer than the
// deadline gives no rows and is noted "deadline", the files read and parsed
// before it keep theirs, and the one read slot is free for the next upload.
// Readings go through a stand-in helper that answers "LINE <bytes>" at once
// with a payment line that long.
#include "parseupload.h"
#include "serverprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTest>

namespace {

// Far below the parse of the long line on any machine, far above the
// reading and parse of the sample statement on a busy one.
constexpr int kDeadlineMs = 8000;
// A line that takes the parser many times the deadline.
constexpr qint64 kLongText = 64LL << 20;

QByteArray statementCsv() {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/mercan-bank.csv"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReadingDeadline : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void parsePastTheDeadlineGivesNoRows();

private:
    static ServerProcess::Reply parse(ServerProcess &on, const QString &as,
                                      const QList<UploadPart> &parts);

    ServerProcess server;
    QString token;
    // The same statement's rows from a server with the default deadline:
    // the control never shares the deadline it is compared against.
    QByteArray statementRows;
};

void TestReadingDeadline::initTestCase() {
    qputenv("ORVANTIS_STATEMENT_READER", ORVANTIS_HANGING_READER);
    {
        ServerProcess control;
        QVERIFY2(control.start(), control.log().constData());
        QVERIFY(control.addUser(QStringLiteral("okuyan"), QStringLiteral("parola")) > 0);
        const QString controlToken =
            control.login(QStringLiteral("okuyan"), QStringLiteral("parola"));
        const ServerProcess::Reply alone =
            parse(control, controlToken, {{QStringLiteral("ekstre.csv"), statementCsv()}});
        QCOMPARE(alone.status, 200);
        QVERIFY(!alone.json().array().isEmpty());
        statementRows = alone.body;
    }
    QVERIFY(server.setParam("statement", "readtimeout", QString::number(kDeadlineMs)));
    QVERIFY(server.setParam("statement", "maxtext", QString::number(2 * kLongText)));
    QVERIFY(server.setParam("statement", "readslots", "1"));
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.addUser(QStringLiteral("okuyan"), QStringLiteral("parola")) > 0);
    token = server.login(QStringLiteral("okuyan"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());
}

void TestReadingDeadline::cleanupTestCase() {
    server.stop();
}

ServerProcess::Reply TestReadingDeadline::parse(ServerProcess &on, const QString &as,
                                                const QList<UploadPart> &parts) {
    return on.request(
        "POST", "/api/parse", uploadBody(parts),
        {{"Authorization", "Bearer " + as.toLatin1()}, {"Content-Type", uploadContentType()}});
}

void TestReadingDeadline::parsePastTheDeadlineGivesNoRows() {
    const ServerProcess::Reply late =
        parse(server, token,
              {{QStringLiteral("ekstre.csv"), statementCsv()},
               {QStringLiteral("uzun.txt"), "LINE " + QByteArray::number(kLongText)}});
    QCOMPARE(late.status, 200);
    QCOMPARE(late.body, statementRows);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("uzun.txt"), QStringLiteral("deadline")}};
    QCOMPARE(uploadNotes(late.headers.value("x-file-notes")), expected);

    // The slot is free: the next upload is read and answered in full.
    const ServerProcess::Reply next =
        parse(server, token, {{QStringLiteral("ekstre.csv"), statementCsv()}});
    QCOMPARE(next.status, 200);
    QCOMPARE(next.body, statementRows);
}

QTEST_GUILESS_MAIN(TestReadingDeadline)
#include "tst_readingdeadline.moc"
