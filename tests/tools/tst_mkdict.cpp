/*
 * Checks the mkdict tool, which packs a given-name list and a surname list into one dictionary
 * file. Each test runs it through pack on small lists written to a temporary directory and reads
 * the output back. decodeDictionary unpacks that output into words, each with a given weight and a
 * surname weight. readList parses the shipped list files, so the last test can compare the shipped
 * dictionary with its two sources. init removes the previous output first, so no test sees another
 * test's file.
 */
#include "toolrun.h"

#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A word's weight in the given-name list and in the surname list. The side a word is absent from
// stays 0, both in the decoder and in the expected table built from the lists.
struct Weights {
    int given = 0;
    int surname = 0;
    bool operator==(const Weights &) const = default;
};

struct Decoded {
    QHash<QByteArray, Weights> words;
    // Counts every record decoded, duplicates included. A word written twice therefore shows up as
    // records exceeding the number of distinct words.
    int records = 0;
};

// Reads the dictionary the way the program does: 5-bit codes, most
// significant bit first; a record starts only while five codes remain.
Decoded decodeDictionary(const QByteArray &bytes) {
    // Only whole 5-bit codes are read, and trailing bits that do not fill a code are ignored. For
    // example, 4 bytes give 32 bits, so 6 codes.
    const qsizetype n = bytes.size() * 8 / 5;
    auto code = [&](qsizetype k) {
        int v = 0;
        // Bit number bit lives in byte bit/8 at position 7 - bit%8 from the least significant end.
        // So code 0 is the top five bits of byte 0.
        for (qsizetype bit = 5 * k; bit < 5 * k + 5; ++bit)
            v = (v << 1) | ((uchar(bytes.at(bit / 8)) >> (7 - bit % 8)) & 1);
        return v;
    };
    Decoded d;
    qsizetype p = 0;
    // With n = 6, a record can start only at p = 0 or 1, so padding codes at the end are never
    // taken for a record.
    while (p < n - 4) {
        const Weights w{code(p), code(p + 1)};
        const int length = code(p + 2);
        p += 3;
        // A length running past the last code ends decoding instead of reading past the buffer,
        // and that partial record is not counted.
        if (p + length > n)
            break;
        QByteArray word;
        for (int i = 0; i < length; ++i)
            word.append(char(0x40 + code(p + i)));
        p += length;
        // For a repeated word, insert keeps the last weights while records still counts both
        // copies.
        d.words.insert(word, w);
        ++d.records;
    }
    return d;
}

// A shipped list as written: "NAME WEIGHT" lines, '#' comments.
QList<QPair<QByteArray, int>> readList(const QString &path) {
    QList<QPair<QByteArray, int>> entries;
    const QList<QByteArray> lines = readBytes(path).split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // simplified turns tabs and runs of blanks into single spaces, so "AB\t3" splits into name
        // and weight. A missing weight reads as 0, because value(1) is then empty.
        const QList<QByteArray> f = line.simplified().split(' ');
        entries.append({f.value(0), f.value(1).toInt()});
    }
    return entries;
}

} // namespace

