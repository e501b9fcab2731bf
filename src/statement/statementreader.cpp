#include "statement/statementreader.h"

#include "config/textnorm.h"
#include "statement/nestedrows.h"
#include "statement/pdfpages.h"
#include "statement/pdfrecords.h"

#include <QBuffer>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Function-local statics: compiled once, thread-safe first use, kept for the process.
const QRegularExpression &pdfDayFirstRegex() {
    static const QRegularExpression re(
        QStringLiteral("\\s*@\\s*([0-9]{1,2})([./-])([0-9]{1,2})\\2(20[0-9]{2})\\b"));
    return re;
}

const QRegularExpression &pdfYearFirstRegex() {
    static const QRegularExpression re(
        QStringLiteral("\\s*@\\s*(20[0-9]{2})([./-])([0-9]{1,2})\\2([0-9]{1,2})\\b"));
    return re;
}

const QRegularExpression &pdfLabelledDateRegex() {
    static const QRegularExpression re(QStringLiteral("\\s*[:=]\\s*;"));
    return re;
}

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

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAsciiWordChar(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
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

// A date as d.m.yyyy, its parts written as they stand.
struct PlainDate {
    char text[12] = {};
    qsizetype size = 0;

    PlainDate() = default;
    PlainDate(const char *day, int dayLength, const char *month, int monthLength,
              const char *year) {
        char *out = std::copy_n(day, dayLength, text);
        *out++ = '.';
        out = std::copy_n(month, monthLength, out);
        *out++ = '.';
        size = std::copy_n(year, 4, out) - text;
    }
};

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

int32_t dateColumnOf(const ParsedTable &table, int32_t row) {
    if (!table.cells[row])
        return table.cols;
    for (int32_t column = 0; column < table.cols; ++column) {
        if (isDateCell(table.cells[row][column]))
            return column;
    }
    return table.cols;
}

int32_t lastFilledColumnOf(const ParsedTable &table, int32_t row) {
    for (int32_t column = table.cols - 1; column >= 1; --column) {
        if (isFilled(cellBytes(table, row, column)))
            return column;
    }
    return 0;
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

// The columns of a row whose numbers are its note's: where the row has its
// amount in a cell of its own, a number written among other words (an
// exchange rate, a card's foreign amount, grams) is never the amount. A
// number without words ("(100,00)", "100,00-", a date) stays as it is.
QList<int32_t> noteNumberColumns(const ParsedTable &table, const DateBlock &block, int32_t row) {
    QList<int32_t> notes;
    bool amounts = false;
    for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column) {
        const char *cell = cellBytes(table, row, column);
        if (!isFilled(cell) || !hasDecimalMark(cell))
            continue;
        if (isAmountCell(cell))
            amounts = true;
        else if (hasLetter(cell))
            notes.append(column);
    }
    return amounts ? notes : QList<int32_t>();
}

// A note's numbers without their decimal marks: the parser reads them as
// plain numbers, never as a line's amount.
QString quietDecimalMarks(QString text) {
    for (qsizetype at = 1; at + 1 < text.size(); ++at) {
        if ((text.at(at) == QLatin1Char('.') || text.at(at) == QLatin1Char(',')) &&
            text.at(at - 1).isDigit() && text.at(at + 1).isDigit())
            text[at] = QLatin1Char(' ');
    }
    return text;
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

// The direction a cell states: -1 debit ("B", "Borç", "-"), 1 credit ("A",
// "Alacak", "+"), 0 none.
int directionMark(QString normalized) {
    if (normalized.startsWith(QLatin1Char('(')) && normalized.endsWith(QLatin1Char(')')))
        normalized = normalized.mid(1, normalized.size() - 2).trimmed();
    static const QStringList debit{QStringLiteral("B"), QStringLiteral("BORC"),
                                   QStringLiteral("-")};
    static const QStringList credit{QStringLiteral("A"), QStringLiteral("ALACAK"),
                                    QStringLiteral("+")};
    if (debit.contains(normalized))
        return -1;
    return credit.contains(normalized) ? 1 : 0;
}

// A column title that names the direction: "B/A", "Borç/Alacak", "Yön",
// "İşlem Yönü", "+/-".
bool isDirectionTitle(const QString &normalized) {
    static const QStringList titles{QStringLiteral("BA"), QStringLiteral("BORCALACAK"),
                                    QStringLiteral("YON"), QStringLiteral("ISLEMYONU"),
                                    QStringLiteral("+-")};
    QString compact;
    for (QChar c : normalized) {
        if (c.isLetter() || c == QLatin1Char('+') || c == QLatin1Char('-'))
            compact += c;
    }
    return titles.contains(compact);
}

// A column title that names a reference number ("Dekont No", "Referans",
// "İşlem No", "Fiş No", "Ref. No") or the account's own ("Hesap No",
// "Müşteri No"): its numbers tell the transaction or the account, never the
// sender.
bool isReferenceTitle(const QString &normalized) {
    QString compact;
    for (QChar c : normalized) {
        if (c.isLetter())
            compact += c;
    }
    static const QStringList numbers{QStringLiteral("NO"), QStringLiteral("NOSU"),
                                     QStringLiteral("NUMARA"), QStringLiteral("NUMARASI")};
    // Labels that name a reference alone, or with "No" after them.
    static const QStringList references{
        QStringLiteral("DEKONT"), QStringLiteral("REFERANS"),      QStringLiteral("REFERANSI"),
        QStringLiteral("REF"),    QStringLiteral("SORGU"),         QStringLiteral("FIS"),
        QStringLiteral("MAKBUZ"), QStringLiteral("BELGE"),         QStringLiteral("EVRAK"),
        QStringLiteral("SIRA"),   QStringLiteral("ISLEMREFERANSI")};
    // Labels that do only with "No": alone they title a description or a name.
    static const QStringList numbered{QStringLiteral("ISLEM"), QStringLiteral("HESAP"),
                                      QStringLiteral("MUSTERI")};
    for (const QString &label : references + numbered) {
        if (!compact.startsWith(label))
            continue;
        const QString rest = compact.sliced(label.size());
        if (numbers.contains(rest) || (rest.isEmpty() && references.contains(label)))
            return true;
    }
    return false;
}

// Whether the row below the titles also names columns, under a title spread
// over several ("Tutar (TL)" over "Borç" and "Alacak"): a row of words alone
// above the block, one of them under a title cell left empty by the spread.
bool spreadBelow(const ParsedTable &table, const DateBlock &block, int32_t titles) {
    const int32_t below = titles + 1;
    bool spread = false;
    bool words = below < block.firstRow;
    for (int32_t c = block.dateColumn; c <= block.lastColumn && words; ++c) {
        const QString cell = normalizedCell(table, below, c);
        words = std::none_of(cell.begin(), cell.end(), [](QChar x) { return x.isDigit(); });
        spread = spread || (!cell.isEmpty() && normalizedCell(table, titles, c).isEmpty());
    }
    return words && spread;
}

// A column's title, normalized: that of the titles row or, where spread is
// the row below's, that row's word when it has one.
QString columnTitle(const ParsedTable &table, int32_t titles, bool spread, int32_t column) {
    const QString title = spread ? normalizedCell(table, titles + 1, column) : QString();
    return title.isEmpty() ? normalizedCell(table, titles, column) : title;
}

// Titles of a line's amount ("Tutar", "İşlem Tutarı", "Miktar") and of its
// running balance ("Bakiye").
bool isBalanceTitle(const QString &normalized) {
    return normalized.contains(QStringLiteral("BAKIYE"));
}

bool isAmountTitle(const QString &normalized) {
    return (normalized.contains(QStringLiteral("TUTAR")) ||
            normalized.contains(QStringLiteral("MIKTAR"))) &&
           !isBalanceTitle(normalized);
}

// Whether a row of a block is one of its records: a row without a date in
// the block continues the record above it.
bool isRecordRow(const ParsedTable &table, const DateBlock &block, int32_t row) {
    return isDateCell(cellBytes(table, row, block.dateColumn));
}

// Which rows of a block are records, by their offset from its first: the
// column rules ask it of every column, and a date cell may be long.
QList<bool> recordRows(const ParsedTable &table, const DateBlock &block) {
    QList<bool> records;
    records.reserve(block.height());
    for (int32_t row = block.firstRow; row <= block.lastRow; ++row)
        records.append(isRecordRow(table, block, row));
    return records;
}

// The row after a record's last continuation row.
int32_t recordEnd(const ParsedTable &table, const DateBlock &block, int32_t record) {
    int32_t row = record + 1;
    while (row <= block.lastRow && !isRecordRow(table, block, row))
        ++row;
    return row;
}

// The columns of a block that state a line's direction, and those of
// reference numbers, as indexes into the cells right of the date column.
struct BlockColumns {
    QList<qsizetype> marks; // only direction marks; left out of the text
    qsizetype debit = -1;   // titled "Borç", with a partner titled "Alacak"
    qsizetype credit = -1;
    // Reference numbers, left out of the text: a receipt's number that
    // passes a tax number's check would name another taxpayer.
    QList<qsizetype> references;
    // Where a line's amount stands, by its title (both of a debit and credit
    // pair), and its running balance; -1 for none.
    QList<qsizetype> amounts;
    qsizetype balance = -1;
    // Unsigned amounts without direction columns or a balance: incoming and
    // outgoing cannot be told apart.
    bool undirected = false;

    // The records are made from the cells, rewritten (blockRecord).
    bool directs() const { return debit >= 0 || !marks.isEmpty() || !references.isEmpty(); }
};

// The amount and balance columns of a block with titles, and whether its
// amounts go undirected.
void findMoneyColumns(const ParsedTable &table, const DateBlock &block, const QStringList &titles,
                      BlockColumns &columns) {
    const int32_t first = block.dateColumn + 1;
    if (columns.debit >= 0)
        columns.amounts = {columns.debit, columns.credit};
    for (qsizetype column = 0; column < titles.size(); ++column) {
        if (columns.amounts.isEmpty() && isAmountTitle(titles.at(column)) &&
            !isDirectionTitle(titles.at(column)))
            columns.amounts = {column};
        if (columns.balance < 0 && isBalanceTitle(titles.at(column)))
            columns.balance = column;
    }
    if (columns.amounts.size() != 1 || !columns.marks.isEmpty())
        return;
    bool balances = false;
    bool signs = false;
    for (int32_t row = block.firstRow; row <= block.lastRow && !signs; ++row) {
        const char *amount = cellBytes(table, row, first + int32_t(columns.amounts.first()));
        signs = isFilled(amount) && (*amount == '-' || *amount == '+');
        balances = balances || (columns.balance >= 0 &&
                                isFilled(cellBytes(table, row, first + int32_t(columns.balance))));
    }
    columns.undirected = !signs && !balances;
}

BlockColumns blockColumns(const ParsedTable &table, const DateBlock &block, int32_t titles) {
    BlockColumns columns;
    const int32_t first = block.dateColumn + 1;
    const QList<bool> records = recordRows(table, block);
    QStringList titleTexts;
    if (titles >= 0) {
        const bool spread = spreadBelow(table, block, titles);
        for (int32_t column = first; column <= block.lastColumn; ++column)
            titleTexts.append(columnTitle(table, titles, spread, column));
    }
    for (int32_t column = first; column <= block.lastColumn; ++column) {
        // Only marks, and either both directions or a title that names them:
        // a column of one letter alone may mean anything.
        bool debits = false;
        bool credits = false;
        bool onlyMarks = true;
        for (int32_t row = block.firstRow; row <= block.lastRow && onlyMarks; ++row) {
            if (!records.at(row - block.firstRow))
                continue;
            const QString cell = normalizedCell(table, row, column);
            if (cell.isEmpty())
                continue;
            const int mark = directionMark(cell);
            onlyMarks = mark != 0;
            debits = debits || mark < 0;
            credits = credits || mark > 0;
        }
        const bool titled = titles >= 0 && isDirectionTitle(titleTexts.at(column - first));
        if (onlyMarks && ((debits && credits) || (titled && (debits || credits))))
            columns.marks.append(column - block.dateColumn - 1);
    }
    if (titles < 0)
        return columns;

    qsizetype debit = -1;
    qsizetype credit = -1;
    for (int32_t column = block.lastColumn; column > block.dateColumn; --column) {
        const QString &title = titleTexts.at(column - first);
        if (isReferenceTitle(title))
            columns.references.prepend(column - block.dateColumn - 1);
        if (title.startsWith(QStringLiteral("BORC")) && !title.contains(QStringLiteral("ALACAK")))
            debit = column - block.dateColumn - 1;
        if (title.startsWith(QStringLiteral("ALACAK")) && !title.contains(QStringLiteral("BORC")))
            credit = column - block.dateColumn - 1;
    }
    if (debit >= 0 && credit >= 0) {
        columns.debit = debit;
        columns.credit = credit;
    }
    findMoneyColumns(table, block, titleTexts, columns);
    return columns;
}

// Debit and credit columns: the unused one's filler ("0,00", "-") goes, so
// that the amount meets its pair, and a debit is written negative.
void directByColumns(QStringList &cells, const BlockColumns &columns) {
    if (columns.debit < 0)
        return;
    for (qsizetype column : {columns.debit, columns.credit}) {
        QString &cell = cells[column];
        if (cell == QLatin1String("-") || (isAmountCell(cell) && isZeroAmount(cell)))
            cell.clear();
    }
    if (isAmountCell(cells.at(columns.debit)))
        cells[columns.debit] = negatedAmount(cells.at(columns.debit));
}

// A direction column: the line's amount is its first one (the parser pairs it
// with the next), and a mark applies to it when no other amount stands
// between them; a later mark is the balance's. The marks go from the text.
void directByMarks(QStringList &cells, const BlockColumns &columns) {
    if (columns.marks.isEmpty())
        return;
    // The marks are in column order: one pass over the cells.
    qsizetype firstAmount = -1;
    qsizetype lastAmount = -1;
    int direction = 0;
    auto mark = columns.marks.cbegin();
    for (qsizetype column = 0; column < cells.size(); ++column) {
        if (mark != columns.marks.cend() && *mark == column) {
            ++mark;
            if (direction == 0 && lastAmount == firstAmount) {
                QString text = cells.at(column);
                direction = directionMark(normalizeText(text));
            }
            cells[column].clear();
        } else if (isAmountCell(cells.at(column))) {
            firstAmount = firstAmount < 0 ? column : firstAmount;
            lastAmount = column;
        }
    }
    if (direction < 0 && firstAmount >= 0)
        cells[firstAmount] = negatedAmount(cells.at(firstAmount));
}

// The amount and balance columns of a block, as indexes right of the date.
QList<qsizetype> moneyColumns(const BlockColumns &columns) {
    return columns.balance >= 0 ? columns.amounts + QList<qsizetype>{columns.balance}
                                : columns.amounts;
}

// A whole number in an amount or balance column is an amount: the table
// reader writes a number cell of the General format without decimals.
void wholeAmounts(QStringList &cells, const BlockColumns &columns) {
    for (qsizetype column : moneyColumns(columns)) {
        if (isWholeNumber(cells.at(column)))
            cells[column] += QStringLiteral(".00");
    }
}

// Whether a cell is a number other than zero (a debit or credit column's
// filler).
bool isNonZeroNumber(const char *cell) {
    return isWholeNumber(cell) ||
           (isFilled(cell) && isAmountCell(cell) &&
            std::any_of(cell, cell + qstrlen(cell), [](char c) { return c >= '1' && c <= '9'; }));
}

// Whether a cell after a line's amount is its pair for the parser: a number
// not zero and not among words (a note's numbers lose their marks).
bool pairsAmount(const char *cell) {
    return isFilled(cell) && hasDecimalMark(cell) &&
           (isAmountCell(cell) ? isNonZeroNumber(cell) : !hasLetter(cell));
}

// The amount column of a row whose amount has no pair after it (no balance
// printed), as an index right of the date; -1 for none. The parser takes a
// line's amount as the first of two numbers: such an amount is written twice.
qsizetype loneAmount(const ParsedTable &table, const DateBlock &block, const BlockColumns &columns,
                     int32_t row) {
    const int32_t first = block.dateColumn + 1;
    for (qsizetype amount : columns.amounts) {
        if (!isNonZeroNumber(cellBytes(table, row, first + int32_t(amount))))
            continue;
        for (int32_t column = first + int32_t(amount) + 1; column <= block.lastColumn; ++column) {
            const char *cell = cellBytes(table, row, column);
            if (pairsAmount(cell) || (column == first + columns.balance && isWholeNumber(cell)))
                return -1;
        }
        return amount;
    }
    return -1;
}

// Whether a row's record needs its cells rewritten although its block's
// columns do not: a whole number where an amount stands, an amount without
// a pair, rows that continue it.
bool rewritesRow(const ParsedTable &table, const DateBlock &block, const BlockColumns &columns,
                 int32_t row) {
    const auto whole = [&](qsizetype column) {
        return column >= 0 &&
               isWholeNumber(cellBytes(table, row, block.dateColumn + 1 + int32_t(column)));
    };
    return recordEnd(table, block, row) != row + 1 ||
           std::any_of(columns.amounts.begin(), columns.amounts.end(), whole) ||
           whole(columns.balance) || loneAmount(table, block, columns, row) >= 0;
}

// What the statement text writes for an ASCII character after
// transliteration: the character, '\n' for ';', or 0 for one outside the kept
// set (letters, digits, space, '.', ',', ';', '-'), whose run with the spaces
// around it becomes one '|'.
constexpr std::array<char, 128> asciiOutput = [] {
    std::array<char, 128> output{};
    for (int c = 0; c < 128; ++c) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == ' ' || c == '.' || c == ',' || c == '-')
            output[size_t(c)] = char(c);
    }
    output[';'] = '\n';
    output['#'] = 'i';
    return output;
}();

