#pragma once

#include "sourcetext.h"

#include <QByteArray>
#include <QMap>

// The two weights of a dictionary word; 0 means "not known as that kind".
struct NameWeights {
    int given = 0;
    int surname = 0;
};

// Words in upper-case ASCII, ordered so that the packed file is reproducible.
using NameTable = QMap<QByteArray, NameWeights>;

enum class NameKind { Given, Surname };

// Limits of the packed format: a weight and a length each fill one 5-bit
// code. Words are at least two letters long because the reader only starts a
// record while five codes remain; a one-letter last record would be lost.
constexpr int kMaxNameWeight = 31;
constexpr int kMaxNameLength = 31;
constexpr int kMinNameLength = 2;

// Turkish letters to their ASCII base letters, then upper case. Answers false
// when the result holds anything but the letters A to Z.
bool normaliseName(const QString &text, QByteArray &word);

// Reads a list of "NAME WEIGHT" lines (separated by spaces or a tab) into
// table under the given kind. A name listed twice in one file, a weight
// outside 1..31 or a name outside the length limits is refused with an error.
bool readNameList(const QString &path, NameKind kind, NameTable &table, SourceError &error);

// Packs the table into the 5-bit code stream of the name dictionary: per word
// given weight, surname weight, length, then one code per letter (letter -
// 0x40), most significant bit first, the last byte padded with zero bits.
QByteArray packNames(const NameTable &table);
