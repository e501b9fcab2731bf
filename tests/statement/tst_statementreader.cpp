/*
 * Checks how the statement reader turns tables and statement files into text: one line per dated
 * record, cells joined by "|", each line ending in a line feed. Table cases build a table from
 * string rows with TableBuilder, pass it to statementFromTable and compare the bytes. File cases
 * hand fixture bytes to readStatement through a QBuffer, a QFile, a QTemporaryFile or a device
 * that reports no size; some pass a StatementNotes that records foreign accounts and undirected
 * amounts. PDF record cases call dropForeignRecords and signDebitsByBalance directly on header and
 * record strings. Two seeded random runs feed arbitrary and damaged bytes and check that any
 * output keeps to a narrow alphabet.
 */
#include "statement/pdfrecords.h"
#include "statement/statementreader.h"
#include "tablebuilder.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>

namespace {

// A random-access device that, like a pseudo-file, reports no size.
class SizelessDevice : public QIODevice {
public:
    // Holds its own copy of the contents and opens itself read-only. Callers therefore get a
    // device that is ready to read but whose size() claims it is empty.
    explicit SizelessDevice(const QByteArray &contents)
        : bytes(contents) {
        // Without this, QIODevice would refuse reads and print warnings, and the test would not
        // reach the end-of-data logic it targets.
        open(QIODevice::ReadOnly);
    }
    // Reports 0 while bytes are still available, so a reader that trusts size() would stop at
    // once; devicesWithoutSizeAreReadToTheirEnd needs reading to continue until readData returns
    // 0.
    qint64 size() const override { return 0; }

protected:
    // Copies from the private offset onward and advances it. Returning 0 once the contents are
    // used up is what signals end of data to QIODevice.
    qint64 readData(char *data, qint64 max) override {
        // The count is capped at what remains. For example, 10 bytes with the offset at 8 and max
        // 4096 gives 2, and the next call gives 0. The offset never passes the size, so n is never
        // negative.
        const qint64 n = qMin(max, bytes.size() - at);
        memcpy(data, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    }
    // The device is opened read-only, so any write is refused with -1.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes;
    // Read offset into bytes. It starts at 0 and only grows, by the count each readData returns.
    qint64 at = 0;
};

// Turns a nested brace list into a QList<QStringList> so that a whole table can be streamed into a
// QTest row with operator<<; a bare brace list cannot be.
QList<QStringList> rowsOf(std::initializer_list<QStringList> rows) {
    return rows;
}

// Reads a file from the statements fixture folder under the source tree. It returns an empty array
// when the file cannot be opened, so callers that check isEmpty() fail on a missing fixture
// instead of testing empty input.
QByteArray fixture(const QString &name) {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Statement text holds only ASCII letters, digits, " .,-|" and line feeds,
// and every record ends with a line feed.
bool isCleanStatementText(const QByteArray &text) {
    // Empty text passes. Non-empty text must end in a line feed, so the last record is terminated
    // like the others.
    if (!text.isEmpty() && !text.endsWith('\n'))
        return false;
    // Any byte outside the kept set fails the check. Bytes of 0x80 and above fall outside every
    // range whether char is signed or not, so no multi-byte character can slip through.
    for (char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || QByteArray(" .,-|\n").contains(c);
        if (!kept)
            return false;
    }
    return true;
}

// Copies the bytes because QBuffer needs a modifiable array. The buffer is opened read-only at
// position 0, so the whole input is read.
QByteArray readBytes(const QByteArray &bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return readStatement(&buffer);
}

} // namespace

// QtTest slots. Each slot with a _data companion runs once per row added there, fetching the
// columns by name with QFETCH.
class TestStatementReader : public QObject {
    Q_OBJECT
private slots:
    void tableText_data();
    void tableText();
    void continuationRows_data();
    void continuationRows();
    void amountColumns_data();
    void amountColumns();
    void wholeLiraNumberCells();
    void foreignMoney_data();
    void foreignMoney();
    void foreignAccountsInFilesAreNoted_data();
    void foreignAccountsInFilesAreNoted();
    void spannedTitlesReadAlikeInEveryForm();
    void foreignPdfRecords_data();
    void foreignPdfRecords();
    void debitsByBalance_data();
    void debitsByBalance();
    void blocksOfWideRows();
    void nullRowsAndTextsCountAsEmpty();
    void emptyOrUnreadableInputGivesNothing_data();
    void emptyOrUnreadableInputGivesNothing();
    void buffersAreReadFromWhereTheyStand();
    void filesAreReadFromWhereTheyStand_data();
    void filesAreReadFromWhereTheyStand();
    void devicesWithoutSizeAreReadToTheirEnd();
    void delimitedStatements_data();
    void delimitedStatements();
    void workbookAndHtmlStatements_data();
    void workbookAndHtmlStatements();
    void pdfStatements_data();
    void pdfStatements();
    void anyBytesGiveCleanRecords();
    void damagedPdfGivesCleanRecords();
};

// Date recognition, choice of dated blocks, cell clean-up, direction marks and reference columns,
// each given as input rows and the exact text expected.
void TestStatementReader::tableText_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QByteArray>("text");

