#include "table_helpers.h"

#include <QTest>

class TestParseTable : public QObject {
    Q_OBJECT
private slots:
    void recordIs16Bytes() { QCOMPARE(sizeof(ParsedTable), size_t(16)); }

    void nothingGivesEmptyTable_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("PK text") << QByteArray("PK;a;b;c;d;e;f;g\n1;2;3;4;5;6;7\n");
        QTest::newRow("OLE signature only") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        QTest::newRow("five semicolons") << QByteArray("a;b;c\nd;e;f\n");
        QTest::newRow("NUL in a cell") << QByteArray("a;b\0c;d;e;f;g;h\n", 16);
        QTest::newRow("blank fields only") << QByteArray(";;;  ;\t;;;\n");
    }
    void nothingGivesEmptyTable() {
        QFETCH(QByteArray, bytes);
        ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    uint64_t(bytes.size()));
        QCOMPARE(t.rows, 0);
        QCOMPARE(t.cols, 0);
        QVERIFY(t.cells == nullptr);
        free_table(t);
    }

    void nullOrEmptyInput() {
        const uint8_t byte = 'a';
        for (ParsedTable t :
             {parse_table(nullptr, 0), parse_table(nullptr, 10), parse_table(&byte, 0)}) {
            QCOMPARE(t.rows, 0);
            QVERIFY(t.cells == nullptr);
        }
        free_table(ParsedTable{0, 0, nullptr});
    }

    void shortRowsEndInNullPointers() {
        ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>("a;b;c;d\ne;f\ng;h;i\n"), 18);
        QCOMPARE(t.rows, 3);
        QCOMPARE(t.cols, 4);
        QCOMPARE(t.cells[1][0], "e");
        QCOMPARE(t.cells[1][1], "f");
        QVERIFY(t.cells[1][2] == nullptr);
        QVERIFY(t.cells[1][3] == nullptr);
        QCOMPARE(t.cells[2][2], "i");
        QVERIFY(t.cells[2][3] == nullptr);
        free_table(t);
    }
};

QTEST_APPLESS_MAIN(TestParseTable)
#include "tst_parsetable.moc"
