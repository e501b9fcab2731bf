#include "tablelib.h"

#include <QTest>

class TestParseTable : public QObject {
    Q_OBJECT
private slots:
    void recordIs16Bytes() { QCOMPARE(sizeof(ParsedTable), size_t(16)); }
    void emptyInputGivesEmptyTable()
    {
        ParsedTable t = parse_table(nullptr, 0);
        QCOMPARE(t.rows, 0);
        QCOMPARE(t.cols, 0);
        QVERIFY(t.cells == nullptr);
        free_table(t);
    }
};

QTEST_APPLESS_MAIN(TestParseTable)
#include "tst_parsetable.moc"