    // The time after the date is dropped and the date is written alone as its first field.
    QTest::newRow("date with time, three cells")
        << rowsOf({{"05.03.2024 14:22", "HAVALE", "AHMET DENEME", "1.234,56"}})
        << QByteArray("05.03.2024|HAVALE|AHMET DENEME|1.234,56\n");
    // A year-first date with a time is rewritten day first, so it gives the same line as the case
    // above.
    QTest::newRow("year-first date gives the same line")
        << rowsOf({{"2024-03-05 14:22:10", "HAVALE", "AHMET DENEME", "1.234,56"}})
        << QByteArray("05.03.2024|HAVALE|AHMET DENEME|1.234,56\n");
    // Slashes become dots, but one-digit day and month are kept as written and not zero-padded.
    QTest::newRow("slashes, one-digit day and month")
        << rowsOf({{"1/2/2024", "EFT", "AYSE ORNEK", "100,00"}})
        << QByteArray("1.2.2024|EFT|AYSE ORNEK|100,00\n");
    // An empty expected text means the row is not taken as a record at all.
    QTest::newRow("mixed separators are no date")
        << rowsOf({{"01.02/2024", "EFT", "AYSE ORNEK", "100,00"}}) << QByteArray();
    // A table whose only year has two digits reads it as 20xx, so "24" is written as 2024.
    QTest::newRow("two-digit years alone are this century's")
        << rowsOf({{"01.02.24", "EFT", "AYSE ORNEK", "100,00"}})
        << QByteArray("01.02.2024|EFT|AYSE ORNEK|100,00\n");
    // Once four-digit years are present, the two-digit one is not a date, so only the first row
    // comes out.
    QTest::newRow("two-digit year beside four-digit ones is no date")
        << rowsOf({{"01.02.2024", "EFT", "AYSE ORNEK", "100,00"},
                   {"02.02.24", "EFT", "ALI DENEME", "50,00"}})
        << QByteArray("01.02.2024|EFT|AYSE ORNEK|100,00\n");
    // 2100 falls outside the accepted years, so the row gives nothing.
    QTest::newRow("year outside 2000-2099 is no date")
        << rowsOf({{"01.02.2100", "EFT", "AYSE ORNEK", "100,00"}}) << QByteArray();
    // The leading "1" cell is dropped along with anything else left of the date.
    QTest::newRow("date column need not be the first")
        << rowsOf({{"1", "02.02.2024", "EFT", "ALI DENEME", "5,00"}})
        << QByteArray("02.02.2024|EFT|ALI DENEME|5,00\n");
    // The leading three-cell row is left out, yet the two-cell row after the wider one is kept.
    // Width only excludes rows before the block begins.
    QTest::newRow("narrow leading rows are left out")
        << rowsOf({{"01.02.2024", "A", "B"}, {"02.02.2024", "C", "D", "E"}, {"03.02.2024", "F"}})
        << QByteArray("02.02.2024|C|D|E\n03.02.2024|F\n");
    // When every dated row is this narrow, no block qualifies and the text is empty.
    QTest::newRow("only narrow dated rows")
        << rowsOf({{"01.02.2024", "A", "B"}, {"02.02.2024", "C", "D"}}) << QByteArray();
    // A second account or period below the first: every block is read.
    QTest::newRow("two blocks of equal area, in table order")
        << rowsOf({{"01.02.2024", "A", "B", "C"},
                   {"02.02.2024", "D", "E", "F"},
                   {"Toplam"},
                   {"03.02.2024", "G", "H", "I"},
                   {"04.02.2024", "J", "K", "L"}})
        << QByteArray("01.02.2024|A|B|C\n02.02.2024|D|E|F\n03.02.2024|G|H|I\n04.02.2024|J|K|L\n");
    // Builds two blocks of different widths, split by a subtotal row. %1 gives unpadded days such
    // as 1.01.2024, which the expected text keeps.
    QTest::newRow("blocks of other widths are read too") << [] {
        QList<QStringList> rows;
        for (int i = 1; i <= 2; ++i)
            rows << QStringList{QStringLiteral("%1.01.2024").arg(i), "A", "B", "C"};
        rows << QStringList{"Ara toplam"};
        for (int i = 1; i <= 2; ++i)
            rows << QStringList{QStringLiteral("%1.02.2024").arg(i), "A", "B", "C", "D"};
        return rows;
    }() << QByteArray("1.01.2024|A|B|C\n2.01.2024|A|B|C\n1.02.2024|A|B|C|D\n2.02.2024|A|B|C|D\n");
    // The repeated 02.02.2024 line appears once in the output even though both blocks contain it.
    QTest::newRow("a block that repeats earlier lines is read once")
        << rowsOf({{"01.02.2024", "A", "B", "C"},
                   {"02.02.2024", "D", "E", "F"},
                   {"Son islemler"},
                   {"02.02.2024", "D", "E", "F"}})
        << QByteArray("01.02.2024|A|B|C\n02.02.2024|D|E|F\n");
    // The undated carried-over row, including its "X", is not part of any record; the dated rows
    // on either side of it are all kept.
    QTest::newRow("an undated row splits; both parts are read")
        << rowsOf({{"01.02.2024", "A", "B", "C"},
                   {"Devir", "", "", "X"},
                   {"02.02.2024", "D", "E", "F"},
                   {"03.02.2024", "G", "H", "I"}})
        << QByteArray("01.02.2024|A|B|C\n02.02.2024|D|E|F\n03.02.2024|G|H|I\n");
    // Empty cells produce no empty fields, so there are no doubled separators.
    QTest::newRow("empty cells leave no trace")
        << rowsOf({{"01.02.2024", "", "KIRA", "", "1,00"}}) << QByteArray("01.02.2024|KIRA|1,00\n");
    QTest::newRow("cells left of the date are not used")
        << rowsOf({{"X", "Y", "01.02.2024", "A", "B", "C"}}) << QByteArray("01.02.2024|A|B|C\n");
    // The asterisk cell disappears entirely; only one separator remains between its neighbours.
    QTest::newRow("asterisk cell vanishes with one separator")
        << rowsOf({{"01.02.2024", "*", "KIRA", "1,00"}}) << QByteArray("01.02.2024|KIRA|1,00\n");
    // A semicolon inside a cell acts as a field separator, so "A;B" becomes two fields.
    QTest::newRow("semicolon in a cell splits it")
        << rowsOf({{"01.02.2024", "A;B", "C", "D"}}) << QByteArray("01.02.2024|A|B|C|D\n");
    // The parentheses turn into separators, and the closing one at the end of the record leaves a
    // trailing "|".
    QTest::newRow("parentheses at the record end")
        << rowsOf({{"01.02.2024", "EFT", "X", "AHMET (DENEME)"}})
        << QByteArray("01.02.2024|EFT|X|AHMET|DENEME|\n");
    // "\r\n" becomes two spaces, one for each character, while the apostrophe and the underscore
    // each become one space.
    QTest::newRow("line breaks, apostrophes and underscores become spaces")
        << rowsOf({{"01.02.2024", "AHMET'IN_HESABI\r\nGELEN", "X", "1,00"}})
        << QByteArray("01.02.2024|AHMET IN HESABI  GELEN|X|1,00\n");
    // Turkish letters map to ASCII, with case kept: dotless ı becomes i, and İ becomes I.
    QTest::newRow("Turkish letters transliterated")
        << rowsOf({{"01.02.2024", "ŞÜKRÜ ÇAĞLAR", "İĞDIR ıŞIK", "ÖÇ"}})
        << QByteArray("01.02.2024|SUKRU CAGLAR|IGDIR iSIK|OC\n");
    QTest::newRow("circumflexed vowels as their base letters")
        << rowsOf({{"01.02.2024", "Kâr Payı", "KÂR PAYI", "hâlâ îmân ÛMÎT"}})
        << QByteArray("01.02.2024|Kar Payi|KAR PAYI|hala iman UMIT\n");
    // Letters and symbols outside the mapped set act as separators. "Café" loses its é, and the
    // euro sign and "+" split their cells, leaving one empty field.
    QTest::newRow("other letters and symbols become separators")
        << rowsOf({{"01.02.2024", "Café €5 + 3", "X", "Y"}})
        << QByteArray("01.02.2024|Caf||5|3|X|Y\n");

