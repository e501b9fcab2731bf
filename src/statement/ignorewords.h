// Where a cell holds a word that drops what follows it ("SORGU NO",
// "ACIKLAMA"): a line read from a table drops the rest of its own cell, a PDF
// line what follows up to the next column gap.
#pragma once

#include "statement/wordtable.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>

enum class IgnorePlace {
    None,
    Inside, // words of the cell follow it
    End,    // it ends the cell: its value is the cell after ("SORGU NO|7228174")
};

// Where the cell holds such a word, a word whose flags hold one of bits or
// one of the phrases standing between spaces: End when one ends the cell.
IgnorePlace ignorePlace(QByteArrayView cell, const WordTable &words, uint32_t bits,
                        const QList<QByteArray> &phrases);