// The same for a character of a cell, which the block text first cleans:
// line breaks, apostrophes and underscores are spaces, ';' a cell boundary.
constexpr std::array<char, 128> asciiCellOutput = [] {
    std::array<char, 128> output = asciiOutput;
    for (char c : {'\n', '\r', '\'', '_'})
        output[size_t(c)] = ' ';
    output[';'] = 0;
    return output;
}();

constexpr char16_t brokenI = u'\uFFFE';

// The letter transliterate() gives for a non-ASCII c, given its decision on
// U+FFFE; and the circumflexed vowels of Turkish spelling as their base
// letters, so that "kâr payı" reads as a word and not as "k|r".
char16_t transliterated(char16_t c, bool brokenIsI) {
    switch (c) {
    case u'\u00E2':
        return u'a';
    case u'\u00C2':
        return u'A';
    case u'\u00EE':
        return u'i';
    case u'\u00CE':
        return u'I';
    case u'\u00FB':
        return u'u';
    case u'\u00DB':
        return u'U';
    case u'\u00E7':
        return u'c';
    case u'\u00C7':
        return u'C';
    case u'\u011F':
        return u'g';
    case u'\u011E':
        return u'G';
    case u'\u0131':
        return u'i';
    case u'\u0130':
        return u'I';
    case u'\u00F6':
        return u'o';
    case u'\u00D6':
        return u'O';
    case u'\u015F':
        return u's';
    case u'\u015E':
        return u'S';
    case u'\u00FC':
        return u'u';
    case u'\u00DC':
        return u'U';
    case brokenI:
        return brokenIsI ? u'i' : c;
    default:
        return c;
    }
}

