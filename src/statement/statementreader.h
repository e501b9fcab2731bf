// Turns one bank-statement file (PDF or any table file) into statement text:
// Latin-1, one record per line, cells separated by '|', each record starting
// with the transaction date as d.m.yyyy.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "statement/statementmoney.h"
#include "tablelib.h"

class QIODevice;

// A run of consecutive table rows that hold a date in the same column.
struct DateBlock {
    int32_t dateColumn = 0;
    int32_t firstRow = 0;
    int32_t lastColumn = -1;
    int32_t lastRow = -1;

    int64_t width() const { return int64_t(lastColumn) - dateColumn + 1; }
    int64_t height() const { return int64_t(lastRow) - firstRow + 1; }
    // 64-bit: the two int32 extents of a huge table would overflow an int32 product.
    int64_t area() const { return width() * height(); }
};

// The statement text of the file on the device, which must be open for reading
// and positioned at its start; empty when nothing dated was found. Lines of an
// account in another currency or in gold are left out, and noted: a note is
// only ever set, so one StatementNotes may gather several files.
// What reading a statement found besides its text.
struct StatementNotes {
    bool foreignAccount = false; // a block in another currency or in gold was left out
    // amounts without a sign, a direction or a balance: incoming and outgoing
    // cannot be told apart
    bool undirectedAmounts = false;
    // incoming payments whose rows have neither a sender nor a number (and
    // no filter word): counted by the parse of the text, not by the reader
    int namelessPayments = 0;
    // lines between a table's dated lines that hold an amount and no date:
    // they give no record
    int undatedAmounts = 0;
    // The accounts that the text outside the payment lines names
    // (addHeadingAccounts): the statement's own, and another's where a file
    // holds more than one.
    QStringList accounts;
};
// stopped, when given, tells whether the reader stopped at one of its
// limits of size, memory or time rather than finding nothing to read.
QByteArray readStatement(QIODevice *device, StatementNotes *notes = nullptr,
                         bool *stopped = nullptr);
// Whether the reader reads the file's bytes as a table, not as a PDF: its
// first bytes are enough.
bool readsAsTable(QByteArrayView file);

// The PDF path of readStatement. stopped, when given, tells whether the
// helper failed or ran into its limits.
QByteArray readPdfStatement(QIODevice *device, StatementNotes *notes = nullptr,
                            bool *stopped = nullptr);

// Its steps after the helper: the statement text of the pages' texts.
QByteArray pdfStatementFromPages(QStringList pages, StatementNotes *notes = nullptr);

// The table path after parse_table: the statement text of every block of
// dated rows, in table order. The table stays the caller's; spans are its
// cells that span rows (table_spans), a date among them dating each row it
// spans.
QByteArray statementFromTable(const ParsedTable &table, StatementNotes *notes = nullptr,
                              const QList<TableSpan> &spans = {});

// Its steps: every block of dated rows in table order, and the raw text of one
// block (before transliteration and cleaning), given the row of its column
// titles (-1 for none). Where the block's columns state a line's direction (a
// column of "B"/"A", "Borç"/"Alacak" or "-"/"+", or columns titled "Borç" and
// "Alacak"), a debit's amount is written negative and the marks and zero
// fillers are left out. money is what the block's headings name: a row whose
// own cells name foreign money (an amount with its code, a code in a currency
// column) is left out, and so is one whose cells name none when money is
// foreign.
QList<DateBlock> findDateBlocks(const ParsedTable &table);
QString dateBlockText(const ParsedTable &table, const DateBlock &block, int32_t titleRow,
                      Money money = Money::Lira);
