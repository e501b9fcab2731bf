// Which payment a row of /api/action "send" is: rows under ids of their own,
// corrections of a payment, ids repeated in one request and payments
// journaled by earlier versions, each counted in the invoices the
// integrator (the SOAP stand-in) holds.
#include "invoice/invoice.h"
#include "invoice/sendjournal.h"
#include "invoicerow.h"
#include "sendjournalfixture.h"

#include <QCryptographicHash>
#include <QTest>

// Each slot logs in under an integrator name, sends rows to /api/action through send(), and checks
// the answer's first object and the soap server's held and requests records.
class TestPaymentIdentity : public SendJournalFixture {
    Q_OBJECT
private slots:
    void clientIdsTellIdenticalPaymentsApart();
    void correctedSplitAfterADraftIsNotANewSuccess();
    void correctionUnderOneIdTakesItsInvoice_data();
    void correctionUnderOneIdTakesItsInvoice();
    void repeatedIdInOneRequestRefused_data();
    void repeatedIdInOneRequestRefused();
    void keysOfEarlierVersionsStillMatch_data();
    void keysOfEarlierVersionsStillMatch();
};

void TestPaymentIdentity::clientIdsTellIdenticalPaymentsApart() {
    // Two identical payments under ids of their own are two invoices, in
    // whatever order and company they come.
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    const QJsonObject first1 = invoiceRow("first");
    const QJsonObject second = invoiceRow("second");
    // Both rows in one draft request give two distinct ETTNs, even though their values are
    // identical.
    const auto both = send(QStringLiteral("draft"), {first1, second});
    const QStringList ettns = texts(first(both).value("ettn_list"));
    QCOMPARE(ettns.size(), 2);
    QVERIFY(ettns.first() != ettns.last());

    // Sent alone, the second row is recognised by its id. It is answered already_sent with the
    // ETTN it got before, and nothing new is issued.
    const auto alone = send(QStringLiteral("draft"), {second});
    QCOMPARE(first(alone).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(first(alone).value("message").toString(), QStringLiteral("Invoice already sent"));
    QCOMPARE(texts(first(alone).value("ettn_list")), QStringList{ettns.last()});
    // In a mixed request the first result belongs to the repeated row and still reports success.
    // The new third row makes held grow to 3.
    const auto third = send(QStringLiteral("draft"), {second, invoiceRow("third")});
    QCOMPARE(first(third).value("outcome").toString(), QStringLiteral("already_sent"));
    QVERIFY(first(third).value("success").toBool());
    QCOMPARE(texts(first(third).value("ettn_list")).first(), ettns.last());
    QCOMPARE(soap->held.size(), 3);
}

void TestPaymentIdentity::correctedSplitAfterADraftIsNotANewSuccess() {
    QVERIFY(logIn(QStringLiteral("edm")));
    const QJsonObject row = invoiceRow("a");
    const auto draft = send(QStringLiteral("draft"), {row});
    QVERIFY2(first(draft).value("success").toBool(), draft.body.constData());
    const QStringList draftEttn = texts(first(draft).value("ettn_list"));

    // The same payment with more labour and less gold.
    QJsonObject corrected = row;
    // The same payment, split differently between gold and labour.
    corrected["pp"] = 950000;
    corrected["lp"] = 250000;
    corrected["lt"] = 50000;
    corrected["np"] = 1200000;
    // While the draft stands, the correction is refused as already_sent with success false and an
    // error message. It points at the draft's ETTN and number, and only the one LoadInvoiceRequest
    // has gone out.
    const auto again = send(QStringLiteral("draft"), {corrected});
    const QJsonObject result = first(again);
    QCOMPARE(again.status, 200);
    QCOMPARE(result.value("success").toBool(), false);
    QCOMPARE(result.value("outcome").toString(), QStringLiteral("already_sent"));
    QVERIFY(result.value("message").toString() != QLatin1String("Invoice sent successfully"));
    QVERIFY(!result.value("error_message").toString().isEmpty());
    QCOMPARE(texts(result.value("ettn_list")), draftEttn);
    QCOMPARE(texts(result.value("invoice_numbers")),
             QStringList{soap->held.value(draftEttn.first())});
    QCOMPARE(soap->requestsOf(QStringLiteral("LoadInvoiceRequest")).size(), 1);

    // Once the draft is cancelled, the corrected one goes.
    const QJsonObject cancel{{"action", "cancel"}, {"ettn_list", QJsonArray{draftEttn.first()}}};
    // The draft is cancelled by its ETTN through the same endpoint, using the fixture's token.
    const auto cancelled = server->request("POST", "/api/action", QJsonDocument(cancel).toJson(),
                                           {{"Authorization", "Bearer " + token}});
    QVERIFY2(first(cancelled).value("success").toBool(), cancelled.body.constData());
    // With the draft cancelled, the corrected row goes out as a new invoice with a new ETTN and a
    // second load request.
    const auto fresh = send(QStringLiteral("draft"), {corrected});
    QVERIFY2(first(fresh).value("success").toBool(), fresh.body.constData());
    QCOMPARE(first(fresh).value("outcome").toString(), QStringLiteral("sent"));
    QVERIFY(texts(first(fresh).value("ettn_list")) != draftEttn);
    QCOMPARE(soap->requestsOf(QStringLiteral("LoadInvoiceRequest")).size(), 2);
}

void TestPaymentIdentity::correctionUnderOneIdTakesItsInvoice_data() {
    QTest::addColumn<QString>("integrator");
    QTest::addColumn<QJsonObject>("sent");
    QTest::addColumn<QJsonObject>("corrected");
    QTest::addColumn<bool>("sameDocument");
    // Builds a default row with an empty id, then sets the id and the one field under test.
    const auto with = [](const QJsonValue &id, const char *key, const QJsonValue &value) {
        QJsonObject row = invoiceRow({});
        row.insert("id", id);
        row.insert(QLatin1String(key), value);
        return row;
    };
    const QJsonObject named = with("P1", "name", "AYSE YILMAZ");
    for (const char *integrator : {"uyumsoft", "edm"}) {
        QTest::addRow("%s name", integrator)
            << integrator << named << with("P1", "name", "AYSE YILMAZ KAYA") << false;
        QTest::addRow("%s number", integrator)
            << integrator << named << with("P1", "tn", identityNumber(7)) << false;
        QTest::addRow("%s note", integrator) << integrator << with("P1", "description", "havale")
                                             << with("P1", "description", "kira") << false;
        // The id "7" as text and 7 as a number name the same payment. Because the other fields are
        // identical, the correction is the same document and reports success.
        QTest::addRow("%s number id after its text", integrator)
            << integrator << with("7", "name", "AYSE YILMAZ") << with(7, "name", "AYSE YILMAZ")
            << true;
    }
}

// The row's id names its payment: a correction sent under it takes the
// invoice the payment has, and nothing leaves.
void TestPaymentIdentity::correctionUnderOneIdTakesItsInvoice() {
    QFETCH(QString, integrator);
    QFETCH(QJsonObject, sent);
    QFETCH(QJsonObject, corrected);
    QFETCH(bool, sameDocument);
    QVERIFY(logIn(integrator));
    const auto original = send(QStringLiteral("final"), {sent});
    QCOMPARE(first(original).value("outcome").toString(), QStringLiteral("sent"));
    // Requests are counted after the original send, to prove that the correction adds none.
    const int loads = int(soap->requests.size());

    const auto again = send(QStringLiteral("final"), {corrected});
    // finalsAmong counts final invoices among the held ETTNs. A count of 1 means the correction
    // issued no second legal invoice.
    const int finals = soap->finalsAmong(soap->held.keys());
    QVERIFY2(finals == 1, qPrintable(QStringLiteral("%1 legal invoices").arg(finals)));
    QCOMPARE(first(again).value("outcome").toString(), QStringLiteral("already_sent"));
    QCOMPARE(first(again).value("success").toBool(), sameDocument);
    QCOMPARE(texts(first(again).value("ettn_list")), texts(first(original).value("ettn_list")));
    QCOMPARE(soap->requests.size(), loads);

    // Another payment under the same id is another row.
    QJsonObject other = corrected;
    // A different date under the same id P1 is a different payment, so it is sent, and two finals
    // are held.
    other.insert("dt", "2024-01-16");
    QCOMPARE(first(send(QStringLiteral("final"), {other})).value("outcome").toString(),
             QStringLiteral("sent"));
    QCOMPARE(soap->finalsAmong(soap->held.keys()), 2);
}

void TestPaymentIdentity::repeatedIdInOneRequestRefused_data() {
    QTest::addColumn<QJsonValue>("firstId");
    QTest::addColumn<QJsonValue>("id");
    QTest::newRow("same") << QJsonValue("P1") << QJsonValue("P1");
    // Going by these rows, ids match despite a trailing blank, a change of letter case, or a
    // full-width digit in place of 1.
    QTest::newRow("blank after") << QJsonValue("P1") << QJsonValue("P1 ");
    QTest::newRow("other case") << QJsonValue("P1") << QJsonValue("p1");
    QTest::newRow("full-width digits") << QJsonValue("P1") << QJsonValue("P\uFF11");
}

void TestPaymentIdentity::repeatedIdInOneRequestRefused() {
    QFETCH(QJsonValue, firstId);
    QFETCH(QJsonValue, id);
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    QJsonObject one = invoiceRow({});
    one.insert("id", firstId);
    QJsonObject other = invoiceRow({});
    other.insert("id", id);
    // at = 300 makes the third row differ from the first in content, so only the ids collide.
    other.insert("at", 300);
    const auto reply = send(QStringLiteral("final"), {one, invoiceRow("P2"), other});
    // The whole request is refused with 400. The rows are named by 1-based position, and the
    // integrator holds nothing.
    QCOMPARE(reply.status, 400);
    QCOMPARE(first(reply).value("error").toString(),
             QStringLiteral("Rows 1 and 3 have the same id"));
    QCOMPARE(soap->held.size(), 0);
}

void TestPaymentIdentity::keysOfEarlierVersionsStillMatch_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("without id") << QString();
    // An id with non-ASCII letters, so the digest below is taken over its multi-byte UTF-8 form.
    QTest::newRow("with id") << "satır-1";
}