// Transliteration, the cleaning of special runs, a closing record end and
// ';' written as line feed, in one pass over the text.
class RecordWriter {
public:
    // What U+FFFE becomes: transliterate() decides that on the whole text.
    enum class BrokenI { AsI, Kept, Undecided };

    RecordWriter(qsizetype capacity, BrokenI brokenMark)
        : broken(brokenMark) {
        out.resize(capacity + 1);
        end = out.data();
    }

    void add(QStringView text) {
        reserve(text.size());
        for (QChar unit : text) {
            const char16_t c = unit.unicode();
            if (c < 0x80) {
                put(asciiOutput[c]);
                continue;
            }
            if (c == brokenI)
                undecided = undecided || broken == BrokenI::Undecided;
            const char16_t letter = transliterated(c, broken == BrokenI::AsI);
            put(letter < 0x80 ? asciiOutput[letter] : char(0));
        }
    }

    // A cell of ASCII and two-byte UTF-8 sequences (the Turkish letters
    // among them), as add() would write its decoded and cleaned text; false,
    // with nothing written, for any other cell. size is the cell's length.
    bool addTwoByteCell(const char *cell, qsizetype *size) {
        // Written as it is read; taken back at the first other byte.
        const State start = state();
        const auto *c = reinterpret_cast<const uchar *>(cell);
        for (;;) {
            // A run of kept ASCII characters, the common case, first, then
            // one character more.
            reserve(64);
            const char *const limit = end + 63;
            const char *const run = end;
            while (end < limit && *c < 0x80 && asciiCellOutput[*c] > ' ')
                *end++ = asciiCellOutput[*c++];
            if (end != run) {
                inRun = false;
                spaces = 0;
            }
            if (end == limit)
                continue;
            if (!*c)
                break;
            if (*c < 0x80) {
                put(asciiCellOutput[*c++]);
                continue;
            }
            if (*c < 0xC2 || *c > 0xDF || (c[1] & 0xC0) != 0x80) {
                restore(start);
                *size = qsizetype(qstrlen(cell));
                return false;
            }
            const char16_t letter =
                transliterated(char16_t(((c[0] & 0x1F) << 6) | (c[1] & 0x3F)), false);
            put(letter < 0x80 ? asciiOutput[letter] : char(0));
            c += 2;
        }
        *size = reinterpret_cast<const char *>(c) - cell;
        return true;
    }

