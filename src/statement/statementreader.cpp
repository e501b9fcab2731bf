#include "statement/statementreader.h"

#include "config/textnorm.h"
#include "statement/nestedrows.h"
#include "statement/pdfpages.h"
#include "statement/pdfreadingorder.h"
#include "statement/pdfrecords.h"
#include "statement/statementaccount.h"
#include "statement/statementcells.h"
#include "statement/statementcolumns.h"

#include <QBuffer>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <list>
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
// Whether the cell holds words of a total, a balance or a page.
bool isSummaryCell(const ParsedTable &table, int32_t row, int32_t column) {
    const QString text = normalizedCell(table, row, column);
    static const QStringList stops{QStringLiteral("TOPLAM"), QStringLiteral("BAKIYE"),
                                   QStringLiteral("DEVIR"),  QStringLiteral("DEVREDEN"),
                                   QStringLiteral("YEKUN"),  QStringLiteral("SAYFA")};
    return std::any_of(stops.begin(), stops.end(),
                       [&](const QString &stop) { return text.contains(stop); });
}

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
            isAmountCell(above) || !hasWord(cell) || hasDecimalMark(cell) ||
            isSummaryCell(table, row, column))
            return false;
        words = true;
    }
    return words;
}

// Whether the row holds an amount and no words of a total, a balance or a
// page: a transaction's line.
bool holdsAmount(const ParsedTable &table, int32_t row) {
    bool amount = false;
    for (int32_t column = 0; table.cells[row] && column < table.cols; ++column) {
        const char *cell = cellBytes(table, row, column);
        if (!isFilled(cell))
            continue;
        if (hasLetter(cell) && isSummaryCell(table, row, column))
            return false;
        amount = amount || isAmountCell(cell);
    }
    return amount;
}

// The rows between the first and the last dated row that hold an amount
// and belong to no block: lines without a date, which give no record.
int undatedAmounts(const ParsedTable &table, const QList<DateBlock> &blocks) {
    int count = 0;
    for (qsizetype i = 0; i + 1 < blocks.size(); ++i) {
        for (int32_t row = blocks.at(i).lastRow + 1; row < blocks.at(i + 1).firstRow; ++row)
            count += holdsAmount(table, row) ? 1 : 0;
    }
    return count;
}

// Rows of a table marked by its spans: a byte per row once one is marked,
// which a row of the table outweighs many times over, however many rows a
// hostile range covers.
class RowMarks {
public:
    void mark(int32_t row, int32_t rows) {
        if (marks.isEmpty())
            marks.resize(rows);
        marks[row] = true;
    }
    bool has(int32_t row) const { return row < marks.size() && marks.at(row); }

private:
    QList<bool> marks;
};

// Whether a row under a date span that starts at top is a movement of its
// own: it holds an amount, or a whole number where the top row holds one.
bool holdsOwnAmount(const ParsedTable &table, int32_t top, int32_t row) {
    for (int32_t column = 0; column < table.cols; ++column) {
        const char *cell = cellBytes(table, row, column);
        if (!isFilled(cell))
            continue;
        if (isAmountCell(cell))
            return true;
        const char *above = cellBytes(table, top, column);
        if (isWholeNumber(cell) &&
            (isWholeNumber(above) || (isFilled(above) && isAmountCell(above))))
            return true;
    }
    return false;
}

// The rows each span with a cell of the given kind covers below its own,
// each column's rows walked once: repeated or overlapping ranges of a
// hostile workbook cost each row once, not once per range. spans are
// ordered by their first row.
template <typename Kind, typename Visit>
void walkSpannedRows(const ParsedTable &table, const QList<TableSpan> &spans, Kind kind,
                     Visit visit) {
    QHash<int32_t, int32_t> walkedTo;
    for (const TableSpan &span : spans) {
        if (span.row < 0 || span.row >= table.rows || span.col < 0 || span.col >= table.cols)
            continue;
        char *cell = table.cells[span.row] ? table.cells[span.row][span.col] : nullptr;
        if (!kind(cell))
            continue;
        const int32_t end = int32_t(qMin<int64_t>(int64_t(span.row) + span.rows, table.rows));
        int32_t &walked = walkedTo[span.col];
        const int32_t from = qMax(span.row + 1, walked);
        walked = qMax(walked, end);
        for (int32_t row = from; row < end; ++row) {
            if (table.cells[row]) // not a nested table's copy
                visit(span, cell, row);
        }
    }
}

