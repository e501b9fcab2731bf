// Rows built from /api/parse rows and posted back to /api/action carry the
// parse row's "id": the buyer's identity number, or 0 without one. Counted at
// the integrator stand-in, every payment gets one legal invoice, also when
// earlier versions journaled some of them.
#include "config/textnorm.h"
#include "invoicerow.h"
#include "serverprocess.h"
#include "soapstandin.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QXmlStreamReader>

namespace {

QByteArray loginBody(const QString &integrator) {
    return QJsonDocument(QJsonObject{{"name", "demo"},
                                     {"pass", QString::fromLatin1(QByteArray("secret").toBase64(
                                                  QByteArray::Base64UrlEncoding |
                                                  QByteArray::OmitTrailingEquals))},
                                     {"base", integrator}})
        .toJson(QJsonDocument::Compact);
}

QJsonObject first(const ServerProcess::Reply &reply) {
    return reply.json().array().first().toObject();
}

// A payment of 2.500,00 on one day as a parse row posted back: "id" is the
// parse row's number, the note tells the payments apart.
QJsonObject payment(const QJsonValue &id, qint64 ident, const QString &name, const QString &note) {
    QJsonObject row = invoiceRow({});
    row.insert("id", id);
    row.insert("tn", ident);
    row.insert("name", name);
    row.insert("description", note);
    row.insert("pc", 250000);
    row.insert("pp", 200000);
    row.insert("lp", 8334);
    row.insert("lt", 41666);
    row.insert("np", 208334);
    return row;
}

QJsonArray instalments() {
    const qint64 buyer = identityNumber(3);
    return {payment(buyer, buyer, "AYŞE YILMAZ", "TAKSIT 1"),
            payment(buyer, buyer, "AYŞE YILMAZ", "TAKSIT 2")};
}

// Rows whose statement line had no number: parse gives them "id" 0.
QJsonArray unnumbered() {
    return {payment(0, 0, "ALİ KAYA", "EFT ALI"), payment(0, 0, "VELİ DEMİR", "EFT VELI"),
            payment(0, 0, "CAN EROL", "EFT CAN")};
}

QString sha256Hex(const QString &text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The journal key an earlier version gave a posted-back row.
enum class Version {
    None,
    // Numbers in "id" ignored: the payment in upper case without Turkish
    // letters, and its place among identical ones of the request.
    Ignored,
    // A number in "id" named the payment with its date and amount.
    Numbered,
};

QString formerKey(const QJsonObject &row, Version version) {
    const QString date = row.value("dt").toString();
    const QString paid = QString::number(row.value("pc").toInteger());
    if (version == Version::Numbered)
        return sha256Hex(date + QChar(0x1f) + paid) + QLatin1Char('@') +
               sha256Hex(QString::number(row.value("id").toInteger()));
    QString name = row.value("name").toString();
    QString note = row.value("description").toString();
    const QStringList parts{date, QString::number(row.value("tn").toInteger()), normalizeText(name),
                            paid, normalizeText(note)};
    return sha256Hex(parts.join(QChar(0x1f))) + QStringLiteral("#0");
}

} // namespace

Q_DECLARE_METATYPE(Version)

class TestPostedBackRows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void eachPaymentGetsOneInvoice_data();
    void eachPaymentGetsOneInvoice();

private:
    bool logIn(const QString &integrator);
    ServerProcess::Reply send(const QJsonArray &rows);
    // The legal (final) invoices the stand-in holds, by the note of the
    // payment each carries.
    QHash<QString, int> finalsByNote() const;

    std::unique_ptr<SoapStandIn> soap;
    std::unique_ptr<ServerProcess> server;
    QByteArray token;
};

void TestPostedBackRows::init() {
    soap = std::make_unique<SoapStandIn>();
    server = std::make_unique<ServerProcess>();
    QVERIFY(soap->start());
    QVERIFY(server->pointIntegratorsAt(soap->baseUrl()));
    QVERIFY2(server->start(), server->log().constData());
    QVERIFY(server->addRates(QDate(2024, 1, 1), 40, 200000));
}

void TestPostedBackRows::cleanup() {
    server.reset();
    soap.reset();
}

bool TestPostedBackRows::logIn(const QString &integrator) {
    const auto reply = server->request("POST", "/api/login", loginBody(integrator));
    token = first(reply).value("token").toString().toLatin1();
    return reply.status == 200 && !token.isEmpty();
}

