#pragma once

#include "rows/samepayments.h"
#include "statement/row.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

// The window's rows since the table was last cleared, and the index lists
// that choose what the table shows. The integrator clients link to rows.
struct RowSet {
    QList<Row> rows;
    // Every statement text imported since the last clear, as it came.
    QByteArray rawText;
    // The payments (paymentKeys) of the lines the test data generator made:
    // they never leave for a real integrator.
    QSet<QByteArray> testPayments;
    // The payments (paymentKeys) that an import found possibly brought
    // already by another statement line, and why: held from sends until the
    // clerk confirms them.
    HeldPayments samePayments;
    // What each row was compared with: a send compares it again only when
    // its day holds an invoice it has not met or its number changed.
    ComparedPayments compared;
    // The sender, day and amount of every payment as its line was read,
    // before a merge folded it into another row, and its statement file.
    QHash<QByteArray, PaymentFace> facesAsRead;
    // Positions in rows: those that pass the status switches, of them those
    // that pass the column filters, of them those that pass "Ara:" and
    // "Ele:". Table row i shows rows[shownRows[i]].
    QList<int> groupRows;
    QList<int> columnFilteredRows;
    QList<int> shownRows;
};