// The table with the date of each date cell that spans rows (an HTML
// rowspan, a merged range) in the empty slots it covers, of the rows that
// are movements of their own (a day's date over its movements); the other
// rows it covers continue the movement above (one movement printed over two
// rows, its date and amount merged down) and go to continuing. rows and
// copies hold the answer's row pointers and the rows it changed; the table
// itself is returned when no span holds a date.
ParsedTable withSpannedDates(const ParsedTable &table, const QList<TableSpan> &spans,
                             QList<char **> &rows, std::list<QList<char *>> &copies,
                             RowMarks &continuing) {
    QList<TableSpan> ordered = spans;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TableSpan &a, const TableSpan &b) { return a.row < b.row; });
    RowMarks amountCovered;
    walkSpannedRows(
        table, ordered, [](const char *cell) { return isFilled(cell) && isAmountCell(cell); },
        [&](const TableSpan &, const char *, int32_t row) { amountCovered.mark(row, table.rows); });
    walkSpannedRows(table, ordered, isDateCell,
                    [&](const TableSpan &span, char *date, int32_t row) {
                        if (isFilled(table.cells[row][span.col]))
                            return; // a date of its own
                        if (amountCovered.has(row) || !holdsOwnAmount(table, span.row, row)) {
                            continuing.mark(row, table.rows);
                            return;
                        }
                        if (rows.isEmpty())
                            rows = QList<char **>(table.cells, table.cells + table.rows);
                        if (rows[row] == table.cells[row]) {
                            copies.emplace_back(table.cells[row], table.cells[row] + table.cols);
                            rows[row] = copies.back().data();
                        }
                        rows[row][span.col] = date;
                    });
    return rows.isEmpty() ? table : ParsedTable{table.rows, table.cols, rows.data()};
}

