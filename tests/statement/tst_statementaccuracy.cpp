// The statement road on bank statements laid out as banks write them (the
// fixtures with a truth file): every payment is found, every row is a
// payment, and each row carries the sender's identity number and name.

#include "statementtruth.h"

#include <QFileInfo>
#include <QTest>

class TestStatementAccuracy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsMatchTheTruth_data();
    void rowsMatchTheTruth();
    void bankPostingsAreNoPayments_data();
    void bankPostingsAreNoPayments();
    void referenceNumbersAreNoIdentity_data();
    void referenceNumbersAreNoIdentity();

private:
    std::unique_ptr<ShippedRoad> road;
};

void TestStatementAccuracy::initTestCase() {
    road = std::make_unique<ShippedRoad>();
    QVERIFY(road->isValid());
}

void TestStatementAccuracy::rowsMatchTheTruth_data() {
    QTest::addColumn<QString>("fixture");
    const QStringList fixtures = truthFixtures();
    QVERIFY(fixtures.size() >= 6);
    for (const QString &fixture : fixtures)
        QTest::newRow(qPrintable(QFileInfo(fixture).fileName())) << fixture;
}

void TestStatementAccuracy::rowsMatchTheTruth() {
    QFETCH(QString, fixture);
    const TruthScore score = road->score(fixture);
    const QByteArray faults = score.faults.join('\n').toUtf8();
    QVERIFY2(score.payments > 0, faults.constData());
    QVERIFY2(score.found == score.payments, faults.constData());
    QVERIFY2(score.paymentRows == score.rows, faults.constData());
    QVERIFY2(score.identMatches == score.found, faults.constData());
    QVERIFY2(score.nameMatches == score.found, faults.constData());
}

