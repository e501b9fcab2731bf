#include "statement/statementmoney.h"

#include "config/textnorm.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Codes, units and signs, upper case with Turkish letters as ASCII.
bool isForeignCode(QStringView word) {
    static const QStringList codes{
        QStringLiteral("USD"),  QStringLiteral("EUR"),    QStringLiteral("GBP"),
        QStringLiteral("CHF"),  QStringLiteral("XAU"),    QStringLiteral("XAG"),
        QStringLiteral("XPT"),  QStringLiteral("JPY"),    QStringLiteral("SAR"),
        QStringLiteral("AUD"),  QStringLiteral("CAD"),    QStringLiteral("DKK"),
        QStringLiteral("NOK"),  QStringLiteral("SEK"),    QStringLiteral("RUB"),
        QStringLiteral("CNY"),  QStringLiteral("AED"),    QStringLiteral("KWD"),
        QStringLiteral("QAR"),  QStringLiteral("DOLAR"),  QStringLiteral("DOLARI"),
        QStringLiteral("EURO"), QStringLiteral("AVRO"),   QStringLiteral("STERLIN"),
        QStringLiteral("$"),    QStringLiteral("\u20AC"), QStringLiteral("\u00A3"),
        QStringLiteral("GR"),   QStringLiteral("GRAM"),   QStringLiteral("GRM"),
        QStringLiteral("GRAMI")};
    return codes.contains(word);
}

bool isLiraCode(QStringView word) {
    static const QStringList codes{QStringLiteral("TL"), QStringLiteral("TRY"),
                                   QStringLiteral("YTL"), QStringLiteral("\u20BA")};
    return codes.contains(word);
}

// The upper-case words of a text, and the currency signs as words of their own.
QStringList moneyWords(QString text) {
    normalizeText(text);
    QStringList words;
    QString word;
    for (QChar c : std::as_const(text)) {
        if (c.isLetterOrNumber()) {
            word += c;
            continue;
        }
        if (!word.isEmpty())
            words.append(std::exchange(word, QString()));
        if (isForeignCode(QString(c)) || isLiraCode(QString(c)))
            words.append(c);
    }
    if (!word.isEmpty())
        words.append(word);
    return words;
}

// Words that make a heading speak of an account.
bool isAccountWord(const QString &word) {
    static const QStringList words{QStringLiteral("IBAN"),     QStringLiteral("ACCOUNT"),
                                   QStringLiteral("CURRENCY"), QStringLiteral("BIRIMI"),
                                   QStringLiteral("CINSI"),    QStringLiteral("VADESIZ"),
                                   QStringLiteral("VADELI"),   QStringLiteral("MEVDUAT"),
                                   QStringLiteral("TEVDIAT"),  QStringLiteral("DTH")};
    return word.startsWith(QStringLiteral("HESA")) || words.contains(word);
}

// "Döviz", and gold held as an account ("Altın Hesabı", "Altın Mevduat").
bool isForeignWord(const QStringList &words, qsizetype i) {
    const QString &word = words.at(i);
    if (word == QStringLiteral("DOVIZ") || word == QStringLiteral("DTH"))
        return true;
    if (word != QStringLiteral("ALTIN") || i + 1 >= words.size())
        return false;
    const QString &next = words.at(i + 1);
    return next.startsWith(QStringLiteral("HESA")) || next == QStringLiteral("MEVDUAT") ||
           next == QStringLiteral("TEVDIAT") || next == QStringLiteral("BIRIKIM");
}

} // namespace

Money cellMoney(QByteArrayView cell) {
    // By the bytes first: most cells are long texts, plain amounts or dates.
    // A code is one run of two to five ASCII letters, or a currency sign.
    if (cell.size() > 32)
        return Money::Unnamed;
    int runs = 0;
    qsizetype run = 0;
    qsizetype longest = 0;
    for (char c : cell) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter && run++ == 0)
            ++runs;
        if (!letter)
            run = 0;
        longest = qMax(longest, run);
    }
    const bool sign = cell.contains('$') || cell.contains("\u20AC") || cell.contains("\u00A3") ||
                      cell.contains("\u20BA");
    if (!sign && (runs != 1 || longest < 2 || longest > 5))
        return Money::Unnamed;
    static const QRegularExpression re(
        QStringLiteral("^\\(?\\s*(?:[+-]?[0-9][0-9.,]*\\s*)?([A-Za-z]{2,5}|[$\u20AC\u00A3\u20BA])"
                       "\\s*(?:[+-]?[0-9][0-9.,]*)?\\s*\\)?$"));
    const QRegularExpressionMatch match = re.match(QString::fromUtf8(cell).trimmed());
    if (!match.hasMatch())
        return Money::Unnamed;
    const QString code = match.captured(1).toUpper();
    if (isLiraCode(code))
        return Money::Lira;
    return isForeignCode(code) ? Money::Foreign : Money::Unnamed;
}

Money headingMoney(const QString &text, bool columnTitles) {
    const QStringList words = moneyWords(text);
    bool account = columnTitles;
    bool foreignCode = false;
    bool liraCode = false;
    bool foreignWord = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        account = account || isAccountWord(word);
        foreignCode = foreignCode || isForeignCode(word);
        liraCode = liraCode || isLiraCode(word) ||
                   (word == QStringLiteral("TURK") && i + 1 < words.size() &&
                    words.at(i + 1).startsWith(QStringLiteral("LIRA")));
        foreignWord = foreignWord || isForeignWord(words, i);
    }
    if (!account)
        return Money::Unnamed;
    if (foreignCode)
        return Money::Foreign;
    if (liraCode)
        return Money::Lira;
    // A column titled "Döviz Cinsi" holds each line's currency: its cells tell.
    return foreignWord && !columnTitles ? Money::Foreign : Money::Unnamed;
}
