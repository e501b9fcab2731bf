// What the cells of a statement's table hold: dates, amounts, numbers and
// words, read from the table reader's UTF-8 texts.
#pragma once

#include "tablelib.h"

#include <QString>
#include <cstdint>

// A cell's bytes (null for a null row or text) and its text.
const char *cellBytes(const ParsedTable &table, int32_t row, int32_t column);
QString cellText(const ParsedTable &table, int32_t row, int32_t column);
bool isFilled(const char *cell);
// A cell of printable ASCII, spaces and tabs only.
bool isPlainAscii(const char *cell);

// A date as d.m.yyyy, its parts written as they stand.
struct PlainDate {
    char text[12] = {};
    qsizetype size = 0;

    PlainDate() = default;
    PlainDate(const char *day, int dayLength, const char *month, int monthLength, const char *year);
};

// The date of a plain ASCII cell; empty when it holds no date at its start.
PlainDate plainCellDate(const char *cell);
// Whether a cell begins with a date, day or year first.
bool isDateCell(const char *cell);
// Whether text begins with a day-first date whose year has two digits
// ("09/12/26", "16.12.26 14:35"), its day and month a calendar's.
bool beginsWithShortYearDate(const QString &text);
// Writes that date's year as 20yy; false, with text unchanged, when text
// does not begin with one.
bool widenShortYear(QString &text);
// The date cell of a block's row as d.m.yyyy.
void appendDate(QString &text, const char *cell);

// An amount as statements print it: digits with '.' or ',' and one or two
// decimals, perhaps signed, perhaps with its currency ("1.250,00", "-25.00",
// "+300,5", "1.250,00 TL").
bool isAmountCell(const QString &text);
bool isAmountCell(const char *cell);
// A whole number alone, perhaps signed, not zero, of nine digits at most.
bool isWholeNumber(const char *cell);
bool isWholeNumber(const QString &cell);
// A decimal mark between two digits.
bool hasDecimalMark(const char *cell);
// A letter, ASCII or Latin.
bool hasLetter(const char *cell);
// Two letters in a row.
bool hasWord(const char *cell);
// An amount whose digits are all zero.
bool isZeroAmount(const QString &text);
QString negatedAmount(const QString &text);
// A cell's text trimmed, in upper case, as textnorm normalizes it.
QString normalizedCell(const ParsedTable &table, int32_t row, int32_t column);
