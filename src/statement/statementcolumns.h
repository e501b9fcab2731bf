// The column rules of a block of dated rows: what its titles and cells say
// each column holds (direction marks, debit and credit, amounts, balance,
// reference numbers, currency codes, a note's numbers), and how a record's
// cells are rewritten by them.
#pragma once

#include "statement/statementmoney.h"
#include "statement/statementreader.h"

#include <QList>
#include <QString>
#include <QStringList>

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

BlockColumns blockColumns(const ParsedTable &table, const DateBlock &block, int32_t titles);

// Whether a row of a block is one of its records: a row without a date in
// the block continues the record above it.
bool isRecordRow(const ParsedTable &table, const DateBlock &block, int32_t row);
// The row after a record's last continuation row.
int32_t recordEnd(const ParsedTable &table, const DateBlock &block, int32_t record);

// A column title of a line's amount ("Tutar", "İşlem Tutarı", "Miktar").
bool isAmountTitle(const QString &normalized);

// The columns of a row whose numbers are its note's, and a note's text with
// its numbers' decimal marks quieted.
QList<int32_t> noteNumberColumns(const ParsedTable &table, const DateBlock &block, int32_t row);
QString quietDecimalMarks(QString text);

// A record's cells, right of its date, rewritten by the block's columns.
void directByColumns(QStringList &cells, const BlockColumns &columns);
void directByMarks(QStringList &cells, const BlockColumns &columns);
void wholeAmounts(QStringList &cells, const BlockColumns &columns);
// The amount column of a row whose amount has no pair after it, or -1.
qsizetype loneAmount(const ParsedTable &table, const DateBlock &block, const BlockColumns &columns,
                     int32_t row);
// Whether a row's record needs its cells rewritten although its block's
// columns do not.
bool rewritesRow(const ParsedTable &table, const DateBlock &block, const BlockColumns &columns,
                 int32_t row);

// The columns of a block that hold each line's currency code, and whether a
// row is in lira by its own cells or its block's money.
QList<bool> currencyColumns(const ParsedTable &table, const DateBlock &block, int32_t titles);
bool isLiraRow(const ParsedTable &table, const DateBlock &block, const QList<bool> &currency,
               Money money, int32_t row);
