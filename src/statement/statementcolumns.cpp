#include "statement/statementcolumns.h"

#include "config/textnorm.h"
#include "statement/statementcells.h"

#include <algorithm>

namespace {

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

// Which rows of a block are records, by their offset from its first: the
// column rules ask it of every column, and a date cell may be long.
QList<bool> recordRows(const ParsedTable &table, const DateBlock &block) {
    QList<bool> records;
    records.reserve(block.height());
    for (int32_t row = block.firstRow; row <= block.lastRow; ++row)
        records.append(isRecordRow(table, block, row));
    return records;
}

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

// The amount and balance columns of a block, as indexes right of the date.
QList<qsizetype> moneyColumns(const BlockColumns &columns) {
    return columns.balance >= 0 ? columns.amounts + QList<qsizetype>{columns.balance}
                                : columns.amounts;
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

} // namespace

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

// The row after a record's last continuation row.
int32_t recordEnd(const ParsedTable &table, const DateBlock &block, int32_t record) {
    int32_t row = record + 1;
    while (row <= block.lastRow && !isRecordRow(table, block, row))
        ++row;
    return row;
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

// A whole number in an amount or balance column is an amount: the table
// reader writes a number cell of the General format without decimals.
void wholeAmounts(QStringList &cells, const BlockColumns &columns) {
    for (qsizetype column : moneyColumns(columns)) {
        if (isWholeNumber(cells.at(column)))
            cells[column] += QStringLiteral(".00");
    }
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