class TestMkdict : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Runs mkdict on the two given list texts; the output is dir/data.db.
    int pack(const QByteArray &given, const QByteArray &surnames, QString *errors = nullptr) {
        const QString g = dir.filePath(QStringLiteral("given.txt"));
        const QString s = dir.filePath(QStringLiteral("surnames.txt"));
        // Returns -1 without running the tool when a list cannot be written. Otherwise it returns
        // the tool's exit code: the tests expect 0 on success and 1 on refusal.
        if (!writeText(g, given) || !writeText(s, surnames))
            return -1;
        // The output path comes first, then the given-name list, then the surname list.
        return runTool(QStringLiteral(MKDICT_PATH), {output(), g, s}, errors);
    }
    QString output() const { return dir.filePath(QStringLiteral("data.db")); }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        // Removing the output means each test checks only what its own run wrote. badListIsRefused
        // then writes its own placeholder.
        QFile::remove(output());
    }

    void wordInBothListsIsOneRecord() {
        // The tab-separated line, the comment line and the blank line are all accepted. The whole
        // file is compared byte for byte, so AB must be a single record carrying both weights.
        QCOMPARE(pack("# comment\nAB\t3\n", "\nAB 1\n"), 0);
        QCOMPARE(readBytes(output()), QByteArray::fromHex("18441100"));
    }

    void turkishLettersAreNormalised() {
        QCOMPARE(pack("Çağrı 5\nışıl 2\n", "Öztürk 7\n"), 0);
        const Decoded d = decodeDictionary(readBytes(output()));
        // Each Turkish name is looked up by its plain capital form.
        QCOMPARE(d.words.value("CAGRI"), (Weights{5, 0}));
        QCOMPARE(d.words.value("ISIL"), (Weights{2, 0}));
        QCOMPARE(d.words.value("OZTURK"), (Weights{0, 7}));
        QCOMPARE(d.records, 3);
    }

    void longestWordFits() {
        // 31 is the largest value a 5-bit code holds, so it is the limit for both length and
        // weight.
        const QByteArray word(31, 'Z');
        QCOMPARE(pack(word + " 31\n", ""), 0);
        const Decoded d = decodeDictionary(readBytes(output()));
        QCOMPARE(d.words.value(word), (Weights{31, 0}));
    }

    void badListIsRefused_data() {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("surnames");
        QTest::addColumn<QString>("message");
        QTest::newRow("twice in one list") << QByteArray("ALI 3\nVELI 2\nALI 1\n") << QByteArray()
                                           << "listed twice (first on line 1)";
        QTest::newRow("twice after normalising")
            << QByteArray() << QByteArray("ÇELİK 3\nCELIK 2\n") << "listed twice";
        QTest::newRow("weight zero") << QByteArray("ALI 0\n") << QByteArray() << "weight";
        // Weights outside 1 to 31, or missing, are refused with a message containing "weight".
        QTest::newRow("weight too big") << QByteArray("ALI 32\n") << QByteArray() << "weight";
        QTest::newRow("weight missing") << QByteArray("ALI\n") << QByteArray() << "weight";
        QTest::newRow("too long") << QByteArray(QByteArray(32, 'A') + " 1\n") << QByteArray()
                                  << "2 to 31 letters";
        QTest::newRow("one letter") << QByteArray() << QByteArray("A 1\n") << "2 to 31 letters";
        QTest::newRow("not a letter") << QByteArray("AL1 1\n") << QByteArray() << "no letter";
        QTest::newRow("foreign letter") << QByteArray("JOSÉ 1\n") << QByteArray() << "no letter";
    }
    void badListIsRefused() {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, surnames);
        QFETCH(QString, message);
        // Writing a placeholder first lets the test prove that a refused run leaves an existing
        // dictionary untouched.
        QVERIFY(writeText(output(), "old"));
        QString errors;
        // message only has to appear somewhere in the tool's error text. The full text is printed
        // if it does not.
        QCOMPARE(pack(given, surnames, &errors), 1);
        QVERIFY2(errors.contains(message), qPrintable(errors));
        QCOMPARE(readBytes(output()), QByteArray("old")); // left as it was
    }

    void shippedDictionaryHoldsEveryListedName() {
        const QString names = QStringLiteral(ORVANTIS_SOURCE_DIR "/data/names/");
        const auto given = readList(names + QStringLiteral("given.txt"));
        const auto surnames = readList(names + QStringLiteral("surnames.txt"));
        // The lower bounds stop an empty or truncated list from making the comparison pass with
        // nothing to check.
        QVERIFY(given.size() >= 1200);
        QVERIFY(surnames.size() >= 1200);

        QHash<QByteArray, Weights> expected;
        // A name in both lists gets one entry carrying both weights, as the tool merges them in
        // wordInBothListsIsOneRecord.
        for (const auto &[word, weight] : given)
            expected[word].given = weight;
        for (const auto &[word, weight] : surnames)
            expected[word].surname = weight;

        const Decoded d =
            decodeDictionary(readBytes(QStringLiteral(ORVANTIS_SHIPPED_DATA_DIR "/data.db")));
        // records counts duplicates, so equality with the distinct expected names also shows that
        // no word was written twice.
        QCOMPARE(d.records, expected.size());
        static const QRegularExpression upperAscii(QStringLiteral("^[A-Z]{2,31}$"));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            // Every listed name must already be capital ASCII of 2 to 31 letters.
            QVERIFY2(upperAscii.match(QString::fromLatin1(it.key())).hasMatch(), it.key());
            QVERIFY2(d.words.value(it.key()) == it.value(), it.key());
        }
    }
};

QTEST_GUILESS_MAIN(TestMkdict)
#include "tst_mkdict.moc"
