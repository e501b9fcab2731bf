// Each stage after the parse looks at its reading's stop: once the deadline
// has passed, the receiver-number check, merging and the sender filter leave
// their rows as they are, and the sorting out leaves no rows at all.

#include "statement/merge.h"
#include "statement/namerules.h"
#include "statement/statementroad.h"

#include <QTest>

namespace {

constexpr qint64 tckn = 10000000146;

Row payment(const QByteArray &name) {
    Row row;
    row.names = {name};
    row.nameScores = {0};
    row.tckn = tckn;
    row.date = "2026-03-02";
    row.amount = 100000;
    row.sourceLine = row.date + "|" + name;
    return row;
}

enum class Stage { ReceiverNumbers, Merge, Filter };

// Three senders under one number, one of them twice: the number is the
// receiver's, the two rows of one sender merge, and one sender is filtered.
QList<Row> senders() {
    return {payment("AHMET YILMAZ"), payment("MEHMET DEMIR"), payment("SERAP CINAR"),
            payment("AHMET YILMAZ")};
}

// What the stage changed in the rows.
bool changed(Stage stage, const QList<Row> &rows) {
    switch (stage) {
    case Stage::ReceiverNumbers:
        return rows.first().tckn == 0;
    case Stage::Merge:
        return rows.size() < 4;
    case Stage::Filter:
        return rows.at(2).filtered;
    }
    return false;
}

} // namespace

class TestReadingStages : public QObject {
    Q_OBJECT
private slots:
    void stagesStop_data();
    void stagesStop();
    void stoppedSortingLeavesNoRows();
};

void TestReadingStages::stagesStop_data() {
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("stopped");
    for (const bool stopped : {false, true}) {
        const char *const when = stopped ? "stopped" : "running";
        QTest::addRow("receiver numbers, %s", when) << Stage::ReceiverNumbers << stopped;
        QTest::addRow("merge, %s", when) << Stage::Merge << stopped;
        QTest::addRow("filter, %s", when) << Stage::Filter << stopped;
    }
}

void TestReadingStages::stagesStop() {
    QFETCH(Stage, stage);
    QFETCH(bool, stopped);
    const ReadingStop stop{stopped};
    QList<Row> rows = senders();
    switch (stage) {
    case Stage::ReceiverNumbers:
        dropReceiverNumbers(rows, &stop);
        break;
    case Stage::Merge:
        mergeRows(rows, 1, &stop);
        break;
    case Stage::Filter:
        applySenderFilter(rows, {QStringLiteral("CINAR")}, &stop);
        break;
    }
    QCOMPARE(changed(stage, rows), !stopped);
}

// Past the deadline in the receiver-number stage, the first after the parse.
void TestReadingStages::stoppedSortingLeavesNoRows() {
    const ReadingStop stop{true};
    QList<Row> rows = senders();
    sortOutRows(rows, nullptr, nullptr, &stop);
    QVERIFY(rows.isEmpty());
}

QTEST_GUILESS_MAIN(TestReadingStages)
#include "tst_readingstages.moc"
