// A sheet large enough to be inflated and scanned on threads of their own
// reads as a small one does: every row in order, the rows before a cut
// kept, a faulty sheet refused.
#include "table_helpers.h"
#include "xlsx_builder.h"

#include <QTest>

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
    }
    void readsWhole() {
        QFETCH(QByteArray, xlsx);
        QFETCH(Table, expected);
        const Table got = parse(xlsx);
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestLargeSheet)
#include "tst_largesheet.moc"
