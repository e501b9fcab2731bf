// The whole road of a statement file: read, parse, merge, filter, customers
// and the split search on the pool.

#include "config/clock.h"
#include "config/config.h"
#include "config/ratestore.h"
#include "fixture.h"
#include "statement/statementroad.h"

#include <QFile>
#include <QTest>

// Each slot runs statementRows or readStatements on a small semicolon-separated statement. All
// slots share one Config and its default user, so each slot sets combine and autoFilter itself
// before it calls road.
class TestStatementRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void statementFileBecomesComputedRows();
    void paymentsOfOneSenderMergeBeforeTheSearch();
    void filteredSenderIsSetAside();
    void filesJoinedInOrder();

private:
    QList<Row> road(const QByteArray &file);

    std::unique_ptr<DataDir> dir;
    std::unique_ptr<Config> config;
    UserSettings *user = nullptr;
};

void TestStatementRoad::initTestCase() {
    dir = std::make_unique<DataDir>();
    QVERIFY(dir->writeShipped());
    // The clock is fixed before Config is built, at a moment just after the eight days whose rates
    // are written below.
    Clock::setNow(QDateTime(QDate(2024, 1, 10), QTime(12, 0)));
    config = std::make_unique<Config>(true);
    QVERIFY(config->initialized);
    for (int day = 2; day <= 9; ++day) {
        // Every day gets the same four figures. The second, 198000, is the price band low that
        // statementFileBecomesComputedRows expects on every searched row.
        const Rate rate{QDate(2024, 1, day).toString(Qt::ISODate).toLatin1(), 200000, 198000,
                        203000, 201000};
        QVERIFY(writeRate(config->rateDb, rate));
    }
    // user points into config, so it stays usable only until cleanupTestCase resets config.
    user = &config->defaultUser;
    user->carats = config->loadCaratList();
    for (int id : {1, 2, 7})
        user->carats[id].enabled = 1;
    user->labor = LaborSettings{};
}

void TestStatementRoad::cleanupTestCase() {
    config.reset();
    Clock::reset();
}

// Wraps a single file in a one-element list for statementRows, with the shared user as the
// settings that every row must point back to.
QList<Row> TestStatementRoad::road(const QByteArray &file) {
    return statementRows({file}, user);
}

void TestStatementRoad::statementFileBecomesComputedRows() {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR
                              "/tests/support/statements/statement-utf8-semicolon.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    user->combine = 0;
    user->autoFilter = false;
    const QList<Row> rows = road(file.readAll());
    // Every row is printed, so a failing check shows what the parser produced.
    for (const Row &row : rows)
        qDebug() << row.date << row.names << row.nameScores << row.amount << row.tckn << row.vkn
                 << int(row.state()) << row.cells;
    QVERIFY(rows.size() >= 4);
    int searched = 0;
    for (const Row &row : rows) {
        QCOMPARE(row.settings, user);
        QCOMPARE(row.cells.size(), 13);
        QVERIFY(row.selected());
        QCOMPARE(row.cells.at(0), QString::fromLatin1(row.date));
        // Rows of at least 1000 are searched on the pool, and each candidate line must split the
        // amount exactly into product, labor and tax. Smaller rows come back invalid with a single
        // line.
        if (row.amount >= 1000) {
            QCOMPARE(row.priceBand.low, 198000);
            ++searched;
            for (const InvoiceLine &line : row.lines.lines)
                QCOMPARE(line.productPrice + line.laborFee + line.tax, row.amount);
        } else {
            QVERIFY(row.invalid);
            QCOMPARE(row.lines.lines.size(), 1);
        }
    }
    QVERIFY(searched >= 3);
}

void TestStatementRoad::paymentsOfOneSenderMergeBeforeTheSearch() {
    const QByteArray file =
        "Tarih;Aciklama;Tutar;Bakiye\n"
        "02.01.2024;FAST - MEHMET DENEMECI - TCKN 12345678950;1.000,00;1.000,00\n"
        "05.01.2024;FAST - MEHMET DENEMECI - TCKN 12345678950;2.500,50;3.500,50\n"
        "05.01.2024;FAST - AYSE KAYA - TCKN 10000000146;3.000,00;6.500,50\n";
    user->autoFilter = false;
    user->combine = 0;
    // With combine off, the two payments from 12345678950 stay apart, giving three rows. With it
    // on they become one row of 100000 + 250050 = 350050, dated on the later day, so two rows
    // remain.
    QCOMPARE(road(file).size(), 3);
    user->combine = 1;
    const QList<Row> rows = road(file);
    QCOMPARE(rows.size(), 2);
    // Row order is not assumed, so the merged row is picked by its amount.
    const Row &merged = rows.first().amount == 350050 ? rows.first() : rows.last();
    QCOMPARE(merged.amount, 350050);
    QCOMPARE(merged.date, QByteArray("2024-01-05"));
    QVERIFY(merged.merged);
    QCOMPARE(merged.tckn, 12345678950);
    QCOMPARE(merged.lines.lines.first().paid, 350050);
    user->combine = 0;
}

void TestStatementRoad::filteredSenderIsSetAside() {
    const QByteArray file =
        "Tarih;Aciklama;Tutar;Bakiye\n"
        "02.01.2024;FAST - MEHMET DENEMECI - TCKN 12345678950;1.000,00;1.000,00\n"
        "03.01.2024;FAST - AYSE KAYA - TCKN 10000000146;3.000,00;4.000,00\n";
    user->combine = 0;
    user->autoFilter = true;
    user->filterWords = {QStringLiteral("KAYA")};
    const QList<Row> rows = road(file);
    // autoFilter is switched off before any check, because a failing QCOMPARE returns from the
    // slot and would leave it on for the next slot.
    user->autoFilter = false;
    QCOMPARE(rows.size(), 2);
    int filtered = 0;
    for (const Row &row : rows) {
        // The filtered sender is still returned, marked removed and filtered, rather than dropped
        // from the list.
        if (row.names.value(0).contains("KAYA")) {
            QVERIFY(row.removed && row.filtered);
            ++filtered;
        }
    }
    QCOMPARE(filtered, 1);
}

void TestStatementRoad::filesJoinedInOrder() {
    QFile file(QStringLiteral(ORVANTIS_SOURCE_DIR
                              "/tests/support/statements/statement-utf8-semicolon.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray statement = file.readAll();
    const QByteArray once = readStatements({statement});
    QVERIFY(!once.isEmpty());
    // Reading the same file twice gives the single result twice over, in order, with nothing
    // dropped as a duplicate.
    QCOMPARE(readStatements({statement, statement}), once + once);
}

QTEST_GUILESS_MAIN(TestStatementRoad)
#include "tst_statementroad.moc"