    // Unsigned amounts with the direction beside them: a debit is written
    // negative, the marks and the unused column's zeros go.
    const QByteArray creditAndDebit = "01.02.2024|HAVALE AYSE|1.250,00|11.250,00\n"
                                      "02.02.2024|EFT|-500,00|10.750,00\n";
    // Mark A leaves the amount as it is; mark B makes it negative. The B/A column itself is not
    // written.
    QTest::newRow("B/A column between amount and balance")
        << rowsOf({{"Tarih", "Açıklama", "Tutar", "B/A", "Bakiye"},
                   {"01.02.2024", "HAVALE AYSE", "1.250,00", "A", "11.250,00"},
                   {"02.02.2024", "EFT", "500,00", "B", "10.750,00"}})
        << creditAndDebit;
    // Without a title row, the words Alacak and Borç ahead of the description still set the
    // direction and are then dropped.
    QTest::newRow("Borç/Alacak words before the amount, no titles")
        << rowsOf({{"01.02.2024", "Alacak", "HAVALE AYSE", "1.250,00", "11.250,00"},
                   {"02.02.2024", "Borç", "EFT", "500,00", "10.750,00"}})
        << creditAndDebit;
    // Sign cells "+" and "-" ahead of the description work like the marks above.
    QTest::newRow("signs before the description")
        << rowsOf({{"01.02.2024", "+", "HAVALE AYSE", "1.250,00", "11.250,00"},
                   {"02.02.2024", "-", "EFT", "500,00", "10.750,00"}})
        << creditAndDebit;
    // The zero in whichever column is unused is dropped, and an amount in the debit column comes
    // out negative.
    QTest::newRow("debit and credit columns, zero in the unused one")
        << rowsOf({{"Tarih", "Açıklama", "Borç", "Alacak", "Bakiye"},
                   {"01.02.2024", "HAVALE AYSE", "0,00", "1.250,00", "11.250,00"},
                   {"02.02.2024", "EFT", "500,00", "0,00", "10.750,00"}})
        << creditAndDebit;
    // The currency suffix stays on the amounts that are kept; the zero cells are still dropped
    // even though they carry "TL".
    QTest::newRow("debit and credit columns, amounts with their currency")
        << rowsOf({{"Tarih", "Açıklama", "Borç", "Alacak", "Bakiye"},
                   {"01.02.2024", "HAVALE AYSE", "0,00 TL", "1.250,00 TL", "11.250,00 TL"},
                   {"02.02.2024", "EFT", "500,00 TL", "0,00 TL", "10.750,00 TL"}})
        << QByteArray("01.02.2024|HAVALE AYSE|1.250,00 TL|11.250,00 TL\n"
                      "02.02.2024|EFT|-500,00 TL|10.750,00 TL\n");
    // The "Sayfa 1" row, whose first cell holds no date, splits the rows; the titles above it
    // still decide the debit column of the block that follows.
    QTest::newRow("titles above a break serve the block after it")
        << rowsOf({{"Tarih", "Açıklama", "Borç (TL)", "Alacak (TL)", "Bakiye"},
                   {"01.02.2024", "HAVALE AYSE", "", "1.250,00", "11.250,00"},
                   {"Sayfa 1", "", "", "", "2"},
                   {"02.02.2024", "EFT", "500,00", "", "10.750,00"}})
        << creditAndDebit;
    // The "Yön" title names the column of marks, so a single B is read as a debit even when no A
    // appears beside it.
    QTest::newRow("one kind of mark under a title that names it")
        << rowsOf({{"İşlem Tarihi", "Yön", "Açıklama", "Tutar", "Bakiye"},
                   {"02.02.2024", "B", "EFT", "500,00", "10.750,00"}})
        << QByteArray("02.02.2024|EFT|-500,00|10.750,00\n");
    // Without such a title, a column holding only the letter A is ordinary text and is written as
    // a field.
    QTest::newRow("one kind of letter without such a title is text")
        << rowsOf({{"01.02.2024", "A", "HAVALE AYSE", "1.250,00", "11.250,00"},
                   {"02.02.2024", "A", "EFT", "500,00", "11.750,00"}})
        << QByteArray("01.02.2024|A|HAVALE AYSE|1.250,00|11.250,00\n"
                      "02.02.2024|A|EFT|500,00|11.750,00\n");
    // A mark standing after the balance belongs to the balance: the amounts are not re-signed, and
    // the marks themselves are dropped.
    QTest::newRow("a mark after the balance is the balance's")
        << rowsOf({{"Tarih", "Açıklama", "Tutar", "Bakiye", "B/A"},
                   {"01.02.2024", "HAVALE AYSE", "1.250,00", "1.000,00", "A"},
                   {"02.02.2024", "EFT", "-2.500,00", "1.500,00", "B"}})
        << QByteArray("01.02.2024|HAVALE AYSE|1.250,00|1.000,00\n"
                      "02.02.2024|EFT|-2.500,00|1.500,00\n");
    // A title spread over two columns ("Tutar (TL)" merged over "Borç" and
    // "Alacak"): the row below names the columns, as one row of titles does.
    QTest::newRow("debit and credit under a title spread over both")
        << rowsOf({{"Tarih", "Açıklama", "Tutar (TL)", "", "Bakiye"},
                   {"", "", "Borç", "Alacak", ""},
                   {"01.02.2024", "HAVALE AYSE", "", "1.250,00", "11.250,00"},
                   {"02.02.2024", "EFT ÜCRETİ", "12,45", "", "11.237,55"}})
        << QByteArray("01.02.2024|HAVALE AYSE|1.250,00|11.250,00\n"
                      "02.02.2024|EFT UCRETI|-12,45|11.237,55\n");
    // The second row repeats title words without splitting any title into two, so it is not read
    // as a sub-title row; the result matches the single-title cases.
    QTest::newRow("a row of words under the titles that spreads none")
        << rowsOf({{"Tarih", "Açıklama", "Borç", "Alacak", "Bakiye"},
                   {"", "Hesap", "Alacak", "Borç", "Dönem"},
                   {"01.02.2024", "HAVALE AYSE", "", "1.250,00", "11.250,00"},
                   {"02.02.2024", "EFT", "500,00", "", "10.750,00"}})
        << creditAndDebit;
    // Reference numbers tell the transaction, never the sender: their
    // columns are left out, the description's "İşlem" column stays.
    QTest::newRow("reference columns")
        << rowsOf({{"Tarih", "Dekont No", "İşlem", "Açıklama", "Ref. No", "İşlem No",
                    "Fiş Numarası", "Hesap No", "Müşteri", "Tutar", "Bakiye"},
                   {"01.02.2024", "D8391546439", "HAVALE", "AYSE KAYA", "6993100835", "77", "12",
                    "6993100836", "ALTINKAYA", "1.250,00", "11.250,00"}})
        << QByteArray("01.02.2024|HAVALE|AYSE KAYA|ALTINKAYA|1.250,00|11.250,00\n");
    // The Referans column is left out, and the debit and credit columns still give signed amounts.
    QTest::newRow("reference column beside debit and credit")
        << rowsOf({{"Tarih", "Referans", "Açıklama", "Borç", "Alacak", "Bakiye"},
                   {"01.02.2024", "6993100835", "HAVALE AYSE", "", "1.250,00", "11.250,00"},
                   {"02.02.2024", "6993100836", "EFT", "500,00", "", "10.750,00"}})
        << creditAndDebit;
}

// Builds the table from the fetched rows and compares the reader's text byte for byte.
void TestStatementReader::tableText() {
    QFETCH(QList<QStringList>, rows);
    QFETCH(QByteArray, text);
    TableBuilder builder(rows);
    QCOMPARE(statementFromTable(builder.table), text);
}

// Rows with no date and no amount under a record continue its description. Every other kind of
// undated row must stay out.
void TestStatementReader::continuationRows_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QByteArray>("text");
    const QStringList first{"01.02.2024", "HAVALE GELEN TUNALIOGLU GIDA SAN. VE", "", "2.000,00",
                            "107.000,00"};
    const QStringList next{"02.02.2024", "EFT ALI", "5,00", "", "106.995,00"};
    const QByteArray nextText = "02.02.2024|EFT ALI|-5,00|106.995,00\n";
    const QStringList titles{"Tarih", "Açıklama", "Borç", "Alacak", "Bakiye"};

    // The second row's text joins the first with a space. Its colon and Turkish letters are
    // cleaned as in any cell, which gives "VKN|1895558052".
    QTest::newRow("a description over two rows")
        << rowsOf({titles, first, {"", "TİC. A.Ş. VKN:1895558052 FATURA ÖDEMESİ"}, next})
        << QByteArray("01.02.2024|HAVALE GELEN TUNALIOGLU GIDA SAN. VE TIC. A.S. "
                      "VKN|1895558052 FATURA ODEMESI|2.000,00|107.000,00\n") +
               nextText;
    // Continuations also attach to the last record of the table, across more than one row.
    QTest::newRow("over three rows, the last record's too")
        << rowsOf({titles, next, {"", "KIRA"}, {"", "SUBAT"}})
        << QByteArray("02.02.2024|EFT ALI KIRA SUBAT|-5,00|106.995,00\n");
    // What stays out of a record: a total, a balance, a page number, a row
    // with an amount, a cell under no text of the record, an error code.
    const QList<QStringList> others{{"", "Genel Toplam"},  {"", "Devreden Bakiye"},
                                    {"", "Sayfa 1 / 2"},   {"", "FAIZ", "", "5,00"},
                                    {"", "", "", "ODEME"}, {"Not", "ODEME"},
                                    {"", "#N/A"}};
    // Each row in "others" is placed between the two records. The case name is its cells joined
    // and trimmed, and the first record must come out unchanged.
    for (const QStringList &other : others)
        QTest::addRow("%s stays out", qPrintable(other.join(QLatin1Char(' ')).trimmed()))
            << rowsOf({titles, first, other, next})
            << QByteArray("01.02.2024|HAVALE GELEN TUNALIOGLU GIDA SAN. VE|2.000,00|107.000,00\n") +
                   nextText;
}

// A row without a date and without an amount under a record continues its
// description, whatever page furniture lies around it.
void TestStatementReader::continuationRows() {
    QFETCH(QList<QStringList>, rows);
    QFETCH(QByteArray, text);
    TableBuilder builder(rows);
    QCOMPARE(statementFromTable(builder.table), text);
}