void TestStatementAccuracy::bankPostingsAreNoPayments_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("sender"); // empty: no payment

    // Cash deposits: a payment only where the depositor is named.
    QTest::newRow("ATM deposit") << QByteArray("01.02.2024|ATM den Para Yatirma|2.500,00|1,00")
                                 << QByteArray();
    QTest::newRow("ATM deposit in capitals")
        << QByteArray("01.02.2024|ATM DEN PARA YATIRMA 00412 NOLU ATM|2.500,00|1,00")
        << QByteArray();
    QTest::newRow("ATM deposit run together")
        << QByteArray("01.02.2024|ATMden Para Yatirma|2.500,00|1,00") << QByteArray();
    QTest::newRow("branch deposit")
        << QByteArray("01.02.2024|Subeden Nakit Yatirma|4.000,00|1,00") << QByteArray();
    QTest::newRow("cardless deposit")
        << QByteArray("01.02.2024|KARTSIZ PARA YATIRMA|950,00|1,00") << QByteArray();
    // Deposit words split over cells: what is left is no depositor's name.
    QTest::newRow("cash at a machine, split over cells")
        << QByteArray("01.02.2024|NAKIT|ATM PARA YATIRMA|2.500,00|1,00") << QByteArray();
    QTest::newRow("cash at a machine, split in a PDF line")
        << QByteArray("01.02.2024 Nakit  ATM  ATM para yatirma 2.500,00 1,00") << QByteArray();
    QTest::newRow("cash at a branch, split over cells")
        << QByteArray("01.02.2024|NAKIT|SUBE|PARA YATIRMA|2.500,00|1,00") << QByteArray();
    QTest::newRow("named depositor beside split deposit words")
        << QByteArray("01.02.2024|NAKIT|ATM PARA YATIRMA|AYSE KAYA|2.500,00|1,00")
        << QByteArray("AYSE KAYA");
    QTest::newRow("named depositor")
        << QByteArray("01.02.2024|AHMET YILMAZ NAKIT YATIRMA|1.850,00|1,00")
        << QByteArray("AHMET YILMAZ");
    QTest::newRow("named depositor first")
        << QByteArray("01.02.2024|NAKIT YATIRMA|AYSE KAYA|1.850,00|1,00")
        << QByteArray("AYSE KAYA");
    // A deposit's other cells (branch, account, the machine's place) name no
    // depositor, and neither does its receipt number.
    QTest::newRow("deposit beside its branch")
        << QByteArray("01.02.2024|NAKIT|ATM PARA YATIRMA|MERKEZ|2.500,00|1,00") << QByteArray();
    QTest::newRow("deposit beside its account")
        << QByteArray("01.02.2024|VADESIZ|NAKIT|ATM PARA YATIRMA|2.500,00|1,00") << QByteArray();
    QTest::newRow("deposit at a machine with its place")
        << QByteArray("01.02.2024|NAKIT YATIRMA ATM 0712 KUYUMCUKENT|2.500,00|1,00")
        << QByteArray();
    QTest::newRow("deposit at a machine, its place in a cell of its own")
        << QByteArray("01.02.2024|ATM den para yatirma|ATM 0412 KAPALICARSI|2.500,00|1,00")
        << QByteArray();
    QTest::newRow("deposit with a receipt number")
        << QByteArray("01.02.2024|D8391546439|NAKIT YATIRMA|26.893,00|1,00") << QByteArray();
    QTest::newRow("named depositor of a deposit at a machine")
        << QByteArray("01.02.2024|NAKIT YATIRMA ATM 0712|MERVE KALKAN|2.500,00|1,00")
        << QByteArray("MERVE KALKAN");
    // Card-acquirer credits, own-account moves and loans, however worded.
    QTest::newRow("card sales collected")
        << QByteArray("01.02.2024|POS TAHSILAT - ISYERI NO 000412345|8.640,00|1,00")
        << QByteArray();
    QTest::newRow("card sales of a virtual terminal")
        << QByteArray("01.02.2024|SANAL POS SATIS|8.640,00|1,00") << QByteArray();
    QTest::newRow("between my accounts")
        << QByteArray("01.02.2024|Hesaplarim Arasi Transfer|50.000,00|1,00") << QByteArray();
    QTest::newRow("between our accounts")
        << QByteArray("01.02.2024|HESAPLARIMIZ ARASI VIRMAN|50.000,00|1,00") << QByteArray();
    QTest::newRow("business loan paid out")
        << QByteArray("01.02.2024|ISLETME KREDISI KULLANDIRIM|250.000,00|1,00") << QByteArray();
    QTest::newRow("loan paid out, other wording")
        << QByteArray("01.02.2024|TAKSITLI TICARI KREDI KULLANDIRIMI 4411|250.000,00|1,00")
        << QByteArray();
    // Exchange offices are customers, and so are notes about a rate.
    QTest::newRow("exchange office")
        << QByteArray("01.02.2024|FAST GELEN ALTIN DOVIZ BUROSU|15.000,00|1,00")
        << QByteArray("ALTIN DOVIZ BUROSU");
    QTest::newRow("exchange company")
        << QByteArray("01.02.2024|GELEN EFT|DOLAR DOVIZ TIC. LTD. STI.|15.000,00|1,00")
        << QByteArray("DOLAR DOVIZ TIC LTD STI");
    QTest::newRow("exchange trader")
        << QByteArray("01.02.2024|HAVALE|KUR DOVIZ TIC.|15.000,00|1,00")
        << QByteArray("KUR DOVIZ TIC");
    QTest::newRow("note about the rate")
        << QByteArray(
               "01.02.2024|FAST GELEN|AHMET YILMAZ|DOVIZ KURUNDAN KOLYE ODEMESI|15.000,00|1,00")
        << QByteArray("AHMET YILMAZ");
    QTest::newRow("customer pays the parcel")
        << QByteArray("01.02.2024|FAST GELEN AYSE KAYA|KOLYE VE KARGO MASRAFI|3.150,00|1,00")
        << QByteArray("AYSE KAYA");
    // A trade name keeps its own words, gold words among them.
    QTest::newRow("gold trade name")
        << QByteArray("01.02.2024|GELEN EFT|GRAM ALTIN MUCEVHERAT LTD. STI.|41.000,00|1,00")
        << QByteArray("GRAM ALTIN MUCEVHERAT LTD STI");
    // Interest and profit shares, by their phrases.
    QTest::newRow("vadesiz faiz") << QByteArray("05.02.2024|Vadesiz Faiz|124,35|1,00")
                                  << QByteArray();
    QTest::newRow("faiz otomatik vadesiz")
        << QByteArray("05.02.2024|FAIZ OTOMATIK VADESIZ|14.900,00|1,00") << QByteArray();
    QTest::newRow("mevduat faizi")
        << QByteArray("05.02.2024|MEVDUAT FAIZI|12.500,00|1,00") << QByteArray();
    QTest::newRow("faiz tahakkuku")
        << QByteArray("05.02.2024|FAIZ TAHAKKUKU|1.500,00|1,00") << QByteArray();
    QTest::newRow("kar payi") << QByteArray("05.02.2024|KAR PAYI TAHAKKUKU|642,30|1,00")
                              << QByteArray();
    // Faiz is also a given name, at either end of a sender's name.
    QTest::newRow("sender named Faiz")
        << QByteArray("05.02.2024|FAST FAIZ KORKMAZ 46381927550|14.200,00|1,00")
        << QByteArray("FAIZ KORKMAZ");
    QTest::newRow("sender whose second name is Faiz")
        << QByteArray("05.02.2024|HAVALE ALI FAIZ|14.200,00|1,00") << QByteArray("ALI FAIZ");
}

