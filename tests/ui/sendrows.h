#pragma once

// Rows of every kind a send meets, written as one letter each, for the
// sending tests: R ready, P pending (no identity number), D open draft,
// I invoiced, X removed, V invalid, L ready without a split, C ready whose
// split's carat the user does not have, U and F loaded as a draft or as a
// final invoice without an answer.

#include "statement/row.h"
#include "testrows.h"

#include <QList>
#include <QString>

namespace sendrows {

inline Row make(char kind, UserSettings *user, int n = 0) {
    Row r = testrows::withLines(testrows::row("2024-03-15"), {testrows::line(1, 5000)}, user);
    r.sourceLine = "15.03.2024|EFT|" + QByteArray::number(n);
    switch (kind) {
    case 'P':
        r.tckn = 0;
        break;
    case 'D':
        r.invoice.edit().ettn = "DRAFT-" + QByteArray::number(n);
        r.invoice.edit().invoiceNumber = "TSL" + QByteArray::number(n);
        break;
    case 'U':
    case 'F':
        r.invoice.edit().ettn = "SENT-" + QByteArray::number(n);
        r.invoice.edit().unknownMode = kind == 'U' ? 0 : 1;
        break;
    case 'I':
        r.invoice.edit().ettn = "FINAL-" + QByteArray::number(n);
        r.invoice.edit().invoiceNumber = "FTR" + QByteArray::number(n);
        r.invoiced = true;
        break;
    case 'X':
        r.removed = true;
        break;
    case 'V':
        r.invalid = true;
        break;
    case 'L':
        r.lines.lines.clear();
        break;
    case 'C':
        r.lines.lines[0].caratId = 99;
        break;
    default:
        break;
    }
    r.refreshCells();
    return r;
}

inline QList<Row> make(const QString &kinds, UserSettings *user) {
    QList<Row> rows;
    for (int i = 0; i < kinds.size(); ++i)
        rows.append(make(kinds.at(i).toLatin1(), user, i));
    return rows;
}

// The rows' states as letters (R ready, P pending, D draft, U sent without
// an answer, I invoiced, X removed, V invalid).
inline QString states(const QList<Row> &rows) {
    QString letters;
    for (const Row &row : rows) {
        switch (row.state()) {
        case RowState::Removed:
            letters += QLatin1Char('X');
            break;
        case RowState::Invalid:
            letters += QLatin1Char('V');
            break;
        case RowState::Invoiced:
            letters += QLatin1Char('I');
            break;
        case RowState::Draft:
            letters += QLatin1Char(row.invoice->unknownMode >= 0 ? 'U' : 'D');
            break;
        case RowState::Ready:
            letters += QLatin1Char('R');
            break;
        case RowState::Pending:
            letters += QLatin1Char('P');
            break;
        }
    }
    return letters;
}

} // namespace sendrows
