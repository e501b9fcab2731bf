// One payment spelt in the ways other programs and keyboards spell it gets
// one invoice through /api/action "send".
#include "invoicerow.h"
#include "sendjournalfixture.h"

#include <QTest>

// The helpers logIn, send, first and texts and the soap member come from the included headers.
// Each data row pairs a first spelling of one payment with a second spelling that must land on the
// same invoice.
class TestPaymentSpellings : public SendJournalFixture {
    Q_OBJECT
private slots:
    void spellingsOfOnePaymentGiveOneInvoice_data();
    void spellingsOfOnePaymentGiveOneInvoice();
};

// Every row holds two invoice rows that differ only in how one field is spelt. The fields are the
// id, the buyer number (tn), the name and the description.
void TestPaymentSpellings::spellingsOfOnePaymentGiveOneInvoice_data() {
    QTest::addColumn<QJsonObject>("spelt");
    QTest::addColumn<QJsonObject>("respelt");
    // with builds an invoiceRow for the id and then overwrites one key. insert replaces any value
    // invoiceRow already put under that key.
    const auto with = [](const char *id, const char *key, const QJsonValue &value) {
        QJsonObject row = invoiceRow(QString::fromLatin1(id));
        row.insert(QLatin1String(key), value);
        return row;
    };
    // tn 0 is paired with 11111111111 in both orders, so the match must hold whichever of the two
    // is sent first.
    const QJsonObject unnamed = with("", "tn", 0);
    QTest::newRow("placeholder number") << unnamed << with("", "tn", qint64(11111111111));
    QTest::newRow("placeholder number first") << with("", "tn", qint64(11111111111)) << unnamed;
    // The row name percent-encodes the id so that blanks, tabs and newlines stay visible, for
    // example "P1\n" becomes "P1%0A".
    for (const char *id : {"P1 ", " P1", "p1", "P1\n", "\tp1 "})
        QTest::addRow("id %s", QByteArray(id).toPercentEncoding().constData())
            << invoiceRow("P1") << invoiceRow(QString::fromLatin1(id));
    const QJsonObject named = with("", "name", "AYŞE YILMAZ");
    // Trailing and leading blanks, lower case, and plain letters in place of Turkish ones must all
    // match the upper-case name.
    for (const char *name : {"AYŞE YILMAZ ", " Ayşe Yılmaz", "AYSE YILMAZ", "ayşe yılmaz"})
        QTest::addRow("name %s", name) << named << with("", "name", QString::fromUtf8(name));
    const QJsonObject described = with("", "description", "Havale ödemesi");
    for (const char *note : {"Havale ödemesi ", "HAVALE ÖDEMESİ", "havale odemesi"})
        QTest::addRow("description %s", note)
            << described << with("", "description", QString::fromUtf8(note));

    // What other programs and keyboards make of the same text.
    struct Spelling {
        const char *what;
        QString name;
        QString note;
        QString id;
    };
    const QString dotted = QStringLiteral("i\u0307"); // JavaScript's and Python's lower İ
    // Each spelling adds three rows, one for each of name, description and id. The eight spellings
    // therefore add 24 rows.
    const Spelling spellings[] = {
        {"decomposed", QStringLiteral("AYS\u0327E YILMAZ"), QStringLiteral("Havale o\u0308demesi"),
         QStringLiteral("I\u0307S\u0327 1")},
        {"lower dotted i", QStringLiteral("ays\u0327e y") + dotted + QStringLiteral("lmaz"),
         QStringLiteral("havale ödemes") + dotted, dotted + QStringLiteral("ş 1")},
        {"two blanks", QStringLiteral("AYŞE  YILMAZ"), QStringLiteral("Havale  ödemesi"),
         QStringLiteral("İŞ  1")},
        {"no-break space", QStringLiteral("AYŞE\u00A0YILMAZ"),
         QStringLiteral("Havale\u00A0ödemesi"), QStringLiteral("İŞ\u00A01")},
        {"zero-width space", QStringLiteral("AYŞE YIL\u200BMAZ"),
         QStringLiteral("Havale öde\u200Bmesi"), QStringLiteral("İ\u200BŞ 1")},
        {"zero-width joiner", QStringLiteral("AYŞE\u200D YILMAZ"),
         QStringLiteral("Havale\u200D ödemesi"), QStringLiteral("İŞ\u200D 1")},
        {"byte-order mark", QStringLiteral("AYŞE\uFEFF YILMAZ"),
         QStringLiteral("Havale ödemesi\uFEFF"), QStringLiteral("İŞ\uFEFF 1")},
        {"full width", QStringLiteral("\uFF21\uFF39Ş\uFF25 \uFF39\uFF29\uFF2C\uFF2D\uFF21\uFF3A"),
         QStringLiteral("\uFF28avale ödemesi"), QStringLiteral("İŞ \uFF11")},
    };
    const QJsonObject plain = with("", "name", "AYŞE YILMAZ");
    const QJsonObject noted = with("", "description", "Havale ödemesi");
    for (const Spelling &spelling : spellings) {
        QTest::addRow("name %s", spelling.what) << plain << with("", "name", spelling.name);
        QTest::addRow("description %s", spelling.what)
            << noted << with("", "description", spelling.note);
        // The id rows compare against "İŞ 1", which each spelling writes in its own way.
        QTest::addRow("id %s", spelling.what) << invoiceRow("İŞ 1") << invoiceRow(spelling.id);
    }
}

// One payment spelt two ways by the client is still one payment: the second
// send takes the first one's invoice.
void TestPaymentSpellings::spellingsOfOnePaymentGiveOneInvoice() {
    QFETCH(QJsonObject, spelt);
    QFETCH(QJsonObject, respelt);
    QVERIFY(logIn(QStringLiteral("uyumsoft")));
    // The first send must go out as new.
    const auto sent = send(QStringLiteral("final"), {spelt});
    QCOMPARE(first(sent).value("outcome").toString(), QStringLiteral("sent"));
    const auto repeated = send(QStringLiteral("final"), {respelt});
    // When the second send is not answered already_sent, the reply body is printed to show what
    // the server made of the respelling.
    QVERIFY2(first(repeated).value("outcome").toString() == QLatin1String("already_sent"),
             repeated.body.constData());
    // Equal ETTN lists show the second send was matched to the first payment and not just refused.
    QCOMPARE(texts(first(repeated).value("ettn_list")), texts(first(sent).value("ettn_list")));
    QCOMPARE(soap->held.size(), 1);
}

QTEST_GUILESS_MAIN(TestPaymentSpellings)
#include "tst_paymentspellings.moc"