    // One ASCII character, as add() would write it.
    void addAscii(char c) {
        reserve(1);
        put(asciiOutput[uchar(c)]);
    }

    // ASCII bytes, each written as output gives it.
    void addAscii(const char *text, qsizetype size, const std::array<char, 128> &output) {
        reserve(size);
        for (const char *c = text; c < text + size; ++c)
            put(output[uchar(*c)]);
    }

    // True when U+FFFE came while undecided: the text must be written again
    // after transliterate() has seen all of it.
    bool needsWholeText() const { return undecided; }

    QByteArray finish() {
        if (end != out.data() && end[-1] != '\n')
            *end++ = '\n';
        out.truncate(end - out.data());
        out.squeeze();
        return std::move(out);
    }

private:
    struct State {
        qsizetype written;
        qsizetype spaces;
        bool inRun;
        bool trailing;
    };
    State state() const { return {end - out.data(), spaces, inRun, trailing}; }
    void restore(const State &saved) {
        end = out.data() + saved.written;
        spaces = saved.spaces;
        inRun = saved.inRun;
        trailing = saved.trailing;
    }

    // One character as asciiOutput gives it: itself, or 0 inside a special run.
    void put(char byte) {
        if (byte == ' ') {
            // Written now, taken back when a special run follows.
            if (!inRun) {
                *end++ = ' ';
                ++spaces;
            }
            trailing = inRun;
        } else if (byte == 0) {
            end -= spaces;
            if (!inRun || trailing)
                *end++ = '|';
            spaces = 0;
            inRun = true;
            trailing = false;
        } else {
            inRun = false;
            spaces = 0;
            *end++ = byte;
        }
    }