// Amount columns read without a balance beside them, whole-lira numbers, and the flag for amounts
// whose direction nothing tells.
void TestStatementReader::amountColumns_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("undirected");

    const QStringList debitCredit{"Tarih", "Açıklama", "Borç", "Alacak", "Bakiye"};
    // Rows made only of whole numbers get ".00" added, and the debit is signed. The third row,
    // which holds a decimal value, is written as given, its zero debit and "92500.5" included.
    QTest::newRow("whole lira in debit, credit and balance")
        << rowsOf({debitCredit,
                   {"01.02.2024", "HAVALE AYSE", "", "5000", "105000"},
                   {"02.02.2024", "EFT KIRA", "15000", "", "90000"},
                   {"03.02.2024", "HAVALE ALI", "0", "2500.50", "92500.5"}})
        << QByteArray("01.02.2024|HAVALE AYSE|5000.00|105000.00\n"
                      "02.02.2024|EFT KIRA|-15000.00|90000.00\n"
                      "03.02.2024|HAVALE ALI|0|2500.50|92500.5\n")
        << false;
    // A ten-digit number is not taken as whole lira, so it gets no ".00" and no sign.
    QTest::newRow("ten digits in an amount column are no lira")
        << rowsOf({{"Tarih", "Açıklama", "Tutar", "Bakiye"},
                   {"01.02.2024", "HAVALE AYSE", "1234567890", "100,00"}})
        << QByteArray("01.02.2024|HAVALE AYSE|1234567890|100,00\n") << false;
    // With the balance cell empty, the signed amount is written twice and its "+" is dropped. The
    // row with only a balance gives that one value.
    QTest::newRow("signed amounts, balance cells empty")
        << rowsOf({{"Tarih", "Açıklama", "Tutar", "Bakiye"},
                   {"01.02.2024", "FAST AYSE", "+3.500,00", ""},
                   {"02.02.2024", "EFT KIRA", "-1.250,00", ""},
                   {"03.02.2024", "DEVIR", "", "9.000,00"}})
        << QByteArray("01.02.2024|FAST AYSE|3.500,00|3.500,00\n"
                      "02.02.2024|EFT KIRA|-1.250,00|-1.250,00\n"
                      "03.02.2024|DEVIR|9.000,00\n")
        << false;
    // With no balance column, a B-marked amount is written twice, both times negative.
    QTest::newRow("B/A marks, no balance column")
        << rowsOf({{"Tarih", "Açıklama", "Tutar", "B/A"},
                   {"01.02.2024", "FAST AYSE", "2.750,00", "A"},
                   {"02.02.2024", "EFT AIDAT", "600,00", "B"}})
        << QByteArray("01.02.2024|FAST AYSE|2.750,00|2.750,00\n"
                      "02.02.2024|EFT AIDAT|-600,00|-600,00\n")
        << false;
    QTest::newRow("debit and credit, no balance column")
        << rowsOf({{"Tarih", "Açıklama", "Borç", "Alacak"},
                   {"01.02.2024", "HAVALE AYSE", "0,00", "4.100,00"},
                   {"02.02.2024", "HAVALE KIRA", "9.000,00", "0,00"}})
        << QByteArray("01.02.2024|HAVALE AYSE|4.100,00|4.100,00\n"
                      "02.02.2024|HAVALE KIRA|-9.000,00|-9.000,00\n")
        << false;
    // Only a lone unsigned amount with no way to tell its direction sets undirectedAmounts in
    // these cases.
    QTest::newRow("unsigned amounts without a balance: a date, a text, an amount")
        << rowsOf({{"Tarih", "Açıklama", "Tutar"}, {"01.02.2024", "FAST AYSE", "2.200,00"}})
        << QByteArray("01.02.2024|FAST AYSE|2.200,00|2.200,00\n") << true;
    // Untitled, an amount alone is not known for the line's.
    QTest::newRow("no titles, no pair") << rowsOf({{"01.02.2024", "FAST", "AYSE", "2.200,00"}})
                                        << QByteArray("01.02.2024|FAST|AYSE|2.200,00\n") << false;
    // The parentheses around the balance are dropped without making it negative. The comma in the
    // "Not" cell turns into a space.
    QTest::newRow("an amount with its balance is written once")
        << rowsOf({{"Tarih", "Açıklama", "Tutar", "Bakiye", "Not"},
                   {"01.02.2024", "FAST AYSE", "2.200,00", "(9.000,00)", "KUR 32,50"}})
        << QByteArray("01.02.2024|FAST AYSE|2.200,00|9.000,00|KUR 32 50\n") << false;
}

// A line's amount in its amount column is read without a balance; where
// nothing tells incoming from outgoing, that is noted.
void TestStatementReader::amountColumns() {
    // Passes a StatementNotes so the reader can set undirectedAmounts alongside the text it
    // returns.
    QFETCH(QList<QStringList>, rows);
    QFETCH(QByteArray, text);
    QFETCH(bool, undirected);
    TableBuilder builder(rows);
    StatementNotes notes;
    QCOMPARE(statementFromTable(builder.table, &notes), text);
    QCOMPARE(notes.undirectedAmounts, undirected);
}