// A payment journaled by an earlier version, under the key made from its
// values as spelt, takes that invoice and is not sent again.
void TestPaymentIdentity::keysOfEarlierVersionsStillMatch() {
    QFETCH(QString, id);
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    QJsonObject row = invoiceRow(id);
    // A mixed-case name with a trailing blank tests that the stored key is built from the values
    // exactly as spelt.
    row.insert("name", QStringLiteral("Ayşe Yılmaz "));
    row.insert("description", QStringLiteral("havale"));
    row.insert("tn", qint64(11111111111));
    // The key such a version stored: the payment's, and the id's digest.
    QString key = rowIdentities({Invoice::fromJson(row, nullptr)}).first();
    if (!id.isEmpty())
        key += QLatin1Char('@') +
               QString::fromLatin1(
                   QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString uid =
        server->onUserDb(QStringLiteral("SELECT uid FROM users WHERE name = 'demo'"));
    // A journal row is written by hand under that key, with a fixed ETTN and the number
    // OLD2024000000001.
    server->onUserDb(QStringLiteral("INSERT INTO sends (ettn, uid, rowkey, mode, stime, itime, "
                                    "docid, outcome, number) VALUES (?, ?, ?, 1, ?, '10:00:00', "
                                    "1, 1, 'OLD2024000000001')"),
                     {QStringLiteral("0b7c1a52-5b1e-4c1e-9a3e-2d4c6f8e9a10"), uid, key,
                      QStringLiteral("2024-01-15T10:00:00")});

    // The send must match the hand-written entry: already_sent with the old number, and no invoice
    // held by the integrator.
    const auto reply = send(QStringLiteral("final"), {row});
    QVERIFY2(first(reply).value("outcome").toString() == QLatin1String("already_sent"),
             reply.body.constData());
    QCOMPARE(texts(first(reply).value("invoice_numbers")), QStringList{"OLD2024000000001"});
    QCOMPARE(soap->held.size(), 0);
}

QTEST_GUILESS_MAIN(TestPaymentIdentity)
#include "tst_paymentidentity.moc"
