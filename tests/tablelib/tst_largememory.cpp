/*
 * Checks the tablelib large-block allocator: blocks from large_alloc are filled with a byte
 * pattern that depends on each byte's position, then resized with large_realloc or partly given
 * back with large_forget, and the part that must survive is checked byte by byte. Rows run with
 * both huge and small pages, and each block ends with large_free. firstLost gives the first index
 * that differs, so a failing QCOMPARE shows where the bytes went wrong.
 */
#include "large_memory.h"

#include <QTest>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// A byte that depends on where it stands, so a moved or shifted page shows.
unsigned char patternAt(size_t i) {
    // i >> 12 changes every 4096 bytes, so equal offsets in neighbouring 4 KiB pages differ: index
    // 0 gives 0, and index 4096 gives 4096 * 131 = 536576, whose low byte is 0, XOR 1, so 1.
    return static_cast<unsigned char>((i * 131) ^ (i >> 12));
}

// Writes the pattern over [from, to); the block must hold at least `to` bytes.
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

// Lets the enum be carried in QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(tablelib::LargePages)

class TestLargeMemory : public QObject {
    Q_OBJECT
private slots:
    // Sizes below, at and well above the size from which blocks are mapped,
    // and every way between them: growing keeps what the block held,
    // shrinking keeps what still fits.
    void resizingKeepsTheBytes_data() {
        QTest::addColumn<size_t>("from");
        QTest::addColumn<size_t>("to");
        QTest::addColumn<tablelib::LargePages>("pages");
        constexpr auto huge = tablelib::LargePages::Huge, small = tablelib::LargePages::Small;
        QTest::newRow("small, growing") << size_t(100) << size_t(5000) << huge;
        QTest::newRow("small to a larger heap block") << size_t(1000) << size_t(200 * 1024) << huge;
        QTest::newRow("heap block, growing to a MiB") << size_t(100 * 1024) << kMiB << huge;
        QTest::newRow("heap block to huge pages") << size_t(100 * 1024) << 5 * kMiB << huge;
        QTest::newRow("huge pages, growing by a page") << 2 * kMiB << 2 * kMiB + 4096 << huge;
        QTest::newRow("huge pages, growing far") << 3 * kMiB << 40 * kMiB << huge;
        QTest::newRow("huge pages, shrinking within a page") << 9 * kMiB << 9 * kMiB - 100 << huge;
        QTest::newRow("huge pages, shrinking to small") << 9 * kMiB << size_t(1000) << huge;
        QTest::newRow("heap block to small pages") << size_t(100 * 1024) << 5 * kMiB << small;
        QTest::newRow("small pages, growing by a page") << 2 * kMiB << 2 * kMiB + 4096 << small;
        QTest::newRow("small pages, growing far") << 3 * kMiB << 40 * kMiB << small;
        QTest::newRow("small pages, shrinking") << 9 * kMiB << 9 * kMiB - 100 << small;
    }
    void resizingKeepsTheBytes() {
        QFETCH(size_t, from);
        QFETCH(size_t, to);
        QFETCH(tablelib::LargePages, pages);
        void *block = tablelib::large_alloc(from, pages);
        QVERIFY(block);
        fill(block, 0, from);
        block = tablelib::large_realloc(block, to, pages);
        QVERIFY(block);
        // Only min(from, to) bytes must survive: shrinking 9 MiB to 1000 checks the first 1000,
        // growing 100 to 5000 checks the first 100.
        const size_t kept = std::min(from, to);
        QCOMPARE(firstLost(block, 0, kept), kept);
        // The whole new size can be written and read back, and grown again.
        fill(block, 0, to);
        // Growing to twice the new size checks that bytes written after the first resize survive a
        // second one.
        block = tablelib::large_realloc(block, 2 * to, pages);
        QVERIFY(block);
        QCOMPARE(firstLost(block, 0, to), to);
        tablelib::large_free(block);
    }

    void nullBlocks() {
        // Freeing or forgetting a null block must simply return; realloc of null, with the pages
        // argument left at its default, must give a fresh 3 MiB block.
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
        QTest::addColumn<tablelib::LargePages>("pages");
        constexpr auto huge = tablelib::LargePages::Huge, small = tablelib::LargePages::Small;
        QTest::newRow("small block") << size_t(4096) << size_t(2048) << huge;
        QTest::newRow("within the first huge page") << 8 * kMiB << kMiB << huge;
        QTest::newRow("mid-page") << 16 * kMiB << 7 * kMiB + 12345 << huge;
        QTest::newRow("just before a huge page ends") << 16 * kMiB << 6 * kMiB - 17 << huge;
        QTest::newRow("just after a huge page starts") << 16 * kMiB << 6 * kMiB + 1 << huge;
        QTest::newRow("all of it") << 16 * kMiB << 16 * kMiB << huge;
        QTest::newRow("small pages, within the first") << 4 * kMiB << size_t(4000) << small;
        QTest::newRow("small pages, mid-page") << 4 * kMiB << kMiB + 12345 << small;
        QTest::newRow("small pages, just before one ends") << 4 * kMiB << 3 * kMiB - 17 << small;
        QTest::newRow("small pages, all of it") << 4 * kMiB << 4 * kMiB << small;
    }
    void forgettingKeepsTheRest() {
        QFETCH(size_t, size);
        QFETCH(size_t, upTo);
        QFETCH(tablelib::LargePages, pages);
        void *block = tablelib::large_alloc(size, pages);
        QVERIFY(block);
        fill(block, 0, size);
        tablelib::large_forget(block, upTo);
        // Only [upTo, size) is checked, since the bytes before upTo were given back. In "all of
        // it" the range is empty, so that row checks only that the calls succeed and the block
        // still grows.
        QCOMPARE(firstLost(block, upTo, size), size);
        // The block stays usable: it grows with what it kept.
        block = tablelib::large_realloc(block, size + 3 * kMiB, pages);
        QVERIFY(block);
        // Growing by 3 MiB must carry the kept range along even after part of the block was given
        // back.
        QCOMPARE(firstLost(block, upTo, size), size);
        tablelib::large_free(block);
    }
};

QTEST_APPLESS_MAIN(TestLargeMemory)
#include "tst_largememory.moc"