// The bank's own postings on the shipped word groups: no row that a clerk
// would have to catch, while a customer's payment stays one.
void TestStatementAccuracy::bankPostingsAreNoPayments() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, sender);
    QList<QByteArrayList> payments;
    // Long enough for the parser, which reads nothing shorter than 32 bytes.
    for (const Row &row : road->textRows(line + '\n' + QByteArray(32, '\n'))) {
        if (!row.invalid && !row.removed)
            payments.append(row.names);
    }
    if (sender.isEmpty())
        QCOMPARE(payments, QList<QByteArrayList>());
    else
        QCOMPARE(payments, QList<QByteArrayList>{{sender}});
}

void TestStatementAccuracy::referenceNumbersAreNoIdentity_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("ident"); // the row's identity or tax number; 0 for none

    // 6993100835 and 8391546439 pass the tax number's check.
    QTest::newRow("receipt number glued to its letter")
        << QByteArray("01.02.2024|D8391546439|FAST GELEN AYSE KAYA|2.500,00|1,00") << qint64(0);
    QTest::newRow("receipt number after its label")
        << QByteArray("01.02.2024|FAST GELEN AYSE KAYA|DEKONT NO|6993100835|2.500,00|1,00")
        << qint64(0);
    QTest::newRow("reference in a PDF line")
        << QByteArray("01.02.2024 FAST GELEN AYSE KAYA Referans|6993100835 2.500,00 1,00")
        << qint64(0);
    QTest::newRow("short reference label")
        << QByteArray("01.02.2024|FAST GELEN AYSE KAYA REF 6993100835|2.500,00|1,00") << qint64(0);
    QTest::newRow("transaction number")
        << QByteArray("01.02.2024|FAST GELEN AYSE KAYA|ISLEM NO 6993100835|2.500,00|1,00")
        << qint64(0);
    QTest::newRow("sender's account number")
        << QByteArray("01.02.2024|HAVALE AYSE KAYA|GONDEREN HESAP NO|6993100835|2.500,00|1,00")
        << qint64(0);
    // The sender's own numbers, labelled or not, stay.
    QTest::newRow("identity number glued to its label")
        << QByteArray("01.02.2024|FAST GELEN AYSE KAYA TCKN52837461950|2.500,00|1,00")
        << qint64(52837461950);
    QTest::newRow("tax number after its label")
        << QByteArray("01.02.2024|GELEN EFT OKYANUS LTD STI|VERGI NO|3819462750|2.500,00|1,00")
        << qint64(3819462750);
    QTest::newRow("identity number after a combined label")
        << QByteArray("01.02.2024|FAST AYSE KAYA|KIMLIK|VERGI NO|52837461950|2.500,00|1,00")
        << qint64(52837461950);
    QTest::newRow("tax number between dashes")
        << QByteArray("01.02.2024|GELEN EFT OKYANUS LTD STI -3819462750- KOLYE|2.500,00|1,00")
        << qint64(3819462750);
    QTest::newRow("identity number alone")
        << QByteArray("01.02.2024|FAST AYSE KAYA 52837461950 BILEZIK|2.500,00|1,00")
        << qint64(52837461950);
    QTest::newRow("reference beside the sender's number")
        << QByteArray("01.02.2024|D8391546439|FAST AYSE KAYA 52837461950|2.500,00|1,00")
        << qint64(52837461950);
}

// A reference number that happens to pass the check of a tax or identity
// number would address the invoice to another taxpayer.
void TestStatementAccuracy::referenceNumbersAreNoIdentity() {
    QFETCH(QByteArray, line);
    QFETCH(qint64, ident);
    const QList<Row> rows = road->textRows(line + '\n' + QByteArray(32, '\n'));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().id(), ident);
}

QTEST_GUILESS_MAIN(TestStatementAccuracy)
#include "tst_statementaccuracy.moc"
