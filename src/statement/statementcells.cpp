#include "statement/statementcells.h"

#include "config/textnorm.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QRegularExpression &tableDayFirstRegex() {
    static const QRegularExpression re(
        QStringLiteral("^\\s*([0-9]{1,2})([./-])([0-9]{1,2})\\2(20[0-9]{2})\\b.*$"));
    return re;
}

const QRegularExpression &tableYearFirstRegex() {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(20[0-9]{2})([./-])([0-9]{1,2})\\2([0-9]{1,2})\\b.*$"));
    return re;
}

// Both date patterns need a digit after optional white space; testing that
// first keeps the regular expressions off the many cells that are not dates.
bool mayStartWithDate(const QString &text) {
    for (QChar c : text) {
        if (c.isDigit())
            return true;
        if (!c.isSpace())
            return false;
    }
    return false;
}

// Not followed by more of a number ("01.02.03.04", "1.12.25,50").
const QRegularExpression &shortYearRegex() {
    static const QRegularExpression re(QStringLiteral(
        "^\\s*([0-9]{1,2})([./-])([0-9]{1,2})\\2([0-9]{2})(?![0-9A-Za-z_]|[.,/-][0-9])"));
    return re;
}

// Where the two-digit year of a date at the start of text begins, or -1.
qsizetype shortYearAt(const QString &text) {
    if (!mayStartWithDate(text))
        return -1;
    const QRegularExpressionMatch match = shortYearRegex().match(text);
    if (!match.hasMatch())
        return -1;
    const int day = match.capturedView(1).toInt();
    const int month = match.capturedView(3).toInt();
    return day >= 1 && day <= 31 && month >= 1 && month <= 12 ? match.capturedStart(4) : -1;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiWordChar(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A run of one or two digits at p, or 0.
int shortNumberAt(const char *p) {
    if (!isAsciiDigit(p[0]))
        return 0;
    if (!isAsciiDigit(p[1]))
        return 1;
    return isAsciiDigit(p[2]) ? 0 : 2;
}

bool isDateSeparator(char c) {
    return c == '.' || c == '/' || c == '-';
}

// A whole number alone, perhaps signed, not zero ("5000", "-120"): a number
// cell of the General format as the table reader writes it. Ten digits or
// more are a tax or identity number, not lira.
template <typename Char> bool isWholeNumber(const Char *begin, const Char *end) {
    if (begin != end && (*begin == Char('+') || *begin == Char('-')))
        ++begin;
    const auto digit = [](Char c) { return c >= Char('0') && c <= Char('9'); };
    return begin != end && end - begin <= 9 && std::all_of(begin, end, digit) &&
           std::any_of(begin, end, [](Char c) { return c != Char('0'); });
}

} // namespace

const char *cellBytes(const ParsedTable &table, int32_t row, int32_t column) {
    char **cells = table.cells[row];
    return cells ? cells[column] : nullptr;
}

QString cellText(const ParsedTable &table, int32_t row, int32_t column) {
    return QString::fromUtf8(cellBytes(table, row, column));
}

bool isFilled(const char *cell) {
    return cell && *cell;
}

// A cell of printable ASCII, spaces and tabs only: there the date patterns
// are matched by hand. Any other cell goes to the regular expressions.
bool isPlainAscii(const char *cell) {
    for (const char *p = cell; *p; ++p) {
        if ((uchar(*p) < 0x20 && *p != '\t') || uchar(*p) > 0x7E)
            return false;
    }
    return true;
}

PlainDate::PlainDate(const char *day, int dayLength, const char *month, int monthLength,
                     const char *year) {
    char *out = std::copy_n(day, dayLength, text);
    *out++ = '.';
    out = std::copy_n(month, monthLength, out);
    *out++ = '.';
    size = std::copy_n(year, 4, out) - text;
}

// The date of a plain ASCII cell; empty when it holds no date at its start.
PlainDate plainCellDate(const char *cell) {
    const char *p = cell;
    while (*p == ' ' || *p == '\t')
        ++p;
    const auto yearAt = [](const char *y) {
        return y[0] == '2' && y[1] == '0' && isAsciiDigit(y[2]) && isAsciiDigit(y[3]) &&
               !isAsciiWordChar(y[4]);
    };
    const int first = shortNumberAt(p);
    if (first > 0 && isDateSeparator(p[first])) {
        const char separator = p[first];
        const char *month = p + first + 1;
        const int monthLength = shortNumberAt(month);
        if (monthLength > 0 && month[monthLength] == separator && yearAt(month + monthLength + 1))
            return PlainDate(p, first, month, monthLength, month + monthLength + 1);
    }
    if (p[0] == '2' && p[1] == '0' && isAsciiDigit(p[2]) && isAsciiDigit(p[3]) &&
        isDateSeparator(p[4])) {
        const char separator = p[4];
        const char *month = p + 5;
        const int monthLength = shortNumberAt(month);
        const char *day = month + monthLength + 1;
        const int dayLength =
            monthLength > 0 && month[monthLength] == separator ? shortNumberAt(day) : 0;
        if (dayLength > 0 && !isAsciiWordChar(day[dayLength]))
            return PlainDate(day, dayLength, month, monthLength, p);
    }
    return PlainDate();
}

bool isDateCell(const char *cell) {
    if (!isFilled(cell))
        return false;
    if (isPlainAscii(cell))
        return plainCellDate(cell).size > 0;
    const QString text = QString::fromUtf8(cell);
    if (!mayStartWithDate(text))
        return false;
    return tableDayFirstRegex().match(text).hasMatch() ||
           tableYearFirstRegex().match(text).hasMatch();
}

bool beginsWithShortYearDate(const QString &text) {
    return shortYearAt(text) >= 0;
}

bool widenShortYear(QString &text) {
    const qsizetype year = shortYearAt(text);
    if (year < 0)
        return false;
    text.insert(year, QLatin1String("20"));
    return true;
}

// The date cell of a block's row as d.m.yyyy.
void appendDate(QString &text, const char *cell) {
    if (isFilled(cell) && isPlainAscii(cell)) {
        const PlainDate date = plainCellDate(cell);
        text += QLatin1StringView(date.text, date.size);
        return;
    }
    QString date = QString::fromUtf8(cell);
    date.replace(tableDayFirstRegex(), QStringLiteral("\\1.\\3.\\4"));
    date.replace(tableYearFirstRegex(), QStringLiteral("\\4.\\3.\\1"));
    text += date;
}

// An amount as statements print it: digits with '.' or ',' and one or two
// decimals, perhaps signed, perhaps with its currency ("1.250,00", "-25.00",
// "+300,5", "1.250,00 TL").
bool isAmountCell(const QString &text) {
    static const QRegularExpression re(
        QStringLiteral("^[+-]?[0-9][0-9.,]*[.,][0-9]{1,2}(\\s*(TL|TRY|\u20BA))?$"));
    return re.match(text).hasMatch();
}

// The same for a cell's bytes, by hand for plain ASCII: every dated row asks
// it of its cells that hold a decimal mark.
bool isAmountCell(const char *cell) {
    if (!isPlainAscii(cell))
        return isAmountCell(QString::fromUtf8(cell));
    const char *begin = cell;
    if (*begin == '+' || *begin == '-')
        ++begin;
    const char *end = begin + qstrlen(begin);
    for (const char *code : {"TRY", "TL"}) {
        const qsizetype size = qsizetype(qstrlen(code));
        if (end - begin > size && qstrncmp(end - size, code, size_t(size)) == 0) {
            end -= size;
            break;
        }
    }
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    const qsizetype decimals = end - begin >= 3 && !isAsciiDigit(end[-2]) ? 1 : 2;
    const char *mark = end - decimals - 1;
    if (mark <= begin || (*mark != '.' && *mark != ',') || !isAsciiDigit(*begin))
        return false;
    return std::all_of(begin, end, [&](const char &c) {
        return isAsciiDigit(c) || ((c == '.' || c == ',') && &c <= mark);
    });
}

bool isWholeNumber(const char *cell) {
    return isFilled(cell) && isWholeNumber(cell, cell + qstrlen(cell));
}

bool isWholeNumber(const QString &cell) {
    const auto *begin = reinterpret_cast<const char16_t *>(cell.utf16());
    return isWholeNumber(begin, begin + cell.size());
}

// Whether a cell holds a decimal mark between two digits.
bool hasDecimalMark(const char *cell) {
    for (const char *p = cell; *p; ++p) {
        if ((*p == '.' || *p == ',') && p > cell && isAsciiDigit(p[-1]) && isAsciiDigit(p[1]))
            return true;
    }
    return false;
}

// Whether a cell holds a letter: an ASCII one, or the first byte of a Latin
// letter's UTF-8 (the Turkish ones among them; not a no-break space).
bool hasLetter(const char *cell) {
    return std::any_of(cell, cell + qstrlen(cell), [](char c) {
        return (uchar(c) >= 0xC3 && uchar(c) <= 0xC5) || (c >= 'A' && c <= 'Z') ||
               (c >= 'a' && c <= 'z');
    });
}

// Whether a cell holds a word: two letters in a row, not only an error code
// such as "#N/A".
bool hasWord(const char *cell) {
    int run = 0;
    for (const char *p = cell; *p && run < 2; ++p) {
        const bool letter =
            uchar(*p) >= 0x80 || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
        run = letter ? run + 1 : 0;
    }
    return run >= 2;
}

bool isZeroAmount(const QString &text) {
    for (QChar c : text) {
        if (c.isDigit() && c != QLatin1Char('0'))
            return false;
    }
    return true;
}

QString negatedAmount(const QString &text) {
    if (text.startsWith(QLatin1Char('-')))
        return text;
    if (text.startsWith(QLatin1Char('+')))
        return QLatin1Char('-') + text.mid(1);
    return QLatin1Char('-') + text;
}

QString normalizedCell(const ParsedTable &table, int32_t row, int32_t column) {
    const char *cell = cellBytes(table, row, column);
    if (!isFilled(cell))
        return QString();
    if (isPlainAscii(cell)) {
        // The same steps for ASCII alone: '#' is an i, trimmed, upper case.
        const char *end = cell + qstrlen(cell);
        while (*cell == ' ' || *cell == '\t')
            ++cell;
        while (end > cell && (end[-1] == ' ' || end[-1] == '\t'))
            --end;
        QString text(end - cell, Qt::Uninitialized);
        QChar *out = text.data();
        for (const char *p = cell; p < end; ++p, ++out) {
            const char c = *p == '#' ? 'i' : *p;
            *out = QLatin1Char(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
        }
        return text;
    }
    QString text = QString::fromUtf8(cell);
    return normalizeText(text);
}
