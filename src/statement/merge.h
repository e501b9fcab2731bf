#pragma once

#include "statement/row.h"

#include <QList>
#include <QStringList>

// Merges the payments of one sender into one row: mode 1 all of them, mode 2
// those of the same day, mode 0 nothing. Removed, invalid and draft rows take
// no part; absorbed rows are erased from the list.
void mergeRows(QList<Row> &rows, int mode);

// Marks as removed and filtered every row whose single sender name holds one of
// the words as a whole word. Removed, invalid and draft rows are left alone.
void applySenderFilter(QList<Row> &rows, const QStringList &words);
