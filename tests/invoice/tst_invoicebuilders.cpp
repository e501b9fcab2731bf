/*
 * Tests how Invoice::fromRow and Invoice::fromJson build an invoice from a desktop statement row
 * or from an API JSON object, above all how they choose the buyer. initTestCase must run first. It
 * writes the shipped files into a temporary data directory, fills the default user of a Config
 * (credentials, company, three carat configs) and inserts the customer records into user.db that
 * the buyer lookups read. Most slots pair a _data table of expected fields with a test that builds
 * the invoice and compares them. numberAgainstNamesakes also writes the EDM document and reads its
 * buyer back through documentBuyers.
 */
#include "config/config.h"
#include "config/usersettings.h"
#include "documentbuyers.h"
#include "fixture.h"
#include "invoice/invoice.h"
#include "invoice/ubldocument.h"
#include "statement/row.h"

#include <QJsonDocument>
#include <QTest>
#include <QXmlStreamWriter>

#include <memory>

namespace {

// Has 11 digits, so row() stores it in tckn. It is inserted under uid 0 with every address key,
// including Country.
const qint64 storedTckn = 10000000146;
// Has 10 digits, so row() stores it in vkn. Its record has no TaxOffice, District or Country.
const qint64 storedVkn = 1234567890;
// Inserted under uid 7 rather than 0. rowBuyer expects its record to be ignored and the supplier's
// place to be used.
const qint64 otherUsersVkn = 1111111111;

// Books of namesakes: none bears CAN KARA, one ALI KARA, two AYSE DEMIR.
const qint64 aliKara = 23456789138;
// Both AYSE DEMIR numbers are stored under that one name, so a name-only lookup finds two records
// and completes neither.
const qint64 firstAyse = 12345678950;
const qint64 secondAyse = 45678912316;
// A number nobody in the book carries.
const qint64 newBuyer = 19876543238;

// Returns an enabled CaratConfig named "<id> Ayar". Passing an empty product or labor name lets a
// test see the fallback name the invoice uses instead.
CaratConfig carat(qint8 id, quint8 type, const QString &product, const QString &labor) {
    CaratConfig c;
    c.id = id;
    c.type = type;
    c.name = QStringLiteral("%1 Ayar").arg(id);
    c.productName = product;
    c.laborName = labor;
    c.enabled = 1;
    return c;
}

// The figures add up: productPrice + laborFee + tax = (paid - 1200) + 1000 + 200 = paid, and net =
// paid - tax. For example, paid 123456 gives productPrice 122256 and net 123256.
InvoiceLine line(qint8 caratId, qint64 paid) {
    InvoiceLine l;
    l.caratId = caratId;
    l.quantityType = 1;
    l.quantity = 250;
    l.paid = paid;
    l.productPrice = paid - 1200;
    l.laborFee = 1000;
    l.tax = 200;
    l.net = paid - 200;
    return l;
}

// A desktop row with one sender name candidate (or none) and its splits.
Row row(const QByteArray &name, qint64 ident, QList<InvoiceLine> lines = {line(1, 123456)}) {
    Row r;
    r.date = "2025-03-07";
    // A null QByteArray leaves names empty, so the row has no name candidate. A non-null empty
    // array would still add one.
    if (!name.isNull())
        r.names = {name};
    (ident >= 10000000000 ? r.tckn : r.vkn) = ident;
    r.lines.lines = lines;
    // rowCopiesRecordAndLine expects this description back as invoice.note.
    r.invoice.edit().description = QStringLiteral("KREDİ KARTI SATIŞI");
    return r;
}

QJsonObject json(const char *text) {
    // For malformed text Qt returns a null document, and its object() is empty, so the builders
    // then see an object with no keys.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The buyer of the EDM document written from the invoice.
DocumentBuyer writtenBuyer(const Invoice &invoice) {
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    // Writes the EDM XML into bytes with a default CheckUserResult, so the test checks what the
    // document carries rather than the Invoice fields.
    writeEdmInvoice(writer, invoice, CheckUserResult{});
    // value(0) returns a default DocumentBuyer when nothing was parsed, so the comparisons fail
    // instead of indexing out of range.
    return documentBuyers(bytes).value(0);
}

} // namespace

// Every slot shares dir, config and user. They are set in initTestCase, and QTest skips all test
// functions if it fails. They are released in cleanupTestCase.
class TestInvoiceBuilders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void rowCopiesRecordAndLine();
    void rowBuyer_data();
    void rowBuyer();
    void rowWithoutSplitOrCarat();
    void jsonBuyer_data();
    void jsonBuyer();
    void numberAgainstNamesakes_data();
    void numberAgainstNamesakes();
    void taxRatioOfUser();

private:
    std::unique_ptr<DataDir> dir;
    std::unique_ptr<Config> config;
    // Points into config->defaultUser, so it is usable only while config exists. Tests change it
    // in place, and taxRatioOfUser restores what it changes.
    UserSettings *user = nullptr;
};

