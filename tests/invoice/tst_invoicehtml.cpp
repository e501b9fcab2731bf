/*
 * Tests Invoice::toHtml by parsing the page back as HTML with XmlDocument and comparing the
 * trimmed cell texts of its tables. Page finds four tables (buyer, invoice info, items, totals) by
 * their place in the body layout that pageFrame checks. Each test starts from sampleInvoice(),
 * which uses the C locale, switches it to Turkish with turkish() where needed, changes a few
 * fields and checks the shown text. The cases cover number and date formatting, item and tax rows,
 * and whether markup in user text stays plain text.
 */
#include "testinvoice.h"
#include "xmlcheck.h"

#include <QTest>

namespace {

// Spaces in the buyer's name are shown as this no-break space, so expected names are built with
// it.
const QChar nbsp(0x00A0);

// The page parsed back as HTML, the way a browser would see it.
struct Page {
    XmlDocument document;
    XmlElement body;

    // document is declared before body, so it is built first and body can take its root's body
    // child.
    explicit Page(const Invoice &invoice)
        : document(XmlDocument::parseHtml(invoice.toHtml().toUtf8()))
        , body(document.root().child("body")) {}

    // The texts of the cells of each row of a table.
    static QList<QStringList> rows(const XmlElement &table) {
        QList<QStringList> rows;
        // child() returns a null element past the last match, which ends both loops. A tr without
        // td cells adds an empty list.
        for (int r = 0; !table.child("tr", r).isNull(); ++r) {
            QStringList cells;
            const XmlElement row = table.child("tr", r);
            for (int c = 0; !row.child("td", c).isNull(); ++c)
                cells << row.child("td", c).text().trimmed();
            rows << cells;
        }
        return rows;
    }
    // The buyer table sits in the first cell of the first top-level table.
    QList<QStringList> buyerRows() const { return rows(body.at("table/tr/td/table")); }
    QList<QStringList> infoRows() const {
        // The invoice info table sits in the second cell of the first top-level table.
        return rows(body.child("table").child("tr").child("td", 1).child("table"));
    }
    // The items table is inside the second top-level table, after the first br.
    QList<QStringList> itemRows() const { return rows(body.child("table", 1).at("tr/td/table")); }
    QList<QStringList> totalRows() const {
        // The totals table sits in the second cell of the third top-level table.
        return rows(body.child("table", 2).child("tr").child("td", 1).child("table"));
    }
};

// Takes the invoice by value, so the caller's copy keeps its locale.
Invoice turkish(Invoice invoice) {
    invoice.locale = QLocale(QLocale::Turkish, QLocale::Turkey);
    return invoice;
}

} // namespace

class TestInvoiceHtml : public QObject {
    Q_OBJECT
private slots:
    void pageFrame();
    void twoItems();
    void labourOnly();
    void buyer_data();
    void buyer();
    void date_data();
    void date();
    void quantity_data();
    void quantity();
    void markupStaysText_data();
    void markupStaysText();
    void taxRate_data();
    void taxRate();
};

void TestInvoiceHtml::pageFrame() {
    const QString html = turkish(sampleInvoice()).toHtml();
    // The doctype is checked on the raw text, before parsing.
    QVERIFY(html.startsWith(
        QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                       "\"http://www.w3.org/TR/html4/loose.dtd\">")));
    const Page page(turkish(sampleInvoice()));
    QVERIFY2(page.document.isValid(), qPrintable(page.document.error));
    const XmlElement head = page.document.root().child("head");
    QCOMPARE(head.childNames(), QStringList({"meta", "style"}));
    QCOMPARE(head.child("meta").attribute("content"), QStringLiteral("text/html; charset=UTF-8"));
    QCOMPARE(head.child("style").attribute("type"), QStringLiteral("text/css"));
    QVERIFY(head.child("style").text().contains(QStringLiteral("font-family: Tahoma")));
    QCOMPARE(page.body.attribute("style"), QStringLiteral("margin: 40px;"));
    QCOMPARE(page.body.childNames(), QStringList({"table", "br", "table", "br", "table"}));
    // The ISO issue date is shown as day-month-year.
    QCOMPARE(page.infoRows(), QList<QStringList>({{"Senaryo:", "EARSIVFATURA"},
                                                  {"Fatura Tipi:", "OZELMATRAH"},
                                                  {"Fatura Tarihi:", "07-03-2025"}}));
}