// A workbook whose amounts are number cells of the General format, whole
// lira and with kuruş, and whose descriptions run over two rows.
void TestStatementReader::wholeLiraNumberCells() {
    // Number cells in whole lira come out with ".00", while those with kuruş keep their own
    // digits. A two-row description is joined into one record.
    QFile input(
        QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/statements/zeytin-bankasi.xlsx"));
    QVERIFY(input.open(QIODevice::ReadOnly));
    QCOMPARE(readStatement(&input),
             QByteArray("01.02.2024|HAVALE GELEN AYSE DEMIRCI TCKN 38475619250|5000.00|105000.00\n"
                        "02.02.2024|HAVALE GELEN TUNALIOGLU GIDA SAN. VE TIC. A.S. VKN|0471829362 "
                        "FATURA ODEMESI|0|2000.00|107000.00\n"
                        "03.02.2024|EFT GIDEN DUKKAN KIRASI|-15000.00|92000.00\n"
                        "04.02.2024|FAST GELEN MEHMET KARAOGLU 56291384794 BILEZIK|12500.50|"
                        "104500.50\n"
                        "05.02.2024|EFT UCRETI|-12.50|104488.00\n"
                        "06.02.2024|FAST GELEN ELIF YAZICI TCKN 69384715238 CEYREK ALTIN|7250.00|"
                        "111738.00\n"
                        "07.02.2024|HAVALE GELEN KORAY METE|3000.00|114738.00\n"));
}

// Blocks in a foreign currency or in gold are dropped and reported through foreignAccount; lira
// blocks stay, whatever their descriptions mention.
void TestStatementReader::foreignMoney_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("noted");

    const QStringList titles{"Tarih", "Açıklama", "Tutar", "Bakiye"};
    const QStringList lira{"01.02.2024", "HAVALE AYSE", "1.250,00", "11.250,00"};
    const QStringList dollar{"02.02.2024", "SWIFT JOHN", "1.000,00", "5.000,00"};
    const QByteArray liraText = "01.02.2024|HAVALE AYSE|1.250,00|11.250,00\n";
    const QByteArray dollarText = "02.02.2024|SWIFT JOHN|1.000,00|5.000,00\n";

    // The heading row naming USD marks the second block as foreign, so only the lira line is kept.
    QTest::newRow("a dollar account under its heading") << rowsOf({{"Hesap", "Vadesiz TL 1001"},
                                                                   titles,
                                                                   lira,
                                                                   {"Hesap", "Vadesiz USD 1002"},
                                                                   titles,
                                                                   dollar})
                                                        << liraText << true;
    // The "(gr)" column titles alone mark the second block as gold.
    QTest::newRow("a gold account by its column titles")
        << rowsOf({titles,
                   lira,
                   {"Tarih", "Açıklama", "Miktar (gr)", "Bakiye (gr)"},
                   {"03.02.2024", "ALTIN ALIS", "10,00", "25,00"}})
        << liraText << true;
    // A heading can switch back to lira: the Döviz block is dropped and the TL block after it is
    // kept.
    QTest::newRow("an account headed Döviz, then one in lira")
        << rowsOf({{"Döviz Tevdiat Hesabı"},
                   titles,
                   dollar,
                   {"Hesap Türü", "Vadesiz", "Döviz Cinsi", "TL"},
                   titles,
                   lira})
        << liraText << true;
    // With only a gold block, the text is empty, yet the account is still noted.
    QTest::newRow("altın hesabı in a heading")
        << rowsOf({{"ALTIN HESABI 3001"}, titles, {"03.02.2024", "ALIS", "10,00", "25,00"}})
        << QByteArray() << true;
    // The rows above a block that name nothing: a page's repeated titles.
    QTest::newRow("a dollar account goes on after a page break")
        << rowsOf({titles,
                   lira,
                   {"Hesap: Vadesiz USD 1002"},
                   titles,
                   dollar,
                   {"Sayfa 1 / 2"},
                   titles,
                   {"05.02.2024", "SWIFT MARY", "500,00", "5.500,00"}})
        << liraText << true;
    // Currency codes inside descriptions or other text cells do not make a lira block foreign, and
    // nothing is noted.
    QTest::newRow("a lira description that mentions euros stays")
        << rowsOf({{"Hesap", "Vadesiz TL 1001"},
                   titles,
                   {"01.02.2024", "EFT AYSE 500 EUR KARSILIGI", "1.250,00", "11.250,00"},
                   {"02.02.2024", "EFT USD ALIMI", "EUR kuru farki", "100,00"}})
        << QByteArray("01.02.2024|EFT AYSE 500 EUR KARSILIGI|1.250,00|11.250,00\n"
                      "02.02.2024|EFT USD ALIMI|EUR kuru farki|100,00\n")
        << false;
    // An undated row that mentions USD is joined to the record as its continuation; it is not
    // treated as a heading.
    QTest::newRow("a wrapped description continues its line, no heading")
        << rowsOf(
               {titles, lira, {"", "500 USD karsiligi"}, {"03.02.2024", "EFT ALI", "5,00", "9,00"}})
        << QByteArray("01.02.2024|HAVALE AYSE 500 USD karsiligi|1.250,00|11.250,00\n"
                      "03.02.2024|EFT ALI|5,00|9,00\n")
        << false;
    // Line by line, the currency column decides: only the TRY line stays, and the column itself is
    // written.
    QTest::newRow("a currency column decides each line")
        << rowsOf({{"Tarih", "Döviz Cinsi", "Açıklama", "Tutar", "Bakiye"},
                   {"01.02.2024", "TRY", "HAVALE AYSE", "1.250,00", "11.250,00"},
                   {"02.02.2024", "USD", "SWIFT JOHN", "1.000,00", "5.000,00"},
                   {"03.02.2024", "XAU", "KAR PAYI", "1,50", "20,00"}})
        << QByteArray("01.02.2024|TRY|HAVALE AYSE|1.250,00|11.250,00\n") << true;
    // Each amount's own currency suffix or symbol decides its line; only the TL line remains.
    QTest::newRow("amounts that carry their currency")
        << rowsOf({titles,
                   {"01.02.2024", "HAVALE AYSE", "1.250,00 TL", "11.250,00 TL"},
                   {"02.02.2024", "SWIFT JOHN", "1.000,00 USD", "5.000,00 USD"},
                   {"03.02.2024", "ALTIN", "10,00 gr", "25,00 gr"},
                   {"04.02.2024", "SWIFT MARY", "€ 20,00", "€ 40,00"}})
        << QByteArray("01.02.2024|HAVALE AYSE|1.250,00 TL|11.250,00 TL\n") << true;
    // Amounts marked TL are kept even under a Döviz heading, and foreignAccount stays false.
    QTest::newRow("lira cells under a foreign heading stay")
        << rowsOf({{"Hesap: Döviz 1002"},
                   titles,
                   {"01.02.2024", "HAVALE AYSE", "1.250,00 TL", "11.250,00 TL"}})
        << QByteArray("01.02.2024|HAVALE AYSE|1.250,00 TL|11.250,00 TL\n") << false;
}

// A block in another currency or in gold gives no lines, and is noted; a
// lira block stays, whatever its descriptions mention.
void TestStatementReader::foreignMoney() {
    QFETCH(QList<QStringList>, rows);
    QFETCH(QByteArray, text);
    QFETCH(bool, noted);
    TableBuilder builder(rows);
    StatementNotes notes;
    QCOMPARE(statementFromTable(builder.table, &notes), text);
    QCOMPARE(notes.foreignAccount, noted);
}

// The file names select fixtures in each format, some holding a foreign account and some holding
// only lira.
void TestStatementReader::foreignAccountsInFilesAreNoted_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("noted");
    QTest::newRow("dollar and gold sheets") << "akasya-bankasi.xlsx" << true;
    QTest::newRow("a currency column") << "lale-katilim.csv" << true;
    QTest::newRow("a euro page") << "cinar-bankasi.pdf" << true;
    QTest::newRow("two lira sheets") << "karacam-katilim.xlsx" << false;
    QTest::newRow("two lira pages") << "bereket-bankasi.pdf" << false;
    QTest::newRow("two lira tables") << "denizkosk-katilim.html" << false;
}

// The note survives the whole road of a file, whichever reader takes it.
void TestStatementReader::foreignAccountsInFilesAreNoted() {
    QFETCH(QString, file);
    QFETCH(bool, noted);
    QByteArray bytes = fixture(file);
    QVERIFY(!bytes.isEmpty());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    StatementNotes notes;
    // The read must produce text, so the note is checked on a statement that was actually parsed
    // and not on a failed read.
    QVERIFY(!readStatement(&buffer, &notes).isEmpty());
    QCOMPARE(notes.foreignAccount, noted);
}

// Titles spread over two columns, as a workbook merges them and as a page
// spans them, read as one row of titles does: the fee under "Borç" is a
// debit.
void TestStatementReader::spannedTitlesReadAlikeInEveryForm() {
    // Takes the bytes by value because QBuffer needs a modifiable array.
    const auto textOf = [](QByteArray bytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return readStatement(&buffer);
    };
    const QByteArray page = fixture("lacivert-bankasi.html");
    // Finds the title section of the HTML fixture so that it can be swapped for a single row of
    // titles.
    const qsizetype titles = page.indexOf("<thead>");
    const qsizetype rows = page.indexOf("</thead>");
    // titles > 0 shows the tag exists and is not at offset 0; rows > titles shows the closing tag
    // follows it.
    QVERIFY(titles > 0 && rows > titles);
    // Keeps everything before <thead>, inserts one plain title row, and resumes at </thead>, so
    // only the title rows differ from the original page.
    const QByteArray oneRow = page.left(titles) +
                              "<tr><th>Tarih</th><th>Dekont No</th><th>İşlem</th><th>Açıklama"
                              "</th><th>Borç</th><th>Alacak</th><th>Bakiye</th></tr>" +
                              page.mid(rows);
    const QByteArray text = textOf(page);
    // The fee falls under the spanned Borç title, so it must come out as a debit.
    QVERIFY(text.contains("|EFT UCRETI|-12,45|75.130,55\n"));
    // The workbook with merged titles must give exactly the same text as the HTML page.
    QCOMPARE(text, textOf(fixture("lacivert-bankasi.xlsx")));
    QCOMPARE(text, textOf(oneRow));
}