void TestInvoiceBuilders::initTestCase() {
    dir = std::make_unique<DataDir>();
    // A failing QVERIFY here fails initTestCase, and QTest then runs no test function against an
    // incomplete data directory.
    QVERIFY(dir->isValid() && dir->writeShipped());
    config = std::make_unique<Config>(false);
    QVERIFY(config->initialized);
    user = &config->defaultUser;
    user->user = QStringLiteral("demo");
    user->pass = QStringLiteral("secret");
    user->company.taxNo = QStringLiteral("9876543210");
    user->company.company = QStringLiteral("Kuyumcu & Ortakları");
    user->company.cityName = QStringLiteral("İstanbul");
    user->company.district = QStringLiteral("Fatih");
    user->company.address = QStringLiteral("Çarşı Cad. No:5");
    user->company.taxOffice = QStringLiteral("Beyazıt");
    // Ids 0, 1 and 2. Carat 1 has only a product name and carat 2 only a labor name, so each test
    // sees one configured name and one fallback.
    user->carats = {carat(0, 0, QString(), QString()),
                    carat(1, 1, QStringLiteral("22 Ayar Bilezik"), QString()),
                    carat(2, 0, QString(), QStringLiteral("Emek"))};

    // The addr column is a semicolon-separated Key=Value list. rowBuyer expects its City,
    // District, Address, TaxOffice, Phone and Country to reach the matching customer fields. Most
    // rows use uid 0; the last uses uid 7.
    QVERIFY(dir->exec(
        QStringLiteral("user.db"),
        {QStringLiteral("INSERT INTO customers (uid, ident, name, addr) VALUES (0, %1, "
                        "'MEHMET ALİ ÖZTÜRK', 'City=Ankara;District=Çankaya;TaxOffice=Kavaklıdere;"
                        "Address=Atatürk Blv. 12;Phone=5321234567;Country=Almanya')")
             .arg(storedTckn),
         QStringLiteral("INSERT INTO customers (uid, ident, name, addr) VALUES (0, %1, "
                        "'TEK KİŞİ', 'City=İzmir;Address=Kordon 1;Phone=5559876543')")
             .arg(storedVkn),
         QStringLiteral("INSERT INTO customers (uid, ident, name, addr) VALUES "
                        "(0, 2222222222, 'AYNI AD', 'City=Bursa'), "
                        "(0, 3333333333, 'AYNI AD', 'City=Konya')"),
         QStringLiteral("INSERT INTO customers (uid, ident, name, addr) VALUES "
                        "(0, %1, 'ALI KARA', 'City=Van;Address=Kale Sok. 3;TaxOffice=Van'), "
                        "(0, %2, 'AYSE DEMIR', 'City=Bursa;Address=Gul Sok. 1'), "
                        "(0, %3, 'AYSE DEMIR', 'City=Konya;Address=Nar Sok. 2')")
             .arg(aliKara)
             .arg(firstAyse)
             .arg(secondAyse),
         QStringLiteral("INSERT INTO customers (uid, ident, name, addr) VALUES (7, %1, "
                        "'BAŞKA KULLANICI', 'City=Van')")
             .arg(otherUsersVkn)}));
}

void TestInvoiceBuilders::cleanupTestCase() {
    // config is released before dir, the reverse of creation order. From here on user must not be
    // used.
    config.reset();
    dir.reset();
}

