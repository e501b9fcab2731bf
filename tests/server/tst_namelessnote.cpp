// An incoming payment that names no one and carries no number, or a line
// with an amount and no date, gives no row of /api/parse; the file is noted
// with how many it had, so that none goes out of sight unseen.
#include "parseupload.h"
#include "serverprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

class TestNamelessNote : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void filesAreNoted_data();
    void filesAreNoted();

private:
    ServerProcess server;
    QString token;
};

void TestNamelessNote::initTestCase() {
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.addUser(QStringLiteral("okuyan"), QStringLiteral("parola")) > 0);
    token = server.login(QStringLiteral("okuyan"), QStringLiteral("parola"));
    QVERIFY(!token.isEmpty());
}

void TestNamelessNote::cleanupTestCase() {
    server.stop();
}

void TestNamelessNote::filesAreNoted_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("count");
    QTest::newRow("nameless payments")
        << QByteArray("Tarih;Açıklama;Gönderen;Tutar;Bakiye\n"
                      "01.02.2024;FAST Gelen - Sorgu No: 1234567;;1.000,00;11.000,00\n"
                      "02.02.2024;HAVALE;;3.000,00;14.000,00\n"
                      "03.02.2024;FAST Gelen;AYŞE KAYA;2.500,00;16.500,00\n")
        << 2 << QStringLiteral("nameless-payments") << QStringLiteral("2 ");
    // A total after the last dated line is no undated amount.
    QTest::newRow("undated amounts")
        << QByteArray("Tarih;Açıklama;Tutar;Bakiye\n"
                      "01.02.2024;FAST AYŞE KAYA;2.500,00;12.500,00\n"
                      ";FAST MEHMET KAYA;1.000,00;13.500,00\n"
                      "02.02.2024;FAST SERAP POLAT;3.000,00;16.500,00\n"
                      "Toplam;;6.500,00;\n")
        << 3 << QStringLiteral("undated-amounts") << QStringLiteral("1 ");
}

// The file is noted, with how many it held; a file beside it that gives all
// its rows is not.
void TestNamelessNote::filesAreNoted() {
    QFETCH(QByteArray, file);
    const QByteArray named = "Tarih;Açıklama;Tutar;Bakiye\n"
                             "01.02.2024;FAST AYŞE KAYA TCKN 52837461950;2.500,00;10.000,00\n";
    const ServerProcess::Reply reply = server.request(
        "POST", "/api/parse",
        uploadBody({{QStringLiteral("ekstre.csv"), file}, {QStringLiteral("diger.csv"), named}}),
        {{"Authorization", "Bearer " + token.toLatin1()}, {"Content-Type", uploadContentType()}});
    QCOMPARE(reply.status, 200);
    QTEST(int(reply.json().array().size()), "rows");
    const QJsonArray notes = QJsonDocument::fromJson(reply.headers.value("x-file-notes")).array();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first()["file"].toString(), QStringLiteral("ekstre.csv"));
    QTEST(notes.first()["code"].toString(), "code");
    QFETCH(QString, count);
    QVERIFY(notes.first()["text"].toString().startsWith(count));
}

QTEST_GUILESS_MAIN(TestNamelessNote)
#include "tst_namelessnote.moc"