ServerProcess::Reply TestPostedBackRows::send(const QJsonArray &rows) {
    const QJsonObject body{{"destination", "final"}, {"rows", rows}};
    return server->request("POST", "/api/action", QJsonDocument(body).toJson(),
                           {{"Authorization", "Bearer " + token}});
}

QHash<QString, int> TestPostedBackRows::finalsByNote() const {
    QHash<QString, QString> noteOf; // ETTN -> the payment's note
    const auto read = [&](const QByteArray &xml) {
        QXmlStreamReader reader(xml);
        QString ettn;
        while (!reader.atEnd() && !reader.hasError()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == u"InvoiceInfo")
                ettn.clear();
            else if (reader.name() == u"UUID")
                ettn = reader.readElementText().toLower();
            // The amount in words comes first, the payment's note last.
            else if (reader.name() == u"Note" && !ettn.isEmpty())
                noteOf.insert(ettn, reader.readElementText());
        }
    };
    for (const QByteArray &document : soap->edmDocuments)
        read(document);
    for (const SoapStandIn::Request &request : soap->requestsOf(QStringLiteral("SendInvoice")))
        read(request.body);
    QHash<QString, int> finals;
    for (auto it = noteOf.cbegin(); it != noteOf.cend(); ++it)
        finals[it.value()] += soap->finalsAmong({it.key()});
    return finals;
}

void TestPostedBackRows::eachPaymentGetsOneInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QJsonArray>("rows");
    QTest::addColumn<bool>("onePerRequest");
    // The first row was sent by an earlier version, which journaled it so.
    QTest::addColumn<Version>("journaledBy");

    for (const bool one : {false, true}) {
        const char *how = one ? "one per request" : "in one request";
        QTest::addRow("instalments, %s", how)
            << "uyumsoft" << instalments() << one << Version::None;
        QTest::addRow("no numbers, %s", how) << "uyumsoft" << unnumbered() << one << Version::None;
        QTest::addRow("instalments after a numbered send, %s", how)
            << "uyumsoft" << instalments() << one << Version::Numbered;
        QTest::addRow("no numbers after a numbered send, %s", how)
            << "uyumsoft" << unnumbered() << one << Version::Numbered;
        QTest::addRow("instalments after numbers were ignored, %s", how)
            << "uyumsoft" << instalments() << one << Version::Ignored;
    }
    QTest::newRow("edm instalments, one per request")
        << "edm" << instalments() << true << Version::None;
    QTest::newRow("edm instalments after a numbered send, in one request")
        << "edm" << instalments() << false << Version::Numbered;
}

void TestPostedBackRows::eachPaymentGetsOneInvoice() {
    QFETCH(QString, integrator);
    QFETCH(QJsonArray, rows);
    QFETCH(bool, onePerRequest);
    QFETCH(Version, journaledBy);
    QVERIFY(logIn(integrator));

    if (journaledBy != Version::None) {
        // Sent as its own row, then journaled under the key that version gave
        // it, as that version's send would have left it.
        const QJsonObject earlier = rows.first().toObject();
        QJsonObject unnamed = earlier;
        unnamed.insert("id", QString());
        const auto reply = send({unnamed});
        QVERIFY2(first(reply).value("outcome").toString() == "sent", reply.body.constData());
        const QString ettn = first(reply).value("ettn_list").toArray().first().toString();
        server->onUserDb(QStringLiteral("UPDATE sends SET rowkey = ? WHERE ettn = ?"),
                         {formerKey(earlier, journaledBy), ettn});
    }

    QList<QJsonArray> requests;
    if (onePerRequest)
        for (const QJsonValue &row : rows)
            requests.append(QJsonArray{row});
    else
        requests.append(rows);
    QStringList refusals;
    for (const QJsonArray &request : requests) {
        const auto reply = send(request);
        if (reply.status != 200 || !first(reply).value("success").toBool())
            refusals.append(QString::fromUtf8(reply.body));
    }

    const QHash<QString, int> finals = finalsByNote();
    QStringList wrong;
    for (const QJsonValue &row : rows) {
        const QString note = row.toObject().value("description").toString();
        if (finals.value(note) != 1)
            wrong.append(QStringLiteral("%1: %2 invoices").arg(note).arg(finals.value(note)));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    QCOMPARE(soap->held.size(), rows.size());
    QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestPostedBackRows)
#include "tst_postedbackrows.moc"