void TestInvoiceBuilders::rowCopiesRecordAndLine() {
    InvoiceLine second = line(2, 50000);
    second.quantityType = 0;
    const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // ident 0 gives the row no buyer number. selectedLine chooses which of the two splits becomes
    // invoice.line.
    Row r = row("KAYA", 0, {line(1, 123456), second});
    r.selectedLine = 1;

    const Invoice invoice = Invoice::fromRow(user, r, turkish);
    QCOMPARE(invoice.locale, turkish);
    QCOMPARE(invoice.issueDate, QStringLiteral("2025-03-07"));
    QCOMPARE(invoice.note, QStringLiteral("KREDİ KARTI SATIŞI"));
    QCOMPARE(invoice.userName, QStringLiteral("demo"));
    QCOMPARE(invoice.password, QStringLiteral("secret"));
    QCOMPARE(invoice.supplier.company, user->company.company);
    QCOMPARE(invoice.supplier.taxNo, user->company.taxNo);
    QCOMPARE(invoice.line.paid, 50000);
    QCOMPARE(invoice.line.caratId, qint8(2));
    QCOMPARE(invoice.line.quantityType, qint8(0));
    QCOMPARE(invoice.carat.id, qint8(2));
    // Carat 2 has no product name configured, so the invoice shows "Altın". Its labor name "Emek"
    // is copied as it is.
    QCOMPARE(invoice.carat.productName, QStringLiteral("Altın"));
    QCOMPARE(invoice.carat.laborName, QStringLiteral("Emek"));
    // paid is in hundredths: 50000 in the Turkish locale is "500,00", with a decimal comma.
    QCOMPARE(invoice.payableText(), QStringLiteral("500,00"));

    r.selectedLine = 0;
    const Invoice first = Invoice::fromRow(user, r, QLocale::c());
    QCOMPARE(first.carat.productName, QStringLiteral("22 Ayar Bilezik"));
    // Carat 1 has no labor name, so "İşçilik" is used instead.
    QCOMPARE(first.carat.laborName, QStringLiteral("İşçilik"));
    // In the C locale 123456 is shown as "1234.56", with no group separator.
    QCOMPARE(first.payableText(), QStringLiteral("1234.56"));
}

void TestInvoiceBuilders::rowBuyer_data() {
    // Only name and ident are fetched. The rest are expected customer fields, which QTEST reads by
    // column name.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<qint64>("buyerIdent");
    QTest::addColumn<QString>("buyerName");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("taxOffice");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("country");

    const QString supplierCity = QStringLiteral("İstanbul");
    const QString supplierAddress = QStringLiteral("Çarşı Cad. No:5");
    // A number not in user.db, with no name: the buyer takes the supplier's city and address, an
    // empty name and "Türkiye" as country.
    QTest::newRow("no name, unknown number")
        << QByteArray() << qint64(10000000078) << qint64(10000000078) << "" << supplierCity
        << supplierAddress << ""
        << ""
        << "Türkiye";
    // A stored number takes the record's place, tax office, phone and country, but keeps the name
    // from the row.
    QTest::newRow("stored number, the row's name kept")
        << QByteArray("M. ALİ ÖZTÜRK") << storedTckn << storedTckn << "M. ALİ ÖZTÜRK"
        << "Ankara"
        << "Atatürk Blv. 12"
        << "Kavaklıdere"
        << "5321234567"
        << "Almanya";
    // With no number, the single record of that name supplies the number storedVkn. A record
    // without Country still yields "Türkiye" here.
    QTest::newRow("no number, one customer of that name")
        << QByteArray("TEK KİŞİ") << qint64(0) << storedVkn << "TEK KİŞİ"
        << "İzmir"
        << "Kordon 1"
        << ""
        << "5559876543"
        << "Türkiye";
    // Two records share the name, so none is chosen: ident stays 0 and the supplier's place is
    // used.
    QTest::newRow("no number, two customers of that name")
        << QByteArray("AYNI AD") << qint64(0) << qint64(0) << "AYNI AD" << supplierCity
        << supplierAddress << ""
        << ""
        << "Türkiye";
    // The number belongs to a uid 7 record, which is not used, so only the number and name come
    // from the row.
    QTest::newRow("another user's customer")
        << QByteArray("BAŞKA KULLANICI") << otherUsersVkn << otherUsersVkn << "BAŞKA KULLANICI"
        << supplierCity << supplierAddress << ""
        << ""
        << "Türkiye";
}

void TestInvoiceBuilders::rowBuyer() {
    QFETCH(QByteArray, name);
    QFETCH(qint64, ident);
    const Invoice invoice = Invoice::fromRow(user, row(name, ident), QLocale::c());
    QTEST(invoice.customer.ident, "buyerIdent");
    QTEST(invoice.customer.name, "buyerName");
    QTEST(invoice.customer.city, "city");
    QTEST(invoice.customer.address, "address");
    QTEST(invoice.customer.taxOffice, "taxOffice");
    QTEST(invoice.customer.phone, "phone");
    QTEST(invoice.customer.country, "country");
    // When the supplier's address stands in, the district must come from the supplier as well.
    if (invoice.customer.address == user->company.address)
        QCOMPARE(invoice.customer.district, user->company.district);
}

