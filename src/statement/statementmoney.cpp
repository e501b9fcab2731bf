#include "statement/statementmoney.h"

#include "config/textnorm.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

// Codes, units and signs, in upper case as written.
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

// A heading's words: as written in upper case, where codes are looked for,
// and with Turkish letters as ASCII, where the other words are; the currency
// signs as words of their own.
struct HeadingWords {
    QStringList written;
    QStringList folded;
};

HeadingWords headingWords(const QString &text) {
    HeadingWords words;
    QString word;
    const auto flush = [&words, &word] {
        if (word.isEmpty())
            return;
        words.written.append(word.toUpper());
        normalizeText(word);
        words.folded.append(std::exchange(word, QString()));
    };
    for (QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c;
            continue;
        }
        flush();
        if (isForeignCode(QString(c)) || isLiraCode(QString(c))) {
            words.written.append(c);
            words.folded.append(c);
        }
    }
    flush();
    return words;
}

// Words that make a heading name the account's holder.
bool isHolderWord(const QString &word) {
    static const QStringList words{
        QStringLiteral("SAHIBI"),   QStringLiteral("MUSTERI"),  QStringLiteral("UNVAN"),
        QStringLiteral("UNVANI"),   QStringLiteral("SOYAD"),    QStringLiteral("SOYADI"),
        QStringLiteral("ISIM"),     QStringLiteral("ISMI"),     QStringLiteral("HOLDER"),
        QStringLiteral("CUSTOMER"), QStringLiteral("SAHIBININ")};
    return words.contains(word);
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

// A cell of a code, unit or sign, with perhaps a number before or after it:
// the code, and whether an amount with decimals stands beside it.
struct CodedCell {
    QString code;
    bool amount = false;
    bool number = false;
};

std::optional<CodedCell> codedCell(QByteArrayView cell) {
    // By the bytes first: most cells are long texts, plain amounts or dates.
    // A code is one run of two to five ASCII letters, or a currency sign.
    if (cell.size() > 32)
        return std::nullopt;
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
        return std::nullopt;
    static const QRegularExpression re(
        QStringLiteral("^\\(?\\s*([+-]?[0-9][0-9.,]*)?\\s*\\(?([A-Za-z]{2,5}|[$\u20AC\u00A3\u20BA])"
                       "\\)?\\s*([+-]?[0-9][0-9.,]*)?\\s*\\)?$"));
    const QRegularExpressionMatch match = re.match(QString::fromUtf8(cell).trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // An amount as statements print it: one or two decimals after '.' or ','.
    static const QRegularExpression amount(QStringLiteral("[.,][0-9]{1,2}$"));
    CodedCell coded{match.captured(2).toUpper(), false, false};
    for (int number : {1, 3}) {
        const QString text = match.captured(number);
        coded.number = coded.number || !text.isEmpty();
        coded.amount = coded.amount || (!text.isEmpty() && amount.match(text).hasMatch());
    }
    return coded;
}

Money moneyOfCode(const QString &code) {
    if (isLiraCode(code))
        return Money::Lira;
    return isForeignCode(code) ? Money::Foreign : Money::Unnamed;
}

} // namespace

Money amountMoney(QByteArrayView cell) {
    const std::optional<CodedCell> coded = codedCell(cell);
    if (!coded || !coded->number)
        return Money::Unnamed;
    // Lira beside any number keeps a line; foreign money needs an amount.
    const Money money = moneyOfCode(coded->code);
    return money == Money::Lira || coded->amount ? money : Money::Unnamed;
}

Money codeMoney(QByteArrayView cell) {
    const std::optional<CodedCell> coded = codedCell(cell);
    return coded && !coded->number ? moneyOfCode(coded->code) : Money::Unnamed;
}

bool isCurrencyTitle(const QString &title) {
    // Only codes in its cells count: a title too wide costs nothing.
    static const QStringList words{QStringLiteral("BIRIMI"), QStringLiteral("CINSI"),
                                   QStringLiteral("CURRENCY"), QStringLiteral("DOVIZ")};
    const QStringList folded = headingWords(title).folded;
    return std::any_of(folded.begin(), folded.end(),
                       [](const QString &word) { return words.contains(word); });
}

Money headingMoney(const QString &text, bool columnTitles) {
    const HeadingWords words = headingWords(text);
    bool account = columnTitles;
    bool foreignCode = false;
    bool liraCode = false;
    bool foreignWord = false;
    for (qsizetype i = 0; i < words.folded.size(); ++i) {
        const QString &word = words.folded.at(i);
        if (isHolderWord(word))
            return Money::Unnamed;
        account = account || isAccountWord(word);
        foreignCode = foreignCode || isForeignCode(words.written.at(i));
        liraCode = liraCode || isLiraCode(words.written.at(i)) ||
                   (word == QStringLiteral("TURK") && i + 1 < words.folded.size() &&
                    words.folded.at(i + 1).startsWith(QStringLiteral("LIRA")));
        foreignWord = foreignWord || isForeignWord(words.folded, i);
    }
    if (!account)
        return Money::Unnamed;
    if (liraCode)
        return Money::Lira;
    if (foreignCode)
        return Money::Foreign;
    // A column titled "Döviz Cinsi" holds each line's currency: its cells tell.
    return foreignWord && !columnTitles ? Money::Foreign : Money::Unnamed;
}
