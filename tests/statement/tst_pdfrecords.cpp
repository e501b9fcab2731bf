// How a PDF's records are made: its page furniture (headings, column titles,
// account lines, footers, page numbers) never joins a record, so that a
// payment's text, names and identity are the same wherever the page breaks
// fall; and amounts printed without a balance are read.
#include "drawnpdf.h"
#include "parsersetup.h"
#include "statement/paymentkeys.h"
#include "statement/pdfrecords.h"
#include "statement/row.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QSet>
#include <QTest>

namespace {

using Page = QStringList;

// An identity number that passes its check digits, from nine digits.
QString tckn(qint64 first9) {
    const QString digits = QString::number(first9);
    int odd = 0;
    int even = 0;
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        const int d = digits.at(i).digitValue();
        (i % 2 == 0 ? odd : even) += d;
        sum += d;
    }
    const int tenth = ((7 * odd - even) % 10 + 10) % 10;
    return digits + QString::number(tenth) + QString::number((sum + tenth) % 10);
}

QString money(qint64 hundredths) {
    QString whole = QString::number(hundredths / 100);
    for (qsizetype at = whole.size() - 3; at > 0; at -= 3)
        whole.insert(at, QLatin1Char('.'));
    return whole + QStringLiteral(",%1").arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

// The lines of a week's payments, each a record of one or two lines, with
// a balance running on from the first.
QList<Page> weekRecords() {
    const QStringList names{"AYŞE KAYA",    "MEHMET ÖZTÜRK", "ŞULE DEMİR",
                            "ALİ VELİOĞLU", "FATMA ÇELİK",   "HASAN AKTAŞ",
                            "ZEYNEP GÜNEŞ", "YUSUF KOÇAK",   "ELİF ŞAHİN"};
    QList<Page> records;
    qint64 balance = 10000000;
    for (int i = 0; i < 45; ++i) {
        const qint64 amount = 125000 + 7919 * i;
        balance += amount;
        const QString date = QStringLiteral("%1.03.2024").arg(4 + i / 9, 2, 10, QLatin1Char('0'));
        Page record{QStringLiteral("%1   GELEN FAST %2 %3   %4   %5")
                        .arg(date, names.at(i % names.size()), tckn(123456780 + 1000 * i),
                             money(amount), money(balance))};
        if (i % 3 != 0)
            record.append(QStringLiteral("             AÇIKLAMA: BİLEZİK BEDELİ %1").arg(i));
        records.append(record);
    }
    return records;
}

// How a bank prints its pages: the heading of every page (the first page's
// after lines of its own), and the footer, with %1 the page's number and %2
// the pages'.
struct Layout {
    Page heading;
    Page footer;
};

// The records from..to (inclusive) as a statement's pages of at most
// perPage lines below the heading; a record may go on over a page break.
QList<Page> statementPages(const Layout &layout, const QList<Page> &records, int from, int to,
                           int perPage) {
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines += records.at(i);
    const qsizetype count = (lines.size() + perPage - 1) / perPage;
    QList<Page> pages;
    for (qsizetype at = 0; at < lines.size(); at += perPage) {
        Page page = pages.isEmpty()
                        ? Page{"Müşteri: ALTINKAYA KUYUMCULUK", "Dönem: 04.03.2024 - 08.03.2024"}
                        : Page{};
        page += layout.heading;
        page += lines.mid(at, perPage);
        for (const QString &line : layout.footer)
            page.append(line.arg(pages.size() + 1).arg(count));
        pages.append(page);
    }
    return pages;
}

// A tax number that passes its check digit, from nine digits.
QString vkn(qint64 first9) {
    for (int last = 0;; ++last) {
        if (isValidVkn(quint64(first9 * 10 + last)))
            return QString::number(first9 * 10 + last);
    }
}

// Records of trade names wrapped onto a second line of their cell, the tax
// number on a third, between records of persons on one line.
QList<Page> tradeRecords() {
    const QStringList firms{"KUZEYIŞIK KUYUMCULUK MÜCEVHERAT", "GÜNEYDOĞU ALTIN RAFİNERİ",
                            "SEDEF KIYMETLİ MADENLER"};
    QList<Page> records;
    qint64 balance = 5000000;
    for (int i = 0; i < 12; ++i) {
        const qint64 amount = 250000 + 10007 * i;
        balance += amount;
        const QString start =
            QStringLiteral("%1.12.2026   GELEN EFT ").arg(1 + i, 2, 10, QLatin1Char('0'));
        const QString amounts = QStringLiteral("   %1   %2").arg(money(amount), money(balance));
        if (i % 2 == 0) {
            records.append(Page{start + firms.at(i / 2 % firms.size()) + amounts,
                                "             ALTIN İTHALAT İHRACAT SANAYİ VE TİCARET A.Ş.",
                                "             VKN: " + vkn(594043210 + 7 * i)});
        } else {
            records.append(Page{
                start + QStringLiteral("AYŞE KAYA %1").arg(tckn(323456780 + 1000 * i)) + amounts});
        }
    }
    return records;
}

QList<Row> keyedRows(const QList<Page> &pages, StatementNotes *notes = nullptr) {
    QByteArray bytes = drawnPdf(pages);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray text = readStatement(&buffer, notes);
    QList<Row> rows = ParserSetup::bank().parser()->parse(text);
    keyPayments(rows);
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(Layout)

class TestPdfRecords : public QObject {
    Q_OBJECT
private slots:
    void furnitureLeavesThePages_data();
    void furnitureLeavesThePages();
    void overlappingStatementsShareIdentities_data();
    void overlappingStatementsShareIdentities();
    void amountsWithoutBalance_data();
    void amountsWithoutBalance();
    void browserPrintReadsAsOnePage_data();
    void browserPrintReadsAsOnePage();
};

void TestPdfRecords::furnitureLeavesThePages_data() {
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QStringList>("kept");
    const QString heading = "BANKA A.S.\nHesap No 7001\nTarih Aciklama Tutar Bakiye\n";
    QTest::newRow("headings, titles and page numbers")
        << QStringList{heading + "01.02.2024 A 1,00 5,00\n02.02.2024 B 2,00 7,00\nSayfa 1/2",
                       heading + "  AÇIKLAMA: KOLYE\n03.02.2024 C 3,00 10,00\nSayfa 2/2"}
        << QStringList{heading + "01.02.2024 A 1,00 5,00\n02.02.2024 B 2,00 7,00",
                       "  AÇIKLAMA: KOLYE\n03.02.2024 C 3,00 10,00"};
    QTest::newRow("a lone page's number")
        << QStringList{heading + "01.02.2024 A 1,00 5,00\nPage 1 of 1\n"}
        << QStringList{heading + "01.02.2024 A 1,00 5,00"};
    // A line that records carry between them is a record's, at an edge too.
    QTest::newRow("a record's own line")
        << QStringList{heading + "01.02.2024 A 1,00 5,00\nREF 11\n02.02.2024 B 2,00 7,00\nREF 12",
                       "REF 13\n03.02.2024 C 3,00 10,00"}
        << QStringList{heading + "01.02.2024 A 1,00 5,00\nREF 11\n02.02.2024 B 2,00 7,00\nREF 12",
                       "REF 13\n03.02.2024 C 3,00 10,00"};
    // A browser's heading begins with the time it printed, the same on every
    // page: it goes from the first page too. Records at the same place stay.
    const QString printed = "16.12.2026 14:35 Hesap Hareketleri\n";
    QTest::newRow("a heading with the time printed")
        << QStringList{printed + heading + "01.02.2024 A 1,00 5,00\nhttps://banka.com.tr 1/2",
                       printed +
                           "  AÇIKLAMA: KOLYE\n03.02.2024 C 3,00 10,00\nhttps://banka.com.tr 2/2"}
        << QStringList{heading + "01.02.2024 A 1,00 5,00",
                       "  AÇIKLAMA: KOLYE\n03.02.2024 C 3,00 10,00"};
    QTest::newRow("a lone page printed by a browser")
        << QStringList{printed + heading +
                       "01.02.2024 A 1,00 5,00\nhttps://banka.com.tr/h?id=7 1/1"}
        << QStringList{printed + heading + "01.02.2024 A 1,00 5,00"};
    QTest::newRow("alike records at the same place")
        << QStringList{"01.02.2024 AYSE KAYA 1,00 5,00\nREF 1\n02.02.2024 B 2,00 7,00",
                       "01.02.2024 AYSE KAYA 1,00 8,00\nREF 2\n03.02.2024 C 3,00 11,00"}
        << QStringList{"01.02.2024 AYSE KAYA 1,00 5,00\nREF 1\n02.02.2024 B 2,00 7,00",
                       "01.02.2024 AYSE KAYA 1,00 8,00\nREF 2\n03.02.2024 C 3,00 11,00"};
    // Another account's heading keeps the column titles below it.
    QTest::newRow("a new account's heading")
        << QStringList{heading + "01.02.2024 A 1,00 5,00",
                       "BANKA A.S.\nHesap No 7002 USD\nTarih Aciklama Tutar Bakiye\n"
                       "03.02.2024 C 3,00 10,00"}
        << QStringList{heading + "01.02.2024 A 1,00 5,00",
                       "Hesap No 7002 USD\nTarih Aciklama Tutar Bakiye\n03.02.2024 C 3,00 10,00"};
}

void TestPdfRecords::furnitureLeavesThePages() {
    QFETCH(QStringList, pages);
    QFETCH(QStringList, kept);
    dropPageFurniture(pages);
    QCOMPARE(pages, kept);
}

// Monday to Wednesday, then Wednesday to Friday of one account, the page
// breaks on other records and inside some: every payment is one identity,
// and the shared ones carry the same names.
void TestPdfRecords::overlappingStatementsShareIdentities_data() {
    QTest::addColumn<Layout>("layout");
    QTest::newRow("account lines and page numbers") << Layout{
        {"YAKAMOZ BANKASI A.Ş. - HESAP HAREKETLERİ",
         "Hesap No: 4100 1234567   IBAN: TR12 0001 2009 8760 0001 2345 67",
         "Tarih        Açıklama                                      Tutar        Bakiye"},
        {"Sayfa %1 / %2"}};
    QTest::newRow("titles alone, a footer of the bank's")
        << Layout{{"İşlem Tarihi   Açıklama                               İşlem Tutarı   Bakiye"},
                  {"ÖNCÜ BANKASI A.Ş. Mersis No: 0123456789000015 www.oncubank.com.tr",
                   "Bu belge 08.03.2024 17:45 tarihinde oluşturulmuştur.   %1/%2"}};
}

void TestPdfRecords::overlappingStatementsShareIdentities() {
    QFETCH(Layout, layout);
    const QList<Page> records = weekRecords();
    const QList<Row> first = keyedRows(statementPages(layout, records, 0, 26, 11));
    const QList<Row> second = keyedRows(statementPages(layout, records, 18, 44, 8));
    QCOMPARE(first.size(), 27);
    QCOMPARE(second.size(), 27);
    QHash<QByteArray, QByteArrayList> names;
    for (const QList<Row> *rows : {&first, &second}) {
        for (const Row &row : *rows) {
            for (const char *word : {"SAYFA", "HESAP", "MERSIS", "ISLEM", "BELGE"})
                QVERIFY2(!row.sourceLine.toUpper().contains(word), row.sourceLine.constData());
            const auto known = names.constFind(row.invoice->payments);
            if (known != names.constEnd())
                QCOMPARE(row.names, *known);
            names.insert(row.invoice->payments, row.names);
        }
    }
    QCOMPARE(names.size(), 45);
}

void TestPdfRecords::amountsWithoutBalance_data() {
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("outgoing");
    QTest::addColumn<bool>("undirected");
    QTest::newRow("signed") << "+%1 TL"
                            << "-%1 TL" << false;
    QTest::newRow("B/A marks") << "%1 A"
                               << "%1 B" << false;
    // The two-column case: nothing tells a debit, so the file says so.
    QTest::newRow("unsigned") << "%1"
                              << "%1" << true;
}

// Fifteen lines, five of them outgoing, a note's amount on some, no balance.
void TestPdfRecords::amountsWithoutBalance() {
    QFETCH(QString, incoming);
    QFETCH(QString, outgoing);
    QFETCH(bool, undirected);
    Page page{"ÖRNEK BANKASI A.Ş.", "Tarih        Açıklama                         Tutar"};
    for (int i = 0; i < 15; ++i) {
        const bool out = i % 3 == 2;
        const QString amount = money(131900 + 1000 * i);
        page.append(QStringLiteral("%1.02.2024   %2 %3 %4   %5")
                        .arg(QString::number(1 + i), out ? "GİDEN EFT" : "GELEN FAST AYŞE KAYA",
                             tckn(223456780 + 1000 * i),
                             i % 4 == 0 ? QStringLiteral("AÇIKLAMA: 300,00 USD") : QString(),
                             (out ? outgoing : incoming).arg(amount)));
    }
    StatementNotes notes;
    const QList<Row> rows = keyedRows({page}, &notes);
    QCOMPARE(rows.size(), 15);
    for (int i = 0; i < 15; ++i) {
        const qint64 amount = 131900 + 1000 * i;
        const bool debit = i % 3 == 2 && !undirected;
        QCOMPARE(rows.at(i).amount, debit ? -amount : amount);
    }
    QCOMPARE(notes.undirectedAmounts, undirected);
}

void TestPdfRecords::browserPrintReadsAsOnePage_data() {
    QTest::addColumn<int>("linesBeforeBreak");
    QTest::addColumn<bool>("titlesRepeated");
    for (const int lines : {1, 2}) {
        for (const bool titles : {false, true}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 of 3 lines before the break, %2")
                                         .arg(lines)
                                         .arg(titles ? "titles on each page" : "titles once")))
                << lines << titles;
        }
    }
}

