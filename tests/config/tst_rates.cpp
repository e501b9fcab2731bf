/*
 * Tests the exchange-rate store: deriving a price band from a Rate, looking up rates by date
 * through Config with its cache and date limits, listing recent rates as JSON, and writing a rate
 * while another connection holds the database locked. Clock is pinned where a test depends on
 * today's date and is reset after each test. Each database test builds its own shipped data
 * directory and Config.
 */
#include "config/clock.h"
#include "config/config.h"
#include "config/ratestore.h"
#include "fixture.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

class TestRates : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { Clock::reset(); }

    void priceBand_data() {
        QTest::addColumn<qint64>("oldc");
        QTest::addColumn<qint64>("newl");
        QTest::addColumn<qint64>("newh");
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        // With only a previous close of 250001, the expected bounds are 99% and 101% of it with
        // the fraction dropped: 247500.99 becomes 247500 and 252501.01 becomes 252501.
        QTest::newRow("previous close only")
            << qint64(250001) << qint64(0) << qint64(0) << qint64(247500) << qint64(252501);
        QTest::newRow("no previous close")
            << qint64(0) << qint64(240000) << qint64(0) << qint64(240000) << qint64(240000);
        // The given low lies above the previous close and the given high lies below it, and both
        // expected bounds equal the previous close.
        QTest::newRow("band includes previous close")
            << qint64(250000) << qint64(251000) << qint64(249000) << qint64(250000)
            << qint64(250000);
        QTest::newRow("no rate") << qint64(0) << qint64(0) << qint64(0) << qint64(0) << qint64(0);
    }
    void priceBand() {
        QFETCH(qint64, oldc);
        QFETCH(qint64, newl);
        QFETCH(qint64, newh);
        const PriceBand band = priceBandOf(Rate{"2024-01-02", oldc, newl, newh, 0});
        QTEST(band.low, "low");
        QTEST(band.high, "high");
    }

    void lookups() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        Config config(false);
        QVERIFY(config.initialized);
        // Today is fixed at 2024-03-10, so 2024-03-11 lies in the future for the lookups below.
        Clock::setNow(QDateTime(QDate(2024, 3, 10), QTime(12, 0)));

        const Rate stored{"2024-03-08", 250000, 248000, 252000, 251000};
        QVERIFY(writeRate(config.rateDb, stored));
        QVERIFY(writeRate(config.rateDb, Rate{"2024-03-11", 1, 1, 1, 1})); // tomorrow
        QVERIFY(writeRate(config.rateDb, Rate{"2019-12-31", 1, 1, 1, 1})); // too old

        // Dates after today, dates too far back, and an empty date all give an empty Rate even
        // though rows exist for the first two.
        QVERIFY(config.rate("2024-03-11").isEmpty());
        QVERIFY(config.rate("2019-12-31").isEmpty());
        QVERIFY(config.rate("").isEmpty());

        const Rate found = config.rate("2024-03-08");
        QCOMPARE(found.date, QByteArray("2024-03-08"));
        QCOMPARE(found.newc, qint64(251000));
        // A stored band of 248000 to 252000 already contains the previous close of 250000 and
        // comes back unchanged.
        QCOMPARE(config.priceBand("2024-03-08").low, qint64(248000));
        QCOMPARE(config.priceBand("2024-03-08").high, qint64(252000));

        // A day without a rate is not cached: once stored it is found.
        QVERIFY(config.rate("2024-03-07").isEmpty());
        QVERIFY(!config.rateCache.contains("2024-03-07"));
        QVERIFY(writeRate(config.rateDb, Rate{"2024-03-07", 240000, 0, 0, 0}));
        QCOMPARE(config.rate("2024-03-07").oldc, qint64(240000));

        // A cached day is answered without the table.
        QSqlQuery(config.rateDb).exec(QStringLiteral("DELETE FROM currency"));
        QCOMPARE(config.rate("2024-03-08").newc, qint64(251000));
    }

    void currencyJson() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        Config config(true);
        QVERIFY(config.initialized);
        QVERIFY(config.currencyJson(10).isEmpty());
        QVERIFY(writeRate(config.rateDb, Rate{"2024-03-07", 1, 2, 3, 4}));
        QVERIFY(writeRate(config.rateDb, Rate{"2024-03-08", 5, 6, 7, 8}));
        QVERIFY(writeRate(config.rateDb, Rate{"2024-03-06", 9, 9, 9, 9}));
        // Rows come back newest date first and are cut to the given count, whatever order they
        // were written in.
        const QJsonArray list = config.currencyJson(2);
        QCOMPARE(list.size(), 2);
        const QJsonObject newest = list[0].toObject();
        QCOMPARE(newest.value("date").toString(), QStringLiteral("2024-03-08"));
        QCOMPARE(newest.value("oldc").toInteger(), 5);
        QCOMPARE(newest.value("newc").toInteger(), 8);
        QCOMPARE(list[1].toObject().value("date").toString(), QStringLiteral("2024-03-07"));
        QCOMPARE(config.currencyJson(1000000).size(), 3);
    }

    // Another connection holds the store locked past SQLite's own wait of
    // 5 s: the rate waits for it and is stored, not dropped.
    void writeWaitsForALockHeldElsewhere() {
        DataDir dir;
        QVERIFY(dir.writeShipped());
        Config config(false);
        QVERIFY(config.initialized);
        const QString path = config.rateDb.databaseName();
        std::atomic<bool> locked = false;
        // The holder makes its own connection in its own thread, since a Qt database connection
        // belongs to the thread that created it, and keeps the exclusive lock for 7 s.
        std::thread holder([&path, &locked] {
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                db.setDatabaseName(path);
                QSqlQuery query(db);
                if (db.open() && query.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
                    locked = true;
                    std::this_thread::sleep_for(std::chrono::seconds(7));
                    query.exec(QStringLiteral("COMMIT"));
                }
                // Also set when opening or locking fails, so the waiting loop below cannot spin
                // forever.
                locked = true;
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        while (!locked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Runs while the lock is held; written must still be true once the holder commits.
        const bool written = writeRate(config.rateDb, Rate{"2024-03-08", 2, 3, 4, 5});
        holder.join();
        QVERIFY(written);
        QSqlQuery query(config.rateDb);
        QVERIFY(query.exec(QStringLiteral("SELECT newc FROM currency WHERE date = '2024-03-08'")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toLongLong(), 5);
    }
};

QTEST_GUILESS_MAIN(TestRates)
#include "tst_rates.moc"