void TestInvoiceHtml::twoItems() {
    Invoice invoice = turkish(sampleInvoice());
    invoice.line.paid = 123456;
    const Page page(invoice);
    const QList<QStringList> items = page.itemRows();
    // A header row plus one product row and one labour row.
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0), QStringList({"Sıra No", "Mal Hizmet", "Miktar", "Birim Fiyat",
                                       "KDV Oranı", "KDV Tutarı", "Mal Hizmet Tutarı"}));
    QCOMPARE(items.at(1), QStringList({"1", "22 Ayar Bilezik", "2,50 Gr", "4.000,00 TL", "%0,00",
                                       "0,00 TL", "10.000,00 TL"}));
    QCOMPARE(items.at(2), QStringList({"2", "Bilezik İşçiliği", "2,50 Gr", "400,00 TL", "%20,00",
                                       "200,00 TL", "1.000,00 TL"}));
    // The goods total is 10.000,00 + 1.000,00 = 11.000,00, yet both payable rows show paid (123456
    // → 1.234,56) rather than that sum.
    QCOMPARE(page.totalRows(), QList<QStringList>({{"Mal Hizmet Toplam Tutarı", "11.000,00 TL"},
                                                   {"Hesaplanan KDV(%0)", "0,00 TL"},
                                                   {"Hesaplanan KDV(%20)", "200,00 TL"},
                                                   {"Vergiler Dahil Toplam Tutar", "1.234,56 TL"},
                                                   {"Ödenecek Tutar", "1.234,56 TL"}}));
}

void TestInvoiceHtml::taxRate_data() {
    QTest::addColumn<Fraction>("ratio");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("label");
    // 9/50 = 18% and 1/8 = 12,5%. The label drops trailing zeros ("%18", "%12,5"), while the item
    // cell keeps two decimals.
    QTest::newRow("18") << Fraction(9, 50) << "%18,00"
                        << "Hesaplanan KDV(%18)";
    QTest::newRow("12.5") << Fraction(1, 8) << "%12,50"
                          << "Hesaplanan KDV(%12,5)";
}

// The page shows the rate the tax was computed at, with a decimal comma in
// any locale.
void TestInvoiceHtml::taxRate() {
    QFETCH(Fraction, ratio);
    QFETCH(QString, rate);
    QFETCH(QString, label);
    Invoice invoice = sampleInvoice(); // C locale
    invoice.taxRatio = ratio;
    const Page page(invoice);
    // Item row 2 is the labour line, and its column 4 holds the tax rate. Total row 2 is the
    // labour tax label.
    QCOMPARE(page.itemRows().at(2).at(4), rate);
    QCOMPARE(page.totalRows().at(2).at(0), label);
}

void TestInvoiceHtml::labourOnly() {
    Invoice invoice = turkish(sampleInvoice());
    invoice.line.productPrice = 0;
    // With productPrice 0 the product item is left out and the labour line becomes number 1.
    const QList<QStringList> items = Page(invoice).itemRows();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1).mid(0, 2), QStringList({"1", "Bilezik İşçiliği"}));
}

void TestInvoiceHtml::buyer_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("ident");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("shownNumber");
    QTest::addColumn<QString>("scenario");

    // The unnamed consumer's number, as the documents carry it.
    QTest::newRow("no number") << " AHMET YILMAZ " << qint64(0)
                               << QString("AHMET") + nbsp + "YILMAZ"
                               << "TCKN: 11111111111"
                               << "EARSIVFATURA";
    // A 10-digit number is shown as VKN and sets the TEMELFATURA scenario. 11-digit numbers and no
    // number show TCKN with EARSIVFATURA.
    QTest::newRow("tax number") << "AHMET  YILMAZ" << qint64(1234567890)
                                << QString("AHMET") + nbsp + nbsp + "YILMAZ"
                                << "VKN: 1234567890"
                                << "TEMELFATURA";
    QTest::newRow("identity number")
        << "ÇAĞRI & ÖYKÜ" << qint64(10000000146) << QString("ÇAĞRI") + nbsp + "&" + nbsp + "ÖYKÜ"
        << "TCKN: 10000000146"
        << "EARSIVFATURA";
}

void TestInvoiceHtml::buyer() {
    QFETCH(QString, name);
    QFETCH(qint64, ident);
    QFETCH(QString, shownName);
    QFETCH(QString, shownNumber);
    QFETCH(QString, scenario);

    Invoice invoice = turkish(sampleInvoice());
    invoice.customer.name = name;
    invoice.customer.ident = ident;
    const Page page(invoice);
    // The buyer table has three single-cell rows: the salutation, the name and the number line.
    QCOMPARE(page.buyerRows(), QList<QStringList>({{"SAYIN"}, {shownName}, {shownNumber}}));
    QCOMPARE(page.infoRows().at(0).at(1), scenario);
}

