#include "statement/statementroad.h"
#include "statementfixture.h"

#include <QTest>

// The rows computed on the pool equal the rows computed one after another.
class TestRowPool : public QObject {
    Q_OBJECT
private slots:
    void poolMatchesSequentialComputation();
};

namespace {

QList<Row> sampleRows(UserSettings *settings) {
    QList<Row> rows;
    for (int i = 0; i < 48; ++i) {
        Row row(settings);
        row.date = "2026-03-02";
        row.names = {"SENDER " + QByteArray::number(i)};
        row.nameScores = {55};
        row.tckn = 12345678950;
        row.amount = 500 + qint64(i) * i * 97531 % 50000000;
        row.priceBand = fixture::band(570000 + 1000 * (i % 7), 590000);
        if (i % 11 == 5)
            row.invoice.edit().ettn = "draft";
        rows.append(row);
    }
    return rows;
}

void compareRows(const QList<Row> &a, const QList<Row> &b) {
    QCOMPARE(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        QCOMPARE(a.at(i).cells, b.at(i).cells);
        QCOMPARE(a.at(i).selectedLine, b.at(i).selectedLine);
        QCOMPARE(a.at(i).lines.lines.size(), b.at(i).lines.lines.size());
        for (qsizetype k = 0; k < a.at(i).lines.lines.size(); ++k)
            QCOMPARE(a.at(i).lines.lines.at(k).quantity, b.at(i).lines.lines.at(k).quantity);
    }
}

} // namespace

void TestRowPool::poolMatchesSequentialComputation() {
    auto settings = fixture::user();
    // A second holder of the carat list: a task that detached it would race.
    const QList<CaratConfig> sharedCarats = settings->carats;
    QList<Row> pooled = sampleRows(settings.get());
    QList<Row> sequential = pooled; // shares every row's data with the pooled list
    computeRows(pooled);
    for (Row &row : sequential)
        row();
    compareRows(pooled, sequential);

    settings->labor.level = 5; // a change of level re-ranks on the pool
    computeRows(pooled);
    for (Row &row : sequential)
        row();
    compareRows(pooled, sequential);
    QVERIFY(pooled.at(5).lines.lines.isEmpty()); // a draft is left alone
    QCOMPARE(sharedCarats.size(), settings->carats.size());
}

QTEST_GUILESS_MAIN(TestRowPool)
#include "tst_rowpool.moc"