// Such rows never reach the builder from the window; they must not crash it.
void TestInvoiceBuilders::rowWithoutSplitOrCarat() {
    Row noLines = row("KAYA", storedVkn, {});
    const Invoice empty = Invoice::fromRow(user, noLines, QLocale::c());
    QCOMPARE(empty.line.paid, 0);
    // The value the test expects in the default line used when there is no split.
    QCOMPARE(empty.line.objective, 2147483647);
    QCOMPARE(empty.carat.productName, QStringLiteral("Altın"));

    // Carat 9 has no config. The line is kept, but the carat comes back with id 0, enabled, and
    // the fallback labor name.
    Row unknownCarat = row("KAYA", storedVkn, {line(9, 5000)});
    const Invoice noCarat = Invoice::fromRow(user, unknownCarat, QLocale::c());
    QCOMPARE(noCarat.line.paid, 5000);
    QCOMPARE(noCarat.carat.id, qint8(0));
    QCOMPARE(noCarat.carat.enabled, quint8(1));
    QCOMPARE(noCarat.carat.laborName, QStringLiteral("İşçilik"));

    Row outOfRange = row("KAYA", storedVkn);
    // Index 5 with a single split also gives the default line, so paid is 0.
    outOfRange.selectedLine = 5;
    QCOMPARE(Invoice::fromRow(user, outOfRange, QLocale::c()).line.paid, 0);
}

void TestInvoiceBuilders::jsonBuyer_data() {
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<qint64>("buyerIdent");
    QTest::addColumn<QString>("buyerName");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("country");

    // Unlike a row, a stored number in JSON replaces the object's name with the stored one. An
    // empty stored country is kept, where fromRow gives "Türkiye".
    QTest::newRow("stored number: the stored name, an empty country kept")
        << QByteArray(R"({"tn":1234567890,"name":"JSON ADI"})") << storedVkn << "TEK KİŞİ"
        << "İzmir"
        << "";
    // An empty "customer" object counts as absent, so the lookup by the "nn" number still runs.
    QTest::newRow("empty customer object is no object")
        << QByteArray(R"({"nn":10000000146,"name":"JSON ADI","customer":{}})") << storedTckn
        << "MEHMET ALİ ÖZTÜRK"
        << "Ankara"
        << "Almanya";
    QTest::newRow("no number, one customer of that name")
        << QByteArray(R"({"name":"TEK KİŞİ"})") << storedVkn << "TEK KİŞİ"
        << "İzmir"
        << "";
    QTest::newRow("unknown buyer: the supplier's place")
        << QByteArray(R"({"tn":1000000003,"name":"YENİ"})") << qint64(1000000003) << "YENİ"
        << "İstanbul"
        << "Türkiye";
    // A non-empty "customer" object is used as it stands, without a lookup. Its missing country
    // becomes "Türkiye" and the object's own name stays.
    QTest::newRow("customer object: no lookup")
        << QByteArray(R"({"tn":1234567890,"name":"JSON ADI","customer":{"city":"Rize"}})")
        << storedVkn << "JSON ADI"
        << "Rize"
        << "Türkiye";
}

void TestInvoiceBuilders::jsonBuyer() {
    QFETCH(QByteArray, object);
    const Invoice invoice = Invoice::fromJson(json(object.constData()), user);
    // fromJson takes no locale, and for these inputs the invoice comes out in the C locale.
    QCOMPARE(invoice.locale, QLocale::c());
    QCOMPARE(invoice.userName, QStringLiteral("demo"));
    QCOMPARE(invoice.supplier.company, user->company.company);
    QTEST(invoice.customer.ident, "buyerIdent");
    QTEST(invoice.customer.name, "buyerName");
    QTEST(invoice.customer.city, "city");
    QTEST(invoice.customer.country, "country");
}