// The table with every cell that begins with a date of a two-digit year
// holding it as 20yy (older host exports), and the table itself when none
// does. rows, copies and texts hold the answer's rows, the rows it changed
// and their new texts.
ParsedTable withFullYears(const ParsedTable &table, QList<char **> &rows,
                          std::list<QList<char *>> &copies, std::list<QByteArray> &texts) {
    for (int32_t row = 0; row < table.rows; ++row) {
        for (int32_t column = 0; table.cells[row] && column < table.cols; ++column) {
            const char *cell = table.cells[row][column];
            if (!isFilled(cell) || cell[0] < '0' || cell[0] > '9') // cells come trimmed
                continue;
            QString text = QString::fromUtf8(cell);
            if (!widenShortYear(text))
                continue;
            if (rows.isEmpty())
                rows = QList<char **>(table.cells, table.cells + table.rows);
            if (rows[row] == table.cells[row]) {
                copies.emplace_back(table.cells[row], table.cells[row] + table.cols);
                rows[row] = copies.back().data();
            }
            texts.push_back(text.toUtf8());
            rows[row][column] = texts.back().data();
        }
    }
    return rows.isEmpty() ? table : ParsedTable{table.rows, table.cols, rows.data()};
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

// continuing: rows that a span shows to continue the movement above.
TitledBlocks scanDateBlocks(const ParsedTable &table, const RowMarks &continuing = {}) {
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
        if (dateColumn == table.cols && isBlock &&
            (continuing.has(row) || continuesRecord(table, current, record, row))) {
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

// The accounts the rows outside the blocks name.
QStringList tableHeadingAccounts(const ParsedTable &table, const TitledBlocks &found) {
    QStringList accounts;
    qsizetype block = 0;
    for (int32_t row = 0; row < table.rows; ++row) {
        while (block < found.blocks.size() && found.blocks.at(block).lastRow < row)
            ++block;
        if (block < found.blocks.size() && found.blocks.at(block).firstRow <= row)
            continue;
        addHeadingAccounts(accounts, rowText(table, row));
    }
    return accounts;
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

QByteArray readStatement(QIODevice *device, StatementNotes *notes, bool *stopped) {
    if (stopped)
        *stopped = false;
    if (!device)
        return QByteArray();
    if (!readsAsTable(device->peek(5)))
        return readPdfStatement(device, notes, stopped);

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
    int32_t overLimit = 0;
    const ParsedTable table = parse_table_bounded(data, uint64_t(view.size()), &overLimit);
    if (stopped)
        *stopped = overLimit != 0;
    fileBytes.reset();
    device->close();
    int32_t spanCount = 0;
    const TableSpan *spans = table_spans(table, &spanCount);
    QByteArray text = statementFromTable(table, notes, QList<TableSpan>(spans, spans + spanCount));
    free_table(table);
    return text;
}

bool readsAsTable(QByteArrayView file) {
    return !file.startsWith("%PDF-");
}

QByteArray statementFromTable(const ParsedTable &read, StatementNotes *notes,
                              const QList<TableSpan> &spans) {
    QList<char **> rowsRead;
    const ParsedTable unnested = withoutNestedCopies(read, rowsRead);
    QList<char **> datedRows;
    std::list<QList<char *>> datedCopies;
    RowMarks continuing;
    ParsedTable table = withSpannedDates(unnested, spans, datedRows, datedCopies, continuing);
    TitledBlocks found = scanDateBlocks(table, continuing);
    // Without a dated block, dates with two-digit years are the file's dates.
    QList<char **> widenedRows;
    std::list<QList<char *>> widenedCopies;
    std::list<QByteArray> widenedTexts;
    if (found.blocks.isEmpty()) {
        const ParsedTable widened =
            withFullYears(unnested, widenedRows, widenedCopies, widenedTexts);
        if (widened.cells != unnested.cells) {
            datedRows.clear();
            datedCopies.clear();
            continuing = {};
            table = withSpannedDates(widened, spans, datedRows, datedCopies, continuing);
            found = scanDateBlocks(table, continuing);
        }
    }
    if (notes)
        notes->undatedAmounts += undatedAmounts(table, found.blocks);
    const QList<Money> monies = blockMonies(table, found);
    if (notes)
        notes->accounts = tableHeadingAccounts(table, found);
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

// Each date at a line's start becomes a record start, ';'. The text's own
// start is a line start: a page saved without its heading begins with a
// record.
QString &markRecordStarts(QString &text) {
    text.prepend(QLatin1Char('@'));
    text.replace(pdfDayFirstRegex(), QStringLiteral(";\\1.\\3.\\4"));
    text.replace(pdfYearFirstRegex(), QStringLiteral(";\\4.\\3.\\1"));
    text.replace(pdfLabelledDateRegex(), QStringLiteral("|"));
    if (text.startsWith(QLatin1Char('@')))
        text.remove(0, 1);
    return text;
}

// Where more lines begin with a date of a two-digit year than with one of
// four digits (older host exports, perhaps under a heading dated in full),
// those dates start the records, as 20yy.
void widenShortYears(QStringList &pages) {
    qsizetype fourDigits = 0;
    qsizetype twoDigits = 0;
    QList<QStringList> lines;
    for (const QString &page : std::as_const(pages)) {
        lines.append(page.split(QLatin1Char('\n')));
        for (const QString &line : std::as_const(lines.last())) {
            if (beginsWithDate(line))
                ++fourDigits;
            else if (beginsWithShortYearDate(line))
                ++twoDigits;
        }
    }
    if (twoDigits <= fourDigits)
        return;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        for (QString &line : lines[p])
            widenShortYear(line);
        pages[p] = lines.at(p).join(QLatin1Char('\n'));
    }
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
    widenShortYears(pages);
    dropPageFurniture(pages);
    if (notes) {
        // An account's label and number may stand in cells of their own.
        QStringList spaced = pages;
        for (QString &page : spaced)
            page.replace(QLatin1Char('\t'), QLatin1Char(' '));
        notes->accounts = pdfHeadingAccounts(spaced);
    }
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
    // A line break reaches the parser as two spaces, a column gap as three.
    text.replace(QLatin1Char('\t'), QStringLiteral("   "));
    // Cleaning never crosses a ';': the text before the first record is gone.
    const QStringView records(text);
    // Transliterated already: what is left of U+FFFE stays.
    RecordWriter writer(records.size(), RecordWriter::BrokenI::Kept);
    writer.add(records);
    return writer.finish();
}
