// A sheet large enough to be inflated and scanned on threads of their own
// reads as a small one does: every row in order, the rows before a cut
// kept, a faulty sheet refused. So do large shared strings read on a thread
// while the sheet is, with the budget of inflated bytes shared.
#include "build_table.h"
#include "table_helpers.h"
#include "xlsx_builder.h"
#include "xlsx_reader.h"
#include "zip_archive.h"

#include <QTest>
#include <QtEndian>

#include <functional>
#include <string>

namespace {

// Rows of a number in 0.00, a shared string and an inline string; what
// they read as goes to expected.
QByteArray rows(int from, int to, Table &expected) {
    QByteArray xml;
    for (int i = from; i <= to; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\" s=\"1\"><v>" + n + "</v></c><c r=\"B" + n +
               "\" t=\"s\"><v>0</v></c><c r=\"C" + n + "\" t=\"inlineStr\"><is><t>satır " + n +
               "</t></is></c></row>";
        expected << QStringList{QString::number(i) + ".00", QStringLiteral("paylaşılan"),
                                QStringLiteral("satır ") + QString::number(i)};
    }
    return xml;
}

QByteArray workbook(const QByteArray &sheet) {
    return oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/><xf numFmtId=\"2\"/>",
                            "<si><t>paylaşılan</t></si>", sheet);
}

// Far more than a part needs to be read on a thread of its own.
constexpr int kRows = 20000;

// Shared strings enough to be read on a thread of their own: "metin 0" up.
constexpr int kStrings = 60000;

QByteArray manyStrings(int count) {
    QByteArray xml;
    for (int i = 0; i < count; ++i)
        xml += "<si><t>metin " + QByteArray::number(i) + "</t></si>";
    return xml;
}

// Rows whose second cell shows the shared string that index(row) names.
QByteArray sharedRows(int count, const std::function<int(int)> &index, Table &expected) {
    QByteArray xml;
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const int s = index(i);
        xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
               "\" t=\"s\"><v>" + QByteArray::number(s) + "</v></c></row>";
        expected << QStringList{QString::number(i),
                                s < kStrings ? "metin " + QString::number(s) : QString()};
    }
    return xml;
}

// Rows of workbooks whose shared strings are read while the sheet is placed:
// a cell waits for a string not read yet, and strings that cannot be read
// leave the workbook unread, as when they are read first.
void addLargeSharedStringRows() {
    const QByteArray head = "<worksheet " + xlsxNamespaces + "><sheetData>";
    const QByteArray tail = "</sheetData></worksheet>";
    const QByteArray strings = manyStrings(kStrings);
    const auto book = [&](const QByteArray &sst, const QByteArray &rows) {
        return oneSheetWorkbook("S", {}, {}, "<xf numFmtId=\"0\"/>", sst, head + rows + tail);
    };
    struct Order {
        const char *name;
        int rows;
        std::function<int(int)> index;
    };
    const Order orders[] = {
        {"in the order they are read", kRows, [](int row) { return 3 * row; }},
        // The first cell wants the last string.
        {"last first", kRows, [](int row) { return kStrings - row; }},
        {"past the last string", kRows, [](int row) { return kStrings - kRows / 2 + row; }},
        // A sheet read on this thread, while the strings are not.
        {"a small sheet", 50, [](int row) { return kStrings - row; }},
    };
    for (const Order &order : orders) {
        Table expected;
        const QByteArray rows = sharedRows(order.rows, order.index, expected);
        QTest::newRow(order.name) << book(strings, rows) << expected;
    }

    Table unused;
    const QByteArray rows = sharedRows(
        kRows, [](int row) { return row; }, unused);
    const int middle = strings.indexOf("<si><t>metin " + QByteArray::number(kStrings / 2));
    QTest::newRow("strings faulty in the middle")
        << book(strings.left(middle) + "<si><t></x></si>" + strings.mid(middle), rows) << Table{};
    QTest::newRow("strings faulty near the end")
        << book(strings + "<si><t></x></si><si><t>son</t></si>", rows) << Table{};
}

// The workbook read with its sheets cut in blocks of blockBytes (0: the
// usual size), scanned ahead on as many threads as `workers` allows.
Table readInBlocks(const QByteArray &xlsx, size_t blockBytes, size_t workers) {
    tablelib::Workers threads(workers);
    tablelib::RowSink sink;
    tablelib::read_xlsx_rows(std::string_view(xlsx.constData(), size_t(xlsx.size())), sink, threads,
                             blockBytes);
    ParsedTable t = tablelib::build_table(sink, threads);
    Table out = tableOf(t);
    free_table(t);
    return out;
}

