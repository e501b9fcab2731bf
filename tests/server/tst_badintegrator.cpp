// An integrator that answers too much, too slowly or without end cannot hold
// or fill the server: the program runs as its own process, its integrator is
// the SOAP stand-in of this test.
#include "conditionwait.h"
#include "invoicerow.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTest>

namespace {

QByteArray loginBody() {
    return QJsonDocument(QJsonObject{{"name", "demo"},
                                     {"pass", QString::fromLatin1(QByteArray("secret").toBase64(
                                                  QByteArray::Base64UrlEncoding |
                                                  QByteArray::OmitTrailingEquals))},
                                     {"base", "uyumsoft"}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject firstObject(const QByteArray &body) {
    return QJsonDocument::fromJson(body).array().first().toObject();
}

// The process's peak resident memory in kB, from /proc.
qint64 peakRssKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A payment of its own for each send, so that no send finds another's in the
// journal.
QJsonObject paymentOn(int day) {
    QJsonObject row = invoiceRow("r");
    row.insert("dt", QDate(2024, 1, day).toString(Qt::ISODate));
    return row;
}

constexpr int kDeadlineMs = 2000;
constexpr qint64 kCapBytes = 8 * 1024 * 1024;

} // namespace

class TestBadIntegrator : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void badAnswerLeavesOutcomeUnknown_data();
    void badAnswerLeavesOutcomeUnknown();
    void eachRequestAnsweredWhenItsIntegratorAnswers();

private:
    // Posts a final send of the row without waiting for the answer.
    QNetworkReply *startSend(const QJsonObject &row);
    // Waits until the stand-in has received more than count loads.
    bool loadsArrived(qsizetype count);

    SoapStandIn soap;
    ServerProcess server;
    QNetworkAccessManager network;
    QByteArray token;
};

void TestBadIntegrator::initTestCase() {
    QVERIFY(soap.start());
    for (const char *key : {"edm.prod", "edm.test", "uyum.prod", "uyum.test"})
        QVERIFY(server.setParam("url", key, soap.baseUrl()));
    QVERIFY(server.setParam("url", "deadline", QString::number(kDeadlineMs)));
    QVERIFY(server.setParam("url", "maxanswer", QString::number(kCapBytes)));
    QVERIFY2(server.start(), server.log().constData());
    QVERIFY(server.addRates(QDate(2024, 1, 1), 40, 200000));
    const auto reply = server.request("POST", "/api/login", loginBody());
    QCOMPARE(reply.status, 200);
    token = firstObject(reply.body).value("token").toString().toLatin1();
}

void TestBadIntegrator::cleanupTestCase() {
    server.stop();
}

QNetworkReply *TestBadIntegrator::startSend(const QJsonObject &row) {
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/api/action").arg(server.port())));
    request.setRawHeader("Authorization", "Bearer " + token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const QJsonObject body{{"destination", "final"}, {"rows", QJsonArray{row}}};
    return network.post(request, QJsonDocument(body).toJson());
}

bool TestBadIntegrator::loadsArrived(qsizetype count) {
    return waitUntil([&] { return soap.requestsOf("SendInvoice").size() > count; });
}

void TestBadIntegrator::badAnswerLeavesOutcomeUnknown_data() {
    QTest::addColumn<SoapStandIn::Reply>("answer");
    QTest::addColumn<int>("day");
    SoapStandIn::Reply flood = SoapStandIn::ok({});
    flood.floodBytes = qint64(256) * 1024 * 1024;
    SoapStandIn::Reply endless = SoapStandIn::ok({});
    endless.endless = true;
    SoapStandIn::Reply trickle = SoapStandIn::ok(QByteArray(600, ' '));
    trickle.trickleMs = 1000;
    QTest::newRow("256 MB") << flood << 10;
    QTest::newRow("never ending") << endless << 11;
    QTest::newRow("1 byte/s") << trickle << 12;
}

void TestBadIntegrator::badAnswerLeavesOutcomeUnknown() {
    QFETCH(SoapStandIn::Reply, answer);
    QFETCH(int, day);
    soap.queue(QStringLiteral("SendInvoice"), answer);
    QElapsedTimer clock;
    clock.start();
    const qsizetype loads = soap.requestsOf("SendInvoice").size();
    QNetworkReply *send = startSend(paymentOn(day));

    // Other clients are served while the answer comes in.
    QVERIFY(loadsArrived(loads));
    QCOMPARE(
        server.request("GET", "/api/settings", {}, {{"Authorization", "Bearer " + token}}).status,
        200);

    // Generous: the deadline and the cap end it in about two seconds.
    QVERIFY(waitUntil([&] { return send->isFinished(); }));
    const qint64 elapsedMs = clock.elapsed();
    const QByteArray body = send->readAll();
    send->deleteLater();
    QCOMPARE(send->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const QJsonObject result = firstObject(body);
    QVERIFY2(!result.value("success").toBool(), body.constData());
    QCOMPARE(result.value("outcome").toString(), QStringLiteral("unknown"));
    const qint64 peakKb = peakRssKb(server.pid());
    qInfo("answered after %lld ms; server peak RSS %lld kB", elapsedMs, peakKb);
    // The answer never sat in memory whole.
    QVERIFY2(peakKb > 0 && peakKb < 200 * 1024, QByteArray::number(peakKb).constData());
}

void TestBadIntegrator::eachRequestAnsweredWhenItsIntegratorAnswers() {
    // The first send's integrator answers soon, the second's never ends: the
    // first is answered at once, not when the second is given up.
    soap.queue(QStringLiteral("SendInvoice"), [this](const SoapStandIn::Request &request) {
        SoapStandIn::Reply reply = soap.standard(request);
        reply.delayMs = 300;
        return reply;
    });
    SoapStandIn::Reply endless = SoapStandIn::ok({});
    endless.endless = true;
    soap.queue(QStringLiteral("SendInvoice"), endless);

    const qsizetype loads = soap.requestsOf("SendInvoice").size();
    QNetworkReply *first = startSend(paymentOn(20));
    QVERIFY(loadsArrived(loads));
    QNetworkReply *second = startSend(paymentOn(21));
    QVERIFY(loadsArrived(loads + 1));

    QVERIFY(waitUntil([&] { return first->isFinished(); }));
    QVERIFY2(!second->isFinished(), "the first send waited for the second one's integrator");
    QVERIFY(firstObject(first->readAll()).value("success").toBool());
    QVERIFY(waitUntil([&] { return second->isFinished(); }));
    QCOMPARE(firstObject(second->readAll()).value("outcome").toString(), QStringLiteral("unknown"));
    first->deleteLater();
    second->deleteLater();
}

QTEST_GUILESS_MAIN(TestBadIntegrator)
#include "tst_badintegrator.moc"
