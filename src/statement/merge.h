#pragma once

#include "statement/readingstop.h"
#include "statement/row.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

// Merges the payments of one sender into one row: mode 1 all of them, mode 2
// those of the same day, mode 0 nothing. Removed, invalid and draft rows take
// no part, nor do rows holding a payment of keptApart (paymentKeys);
// absorbed rows are erased from the list. A stop leaves the rows half
// merged: they are then for no one.
void mergeRows(QList<Row> &rows, int mode, const ReadingStop *stop = nullptr,
               const QSet<QByteArray> &keptApart = {});

// Marks as removed and filtered every row whose single sender name holds one of
// the words as a whole word. Removed, invalid and draft rows are left alone.
void applySenderFilter(QList<Row> &rows, const QStringList &words,
                       const ReadingStop *stop = nullptr);
