#include "statement/paymentkeys.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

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

QByteArray maskedNumber(const QByteArray &line) {
    // A run of ten or eleven digits and stars, some of each; bullets and
    // crosses some banks print instead of stars count as stars.
    static const QRegularExpression masked(
        QStringLiteral("(?<![\\p{L}\\p{N}*•])[0-9*•xX]{10,11}(?![\\p{L}\\p{N}*•])"));
    const QString text = QString::fromUtf8(line);
    for (auto match = masked.globalMatch(text); match.hasNext();) {
        QString found = match.next().captured();
        found.replace(QChar(0x2022), QLatin1Char('*'))
            .replace(QLatin1Char('x'), QLatin1Char('*'))
            .replace(QLatin1Char('X'), QLatin1Char('*'));
        const qsizetype hidden = found.count(QLatin1Char('*'));
        if (hidden > 0 && found.size() - hidden >= 2)
            return found.toLatin1();
    }
    return {};
}

QByteArrayList paymentKeys(const Row &row) {
    const QByteArray &payments = row.invoice->payments;
    return payments.isEmpty() ? QByteArrayList() : payments.split('\n');
}

bool printsNumber(const Row &row, qint64 ident) {
    return ident != 0 &&
           (row.sourceLine.isEmpty() || row.sourceLine.contains(identText(ident).toLatin1()));
}
