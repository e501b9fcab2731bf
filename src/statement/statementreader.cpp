#include "statement/statementreader.h"

#include "config/textnorm.h"
#include "statement/pdfpages.h"

#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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

QString cellText(const ParsedTable &table, int32_t row, int32_t column) {
    char **cells = table.cells[row];
    if (!cells || !cells[column])
        return QString();
    return QString::fromUtf8(cells[column]);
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

bool isDateCell(const QString &text) {
    if (text.isEmpty() || !mayStartWithDate(text))
        return false;
    return tableDayFirstRegex().match(text).hasMatch() ||
           tableYearFirstRegex().match(text).hasMatch();
}

int32_t dateColumnOf(const ParsedTable &table, int32_t row) {
    for (int32_t column = 0; column < table.cols; ++column) {
        if (isDateCell(cellText(table, row, column)))
            return column;
    }
    return table.cols;
}

int32_t lastFilledColumnOf(const ParsedTable &table, int32_t row) {
    for (int32_t column = table.cols - 1; column >= 1; --column) {
        if (!cellText(table, row, column).isEmpty())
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
    QString text = cellText(table, row, column);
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

// The columns of a block that state a line's direction, as indexes into the
// cells right of the date column.
struct BlockColumns {
    QList<qsizetype> marks; // only direction marks; left out of the text
    qsizetype debit = -1;   // titled "Borç", with a partner titled "Alacak"
    qsizetype credit = -1;
};

BlockColumns blockColumns(const ParsedTable &table, const DateBlock &block, int32_t titles) {
    BlockColumns columns;
    for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column) {
        // Only marks, and either both directions or a title that names them:
        // a column of one letter alone may mean anything.
        bool debits = false;
        bool credits = false;
        bool onlyMarks = true;
        for (int32_t row = block.firstRow; row <= block.lastRow && onlyMarks; ++row) {
            const QString cell = normalizedCell(table, row, column);
            if (cell.isEmpty())
                continue;
            const int mark = directionMark(cell);
            onlyMarks = mark != 0;
            debits = debits || mark < 0;
            credits = credits || mark > 0;
        }
        const bool titled = titles >= 0 && isDirectionTitle(normalizedCell(table, titles, column));
        if (onlyMarks && ((debits && credits) || (titled && (debits || credits))))
            columns.marks.append(column - block.dateColumn - 1);
    }
    if (titles < 0)
        return columns;

    qsizetype debit = -1;
    qsizetype credit = -1;
    for (int32_t column = block.lastColumn; column > block.dateColumn; --column) {
        const QString title = normalizedCell(table, titles, column);
        if (title.startsWith(QStringLiteral("BORC")) && !title.contains(QStringLiteral("ALACAK")))
            debit = column - block.dateColumn - 1;
        if (title.startsWith(QStringLiteral("ALACAK")) && !title.contains(QStringLiteral("BORC")))
            credit = column - block.dateColumn - 1;
    }
    if (debit >= 0 && credit >= 0) {
        columns.debit = debit;
        columns.credit = credit;
    }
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
    const auto isAmountAt = [&](qsizetype column) {
        return !columns.marks.contains(column) && isAmountCell(cells.at(column));
    };
    qsizetype firstAmount = -1;
    for (qsizetype column = 0; column < cells.size() && firstAmount < 0; ++column) {
        if (isAmountAt(column))
            firstAmount = column;
    }
    int direction = 0;
    for (qsizetype mark : columns.marks) {
        qsizetype amountBefore = -1;
        for (qsizetype column = 0; column < mark; ++column) {
            if (isAmountAt(column))
                amountBefore = column;
        }
        if (direction == 0 && (amountBefore < 0 || amountBefore == firstAmount)) {
            QString text = cells.at(mark);
            direction = directionMark(normalizeText(text));
        }
    }
    for (qsizetype mark : columns.marks)
        cells[mark].clear();
    if (direction < 0 && firstAmount >= 0)
        cells[firstAmount] = negatedAmount(cells.at(firstAmount));
}

void cleanRuns(QString &text) {
    text.replace(specialRunRegex(), QStringLiteral("|"));
}

// Shared tail of both paths: a closing record end, then ';' as line feed.
QByteArray finishRecords(QString &text) {
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(';')))
        text.append(QLatin1Char(';'));
    text.replace(QLatin1Char(';'), QLatin1Char('\n'));
    return text.toLatin1();
}

} // namespace

const QRegularExpression &specialRunRegex() {
    static const QRegularExpression re(QStringLiteral(" *[^A-Za-z0-9 .,;-]+ *"));
    return re;
}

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