// A row's number, stored or not, is the buyer's; the book's name look-up
// completes only a row without a number of its own, and only from the one
// customer of that name.
void TestInvoiceBuilders::numberAgainstNamesakes_data() {
    QTest::addColumn<bool>("fromJson");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<QString>("buyerIdent");
    QTest::addColumn<QString>("buyerName");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("taxOffice");

    const QString supplier = QStringLiteral("Çarşı Cad. No:5");
    // One namesake situation, with the number and addresses the four cases below expect for it.
    struct Book {
        const char *title;
        QString name;
        qint64 stored;   // a number the book holds (for CAN KARA, under another name)
        qint64 namesake; // the one namesake's number, 0 for none or two
        QString storedAddress;
        QString namesakeAddress;
    };
    // CAN KARA has no record of its own. Its stored number is the identity-number customer's, so
    // in JSON that record's name and tax office appear.
    const QList<Book> books = {
        {"no namesake", QStringLiteral("CAN KARA"), storedTckn, 0,
         QStringLiteral("Atatürk Blv. 12"), QString()},
        {"one namesake", QStringLiteral("ALI KARA"), aliKara, aliKara,
         QStringLiteral("Kale Sok. 3"), QStringLiteral("Kale Sok. 3")},
        {"two namesakes", QStringLiteral("AYSE DEMIR"), firstAyse, 0, QStringLiteral("Gul Sok. 1"),
         QString()},
    };
    // Each book is run once as a row and once as JSON, with four cases each: 2 × 3 × 4 = 24 data
    // rows.
    for (const bool json : {false, true}) {
        for (const Book &book : books) {
            // buyerIdent is a string column because the buyer read back from the written document
            // is compared as text.
            const auto add = [&](const char *number, qint64 ident, qint64 buyer,
                                 const QString &address) {
                // A stored record names the buyer in the API; a desktop row keeps its own name.
                const bool stored = buyer == book.stored || (buyer != 0 && buyer == book.namesake);
                const QString storedName =
                    buyer == storedTckn ? QStringLiteral("MEHMET ALİ ÖZTÜRK") : book.name;
                QString taxOffice;
                // Only the ALI KARA record and the identity-number customer's record carry a
                // TaxOffice key. Every other case expects an empty tax office.
                if (buyer == aliKara)
                    taxOffice = QStringLiteral("Van");
                else if (buyer == storedTckn)
                    taxOffice = QStringLiteral("Kavaklıdere");
                QTest::addRow("%s, %s, %s", json ? "json" : "row", book.title, number)
                    << json << book.name << ident
                    << QString::number(buyer != 0 ? buyer : placeholderTckn)
                    << (json && stored ? storedName : book.name) << address << taxOffice;
            };
            // Four cases: a stored number is kept; an unknown number is kept with the supplier's
            // address; no number falls to the single namesake; a placeholderTckn number is treated
            // like no number. For example, "two namesakes, no number" expects placeholderTckn and
            // the supplier's address.
            add("number stored", book.stored, book.stored, book.storedAddress);
            add("number not stored", newBuyer, newBuyer, supplier);
            add("no number", 0, book.namesake,
                book.namesake != 0 ? book.namesakeAddress : supplier);
            add("placeholder", placeholderTckn, book.namesake,
                book.namesake != 0 ? book.namesakeAddress : supplier);
        }
    }
}

void TestInvoiceBuilders::numberAgainstNamesakes() {
    QFETCH(bool, fromJson);
    QFETCH(QString, name);
    QFETCH(qint64, ident);
    // Even 11-digit numbers go under "tn" here. The row path instead picks tckn or vkn by size in
    // row().
    QJsonObject object{{"name", name}};
    if (ident != 0)
        object.insert("tn", ident);
    const Invoice invoice = fromJson
                                ? Invoice::fromJson(object, user)
                                : Invoice::fromRow(user, row(name.toLatin1(), ident), QLocale::c());
    const DocumentBuyer buyer = writtenBuyer(invoice);
    QTEST(buyer.ident, "buyerIdent");
    QTEST(buyer.name, "buyerName");
    QTEST(buyer.address, "address");
    // The tax office is checked on the invoice, not on the written document.
    QTEST(invoice.customer.taxOffice, "taxOffice");
}

// The documents name the rate the row's tax was computed at.
void TestInvoiceBuilders::taxRatioOfUser() {
    // The shared user's ratio is saved and put back before any QCOMPARE, so a failed comparison
    // does not leave 9/50 for later tests.
    const Fraction held = user->labor.taxRatio;
    user->labor.taxRatio = Fraction(9, 50);
    const Invoice fromRow = Invoice::fromRow(user, row("KAYA", storedVkn), QLocale::c());
    const Invoice fromJson = Invoice::fromJson(json(R"({"tn":1234567890})"), user);
    user->labor.taxRatio = held;
    QCOMPARE(fromRow.taxRatio, Fraction(9, 50));
    QCOMPARE(fromJson.taxRatio, Fraction(9, 50));
    // 9/50 = 0.18, shown as "18".
    QCOMPARE(fromJson.taxPercentText(), QStringLiteral("18"));
    // With no user, the invoice falls back to a ratio shown as "20".
    QCOMPARE(Invoice::fromJson(json("{}"), nullptr).taxPercentText(), QStringLiteral("20"));
}

QTEST_GUILESS_MAIN(TestInvoiceBuilders)
#include "tst_invoicebuilders.moc"