// Header and records are plain strings in which "@" separates printed lines. kept lists the
// records expected to remain after dropForeignRecords.
void TestStatementReader::foreignPdfRecords_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("kept");

    const QString lira = "01.02.2024 HAVALE AYSE 1.250,00 11.250,00";
    const QString dollar = "02.02.2024 SWIFT JOHN 1.000,00 5.000,00";
    // The USD heading sits at the tail of the first record, which is kept; records after it are
    // dropped until the TL heading. The record that ends with that heading is itself dropped, and
    // the one after it is kept.
    QTest::newRow("a dollar account on the next page")
        << "BANKA@Hesap: Vadesiz TL 1001@Tarih Aciklama Tutar Bakiye"
        << QStringList{lira + "@Sayfa 1@Hesap: Vadesiz USD 1002@Tarih Aciklama Tutar Bakiye",
                       dollar, dollar + "@Hesap: Vadesiz TL 1003", lira}
        << QStringList{lira + "@Sayfa 1@Hesap: Vadesiz USD 1002@Tarih Aciklama Tutar Bakiye", lira};
    // Gold titles in the header remove the only record, so nothing is kept.
    QTest::newRow("gold by its column titles")
        << "Tarih Aciklama Miktar (gr) Bakiye (gr)" << QStringList{dollar} << QStringList{};
    // A wrapped line mentioning USD inside a record is not a heading, and both records stay.
    QTest::newRow("a wrapped description is no heading")
        << "Hesap: Vadesiz TL" << QStringList{lira + "@500 USD karsiligi", lira}
        << QStringList{lira + "@500 USD karsiligi", lira};
    // Only the record whose amounts carry USD is removed; the TL record and the record with no
    // suffix stay.
    QTest::newRow("amounts that carry their currency")
        << ""
        << QStringList{lira, "02.02.2024 SWIFT 1.000,00 USD 5.000,00 USD",
                       "03.02.2024 EFT 12,00 TL 15,00 TL"}
        << QStringList{lira, "03.02.2024 EFT 12,00 TL 15,00 TL"};
}

// The return value must be true exactly when at least one record was removed.
void TestStatementReader::foreignPdfRecords() {
    QFETCH(QString, header);
    QFETCH(QStringList, records);
    QFETCH(QStringList, kept);
    PdfRecords pdf{header, records};
    QCOMPARE(dropForeignRecords(pdf), kept.size() != records.size());
    QCOMPARE(pdf.records, kept);
}

// Records hold unsigned amounts before a running balance. signDebitsByBalance puts a minus on an
// amount when the balance falls by it.
void TestStatementReader::debitsByBalance_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("directed");

    // With 10.000,00 carried over, the first record rises by 1.250,00 and is a credit. 11.250,00
    // minus 500,00 gives 10.750,00, a debit. 10.850,00 minus 250,00 gives 10.600,00, so the minus
    // goes on the 250,00 just before the balance, not on the 2,50.
    const QStringList oldestFirst{"HAVALE AYSE 1.250,00 11.250,00", "EFT ALI 500,00 10.750,00",
                                  "FAST VELI 100,00 TL 10.850,00 TL",
                                  "EFT 2,50 KOMISYON 250,00 10.600,00@Sayfa 1"};
    QTest::newRow("oldest first, the first line after a carried balance")
        << "Devreden Bakiye 10.000,00" << oldestFirst
        << QStringList{"HAVALE AYSE 1.250,00 11.250,00", "EFT ALI -500,00 10.750,00",
                       "FAST VELI 100,00 TL 10.850,00 TL",
                       "EFT 2,50 KOMISYON -250,00 10.600,00@Sayfa 1"};
    // Without a carried balance, the first record has no earlier balance to compare with and stays
    // as it is. 10.750,00 plus 1.250,00 gives 12.000,00, a credit, and 12.000,00 minus 2.000,00
    // gives 10.000,00, a debit.
    QTest::newRow("oldest first, no carried balance: the first line stays")
        << ""
        << QStringList{"EFT ALI 500,00 10.750,00", "HAVALE 1.250,00 12.000,00",
                       "EFT 2.000,00 10.000,00"}
        << QStringList{"EFT ALI 500,00 10.750,00", "HAVALE 1.250,00 12.000,00",
                       "EFT -2.000,00 10.000,00"};
    // Newest first: below each record is the balance before it. 12.000,00 minus 2.000,00 gives
    // 10.000,00, so the top record is a debit, while 10.750,00 plus 1.250,00 gives 12.000,00, a
    // credit.
    QTest::newRow("newest first") << ""
                                  << QStringList{"EFT 2.000,00 10.000,00",
                                                 "HAVALE 1.250,00 12.000,00",
                                                 "EFT ALI 500,00 10.750,00"}
                                  << QStringList{"EFT -2.000,00 10.000,00",
                                                 "HAVALE 1.250,00 12.000,00",
                                                 "EFT ALI 500,00 10.750,00"};
    // The signed -50,00 and the B-marked 25,00 stay as printed. Only D, where 925,00 minus 25,00
    // gives 900,00, gains a minus.
    const QStringList signedOrMarked{"A 100,00 1.000,00", "B -50,00 950,00", "C 25,00 B 925,00",
                                     "D 25,00 900,00"};
    QTest::newRow("signed or marked amounts stay as printed")
        << "" << signedOrMarked
        << QStringList{"A 100,00 1.000,00", "B -50,00 950,00", "C 25,00 B 925,00",
                       "D -25,00 900,00"};
    // A second account starts again: its first step agrees with nothing.
    QTest::newRow("a second account")
        << ""
        << QStringList{"A 100,00 1.000,00", "B 50,00 950,00", "C 300,00 300,00", "D 20,00 280,00"}
        << QStringList{"A 100,00 1.000,00", "B -50,00 950,00", "C 300,00 300,00",
                       "D -20,00 280,00"};
    // Only the last step matches (3.000,00 minus 10,00). With most steps disagreeing, the numbers
    // are not taken for a balance and nothing changes.
    const QStringList unrelated{"A 100,00 1.000,00", "B 50,00 2.000,00", "C 25,00 3.000,00",
                                "D 10,00 2.990,00"};
    QTest::newRow("balances that mostly disagree are no balance column")
        << "" << unrelated << unrelated;
    // A record with one number has no balance, so nothing is signed.
    const QStringList noBalance{"A 100,00", "B 50,00", "C 25,00"};
    QTest::newRow("no balance") << "" << noBalance << noBalance;
}

// Amounts without a sign or mark, with a running balance: a line after which
// the balance falls by its amount is a debit.
void TestStatementReader::debitsByBalance() {
    QFETCH(QString, header);
    QFETCH(QStringList, records);
    QFETCH(QStringList, directed);
    PdfRecords pdf{header, records};
    signDebitsByBalance(pdf);
    QCOMPARE(pdf.records, directed);
    // Only records are signed; the header must come back unchanged.
    QCOMPARE(pdf.header, header);
}

// The "Toplam" row has no date and ends the first block. The two-cell row stays in the first
// block, whose last column comes from its widest row. The second block's date is in column 1.
void TestStatementReader::blocksOfWideRows() {
    TableBuilder builder(rowsOf({{"01.02.2024", "A", "B", "C"},
                                 {"02.02.2024", "D"},
                                 {"Toplam", "", "", "", "9"},
                                 {"x", "03.02.2024", "A", "B", "C", "D"}}));
    const QList<DateBlock> blocks = findDateBlocks(builder.table);
    QCOMPARE(blocks.size(), 2);
    QCOMPARE(blocks[0].dateColumn, 0);
    QCOMPARE(blocks[0].firstRow, 0);
    QCOMPARE(blocks[0].lastRow, 1);
    QCOMPARE(blocks[0].lastColumn, 3);
    QCOMPARE(blocks[1].dateColumn, 1);
    QCOMPARE(blocks[1].lastColumn, 5);
    // An area of 5 fits one row spanning the five columns from the date column (1) to the last
    // column (5).
    QCOMPARE(blocks[1].area(), int64_t(5));
}