    // Room for units more: each gives one byte at most.
    void reserve(qsizetype units) {
        const qsizetype written = end - out.data();
        const qsizetype needed = written + units + 1;
        if (needed > out.size()) {
            out.resize(qMax(needed, 2 * out.size()));
            end = out.data() + written;
        }
    }

    QByteArray out;
    char *end = nullptr;
    qsizetype spaces = 0;  // written last: they go when a special run follows
    bool inRun = false;    // inside a special run, its '|' written
    bool trailing = false; // in the spaces after the run
    BrokenI broken;
    bool undecided = false;
};

} // namespace

namespace {

// The blocks of dated rows and, for each, its column titles: the nearest row
// above it without a date whose cell in the block's date column names the
// date ("Tarih", "İşlem Tarihi"), or -1. A block that continues a statement
// after a break (titles repeated after a page, a carried-over balance) takes
// the titles above it.
struct TitledBlocks {
    QList<DateBlock> blocks;
    QList<int32_t> titles;
};

// Whether a row without a date continues the description of the record
// above it (a description printed over two rows): its cells stand only under
// the record's text cells, right of the date, and hold no amount, nor words
// of a total, a balance or a page.
bool continuesRecord(const ParsedTable &table, const DateBlock &block, int32_t record,
                     int32_t row) {
    if (!table.cells[row] || !table.cells[record])
        return false;
    bool words = false;
    for (int32_t column = 0; column < table.cols; ++column) {
        const char *cell = cellBytes(table, row, column);
        if (!isFilled(cell))
            continue;
        const char *above = cellBytes(table, record, column);
        if (column <= block.dateColumn || !isFilled(above) || !hasLetter(above) ||
            isAmountCell(above) || !hasWord(cell) || hasDecimalMark(cell))
            return false;
        const QString text = normalizedCell(table, row, column);
        static const QStringList stops{QStringLiteral("TOPLAM"), QStringLiteral("BAKIYE"),
                                       QStringLiteral("DEVIR"),  QStringLiteral("DEVREDEN"),
                                       QStringLiteral("YEKUN"),  QStringLiteral("SAYFA")};
        for (const QString &stop : stops) {
            if (text.contains(stop))
                return false;
        }
        words = true;
    }
    return words;
}

// Whether the titles of a block of three columns name its amount's: a date,
// a description and an amount are a statement.
bool titlesNameAmount(const ParsedTable &table, const DateBlock &block, int32_t titles) {
    for (int32_t column = block.dateColumn + 1; titles >= 0 && column <= block.lastColumn;
         ++column) {
        if (isAmountTitle(normalizedCell(table, titles, column)))
            return true;
    }
    return false;
}

TitledBlocks scanDateBlocks(const ParsedTable &table) {
    TitledBlocks found;
    if (table.rows <= 0 || table.cols <= 0 || !table.cells)
        return found;
    QHash<int32_t, int32_t> titleRows; // by column, the last one so far
    DateBlock current;
    int32_t currentTitles = -1;
    bool isBlock = false;
    int32_t record = -1; // the current block's last dated row
    for (int32_t row = 0; row < table.rows; ++row) {
        const int32_t dateColumn = dateColumnOf(table, row);
        if (dateColumn == table.cols && isBlock && continuesRecord(table, current, record, row)) {
            current.lastRow = row;
            continue;
        }
        int32_t lastColumn = lastFilledColumnOf(table, row);
        record = row;
        if (dateColumn == current.dateColumn && isBlock) {
            current.lastColumn = qMax(current.lastColumn, lastColumn);
            current.lastRow = row;
            continue;
        }
        if (isBlock) {
            found.blocks.append(current);
            found.titles.append(currentTitles);
        }
        currentTitles = titleRows.value(dateColumn, -1);
        // Under its titles a line's empty last cells (a balance left out)
        // still belong to the block.
        if (currentTitles >= 0 && dateColumn < table.cols)
            lastColumn = qMax(lastColumn, lastFilledColumnOf(table, currentTitles));
        current = DateBlock{dateColumn, row, lastColumn, row};
        isBlock = current.width() > 3 ||
                  (current.width() == 3 && titlesNameAmount(table, current, currentTitles));
        for (int32_t column = 0; dateColumn == table.cols && column < table.cols; ++column) {
            if (normalizedCell(table, row, column).contains(QStringLiteral("TARIH")))
                titleRows.insert(column, row);
        }
    }
    if (isBlock) {
        found.blocks.append(current);
        found.titles.append(currentTitles);
    }
    return found;
}

} // namespace

