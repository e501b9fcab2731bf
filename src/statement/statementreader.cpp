#include "statement/statementreader.h"

#include "config/textnorm.h"
#include "statement/pdfpages.h"

#include <QIODevice>
#include <QRegularExpression>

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

QList<DateBlock> findDateBlocks(const ParsedTable &table) {
    QList<DateBlock> blocks;
    if (table.rows <= 0 || table.cols <= 0 || !table.cells)
        return blocks;
    DateBlock current;
    for (int32_t row = 0; row < table.rows; ++row) {
        const int32_t dateColumn = dateColumnOf(table, row);
        const int32_t lastColumn = lastFilledColumnOf(table, row);
        if (dateColumn == current.dateColumn && current.width() > 3) {
            current.lastColumn = qMax(current.lastColumn, lastColumn);
            current.lastRow = row;
            continue;
        }
        if (current.width() > 3)
            blocks.append(current);
        current = DateBlock{dateColumn, row, lastColumn, row};
    }
    if (current.width() > 3)
        blocks.append(current);
    return blocks;
}

QString dateBlockText(const ParsedTable &table, const DateBlock &block) {
    QString text;
    for (int32_t row = block.firstRow; row <= block.lastRow; ++row) {
        QString date = cellText(table, row, block.dateColumn);
        date.replace(tableDayFirstRegex(), QStringLiteral("\\1.\\3.\\4"));
        date.replace(tableYearFirstRegex(), QStringLiteral("\\4.\\3.\\1"));
        text += date;
        text += QLatin1Char('|');
        for (int32_t column = block.dateColumn + 1; column <= block.lastColumn; ++column) {
            QString cell = cellText(table, row, column);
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
    const QList<DateBlock> blocks = findDateBlocks(table);
    if (blocks.isEmpty())
        return QByteArray();
    const DateBlock *best = &blocks.first();
    for (const DateBlock &block : blocks) {
        if (block.area() > best->area())
            best = &block;
    }
    QString text = dateBlockText(table, *best);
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