void TestStatementReader::nullRowsAndTextsCountAsEmpty() {
    // The row holds a null QString cell, and the second row is empty, which TableBuilder stores as
    // a null row pointer.
    TableBuilder builder(rowsOf({{"01.02.2024", QString(), "A", "B", "C"}, {}}));
    QVERIFY(builder.table.cells[1] == nullptr);
    // The null cell adds no field, and the null row is skipped without a crash.
    QCOMPARE(statementFromTable(builder.table), QByteArray("01.02.2024|A|B|C\n"));
    // A table with no rows, no columns and no cells gives empty text.
    QCOMPARE(statementFromTable(ParsedTable{0, 0, nullptr}), QByteArray());
}

// Inputs with no readable statement: nothing at all, a bare PDF signature, a PDF with garbage
// after its version line, and binary noise.
void TestStatementReader::emptyOrUnreadableInputGivesNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("four bytes") << QByteArray("%PDF");
    // The length is given explicitly because the literal contains a NUL; without it the array
    // would end at that byte.
    QTest::newRow("broken pdf") << QByteArray("%PDF-1.7\n\x00\xff garbage", 20);
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xfe\xff\x80;;;;;;;;", 14);
}

void TestStatementReader::emptyOrUnreadableInputGivesNothing() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(readBytes(bytes), QByteArray());
    // A null device also gives empty text.
    QCOMPARE(readStatement(nullptr), QByteArray());
}

void TestStatementReader::buffersAreReadFromWhereTheyStand() {
    // A buffer's bytes are read in place: from its position, and only when it
    // is open for reading, as any other device.
    QByteArray bytes = "junk;;;;\n" + fixture("statement-utf8-semicolon.csv");
    const QByteArray whole = readBytes(bytes);
    QVERIFY(!whole.isEmpty());
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QVERIFY(buffer.seek(9));
    // Reading from position 9 must equal reading a fresh buffer holding only the bytes from there
    // on.
    QCOMPARE(readStatement(&buffer), readBytes(bytes.mid(9)));
    // The undated junk line is dropped anyway, so the whole input gives the same text.
    QCOMPARE(readBytes(bytes.mid(9)), whole);

    // Never opened. readStatement peeks and then reads, and each call produces the Qt warning that
    // QTest is told to expect.
    QBuffer closed(&bytes);
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::peek (QBuffer): device not open");
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::read (QBuffer): device not open");
    QCOMPARE(readStatement(&closed), QByteArray());
}

void TestStatementReader::filesAreReadFromWhereTheyStand_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("from");

    const QByteArray statement = fixture("statement-utf8-semicolon.csv");
    QTest::newRow("from the start") << statement << qint64(0);
    // Starts at the second transaction's date, so reading from there must miss the first record.
    QTest::newRow("from the second transaction")
        << statement << qint64(statement.indexOf("03.01.2024 11:02"));
    QTest::newRow("at the end") << statement << qint64(statement.size());
    // An empty file and a file read from its end both expect the text of an empty buffer.
    QTest::newRow("empty file") << QByteArray() << qint64(0);
    // Past a few megabytes the file buffer is made another way.
    QTest::newRow("a file of megabytes")
        << statement + QByteArray(3 << 20, '\n') + statement << qint64(0);
}

void TestStatementReader::filesAreReadFromWhereTheyStand() {
    // A file gives what a buffer at the same position gives, and only that.
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, from);
    // The expected text comes from a buffer that holds only the bytes from the chosen position on.
    const QByteArray expected = readBytes(bytes.mid(from));
    // For a position strictly inside the data, this checks that the expected text differs from a
    // whole read, so the case proves the position is honoured.
    if (from > 0 && from < bytes.size())
        QVERIFY(expected != readBytes(bytes));
    QTemporaryFile file;
    QVERIFY(file.open());
    QCOMPARE(file.write(bytes), bytes.size());
    // Writing leaves the position at the end, so the file is moved back to the chosen offset
    // before reading.
    QVERIFY(file.seek(from));
    QCOMPARE(readStatement(&file), expected);
    // readStatement closes the file it was given.
    QVERIFY(!file.isOpen());
}

// The reader must reach the last byte even though the device reports size 0.
void TestStatementReader::devicesWithoutSizeAreReadToTheirEnd() {
    const QByteArray statement = fixture("statement-utf8-semicolon.csv");
    SizelessDevice device(statement);
    QCOMPARE(readStatement(&device), readBytes(statement));
}

// Delimited text in several encodings and with several separators, expected as exact text. Header,
// title and total rows carry no date and are dropped.
void TestStatementReader::delimitedStatements_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");

    // Bank header, column titles and totals have no date and are left out.
    QTest::newRow("UTF-8, semicolons, quoted cell with a semicolon")
        << fixture("statement-utf8-semicolon.csv")
        << QByteArray(
               "02.01.2024|GELEN HAVALE - AYSE DENEME - Bilezik odemesi|1.250,00|11.250,00|"
               "Internet\n"
               "03.01.2024|FAST - MEHMET DENEMECI - TCKN 12345678028|2.000,50|13.250,50|Mobil\n"
               "03.01.2024|EFT CICEK DENEME KUYUMCULUK LTD STI VKN 1234567890|4.000,00|"
               "17.250,50|Sube\n"
               "04.01.2024|HESAP ISLETIM UCRETI|-25,00|17.225,50|Sistem\n"
               "05.01.2024|GELEN EFT SULE ORNEK|Kolye|75,25|17.300,75|Internet\n");
    // The value date right of the transaction date is kept as an ordinary
    // cell; the amount in the "Borç" column is a debit.
    QTest::newRow("windows-1254, tabs, CR LF, year-first dates")
        << fixture("statement-cp1254-tab.txt")
        << QByteArray("08.01.2024|2024-01-08|Gelen Havale KAYRA ORNEKOGLU 98765432082|3.500,00|"
                      "23.500,00\n"
                      "09.01.2024|2024-01-09|FAST ALI TESTOGLU Gonderen|ALI TESTOGLU|980,00|"
                      "24.480,00\n"
                      "10.01.2024|2024-01-10|POS Satis Iade|-150,00|24.330,00\n"
                      "11.01.2024|2024-01-11|EFT GULSEN DENEMEOGLU 24681357062 Ceyrek altin|"
                      "12.345,67|36.675,67\n");
    // The "Referans" column's numbers tell the transaction, not the sender:
    // they are left out.
    QTest::newRow("UTF-16 with BOM, bars, slashed dates")
        << fixture("statement-utf16-pipe.txt")
        << QByteArray("02.01.2024|09|41|ISIK DENEME TICARET A.S.|Fatura odemesi VKN 9876543217|"
                      "15.000,00|45.000,00\n"
                      "02.01.2024|13|05|NAZLI ORNEK|Yuzuk|2.750,00|47.750,00\n"
                      "03.01.2024|10|20|HUSEYIN TESTOGLU|Kunye 13579246052|600,00|48.350,00\n");
    // "%PDF" without the "-" is not taken for a PDF. The first row, which has no date, is dropped,
    // and the rest is read as a table split on semicolons.
    QTest::newRow("%PDF without '-' is a table")
        << QByteArray("%PDF;x;y;z\n01.02.2024;HAVALE;ALI ORNEK;100,00\n")
        << QByteArray("01.02.2024|HAVALE|ALI ORNEK|100,00\n");
}

// An empty fixture would pass trivially, so the bytes must be present.
void TestStatementReader::delimitedStatements() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(readBytes(bytes), text);
}

