#pragma once

#include "config/columndef.h"
#include "statement/row.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>

// Sums of the totals row over the given rows, invalid rows left out, in
// hundredths: cells 3 and 5 to 12 hold a value, the others none.
struct Totals {
    std::array<qint64, ColumnCount> values{};
    bool empty = true; // no row was given
};
Totals computeTotals(const QList<Row> &rows, const QList<int> &indexes);

// The texts of the thirteen totals cells: Turkish amounts with two decimals
// in cells 3 and 5 to 12, everything empty when no row was given.
std::array<QString, ColumnCount> totalsTexts(const Totals &totals);

// An amount in hundredths as "1.234,56", also "0,00" for zero.
QString turkishAmount(qint64 hundredths);

// "Toplam 12 kayıt (40 kayıttan filtrelendi)": shown rows of those that pass
// the status switches.
QString rowCountText(qsizetype shown, qsizetype group);

// The status message of the current row and its level.
struct StateMessage {
    QString text;
    int level = 0;
};
// identAlternatives maps a sender name to the identity numbers saved under
// it (may be null); a ready row whose number is one of its sender's there
// and not printed on its statement line says so. testAccount: the window sends to the integrator's
// test account, whose invoices and drafts are no legal ones and say so.
StateMessage rowStateMessage(const Row &row, const QHash<QString, QList<qint64>> *identAlternatives,
                             bool testAccount = false);
