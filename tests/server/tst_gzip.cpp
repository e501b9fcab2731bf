/*
 * Checks that gzipCompress output starts with the gzip magic bytes and that gunzip restores the
 * original bytes, for short text and for 200000 random bytes, and that empty input compresses to
 * an empty result.
 */
#include "gunzip.h"
#include "server/gzip.h"

#include <QRandomGenerator>
#include <QTest>

class TestGzip : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("short") << QByteArray("[{\"date\":\"2026-01-02\"}]");
        QByteArray noise(200000, Qt::Uninitialized);
        // The fixed seed 7 gives the same noise on every run, so a failure can be reproduced.
        QRandomGenerator gen(7);
        for (char &c : noise)
            c = char(gen.bounded(256));
        QTest::newRow("larger than one output buffer") << noise;
    }
    void roundTrip() {
        QFETCH(QByteArray, data);
        const QByteArray packed = gzipCompress(data);
        QVERIFY(packed.startsWith("\x1f\x8b"));
        QCOMPARE(gunzip(packed), data);
    }
    void emptyInputGivesEmpty() { QVERIFY(gzipCompress({}).isEmpty()); }
};

QTEST_APPLESS_MAIN(TestGzip)
#include "tst_gzip.moc"
