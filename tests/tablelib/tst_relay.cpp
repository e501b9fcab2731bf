// Passing buffers from a maker thread to the caller: every byte comes, in
// order; the maker stops when the user does, also by an exception, and
// what the maker throws reaches the caller; the same holds without a thread.
#include "relay.h"

#include <QTest>

#include <atomic>
#include <stdexcept>
#include <string>

namespace {

using tablelib::Relay;

std::string letters(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(char('a' + i % 26));
    return out;
}

// Makes count letters, written a few at a time and passed every `batch`
// bytes; passes so far are counted.
struct Maker {
    size_t count = 0;
    size_t batch = 1;
    std::atomic<size_t> passes = 0;

    void operator()(Relay &relay) {
        for (size_t at = 0; at < count;) {
            Relay::Buffer &buffer = relay.buffer();
            const size_t n = std::min(batch, count - at);
            // In two writes, the first straight into the room left.
            const std::string bytes = letters(at + n).substr(at);
            std::memcpy(buffer.room(1), bytes.data(), 1);
            buffer.added(1);
            buffer.append(bytes.data() + 1, n - 1);
            at += n;
            ++passes;
            if (!relay.pass())
                return;
        }
    }
};

} // namespace

class TestRelay : public QObject {
    Q_OBJECT
private slots:
    void everyByte_data() {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<int>("buffers");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("batch");
        QTest::newRow("nothing, threaded") << true << 4 << 0 << 7;
        QTest::newRow("nothing, in turn") << false << 4 << 0 << 7;
        // Many more buffers than the ring holds, the last one short.
        QTest::newRow("round the ring, threaded") << true << 2 << 7 * 300 + 3 << 7;
        QTest::newRow("round the ring, in turn") << false << 2 << 7 * 300 + 3 << 7;
        QTest::newRow("one buffer is no thread") << true << 1 << 7 * 10 << 7;
        // A buffer grows past what it held before.
        QTest::newRow("growing buffers, threaded") << true << 3 << 100000 << 40000;
    }
    void everyByte() {
        QFETCH(bool, threaded);
        QFETCH(int, buffers);
        QFETCH(int, count);
        QFETCH(int, batch);
        Maker maker;
        maker.count = size_t(count);
        maker.batch = size_t(batch);
        std::string got;
        Relay::run(
            std::ref(maker),
            [&](std::string_view bytes) {
                got.append(bytes);
                return true;
            },
            size_t(buffers), threaded);
        QCOMPARE(got, letters(size_t(count)));
    }

    void stopping_data() {
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<bool>("throws");
        QTest::newRow("threaded") << true << false;
        QTest::newRow("threaded, by an exception") << true << true;
        QTest::newRow("in turn") << false << false;
        QTest::newRow("in turn, by an exception") << false << true;
    }
    // A long stream left after its first buffer: the maker passes no more
    // than the ring holds and is waited for.
    void stopping() {
        QFETCH(bool, threaded);
        QFETCH(bool, throws);
        constexpr size_t kBuffers = 3;
        Maker maker;
        maker.count = SIZE_MAX;
        maker.batch = 5;
        size_t used = 0;
        bool thrown = false;
        try {
            Relay::run(
                std::ref(maker),
                [&](std::string_view bytes) {
                    ++used;
                    if (bytes != letters(5))
                        return true; // seen below as more than one use
                    if (throws)
                        throw std::runtime_error("user failed");
                    return false;
                },
                kBuffers, threaded);
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        QCOMPARE(thrown, throws);
        QCOMPARE(used, size_t(1));
        QVERIFY2(maker.passes >= 1 && maker.passes <= kBuffers + 1,
                 qPrintable(QString::number(maker.passes)));
    }

    void makerThrows_data() {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("threaded") << true;
        QTest::newRow("in turn") << false;
    }
    // What was passed before the failure is used; then the failure comes.
    void makerThrows() {
        QFETCH(bool, threaded);
        std::string got;
        bool thrown = false;
        try {
            Relay::run(
                [](Relay &relay) {
                    relay.buffer().append("ab", 2);
                    relay.pass();
                    throw std::bad_alloc();
                },
                [&](std::string_view bytes) {
                    got.append(bytes);
                    return true;
                },
                2, threaded);
        } catch (const std::bad_alloc &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(got, std::string("ab"));
    }
};

QTEST_GUILESS_MAIN(TestRelay)
#include "tst_relay.moc"
