#include "gzip.h"

#include <QRandomGenerator>
#include <QTest>

#include <zlib.h>

namespace {

QByteArray gunzip(const QByteArray &data) {
    z_stream s{};
    inflateInit2(&s, 31);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buf[4096];
    int ret;
    do {
        s.next_out = reinterpret_cast<Bytef *>(buf);
        s.avail_out = sizeof buf;
        ret = inflate(&s, Z_NO_FLUSH);
        out.append(buf, int(sizeof buf - s.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&s);
    return ret == Z_STREAM_END ? out : QByteArray("<broken>");
}

} // namespace

class TestGzip : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("short") << QByteArray("[{\"date\":\"2026-01-02\"}]");
        QByteArray noise(200000, Qt::Uninitialized);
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
