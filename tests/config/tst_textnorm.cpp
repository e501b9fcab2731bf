/*
 * Pins the text folding used for names and keys: transliterate turns Turkish letters into ASCII in
 * place and resolves '#' and U+FFFE as an i, normalizeText also upper-cases and trims, and
 * comparableText folds Unicode look-alikes, blanks and invisible characters into that same normal
 * form while leaving plain text as normalizeText gives it. todayString is checked against a fixed
 * clock.
 */
#include "config/clock.h"
#include "config/textnorm.h"

#include <QTest>

namespace {

// U+FFFE, a Unicode noncharacter, is the character the rows below call the broken i.
const QChar broken(0xFFFE);

QString withBroken(const char *pattern) {
    // '~' marks where the broken i stands.
    QString text = QString::fromUtf8(pattern);
    text.replace(QLatin1Char('~'), broken);
    return text;
}

} // namespace

class TestTextNorm : public QObject {
    Q_OBJECT
private slots:
    void transliterate_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Dotless ı and dotted İ map to plain i and I, and each letter keeps its case.
        QTest::newRow("lower letters") << QString::fromUtf8("çğıöşü") << QStringLiteral("cgiosu");
        QTest::newRow("upper letters") << QString::fromUtf8("ÇĞİÖŞÜ") << QStringLiteral("CGIOSU");
        QTest::newRow("mixed case kept")
            << QString::fromUtf8("Şükrü Öztürk") << QStringLiteral("Sukru Ozturk");
        // '#' becomes a lower i both at the end and at the start of a word.
        QTest::newRow("number sign") << QStringLiteral("AL#") << QStringLiteral("ALi");
        QTest::newRow("number sign with i") << QStringLiteral("#ki") << QStringLiteral("iki");
        QTest::newRow("empty") << QString() << QString();
        // Whether U+FFFE becomes 'i' depends on whether the text already has a lower 'i' and on
        // the letters around it; with no lower i every one is replaced.
        QTest::newRow("broken i, no lower i")
            << withBroken("AL~ VEL~") << QStringLiteral("ALi VELi");
        QTest::newRow("broken i at start, lower i present")
            << withBroken("~ali") << withBroken("~ali");
        QTest::newRow("broken i between consonants, lower i present")
            << withBroken("B~R ~ali") << QStringLiteral("BiR iali");
        QTest::newRow("broken i between vowel and consonant only")
            << withBroken("A~R i") << withBroken("A~R i");
        QTest::newRow("dotless i decided before replacement")
            // the ı becomes i only during replacement: the decision saw no 'i'
            << withBroken("ı ~") << QStringLiteral("i i");
    }
    void transliterate() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString text = input;
        QString &result = ::transliterate(text);
        // The returned reference is the argument itself, so the change is made in place.
        QCOMPARE(&result, &text);
        QCOMPARE(text, expected);
    }

    void normalizeText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dotless and dotted i")
            << QString::fromUtf8("ılgın iş") << QStringLiteral("ILGIN IS");
        QTest::newRow("trimmed") << QString::fromUtf8("  Çiğdem Öz \t")
                                 << QStringLiteral("CIGDEM OZ");
        // Text of blanks alone trims to empty.
        QTest::newRow("white space only") << QStringLiteral(" \t\n ") << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("locale independent i") << QStringLiteral("ali") << QStringLiteral("ALI");
    }
    void normalizeText() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QString text = input;
        // normalizeText changes its argument as well as returning the result.
        QCOMPARE(::normalizeText(text), expected);
        QCOMPARE(text, expected);
    }

    void comparableText_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString name = QStringLiteral("AYSE YILDIZ");
        // A cedilla written as a combining mark folds like the precomposed letter, and a combining
        // dot above after i is dropped.
        QTest::newRow("decomposed") << QStringLiteral("AYS\u0327E YILDIZ") << name;
        QTest::newRow("lower İ of other programs")
            << QStringLiteral("ayşe yi\u0307ldi\u0307z") << name;
        QTest::newRow("two blanks and a tab") << QStringLiteral("AYŞE \t YILDIZ") << name;
        // No-break and ideographic spaces count as blanks, runs of blanks become one space, and
        // zero-width characters and the byte-order mark vanish.
        QTest::newRow("no-break space") << QStringLiteral("AYŞE\u00A0YILDIZ") << name;
        QTest::newRow("zero-width space") << QStringLiteral("AY\u200BŞE YILDIZ") << name;
        QTest::newRow("zero-width joiner") << QStringLiteral("AYŞE\u200D YILDIZ") << name;
        QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFAYŞE YILDIZ") << name;
        QTest::newRow("full width")
            << QStringLiteral("\uFF21\uFF39Ş\uFF25\u3000\uFF39\uFF29\uFF2C\uFF24\uFF29\uFF3A")
            << name;
        // Full-width letters and digits fold to ASCII.
        QTest::newRow("full-width digits") << QStringLiteral("P\uFF17") << QStringLiteral("P7");
        // Other combining marks are composed with their letter, not dropped.
        QTest::newRow("other marks kept") << QStringLiteral("e\u0301") << QStringLiteral("\u00C9");
        QTest::newRow("blanks alone") << QStringLiteral("\u00A0\u200B ") << QString();
    }
    void comparableText() {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(::comparableText(input), expected);
    }
    // Keys made of the earlier form must still be found for ordinary text.
    void comparableTextOfPlainTextIsItsNormalForm() {
        for (const char *plain : {"Ayşe Yılmaz ", " İSMAİL ÇAĞRI", "havale ödemesi #12", "ılgın iş",
                                  "AL#", "\tGül-Şah & Oğuz (2)", "straße"}) {
            QString text = QString::fromUtf8(plain);
            QCOMPARE(::comparableText(text), ::normalizeText(text));
        }
        // Inside a word with no lower i, U+FFFE folds to I.
        QCOMPARE(::comparableText(withBroken("ALT~N")), QStringLiteral("ALTIN"));
    }

    void todayStringIsZeroPadded() {
        // The fixed moment is the last second of a day with a one-digit month and day, so both
        // need their leading zero.
        Clock::setNow(QDateTime(QDate(2025, 3, 5), QTime(23, 59, 59)));
        QCOMPARE(todayString(), QByteArray("2025-03-05"));
        // After reset todayString follows the real clock again.
        Clock::reset();
        QCOMPARE(todayString(), QDate::currentDate().toString(Qt::ISODate).toLatin1());
    }
};

QTEST_APPLESS_MAIN(TestTextNorm)
#include "tst_textnorm.moc"
