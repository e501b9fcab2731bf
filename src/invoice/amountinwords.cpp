/*
 * Spells a decimal amount in Turkish words for an invoice, wrapped as "Yalnız #…# Türk Lirası#".
 * The integer part is padded with zeros to 18 digits and read as six groups of three digits; each
 * group is spelled by groupWords and followed by its scale word. Only the first two decimals are
 * spelled, after "Nokta". Non-digits read as 0, and an amount that spells to nothing gives
 * "Sıfır".
 */
#include "invoice/amountinwords.h"

#include <array>

namespace {

const std::array<const char *, 10> unitWords = {"",     "Bir ",  "İki ",  "Üç ",    "Dört ",
                                                "Beş ", "Altı ", "Yedi ", "Sekiz ", "Dokuz "};
const std::array<const char *, 10> tenWords = {"",      "On ",     "Yirmi ",  "Otuz ",   "Kırk ",
                                               "Elli ", "Altmış ", "Yetmiş ", "Seksen ", "Doksan "};
// Scale of each three-digit group, most significant first.
const std::array<const char *, 6> scaleWords = {"Katrilyon ", "Trilyon ", "Milyar ",
                                                "Milyon ",    "Bin ",     ""};
// Index of the "Bin " entry in scaleWords.
constexpr int thousandsGroup = 4;
constexpr int groupCount = 6;
constexpr int integerWidth = groupCount * 3;

// Anything but a digit (a sign, a stray letter) counts as 0.
int digitAt(const QString &text, qsizetype i) {
    if (i < 0 || i >= text.size())
        return 0;
    const int d = text.at(i).digitValue();
    return d >= 0 && d <= 9 ? d : 0;
}

QString groupWords(int hundreds, int tens, int units) {
    QString words;
    if (hundreds == 1)
        words += QStringLiteral("Yüz ");
    else if (hundreds > 1)
        words += QString::fromUtf8(unitWords[hundreds]) + QStringLiteral("Yüz ");
    words += QString::fromUtf8(tenWords[tens]);
    words += QString::fromUtf8(unitWords[units]);
    return words;
}

} // namespace

QString amountInWords(const QString &amount) {
    QString text = amount;
    // An amount without a point is taken as whole: "12" becomes "12.00".
    if (text.isEmpty() || !text.contains(u'.'))
        text += QStringLiteral(".00");

    const qsizetype point = text.indexOf(u'.');
    // For example, "1250" becomes "000000000000001250", so group 4 reads 001 and group 5 reads
    // 250.
    const QString integerPart = text.left(point).rightJustified(integerWidth, u'0');
    const QString decimals = text.mid(point + 1, 2);

    QString result;
    for (int g = 0; g < groupCount; ++g) {
        const qsizetype at = g * 3;
        QString words = groupWords(digitAt(integerPart, at), digitAt(integerPart, at + 1),
                                   digitAt(integerPart, at + 2));
        if (words.trimmed().isEmpty())
            continue;
        // One thousand is "Bin", not "Bir Bin".
        if (g == thousandsGroup && words.trimmed() == QStringLiteral("Bir"))
            words.clear();
        result += words + QString::fromUtf8(scaleWords[g]);
    }

    // Hundredths: a missing second digit reads as 0, so ".5" is fifty.
    const int tens = digitAt(decimals, 0);
    const int units = digitAt(decimals, 1);
    if (tens != 0 || units != 0) {
        result += QStringLiteral("Nokta ");
        result += QString::fromUtf8(tenWords[tens]);
        result += QString::fromUtf8(unitWords[units]);
    }

    result = result.trimmed();
    // For example, "0" or "" gives "Yalnız #Sıfır Türk Lirası#".
    if (result.isEmpty())
        result = QStringLiteral("Sıfır");
    return QStringLiteral("Yalnız #") + result + QStringLiteral(" Türk Lirası#");
}