QList<DateBlock> findDateBlocks(const ParsedTable &table) {
    return scanDateBlocks(table).blocks;
}

namespace {

QString rowText(const ParsedTable &table, int32_t row) {
    QStringList cells;
    for (int32_t column = 0; column < table.cols; ++column) {
        const char *cell = cellBytes(table, row, column);
        if (isFilled(cell))
            cells.append(QString::fromUtf8(cell));
    }
    return cells.join(QLatin1Char(' '));
}

// The money of each block: the nearest row above it, up to the block before,
// that names one as an account heading or as its column titles. Foreign
// money counts only where an account's heading stands, outside the payment
// lines: above the first block, or above a later block's column titles. A
// row between two blocks without titles after it is a wrapped description,
// read as lira when in doubt. A block whose rows above name none goes on in
// the money of the block before (a page's repeated titles, a carried-over
// balance); the first one is lira.
QList<Money> blockMonies(const ParsedTable &table, const TitledBlocks &found) {
    QList<Money> monies;
    Money carried = Money::Lira;
    int32_t headingStart = 0;
    for (qsizetype i = 0; i < found.blocks.size(); ++i) {
        const DateBlock &block = found.blocks.at(i);
        const int32_t titles = found.titles.at(i);
        int32_t headingEnd = block.firstRow;
        if (i > 0)
            headingEnd = titles >= headingStart ? titles + 1 : headingStart;
        Money money = Money::Unnamed;
        for (int32_t row = block.firstRow - 1; row >= headingStart && money == Money::Unnamed;
             --row) {
            const Money named = headingMoney(rowText(table, row), row == titles);
            if (named == Money::Lira || (named == Money::Foreign && row < headingEnd))
                money = named;
        }
        if (money != Money::Unnamed)
            carried = money;
        monies.append(carried);
        headingStart = block.lastRow + 1;
    }
    return monies;
}

// The columns of a block that hold each line's currency code: titled so
// ("Para Birimi", "Döviz Cinsi"), or holding codes alone in every line.
QList<bool> currencyColumns(const ParsedTable &table, const DateBlock &block, int32_t titles) {
    QList<bool> columns(block.lastColumn + 1, false);
    const QList<bool> records = recordRows(table, block);
    for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column) {
        if (titles >= 0 && isCurrencyTitle(cellText(table, titles, column))) {
            columns[column] = true;
            continue;
        }
        bool codes = false;
        for (int32_t row = block.firstRow; row <= block.lastRow; ++row) {
            const char *cell = cellBytes(table, row, column);
            if (!isFilled(cell) || !records.at(row - block.firstRow))
                continue;
            codes = codeMoney(QByteArrayView(cell)) != Money::Unnamed;
            if (!codes)
                break;
        }
        columns[column] = codes;
    }
    return columns;
}

// A row's own cells decide its money, a foreign one before lira: an amount
// with its code, or a code in a currency column. A row without any takes its
// block's.
bool isLiraRow(const ParsedTable &table, const DateBlock &block, const QList<bool> &currency,
               Money money, int32_t row) {
    Money own = Money::Unnamed;
    for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column) {
        const char *cell = cellBytes(table, row, column);
        if (!isFilled(cell))
            continue;
        Money named = amountMoney(QByteArrayView(cell));
        if (named == Money::Unnamed && currency.at(column))
            named = codeMoney(QByteArrayView(cell));
        if (named == Money::Foreign)
            return false;
        if (named == Money::Lira)
            own = named;
    }
    return own == Money::Lira || money != Money::Foreign;
}

// A cell's text as the block text holds it after a '|': line breaks,
// apostrophes and underscores as spaces, ';' as a cell boundary.
void cleanCell(QString &text, qsizetype from) {
    QChar *c = text.data() + from;
    for (QChar *end = text.data() + text.size(); c < end; ++c) {
        switch (c->unicode()) {
        case u'\n':
        case u'\r':
        case u'\'':
        case u'_':
            *c = QLatin1Char(' ');
            break;
        case u';':
            *c = QLatin1Char('|');
            break;
        default:
            break;
        }
    }
}

void appendCell(QString &text, const QString &cell) {
    if (cell.isEmpty())
        return;
    text += QLatin1Char('|');
    const qsizetype from = text.size();
    text += cell;
    cleanCell(text, from);
}

void appendCell(QString &text, const char *cell) {
    if (!isFilled(cell))
        return;
    text += QLatin1Char('|');
    const qsizetype from = text.size();
    const qsizetype length = qsizetype(qstrlen(cell));
    if (std::all_of(cell, cell + length, [](char c) { return uchar(c) < 0x80; }))
        text += QLatin1StringView(cell, length);
    else
        text += QString::fromUtf8(cell, length);
    cleanCell(text, from);
}

