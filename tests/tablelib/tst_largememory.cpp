#include "large_memory.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// A byte that depends on where it stands, so a moved or shifted page shows.
unsigned char patternAt(size_t i) {
    return static_cast<unsigned char>((i * 131) ^ (i >> 12));
}

void fill(void *block, size_t from, size_t to) {
    auto *p = static_cast<unsigned char *>(block);
    for (size_t i = from; i < to; ++i)
        p[i] = patternAt(i);
}

// The first index in [from, to) that lost its byte, or `to`.
size_t firstLost(const void *block, size_t from, size_t to) {
    const auto *p = static_cast<const unsigned char *>(block);
    for (size_t i = from; i < to; ++i) {
        if (p[i] != patternAt(i))
            return i;
    }
    return to;
}

} // namespace

class TestLargeMemory : public QObject {
    Q_OBJECT
private slots:
    // Sizes below, at and well above the size from which blocks are mapped,
    // and every way between them: growing keeps what the block held,
    // shrinking keeps what still fits.
    void resizingKeepsTheBytes_data() {
        QTest::addColumn<size_t>("from");
        QTest::addColumn<size_t>("to");
        QTest::newRow("small, growing") << size_t(100) << size_t(5000);
        QTest::newRow("small to a larger heap block") << size_t(1000) << size_t(200 * 1024);
        QTest::newRow("heap block, growing to a MiB") << size_t(100 * 1024) << kMiB;
        QTest::newRow("heap block to huge pages") << size_t(100 * 1024) << 5 * kMiB;
        QTest::newRow("huge pages, growing by a page") << 2 * kMiB << 2 * kMiB + 4096;
        QTest::newRow("huge pages, growing far") << 3 * kMiB << 40 * kMiB;
        QTest::newRow("huge pages, shrinking within a page") << 9 * kMiB << 9 * kMiB - 100;
        QTest::newRow("huge pages, shrinking to small") << 9 * kMiB << size_t(1000);
    }
    void resizingKeepsTheBytes() {
        QFETCH(size_t, from);
        QFETCH(size_t, to);
        void *block = tablelib::large_alloc(from);
        QVERIFY(block);
        fill(block, 0, from);
        block = tablelib::large_realloc(block, to);
        QVERIFY(block);
        const size_t kept = std::min(from, to);
        QCOMPARE(firstLost(block, 0, kept), kept);
        // The whole new size can be written and read back, and grown again.
        fill(block, 0, to);
        block = tablelib::large_realloc(block, 2 * to);
        QVERIFY(block);
        QCOMPARE(firstLost(block, 0, to), to);
        tablelib::large_free(block);
    }

    void nullBlocks() {
        tablelib::large_free(nullptr);
        tablelib::large_forget(nullptr, 100);
        void *block = tablelib::large_realloc(nullptr, 3 * kMiB);
        QVERIFY(block);
        fill(block, 0, 3 * kMiB);
        QCOMPARE(firstLost(block, 0, 3 * kMiB), 3 * kMiB);
        tablelib::large_free(block);
    }

    // What lies from the forgotten part on stays, whatever the rounding of
    // the part given back.
    void forgettingKeepsTheRest_data() {
        QTest::addColumn<size_t>("size");
        QTest::addColumn<size_t>("upTo");
        QTest::newRow("small block") << size_t(4096) << size_t(2048);
        QTest::newRow("within the first huge page") << 8 * kMiB << kMiB;
        QTest::newRow("mid-page") << 16 * kMiB << 7 * kMiB + 12345;
        QTest::newRow("just before a huge page ends") << 16 * kMiB << 6 * kMiB - 17;
        QTest::newRow("just after a huge page starts") << 16 * kMiB << 6 * kMiB + 1;
        QTest::newRow("all of it") << 16 * kMiB << 16 * kMiB;
    }
    void forgettingKeepsTheRest() {
        QFETCH(size_t, size);
        QFETCH(size_t, upTo);
        void *block = tablelib::large_alloc(size);
        QVERIFY(block);
        fill(block, 0, size);
        tablelib::large_forget(block, upTo);
        QCOMPARE(firstLost(block, upTo, size), size);
        // The block stays usable: it grows with what it kept.
        block = tablelib::large_realloc(block, size + 3 * kMiB);
        QVERIFY(block);
        QCOMPARE(firstLost(block, upTo, size), size);
        tablelib::large_free(block);
    }
};

QTEST_APPLESS_MAIN(TestLargeMemory)
#include "tst_largememory.moc"
