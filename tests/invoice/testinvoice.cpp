/*
 * Builds one filled-in Invoice in memory: document fields, supplier, buyer, product and labour
 * names, and a single line of integer amounts. Tests take a copy and change only what they are
 * about, as saleInvoice does with the buyer and the gold amounts.
 */
#include "testinvoice.h"

Invoice sampleInvoice() {
    Invoice invoice;
    invoice.issueDate = QStringLiteral("2025-03-07");
    invoice.note = QStringLiteral("KREDİ KARTI SATIŞI");
    invoice.userName = QStringLiteral("demo");
    invoice.password = QStringLiteral("secret");
    invoice.locale = QLocale::c();

    CompanyInfo &s = invoice.supplier;
    s.taxNo = QStringLiteral("9876543210");
    s.sicilNo = QStringLiteral("SIC-77");
    s.mersisNo = QStringLiteral("0123456789000015");
    s.company = QStringLiteral("Altın & Pırlanta Kuyumculuk");
    s.address = QStringLiteral("Çarşı Cad. No:5");
    s.phone = QStringLiteral("02120000000");
    s.email = QStringLiteral("info@example.com.tr");
    s.cityName = QStringLiteral("İstanbul");
    s.district = QStringLiteral("Fatih");
    s.taxOffice = QStringLiteral("Beyazıt");
    s.firstName = QStringLiteral("Ayşe");
    s.lastName = QStringLiteral("Yılmaz");

    Customer &c = invoice.customer;
    c.ident = 10000000146;
    c.name = QStringLiteral("MEHMET ALİ ÖZTÜRK");
    c.city = QStringLiteral("Ankara");
    c.district = QStringLiteral("Çankaya");
    c.taxOffice = QStringLiteral("Kavaklıdere");
    c.country = QStringLiteral("Türkiye");
    c.address = QStringLiteral("Atatürk Blv. 12/3");
    c.phone = QStringLiteral("5321234567");

    invoice.carat.productName = QStringLiteral("22 Ayar Bilezik");
    invoice.carat.laborName = QStringLiteral("Bilezik İşçiliği");

    // The amounts agree with each other. 250 × 400000 / 100 gives productPrice 1000000, and 250 ×
    // 40000 / 100 gives laborFee 100000. net is their sum, and paid adds tax 20000, which is 20%
    // of laborFee.
    InvoiceLine &l = invoice.line;
    l.quantityType = 1;
    l.quantity = 250;
    l.productRate = 400000;
    l.productPrice = 1000000;
    l.laborPerUnit = 40000;
    l.laborFee = 100000;
    l.tax = 20000;
    l.net = 1100000;
    l.paid = 1120000;
    return invoice;
}