// Rows as rows() writes them, with the namespace prefix x: on every element
// and every third row, and its cells, without r=.
QByteArray variedRows(int count, bool prefixed) {
    const QByteArray x = prefixed ? "x:" : "";
    QByteArray xml;
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        const auto at = [&](const char *col) {
            return i % 3 ? QByteArray(" r=\"") + col + n + "\"" : QByteArray();
        };
        xml += "<" + x + "row" + at("") + "><" + x + "c" + at("A") + " s=\"1\"><" + x + "v>" + n +
               "</" + x + "v></" + x + "c><" + x + "c" + at("B") + " t=\"s\"><" + x + "v>0</" + x +
               "v></" + x + "c><" + x + "c" + at("C") + " t=\"inlineStr\"><" + x + "is><" + x +
               "t>satır " + n + "</" + x + "t></" + x + "is></" + x + "c></" + x + "row>";
    }
    return xml;
}

} // namespace

class TestLargeSheet : public QObject {
    Q_OBJECT
private slots:
    void readsWhole_data() {
        QTest::addColumn<QByteArray>("xlsx");
        QTest::addColumn<Table>("expected");
        const QByteArray head = "<worksheet " + xlsxNamespaces + "><sheetData>";
        Table all;
        const QByteArray body = rows(1, kRows, all);
        QTest::newRow("whole") << workbook(head + body + "</sheetData></worksheet>") << all;

        // Cut in a row: the rows before it stay.
        Table before;
        rows(1, kRows - 1, before);
        const QByteArray cut = body.left(body.lastIndexOf("<row ") + 30);
        QTest::newRow("cut short in the last row") << workbook(head + cut) << before;

        // A row that is not well-formed, with rows after it: the sheet is faulty.
        Table unused;
        const QByteArray faulty = rows(1, kRows / 2, unused) + "<row r=\"99\"><c></x></row>" +
                                  rows(kRows / 2 + 1, kRows, unused);
        QTest::newRow("faulty in the middle")
            << workbook(head + faulty + "</sheetData></worksheet>") << Table{};
        addLargeSharedStringRows();
    }
    void readsWhole() {
        QFETCH(QByteArray, xlsx);
        QFETCH(Table, expected);
        const Table got = parse(xlsx);
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got, expected);
    }

    // Blocks scanned ahead, each as if a row had just ended where it starts,
    // give the table that one pass over the sheet gives: also where an end
    // tag of a row stands in a comment, a CDATA section, a value or a
    // nested row, where rows lean on the row before, and where the sheet is
    // faulty or cut short.
    void blocksReadAsOnePass_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QList<int>>("blockSizes");
        QTest::addColumn<bool>("readable");
        const QByteArray head =
            "<worksheet " + xlsxNamespaces + "><dimension ref=\"A1\"/><sheetData>";
        const QByteArray tail = "</sheetData></worksheet>";
        const QList<int> small{1, 37, 256};
        Table unused;
        const QByteArray plain = rows(1, 300, unused);
        QTest::newRow("rows") << head + plain + tail << small << true;
        QTest::newRow("rows leaning on the row before")
            << head + variedRows(300, false) + tail << small << true;
        QTest::newRow("prefixed names")
            << "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
               "main\"><x:sheetData>" +
                   variedRows(300, true) + "</x:sheetData></x:worksheet>"
            << small << true;
        QByteArray hidden = plain;
        hidden.replace("</row><row r=\"1", "</row><!-- </row> --><row r=\"1");
        hidden.replace("<t>satır 2", "<t><![CDATA[</row>]]>satır 2");
        hidden.replace("<c r=\"A5", "<c q=\"</row>\" r=\"A5");
        hidden.replace("<row r=\"7", "<row r=\"70000\"><row r=\"8\"></row></row><row r=\"7");
        hidden.replace("</row><row r=\"9", "</row>\n  <row r=\"9");
        hidden.replace("</row><row r=\"4", "</row>text<row r=\"4");
        QTest::newRow("end tags that end no row") << head + hidden + tail << small << true;
        // Markup that ends as a row does, counted against the bound of what
        // may stand between two rows.
        const QByteArray doctypes = QByteArray("<!DOCTYPE </row>").repeated(1 << 18);
        QTest::newRow("too much markup between rows")
            << head + rows(1, 150, unused) + doctypes + rows(151, 300, unused) + tail
            << QList<int>{4096} << false;
        // The bound on a row's size is checked where the inflated pieces of
        // 256 KiB end, not where a block is cut: this row passes it just
        // after the piece that ends at 8 MiB, at an end tag in a comment.
        const QByteArray rowStart = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><!--";
        const qsizetype longText = (8 << 20) + (16 << 10) - head.size() - rowStart.size();
        QTest::newRow("a long row cut where its piece goes on")
            << head + rowStart + QByteArray(longText, 'a') + "--><!-- </row> --><!--" +
                   QByteArray(8 << 10, 'a') + "--></row>" + plain + tail
            << QList<int>{4096} << true;
        QTest::newRow("faulty in the middle")
            << head + rows(1, 150, unused) + "<row r=\"99\"><c></x></row>" +
                   rows(151, 300, unused) + tail
            << small << false;
        QTest::newRow("faulty after the last row")
            << head + plain + "<row r=\"99\"><c></x>" << small << true;
        QTest::newRow("cut short in a row")
            << head + plain.left(plain.size() - 40) << small << true;
        QTest::newRow("rows after the end of the sheet data")
            << head + plain + "</sheetData><sheetData>" + plain + tail << small << true;
        QTest::newRow("over several pieces")
            << head + variedRows(kRows, false) + tail << QList<int>{4096, 65536} << true;
    }
    void blocksReadAsOnePass() {
        QFETCH(QByteArray, sheet);
        QFETCH(QList<int>, blockSizes);
        QFETCH(bool, readable);
        const QByteArray xlsx = workbook(sheet);
        const Table once = readInBlocks(xlsx, 0, 1);
        QCOMPARE(!once.isEmpty(), readable);
        for (int size : blockSizes)
            QCOMPARE(readInBlocks(xlsx, size_t(size), 8), once);
    }

    // A part's size is taken as a hint for reservations and threads, so a
    // small archive claiming gigabytes must not make one reserve them.
    void claimedSizeIsBounded() {
        QByteArray bytes = zipArchive({{"a", QByteArray(1000, 'a')}});
        const auto size = [&] {
            return tablelib::ZipArchive(std::string_view(bytes.constData(), size_t(bytes.size())))
                .inflatedSize("a");
        };
        QCOMPARE(size(), uint64_t(1000));
        const qsizetype central = bytes.indexOf("PK\x01\x02");
        QVERIFY(central > 0);
        qToLittleEndian<quint32>(0xFFFFFF00u, bytes.data() + central + 24);
        const auto compressed = qFromLittleEndian<quint32>(bytes.constData() + central + 20);
        QVERIFY(size() >= 1000);
        QVERIFY(size() <= uint64_t(compressed) * 1032 + 64);
        // When its compressed size claims as much, the archive's bounds it.
        qToLittleEndian<quint32>(0xFFFFFF00u, bytes.data() + central + 20);
        QVERIFY(size() >= 1000);
        QVERIFY(size() <= uint64_t(bytes.size()) * 1032 + 64);
    }

    // Two views of one archive, each read on a thread of its own, share one
    // budget of inflated bytes: what the other view inflated counts whether
    // it came before or after.
    void sharedBudget_data() {
        QTest::addColumn<int>("budget");
        QTest::addColumn<bool>("otherFirst");
        QTest::addColumn<bool>("readsWhole");
        QTest::addColumn<bool>("over");
        QTest::newRow("within, the other first") << 4000 << true << true << false;
        QTest::newRow("within, the other last") << 4000 << false << true << false;
        QTest::newRow("a byte over, the other first") << 3999 << true << false << true;
        QTest::newRow("a byte over, the other last") << 3999 << false << true << true;
    }
    void sharedBudget() {
        QFETCH(int, budget);
        QFETCH(bool, otherFirst);
        QFETCH(bool, readsWhole);
        QFETCH(bool, over);
        const QByteArray bytes =
            zipArchive({{"a", QByteArray(1000, 'a')}, {"b", QByteArray(3000, 'b')}});
        const std::string_view view(bytes.constData(), size_t(bytes.size()));
        tablelib::ZipArchive zip(view, uint64_t(budget));
        tablelib::ZipArchive other(view, zip.budgetLeft());
        zip.shareBudget(other);
        std::string text;
        if (otherFirst)
            QVERIFY(other.read("a", text, 1 << 20));
        QCOMPARE(zip.read("b", text, 1 << 20), readsWhole);
        if (!otherFirst)
            QVERIFY(other.read("a", text, 1 << 20));
        zip.settle();
        QCOMPARE(zip.overBudget(), over);
    }
};

QTEST_GUILESS_MAIN(TestLargeSheet)
#include "tst_largesheet.moc"