TitledBlocks scanDateBlocks(const ParsedTable &table) {
    TitledBlocks found;
    if (table.rows <= 0 || table.cols <= 0 || !table.cells)
        return found;
    QHash<int32_t, int32_t> titleRows; // by column, the last one so far
    DateBlock current;
    int32_t currentTitles = -1;
    for (int32_t row = 0; row < table.rows; ++row) {
        const int32_t dateColumn = dateColumnOf(table, row);
        const int32_t lastColumn = lastFilledColumnOf(table, row);
        if (dateColumn == current.dateColumn && current.width() > 3) {
            current.lastColumn = qMax(current.lastColumn, lastColumn);
            current.lastRow = row;
            continue;
        }
        if (current.width() > 3) {
            found.blocks.append(current);
            found.titles.append(currentTitles);
        }
        current = DateBlock{dateColumn, row, lastColumn, row};
        currentTitles = titleRows.value(dateColumn, -1);
        for (int32_t column = 0; dateColumn == table.cols && column < table.cols; ++column) {
            if (normalizedCell(table, row, column).contains(QStringLiteral("TARIH")))
                titleRows.insert(column, row);
        }
    }
    if (current.width() > 3) {
        found.blocks.append(current);
        found.titles.append(currentTitles);
    }
    return found;
}

} // namespace

QList<DateBlock> findDateBlocks(const ParsedTable &table) {
    return scanDateBlocks(table).blocks;
}

QString dateBlockText(const ParsedTable &table, const DateBlock &block, int32_t titleRow) {
    const BlockColumns columns = blockColumns(table, block, titleRow);
    QString text;
    for (int32_t row = block.firstRow; row <= block.lastRow; ++row) {
        QString date = cellText(table, row, block.dateColumn);
        date.replace(tableDayFirstRegex(), QStringLiteral("\\1.\\3.\\4"));
        date.replace(tableYearFirstRegex(), QStringLiteral("\\4.\\3.\\1"));
        text += date;
        text += QLatin1Char('|');
        QStringList cells;
        for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column)
            cells.append(cellText(table, row, column));
        directByColumns(cells, columns);
        directByMarks(cells, columns);
        for (QString &cell : cells) {
            if (cell.isEmpty())
                continue;
            cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
            cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
            cell.replace(QLatin1Char('\''), QLatin1Char(' '));
            cell.replace(QLatin1Char('_'), QLatin1Char(' '));
            cell.replace(QLatin1Char(';'), QLatin1Char('|'));
            text += cell;
            text += QLatin1Char('|');
        }
        text[text.size() - 1] = QLatin1Char(';');
    }
    return text;
}

QByteArray readStatement(QIODevice *device) {
    if (!device)
        return QByteArray();
    if (device->peek(5) == QByteArrayLiteral("%PDF-"))
        return readPdfStatement(device);

    const QByteArray bytes = device->readAll();
    device->close();

    static const uint8_t empty = 0;
    const auto *data =
        bytes.isNull() ? &empty : reinterpret_cast<const uint8_t *>(bytes.constData());
    const ParsedTable table = parse_table(data, uint64_t(bytes.size()));
    QByteArray text = statementFromTable(table);
    free_table(table);
    return text;
}

QByteArray statementFromTable(const ParsedTable &table) {
    const TitledBlocks found = scanDateBlocks(table);
    QString text;
    // Hashes of the lines read: a block whose every line was read before (a
    // page's box of the last transactions, a copy on a hidden sheet) is the
    // same money once more.
    QSet<size_t> seen;
    for (qsizetype i = 0; i < found.blocks.size(); ++i) {
        const QString block = dateBlockText(table, found.blocks.at(i), found.titles.at(i));
        QList<size_t> records;
        for (QStringView record : QStringView(block).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            records.append(qHash(record));
        if (std::all_of(records.begin(), records.end(),
                        [&](size_t record) { return seen.contains(record); }))
            continue;
        text += block;
        seen.unite(QSet<size_t>(records.begin(), records.end()));
    }
    transliterate(text);
    cleanRuns(text);
    return finishRecords(text);
}

QByteArray readPdfStatement(QIODevice *device) {
    // The pages are read by a helper process under limits of time and
    // memory: a hostile file costs that process, never this one.
    QString text;
    for (QString pageText : pdfPageTexts(device->readAll())) {
        pageText.replace(QLatin1Char('\''), QLatin1Char(' '));
        pageText.replace(QLatin1Char('\r'), QLatin1Char(' '));
        pageText.replace(QLatin1Char('_'), QLatin1Char(' '));
        pageText.replace(QLatin1Char('@'), QLatin1Char('|'));
        pageText.replace(QLatin1Char(';'), QLatin1Char('|'));
        pageText.replace(QLatin1Char('\n'), QLatin1Char('@'));
        text += pageText;
        text += QLatin1Char('@');
    }

    transliterate(text);
    text.replace(pdfDayFirstRegex(), QStringLiteral(";\\1.\\3.\\4"));
    text.replace(pdfYearFirstRegex(), QStringLiteral(";\\4.\\3.\\1"));
    text.replace(pdfLabelledDateRegex(), QStringLiteral("|"));
    text.replace(QLatin1Char('@'), QLatin1Char(' '));
    cleanRuns(text);
    const qsizetype firstRecord = text.indexOf(QLatin1Char(';'));
    if (firstRecord >= 0)
        text.remove(0, firstRecord + 1);
    return finishRecords(text);
}
