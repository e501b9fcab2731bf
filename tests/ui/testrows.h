#pragma once

// Rows and a user built in memory for the tests of the window's plain
// functions.

#include "statement/row.h"
#include "statementfixture.h"

#include <QList>

namespace testrows {

// A row of date with one sender name and an identity number (a valid TCKN
// makes it ready), cells filled from its fields.
inline Row row(const char *date, const char *name = "AYSE KAYA", qint64 tckn = 10000000146) {
    Row r;
    r.date = date;
    r.names = {name};
    r.tckn = tckn;
    r.amount = 100000;
    r.refreshCells();
    return r;
}

// A line of a carat with a labour fee; level distance and objective 0 unless given.
inline InvoiceLine line(int caratId, qint64 laborFee, qint8 levelDistance = 0,
                        qint32 objective = 0) {
    InvoiceLine l;
    l.caratId = qint8(caratId);
    l.laborFee = laborFee;
    l.levelDistance = levelDistance;
    l.objective = objective;
    return l;
}

inline Row withLines(Row r, const QList<InvoiceLine> &lines, UserSettings *settings = nullptr) {
    r.settings = settings;
    r.lines.lines = lines;
    r.lines.settings = settings;
    for (int i = 0; i < r.lines.lines.size(); ++i)
        r.lines.lines[i].rank = i;
    r.refreshCells();
    return r;
}

} // namespace testrows
