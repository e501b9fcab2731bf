// The word table: every word added is found with its flags whatever its
// length, and a word that differs from one held in a single byte is not.
#include "statement/wordtable.h"

#include <QTest>

namespace {

// A word of the given length, its bytes different from word to word.
QByteArray wordOfLength(int length) {
    QByteArray word;
    for (int i = 0; i < length; ++i)
        word += char('A' + (i * 7 + length) % 26);
    return word;
}

} // namespace

class TestWordTable : public QObject {
    Q_OBJECT

private slots:
    void emptyTableHoldsNothing();
    void everyLengthIsFound();
    void flagsAddUp();
    void manyWordsSurviveGrowth();
};

void TestWordTable::emptyTableHoldsNothing() {
    const WordTable table;
    QCOMPARE(table.flags("AYSE"), 0u);
    QCOMPARE(table.flags(QByteArrayView()), 0u);
}

void TestWordTable::everyLengthIsFound() {
    // Lengths around the blocks the hash reads: none, the short tails, one
    // and two full blocks with and without a tail.
    constexpr int longest = 24;
    WordTable table;
    for (int length = 0; length <= longest; ++length)
        table.add(wordOfLength(length), uint32_t(length + 1));
    for (int length = 0; length <= longest; ++length) {
        const QByteArray word = wordOfLength(length);
        QCOMPARE(table.flags(word), uint32_t(length + 1));
        // A view into a longer text finds the same word.
        const QByteArray padded = "<" + word + ">";
        QCOMPARE(table.flags(QByteArrayView(padded).sliced(1, length)), uint32_t(length + 1));
        for (int at = 0; at < length; ++at) {
            QByteArray nearMiss = word;
            nearMiss[at] = '#';
            QCOMPARE(table.flags(nearMiss), 0u);
        }
        QCOMPARE(table.flags(word + '#'), 0u);
    }
}

void TestWordTable::flagsAddUp() {
    WordTable table;
    table.add("KUYUMCULUK", 1);
    table.add("KUYUMCULUK", 4);
    table.add("KUYUMCU", 2);
    QCOMPARE(table.flags("KUYUMCULUK"), 5u);
    QCOMPARE(table.flags("KUYUMCU"), 2u);
    QCOMPARE(table.flags("KUYUM"), 0u);
}

void TestWordTable::manyWordsSurviveGrowth() {
    WordTable table;
    constexpr int count = 2000;
    for (int i = 0; i < count; ++i)
        table.add("W" + QByteArray::number(i), uint32_t(i + 1));
    for (int i = 0; i < count; ++i)
        QCOMPARE(table.flags("W" + QByteArray::number(i)), uint32_t(i + 1));
    QCOMPARE(table.flags("W" + QByteArray::number(count)), 0u);
}

QTEST_GUILESS_MAIN(TestWordTable)
#include "tst_wordtable.moc"
