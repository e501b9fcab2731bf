#include "config/textnorm.h"

#include "config/clock.h"

#include <QRegularExpression>

namespace {

struct Pair {
    char16_t from;
    char16_t to;
};

constexpr Pair turkishPairs[] = {
    {u'\u00E7', u'c'}, {u'\u00C7', u'C'}, {u'\u011F', u'g'}, {u'\u011E', u'G'}, {u'\u0131', u'i'},
    {u'\u0130', u'I'}, {u'\u00F6', u'o'}, {u'\u00D6', u'O'}, {u'\u015F', u's'}, {u'\u015E', u'S'},
    {u'\u00FC', u'u'}, {u'\u00DC', u'U'}, {u'#', u'i'},
};

constexpr char16_t brokenI = u'\uFFFE';

// U+FFFE between two upper-case consonants: there it must stand for an i.
const QRegularExpression &consonantPattern() {
    static const QRegularExpression pattern(QStringLiteral("[BCDFGHJKLMNPRSTVYZ]") +
                                            QChar(brokenI) +
                                            QStringLiteral("[BCDFGHJKLMNPRSTVYZ]"));
    return pattern;
}

} // namespace

QString &transliterate(QString &text) {
    // Decided on the text as it arrives: an upper-case line has no lower-case
    // i, so every U+FFFE in it is a broken i; in mixed text only when one
    // stands between consonants.
    bool replaceBroken = true;
    if (!text.isEmpty() && text.contains(QLatin1Char('i')))
        replaceBroken = consonantPattern().match(text).hasMatch();

    for (const Pair &pair : turkishPairs)
        text.replace(QChar(pair.from), QChar(pair.to));
    if (replaceBroken)
        text.replace(QChar(brokenI), QLatin1Char('i'));
    return text;
}

QString &normalizeText(QString &text) {
    transliterate(text);
    text = text.trimmed().toUpper();
    return text;
}

QString comparableText(QString text) {
    text = text.normalized(QString::NormalizationForm_KC);
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.category() == QChar::Other_Format)
            continue;
        // The lower case of İ as JavaScript and Python write it: i and a
        // combining dot above.
        if (c == QChar(0x0307) && !kept.isEmpty() && kept.back() == QLatin1Char('i'))
            continue;
        kept.append(c.isSpace() ? QChar(QLatin1Char(' ')) : c);
    }
    normalizeText(kept);
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    return kept.replace(blanks, QStringLiteral(" "));
}

QByteArray todayString() {
    return Clock::today().toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
}
