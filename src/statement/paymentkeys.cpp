#include "statement/paymentkeys.h"

#include <QCryptographicHash>
#include <QHash>

#include <algorithm>

namespace {

// The line's cells without the short bare numbers a statement counts its
// lines with, which another download of the same days numbers differently.
QByteArray lineText(const QByteArray &line) {
    QByteArrayList kept;
    for (const QByteArray &cell : line.split('|')) {
        const bool counter =
            !cell.isEmpty() && cell.size() < 6 &&
            std::all_of(cell.cbegin(), cell.cend(), [](char c) { return c >= '0' && c <= '9'; });
        if (!counter)
            kept.append(cell);
    }
    return kept.join('|');
}

} // namespace

void keyPayments(QList<Row> &rows) {
    QHash<QByteArray, int> seen;
    for (Row &row : rows) {
        const QByteArray line =
            QCryptographicHash::hash(lineText(row.sourceLine), QCryptographicHash::Sha256).toHex();
        row.invoice.edit().payments = "L" + line + '#' + QByteArray::number(seen[line]++);
    }
}

QByteArrayList paymentKeys(const Row &row) {
    const QByteArray &payments = row.invoice->payments;
    return payments.isEmpty() ? QByteArrayList() : payments.split('\n');
}