// Workbook, HTML and delimited fixtures taken from the tables folder and read through a QFile.
void TestStatementReader::workbookAndHtmlStatements_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");
    // Spreadsheet dates arrive year first and numbers with a decimal point.
    const QByteArray rows =
        "05.03.2024|FAST - AYSE ORNEKOGLU TCKN 12345678950 BILEZIK|28000.00|128000.00%1\n"
        "05.03.2024|EFT - DENEME KUYUMCULUK LTD. STI. VKN 1234567890|15250.75|143250.75%2\n"
        "06.03.2024|HAVALE - MEHMET UYDURMACI 98765432110 CEYREK ALTIN|4875.50|148126.25%1\n"
        "07.03.2024|KART ODEMESI IADE|-120.00|148006.25%2\n";
    // Fills %1 on odd rows and %2 on even rows with the trailing cells each format adds. The
    // Latin-1 round trip is lossless because the rows are ASCII.
    const auto withEnds = [&rows](const char *odd, const char *even) {
        return QString::fromLatin1(rows).arg(QLatin1String(odd), QLatin1String(even)).toLatin1();
    };
    QTest::newRow("xlsx: chart, hidden and empty sheets")
        << "statement.xlsx" << withEnds("|12345678950", "|12345678950");
    // The xls fixture adds a boolean cell after the number, true on odd rows and false on even
    // ones.
    QTest::newRow("xls") << "statement.xls" << withEnds("|12345678950|true", "|12345678950|false");
    // The HTML table adds no trailing cells.
    QTest::newRow("html, windows-1254") << "statement_1254.html" << withEnds("", "");
    QTest::newRow("hand-made xlsx") << "crafted.xlsx"
                                    << QByteArray("05.03.2024|EFT - AYSE ORNEKOGLU TCKN "
                                                  "12345678950|28000.00|128000.00\n"
                                                  "06.03.2024|HAVALE - DENEME LTD VKN "
                                                  "1234567890|-1500.50|-1500.50|12345678950\n");
    const QByteArray delimited =
        "05.03.2024|FAST - AYSE ORNEKOGLU TCKN 12345678950 BILEZIK|aciklama|28.000,00|"
        "128.000,00|12345678950\n"
        "05.03.2024|EFT - DENEME KUYUMCULUK LTD. STI. VKN 1234567890|aciklama|15.250,75|"
        "143.250,75|12345678950\n"
        "06.03.2024|HAVALE - MEHMET UYDURMACI 98765432110 CEYREK ALTIN|aciklama|4.875,50|"
        "148.126,25|12345678950\n"
        "07.03.2024|KART ODEMESI IADE|aciklama|-120,00|148.006,25|12345678950\n";
    QTest::newRow("csv, windows-1254") << "statement_1254.csv" << delimited;
    QTest::newRow("text, UTF-16") << "statement_utf16.txt" << delimited;
}

void TestStatementReader::workbookAndHtmlStatements() {
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    // These fixtures live in the tables folder, not in the statements folder that fixture() reads
    // from.
    QFile input(QStringLiteral(ORVANTIS_SOURCE_DIR "/tests/support/tables/") + file);
    QVERIFY(input.open(QIODevice::ReadOnly));
    QCOMPARE(readStatement(&input), text);
    // As with the temporary file, the reader closes the QFile it was given.
    QVERIFY(!input.isOpen());
}

// PDF fixtures, with the exact text expected from each.
void TestStatementReader::pdfStatements_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("text");

    // A line break reads as " @" ("\r\n" in the PDF text), so records joined
    // across lines carry two spaces, and a column gap three; a page break
    // joins like a line break.
    // The bank's header before the first line-initial date is dropped, and
    // so are the page numbers. Where no balance stands beside the amounts,
    // each is written twice, the parser taking a line's first of two.
    QTest::newRow("multi-page statement")
        << "statement-multipage.pdf"
        << QByteArray("02.01.2024   GELEN HAVALE AYSE DENEME   1.250,00 TL 11.250,00 TL\n"
                      "03.01.2024   EFT KAYRA ORNEKOGLU  Aciklama|Fatura   2.000,50 TL "
                      "13.250,50 TL\n"
                      "04.01.2024   FAST MEHMET DENEMECI   850,00 TL 14.100,50 TL\n"
                      "05.01.2024   HAVALE CICEK DENEME KUYUMCULUK LTD STI 4.000,00 TL "
                      "18.100,50 TL\n"
                      "06.01.2024   GELEN EFT SULE ORNEK   75,25 TL 18.175,75 TL  \n");
    QTest::newRow("first line date starts a record")
        << "statement-firstline.pdf"
        << QByteArray("05.01.2024 HESAP OZETI BASLANGICI\n"
                      "06.01.2024 GELEN EFT SULE ORNEK 75,25 75,25 \n");
    QTest::newRow("no dated line: one line")
        << "statement-nodates.pdf" << QByteArray("HESAP OZETI  ORNEK BANKASI  Donem|Ocak 2024 \n");
    QTest::newRow("label before a date continues the record")
        << "statement-label.pdf"
        << QByteArray("02.01.2024 GELEN HAVALE AYSE DENEME  Valor|03 01 2024 1.250,00 1.250,00\n"
                      "04.01.2024 EFT ALI ORNEK 500,00 500,00 \n");
}

void TestStatementReader::pdfStatements() {
    QFETCH(QString, file);
    QFETCH(QByteArray, text);
    const QByteArray bytes = fixture(file);
    // The file name is printed if the fixture is missing or lacks the PDF signature, which the
    // reader needs to take the PDF path.
    QVERIFY2(bytes.startsWith("%PDF-"), qPrintable(file));
    QCOMPARE(readBytes(bytes), text);
}

void TestStatementReader::anyBytesGiveCleanRecords() {
    // The fixed seed makes every run produce the same 200 inputs, so a failure can be reproduced.
    QRandomGenerator random(20240301);
    const QByteArray pieces[] = {"05.03.2024", "2024-03-05", "1/2/2024", ";",     "\t",
                                 "|",          "\n",         "\"",       "ŞÜKRÜ", "HAVALE",
                                 "1.234,56",   " ",          "\r\n",     "*"};
    int nonEmpty = 0;
    for (int round = 0; round < 200; ++round) {
        // Every tenth round starts with a PDF signature, so the PDF path also receives random
        // input.
        QByteArray bytes = round % 10 == 0 ? QByteArray("%PDF-1.4\n") : QByteArray();
        // Between 1 and 399 pieces, since the upper bound of bounded is exclusive.
        const int count = random.bounded(1, 400);
        for (int i = 0; i < count; ++i) {
            // About one piece in three is a random byte; the rest are fragments of dates,
            // separators, words and amounts.
            if (random.bounded(3) == 0)
                bytes.append(char(random.bounded(256)));
            else
                bytes.append(pieces[random.bounded(int(std::size(pieces)))]);
        }
        // Random input may well give nothing; only non-empty output is checked.
        const QByteArray text = readBytes(bytes);
        if (text.isEmpty())
            continue;
        ++nonEmpty;
        QVERIFY2(isCleanStatementText(text), text.constData());
        // chopped(1) removes the final line feed, so the split yields no empty last record.
        for (const QByteArray &record : text.chopped(1).split('\n')) {
            const qsizetype dot = record.indexOf('.');
            // Every record starts with a one- or two-digit day followed by a dot, so its first dot
            // is at index 1 or 2.
            QVERIFY2(dot == 1 || dot == 2, record.constData());
        }
    }
    // At least one round must produce text; otherwise the checks above never ran.
    QVERIFY(nonEmpty > 0);
}

void TestStatementReader::damagedPdfGivesCleanRecords() {
    const QByteArray pdf = fixture(QStringLiteral("statement-multipage.pdf"));
    QVERIFY(!pdf.isEmpty());
    // A fixed seed, as above, makes the 40 damaged copies the same on every run.
    QRandomGenerator random(20240302);
    for (int round = 0; round < 40; ++round) {
        QByteArray damaged = pdf;
        for (int i = 0; i < 16; ++i)
            damaged[random.bounded(5, int(damaged.size()))] = char(random.bounded(256));
        if (round % 4 == 0)
            damaged.truncate(random.bounded(5, int(damaged.size())));
        // Damaged input may give any amount of text, but whatever comes out must use only the
        // allowed characters and end each record with a line feed.
        QVERIFY(isCleanStatementText(readBytes(damaged)));
    }
}

// Runs the slots under a QCoreApplication with no GUI. The moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestStatementReader)
#include "tst_statementreader.moc"