// One row of a block as its record: the date, each filled cell after a '|',
// a closing ';'; the cells of the rows that continue it join its own. The
// buffers are reused from row to row.
void blockRecord(const ParsedTable &table, const DateBlock &block, const BlockColumns &columns,
                 int32_t row, QString &record, QStringList &cells) {
    record.truncate(0);
    appendDate(record, cellBytes(table, row, block.dateColumn));
    const QList<int32_t> notes = noteNumberColumns(table, block, row);
    if (columns.directs() || !notes.isEmpty() || rewritesRow(table, block, columns, row)) {
        const int32_t end = recordEnd(table, block, row);
        cells.clear();
        auto note = notes.cbegin();
        for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column) {
            QString cell = cellText(table, row, column);
            if (note != notes.cend() && *note == column) {
                cell = quietDecimalMarks(cell);
                ++note;
            }
            for (int32_t more = row + 1; more < end; ++more) {
                const char *text = cellBytes(table, more, column);
                if (isFilled(text))
                    cell += QLatin1Char(' ') + QString::fromUtf8(text);
            }
            cells.append(cell);
        }
        wholeAmounts(cells, columns);
        directByColumns(cells, columns);
        directByMarks(cells, columns);
        for (qsizetype column : columns.references)
            cells[column].clear();
        if (const qsizetype lone = loneAmount(table, block, columns, row); lone >= 0)
            cells.insert(lone + 1, cells.at(lone));
        for (const QString &cell : std::as_const(cells))
            appendCell(record, cell);
    } else {
        for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column)
            appendCell(record, cellBytes(table, row, column));
    }
    record += QLatin1Char(';');
}

// A row's record straight into the writer, as blockRecord would give it
// for a block without direction columns. scratch is reused.
void writeRecord(RecordWriter &writer, const ParsedTable &table, const DateBlock &block,
                 int32_t row, QString &scratch) {
    const char *date = cellBytes(table, row, block.dateColumn);
    if (isFilled(date) && isPlainAscii(date)) {
        const PlainDate plain = plainCellDate(date);
        writer.addAscii(plain.text, plain.size, asciiOutput);
    } else {
        scratch.truncate(0);
        appendDate(scratch, date);
        writer.add(scratch);
    }
    const QList<int32_t> notes = noteNumberColumns(table, block, row);
    auto note = notes.cbegin();
    for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column) {
        const char *cell = cellBytes(table, row, column);
        const bool quiet = note != notes.cend() && *note == column;
        note += quiet ? 1 : 0;
        if (!isFilled(cell))
            continue;
        writer.addAscii('|');
        qsizetype length = 0;
        if (quiet) {
            scratch = quietDecimalMarks(QString::fromUtf8(cell));
            cleanCell(scratch, 0);
            writer.add(scratch);
        } else if (!writer.addTwoByteCell(cell, &length)) {
            scratch = QString::fromUtf8(cell, length);
            cleanCell(scratch, 0);
            writer.add(scratch);
        }
    }
    writer.addAscii(';');
}

} // namespace

QString dateBlockText(const ParsedTable &table, const DateBlock &block, int32_t titleRow,
                      Money money) {
    const BlockColumns columns = blockColumns(table, block, titleRow);
    const QList<bool> currency = currencyColumns(table, block, titleRow);
    QString text;
    QString record;
    QStringList cells;
    for (int32_t row = block.firstRow; row <= block.lastRow; ++row) {
        if (!isRecordRow(table, block, row) || !isLiraRow(table, block, currency, money, row))
            continue;
        blockRecord(table, block, columns, row, record, cells);
        text += record;
    }
    return text;
}

QByteArray readStatement(QIODevice *device, StatementNotes *notes) {
    if (!device)
        return QByteArray();
    if (device->peek(5) == QByteArrayLiteral("%PDF-"))
        return readPdfStatement(device, notes);

    // A buffer's bytes are read where they are; a file's into the table
    // reader's file buffer, which a large file fills several times faster
    // than a byte array.
    QByteArray bytes;
    QByteArrayView view;
    std::unique_ptr<uint8_t, decltype(&free_file_buffer)> fileBytes(nullptr, free_file_buffer);
    const auto *buffer = qobject_cast<const QBuffer *>(device);
    if (buffer && buffer->isReadable()) {
        view = QByteArrayView(buffer->data()).sliced(qMin(buffer->pos(), buffer->size()));
    } else {
        const qint64 expected = qMax<qint64>(0, device->size() - device->pos());
        // A device that knows no size (a pseudo-file says 0) is read to its end.
        if (!device->isSequential() && expected > 0)
            fileBytes.reset(alloc_file_buffer(uint64_t(expected)));
        if (fileBytes) {
            auto *into = reinterpret_cast<char *>(fileBytes.get());
            qint64 got = 0;
            for (qint64 n; got < expected && (n = device->read(into + got, expected - got)) > 0;)
                got += n;
            view = QByteArrayView(into, got);
        } else {
            bytes = device->readAll();
            view = bytes;
        }
    }

    static const uint8_t empty = 0;
    const auto *data = view.isEmpty() ? &empty : reinterpret_cast<const uint8_t *>(view.data());
    const ParsedTable table = parse_table(data, uint64_t(view.size()));
    fileBytes.reset();
    device->close();
    QByteArray text = statementFromTable(table, notes);
    free_table(table);
    return text;
}

