#pragma once

#include "config/caratconfig.h"
#include "config/fraction.h"
#include "statement/row.h"

#include <QList>

// One possible move of a free row onto a line of an under-represented carat.
struct ShareCandidate {
    int rowIndex = 0;
    int caratId = 0;
    int lineIndex = 0; // position of the line in the row's ranked lines
    qint64 amount = 0;
};

// The labour fee a move adds per lira paid: the candidate line's fee less the
// first line's, over the row's amount, reduced. Lower is better.
Fraction shareRatio(const Row &row, int lineIndex);

// Puts every free row back on its first line, then moves free rows onto
// equally good lines of carats below their minimum share of the total paid,
// taking them only from carats that stay at or above their own share. Rows
// tied to a carat, drafts, invalid and removed rows never move; lines and
// carats outside the carat list take no part.
void allocateCaratShares(QList<Row> &rows, const QList<CaratConfig> &carats);