void TestInvoiceHtml::date_data() {
    QTest::addColumn<QString>("issueDate");
    QTest::addColumn<QString>("shown");
    // Only a value with exactly three dash-separated pieces is reversed, even when pieces are
    // empty. Anything else is shown unchanged.
    QTest::newRow("iso") << "2025-03-07"
                         << "07-03-2025";
    QTest::newRow("empty pieces") << "2025--07"
                                  << "07--2025";
    QTest::newRow("one dash") << "2025-03"
                              << "2025-03";
    QTest::newRow("dots") << "07.03.2025"
                          << "07.03.2025";
    QTest::newRow("empty") << ""
                           << "";
}

void TestInvoiceHtml::date() {
    QFETCH(QString, issueDate);
    QFETCH(QString, shown);
    Invoice invoice = sampleInvoice();
    invoice.issueDate = issueDate;
    QCOMPARE(Page(invoice).infoRows().at(2).at(1), shown);
}

void TestInvoiceHtml::quantity_data() {
    QTest::addColumn<bool>("turkishLocale");
    QTest::addColumn<int>("quantityType");
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<qint64>("paid");
    QTest::addColumn<QString>("shownQuantity");
    QTest::addColumn<QString>("shownPaid");

    // quantityType 0 shows quantity/100 as whole pieces (300 → 3 Adet). Type 1 shows two decimals
    // in grams (1250 → 12,50). paid is in hundredths, so -50 → -0,50.
    QTest::newRow("pieces") << true << 0 << qint64(300) << qint64(123456) << "3 Adet"
                            << "1.234,56 TL";
    QTest::newRow("grams, Turkish") << true << 1 << qint64(1250) << qint64(-50) << "12,50 Gr"
                                    << "-0,50 TL";
    // The C locale uses a decimal point and no group separator.
    QTest::newRow("grams, C") << false << 1 << qint64(1250) << qint64(123456) << "12.50 Gr"
                              << "1234.56 TL";
}

void TestInvoiceHtml::quantity() {
    QFETCH(bool, turkishLocale);
    QFETCH(int, quantityType);
    QFETCH(qint64, quantity);
    QFETCH(qint64, paid);
    QFETCH(QString, shownQuantity);
    QFETCH(QString, shownPaid);

    Invoice invoice = sampleInvoice();
    if (turkishLocale)
        invoice = turkish(invoice);
    invoice.line.quantityType = qint8(quantityType);
    invoice.line.quantity = quantity;
    invoice.line.paid = paid;
    const Page page(invoice);
    QCOMPARE(page.itemRows().at(1).at(2), shownQuantity);
    // Both item rows show the same line quantity.
    QCOMPARE(page.itemRows().at(2).at(2), shownQuantity);
    QCOMPARE(page.totalRows().at(3).at(1), shownPaid);
    // Total rows 3 and 4 both show paid.
    QCOMPARE(page.totalRows().at(4).at(1), shownPaid);
}

void TestInvoiceHtml::markupStaysText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("tags") << "<b>ALİ</b> <script>alert(1)</script>";
    QTest::newRow("entities") << "AYŞE &amp; &lt;OĞUZ&gt; & ÇİĞDEM";
    QTest::newRow("quotes") << "\"ÖZ\" 'GÜL' <img src=x onerror=y>";
}

void TestInvoiceHtml::markupStaysText() {
    QFETCH(QString, text);

    // The same text goes into every user-supplied field that reaches the page.
    Invoice invoice = turkish(sampleInvoice());
    invoice.customer.name = text;
    invoice.customer.address = text;
    invoice.note = text;
    invoice.issueDate = text;
    invoice.carat.productName = text;
    invoice.carat.laborName = text;
    const Page page(invoice);
    QVERIFY2(page.document.isValid(), qPrintable(page.document.error));

    // Only the page's own element names may appear, so no tag in the text can have become an
    // element.
    const QStringList allowed{"html", "head", "meta", "style", "body", "table",
                              "tr",   "td",   "b",    "span",  "br"};
    for (const QString &name : page.document.root().descendantNames())
        QVERIFY2(allowed.contains(name), qPrintable(name));
    // The buyer name shows its spaces as no-break spaces. The other fields show the text exactly
    // as given.
    QCOMPARE(page.buyerRows().at(1).at(0), QString(text).replace(u' ', nbsp));
    QCOMPARE(page.itemRows().at(1).at(1), text);
    QCOMPARE(page.itemRows().at(2).at(1), text);
    // None of these texts splits into three dash pieces, so the date cell shows them unchanged.
    QCOMPARE(page.infoRows().at(2).at(1), text);
}

// The tests need no application object, so none is created.
QTEST_APPLESS_MAIN(TestInvoiceHtml)
#include "tst_invoicehtml.moc"