QByteArray statementFromTable(const ParsedTable &read, StatementNotes *notes) {
    QList<char **> rowsRead;
    const ParsedTable table = withoutNestedCopies(read, rowsRead);
    const TitledBlocks found = scanDateBlocks(table);
    const QList<Money> monies = blockMonies(table, found);
    // The rows of each block that are kept, as lira.
    QList<QList<int32_t>> liraRows(found.blocks.size());
    for (qsizetype i = 0; i < found.blocks.size(); ++i) {
        const DateBlock &block = found.blocks.at(i);
        const QList<bool> currency = currencyColumns(table, block, found.titles.at(i));
        for (int32_t row = block.firstRow; row <= block.lastRow; ++row) {
            if (!isRecordRow(table, block, row))
                continue;
            if (isLiraRow(table, block, currency, monies.at(i), row))
                liraRows[i].append(row);
            else if (notes)
                notes->foreignAccount = true;
        }
    }
    qsizetype rows = 0;
    for (const DateBlock &block : found.blocks)
        rows += block.height();
    // Room for typical records; a longer text grows it.
    RecordWriter writer(160 * rows, RecordWriter::BrokenI::Undecided);
    QList<qsizetype> kept;
    QString record;
    QStringList cells;
    // Hashes of the lines read: a block whose every line was read before (a
    // page's box of the last transactions, a copy on a hidden sheet) is the
    // same money once more. Taken only where two blocks may meet.
    QSet<size_t> seen;
    for (qsizetype i = 0; i < found.blocks.size(); ++i) {
        const DateBlock &block = found.blocks.at(i);
        const BlockColumns columns = blockColumns(table, block, found.titles.at(i));
        const bool later = i + 1 < found.blocks.size();
        if (i > 0 || later) {
            QList<size_t> records;
            for (int32_t row : std::as_const(liraRows.at(i))) {
                blockRecord(table, block, columns, row, record, cells);
                records.append(qHash(QStringView(record).chopped(1)));
            }
            if (i > 0 && std::all_of(records.begin(), records.end(),
                                     [&](size_t hash) { return seen.contains(hash); }))
                continue;
            if (later)
                seen.unite(QSet<size_t>(records.begin(), records.end()));
        }
        kept.append(i);
        if (notes && columns.undirected && !liraRows.at(i).isEmpty())
            notes->undirectedAmounts = true;
        for (int32_t row : std::as_const(liraRows.at(i))) {
            if (columns.directs() || rewritesRow(table, block, columns, row)) {
                blockRecord(table, block, columns, row, record, cells);
                writer.add(record);
            } else {
                writeRecord(writer, table, block, row, record);
            }
        }
    }
    if (!writer.needsWholeText())
        return writer.finish();

    // Rare: whether U+FFFE is an i depends on the whole text.
    QString text;
    for (qsizetype i : std::as_const(kept))
        text += dateBlockText(table, found.blocks.at(i), found.titles.at(i), monies.at(i));
    transliterate(text);
    RecordWriter whole(text.size(), RecordWriter::BrokenI::Kept);
    whole.add(text);
    return whole.finish();
}

namespace {

// Each date at a line's start becomes a record start, ';'.
QString &markRecordStarts(QString &text) {
    text.replace(pdfDayFirstRegex(), QStringLiteral(";\\1.\\3.\\4"));
    text.replace(pdfYearFirstRegex(), QStringLiteral(";\\4.\\3.\\1"));
    return text.replace(pdfLabelledDateRegex(), QStringLiteral("|"));
}

PdfRecords pdfRecords(const QString &text) {
    const qsizetype firstRecord = text.indexOf(QLatin1Char(';'));
    if (firstRecord < 0)
        return PdfRecords{text, {}};
    return PdfRecords{text.first(firstRecord), text.sliced(firstRecord + 1).split(u';')};
}

} // namespace

QByteArray readPdfStatement(QIODevice *device, StatementNotes *notes, bool *stopped) {
    // The pages are read by a helper process under limits of time and
    // memory: a hostile file costs that process, never this one.
    return pdfStatementFromPages(pdfPageTexts(device->readAll(), PdfReadLimits(), stopped), notes);
}

QByteArray pdfStatementFromPages(QStringList pages, StatementNotes *notes) {
    dropPageFurniture(pages);
    QString text;
    for (QString &pageText : pages) {
        pageText.replace(QLatin1Char('\''), QLatin1Char(' '));
        pageText.replace(QLatin1Char('\r'), QLatin1Char(' '));
        pageText.replace(QLatin1Char('_'), QLatin1Char(' '));
        pageText.replace(QLatin1Char('@'), QLatin1Char('|'));
        pageText.replace(QLatin1Char(';'), QLatin1Char('|'));
        pageText.replace(QLatin1Char('\n'), QLatin1Char('@'));
        text += pageText;
        text += QLatin1Char('@');
    }

    // The text as written too: the money of its accounts is read there.
    QString writtenText = text;
    PdfRecords written = pdfRecords(markRecordStarts(writtenText));
    pairLoneAmounts(written);
    transliterate(text);
    markRecordStarts(text);
    if (text.contains(QLatin1Char(';'))) {
        PdfRecords pdf = pdfRecords(text);
        if (pairLoneAmounts(pdf) && notes)
            notes->undirectedAmounts = true;
        if (dropForeignRecords(pdf, &written) && notes)
            notes->foreignAccount = true;
        if (pdf.records.isEmpty())
            return QByteArray();
        signDebitsByBalance(pdf);
        quietNoteAmounts(pdf);
        text = pdf.records.join(u';');
    }
    text.replace(QLatin1Char('@'), QLatin1Char(' '));
    // Cleaning never crosses a ';': the text before the first record is gone.
    const QStringView records(text);
    // Transliterated already: what is left of U+FFFE stays.
    RecordWriter writer(records.size(), RecordWriter::BrokenI::Kept);
    writer.add(records);
    return writer.finish();
}