// A browser prints the internet bank's page with the time and the page's
// title at the top of each sheet and its address and "n/m" at the foot, and
// breaks a row of a trade name where the sheet ends: the rows are those of
// the same records on one page, the name's end and the tax number kept.
void TestPdfRecords::browserPrintReadsAsOnePage() {
    QFETCH(int, linesBeforeBreak);
    QFETCH(bool, titlesRepeated);
    const Page heading{"YAKAMOZ BANKASI A.Ş. - HESAP HAREKETLERİ",
                       "Hesap No: 4100 1234567   IBAN: TR12 0001 2009 8760 0001 2345 67"};
    const QString titles =
        "Tarih        Açıklama                                      Tutar        Bakiye";
    const QString top = "16.12.2026 14:35                 Hesap Hareketleri - Yakamoz İnternet";
    const QString foot =
        "https://internet.yakamoz.com.tr/bireysel/hesap-hareketleri                %1/2";
    QStringList lines;
    for (const Page &record : tradeRecords())
        lines += record;
    // The seventh record, a trade name's, is broken.
    const qsizetype broken = 3 * 3 + 3 + linesBeforeBreak;
    QList<Page> printed{Page{top} + heading + Page{titles} + lines.first(broken) +
                            Page{foot.arg(1)},
                        Page{top} + (titlesRepeated ? Page{titles} : Page{}) +
                            lines.sliced(broken) + Page{foot.arg(2)}};
    const QList<Row> rows = keyedRows(printed);
    const QList<Row> whole = keyedRows({heading + Page{titles} + lines});
    QCOMPARE(whole.size(), 12);
    QCOMPARE(rows.size(), whole.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows.at(i).date, whole.at(i).date);
        QCOMPARE(rows.at(i).amount, whole.at(i).amount);
        QCOMPARE(rows.at(i).vkn, whole.at(i).vkn);
        QCOMPARE(rows.at(i).tckn, whole.at(i).tckn);
        QCOMPARE(rows.at(i).names, whole.at(i).names);
        QCOMPARE(rows.at(i).sourceLine, whole.at(i).sourceLine);
    }
    QVERIFY(whole.at(6).sourceLine.contains("VE TICARET AS"));
    QCOMPARE(QString::number(whole.at(6).vkn), vkn(594043210 + 7 * 6));
}

QTEST_MAIN(TestPdfRecords)
#include "tst_pdfrecords.moc"
