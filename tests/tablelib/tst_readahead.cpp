// Reading a stream ahead on a second thread: the chunks come whole and in
// order, an error or the end is kept, and the thread stops when the reader
// leaves early, also on an exception; the same holds without a thread.
#include "read_ahead.h"

#include <QTest>

#include <atomic>
#include <stdexcept>
#include <string>

namespace {

using tablelib::ReadAhead;

// A stream of count bytes ('a' + i % 26) that fails after failAfter bytes.
struct Source {
    size_t count = 0;
    size_t failAfter = SIZE_MAX;
    size_t at = 0;
    std::atomic<int> calls = 0;

    ReadAhead::Fill fill() {
        return [this](char *data, size_t size) -> int64_t {
            ++calls;
            if (at >= failAfter)
                return -1;
            const size_t n = std::min({size, count - at, failAfter - at});
            for (size_t i = 0; i < n; ++i)
                data[i] = char('a' + (at + i) % 26);
            at += n;
            return int64_t(n);
        };
    }
};

std::string expected(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(char('a' + i % 26));
    return out;
}

// Reads to the end; returns what the last call gave.
int64_t readAll(ReadAhead &ahead, std::string &out) {
    for (;;) {
        const char *data;
        const int64_t n = ahead.next(data);
        if (n <= 0)
            return n;
        out.append(data, size_t(n));
    }
}

} // namespace

class TestReadAhead : public QObject {
    Q_OBJECT
private slots:
    void wholeStream_data() {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("failAfter");
        QTest::newRow("empty, threaded") << true << 4 << 0 << -1;
        QTest::newRow("empty, in turn") << false << 4 << 0 << -1;
        // Many more chunks than the ring holds, the last one short.
        QTest::newRow("round the ring, threaded") << true << 2 << 7 * 100 + 3 << -1;
        QTest::newRow("round the ring, in turn") << false << 2 << 7 * 100 + 3 << -1;
        QTest::newRow("one chunk ahead is no thread") << true << 1 << 7 * 10 << -1;
        QTest::newRow("error after chunks, threaded") << true << 3 << 7 * 50 << 7 * 20 + 2;
        QTest::newRow("error after chunks, in turn") << false << 3 << 7 * 50 << 7 * 20 + 2;
        QTest::newRow("error at once, threaded") << true << 3 << 100 << 0;
    }
    void wholeStream() {
        QFETCH(bool, threaded);
        QFETCH(int, chunks);
        QFETCH(int, count);
        QFETCH(int, failAfter);
        Source source;
        source.count = size_t(count);
        source.failAfter = failAfter < 0 ? SIZE_MAX : size_t(failAfter);
        ReadAhead ahead(source.fill(), 7, size_t(chunks), threaded);
        std::string got;
        const int64_t last = readAll(ahead, got);
        QCOMPARE(last, failAfter < 0 ? 0 : -1);
        QCOMPARE(got, expected(failAfter < 0 ? size_t(count) : size_t(failAfter)));
        // The end stays the end.
        const char *data = &got[0];
        QCOMPARE(ahead.next(data), last);
        QCOMPARE(data, nullptr);
    }

    void leavingEarly_data() {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<bool>("throws");
        QTest::newRow("threaded") << true << false;
        QTest::newRow("threaded, by an exception") << true << true;
        QTest::newRow("in turn, by an exception") << false << true;
    }
    // A long stream left after its first chunk: the thread fills no more
    // than the ring holds and is waited for, so the source may go.
    void leavingEarly() {
        QFETCH(bool, threaded);
        QFETCH(bool, throws);
        constexpr size_t kChunks = 3;
        Source source;
        source.count = SIZE_MAX;
        bool thrown = false;
        try {
            ReadAhead ahead(source.fill(), 7, kChunks, threaded);
            const char *data;
            QCOMPARE(ahead.next(data), int64_t(7));
            QCOMPARE(std::string(data, 7), expected(7));
            if (throws)
                throw std::runtime_error("reader failed");
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        QCOMPARE(thrown, throws);
        const int calls = source.calls;
        QVERIFY2(calls >= 1 && calls <= int(kChunks), qPrintable(QString::number(calls)));
    }
};

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
