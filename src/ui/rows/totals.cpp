/*
 * Builds the totals row, the row count line and each row's status message. computeTotals sums the
 * given rows in hundredths. totalsTexts turns those sums into Turkish amount texts through
 * turkishAmount. rowStateMessage picks one text and level per row from the row's state, its
 * sender's saved identity numbers and the send checks in sendplan.h.
 */
#include "rows/totals.h"

#include "rows/sendcounts.h"
#include "rows/sendernames.h"
#include "rows/sendplan.h"
#include "statement/paymentkeys.h"

#include <QLocale>

Totals computeTotals(const QList<Row> &rows, const QList<int> &indexes) {
    Totals totals;
    // An empty selection leaves `empty` set, so every totals cell stays blank.
    if (indexes.isEmpty())
        return totals;
    totals.empty = false;
    std::array<qint64, ColumnCount> sums{};
    qint64 count = 0;
    for (int index : indexes) {
        // Indexes out of range and invalid rows are skipped. Once any index was given, `empty` is
        // false, so an all-invalid selection shows "0,00" cells, not blanks.
        if (index < 0 || index >= rows.size() || rows.at(index).invalid)
            continue;
        ++count;
        for (int c = 3; c < ColumnCount; ++c)
            sums[size_t(c)] += rows.at(index).columnValue(c);
    }
    // `n` and `weight` fall back to 1, so averages and per-gram figures are 0 rather than a
    // division by zero when nothing was counted or the weight sum is 0.
    const qint64 n = count ? count : 1;
    const qint64 weight = sums[5] ? sums[5] : 1;
    // Per-gram figures go through 128 bits, so large sums cannot overflow.
    const auto perGram = [weight](qint64 sum) { return qint64(__int128(sum) * 100 / weight); };
    totals.values[3] = sums[3];
    totals.values[5] = sums[5];
    // Columns 6 and 9 show averages over the counted rows. Columns 7 and 10 are sums divided by
    // the weight in column 5. Example: sums[8] = 50000 (500,00) and sums[5] = 2000 (20,00) give
    // 50000 * 100 / 2000 = 2500, shown as 25,00. Column 4 is never filled.
    totals.values[6] = sums[6] / n;
    totals.values[7] = perGram(sums[8]);
    totals.values[8] = sums[8];
    totals.values[9] = sums[9] / n;
    totals.values[10] = perGram(sums[11]);
    totals.values[11] = sums[11];
    totals.values[12] = sums[12];
    return totals;
}

std::array<QString, ColumnCount> totalsTexts(const Totals &totals) {
    std::array<QString, ColumnCount> texts;
    if (totals.empty)
        return texts;
    for (int c = 3; c < ColumnCount; ++c) {
        // Column 4 gets no text, and neither do columns 0 to 2.
        if (c != 4)
            texts[size_t(c)] = turkishAmount(totals.values[size_t(c)]);
    }
    return texts;
}

QString turkishAmount(qint64 hundredths) {
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // The sign is taken off before formatting and put back at the end. Otherwise -5 would split
    // into whole 0 and cents -5 and lose its minus: it becomes "-0,05". Likewise -123456 gives
    // 1234 and 56, so "-1.234,56".
    const qint64 whole = hundredths / 100;
    const qint64 cents = hundredths % 100;
    const QString text =
        turkish.toString(whole < 0 ? -whole : whole) + QLatin1Char(',') +
        QStringLiteral("%1").arg(cents < 0 ? -cents : cents, 2, 10, QLatin1Char('0'));
    return hundredths < 0 ? QLatin1Char('-') + text : text;
}

QString rowCountText(qsizetype shown, qsizetype group) {
    QString text = QStringLiteral("Toplam %1 kayıt").arg(shown);
    // The filter note appears only when some rows of the group are hidden.
    if (shown != group)
        text += QStringLiteral(" (%1 kayıttan filtrelendi)").arg(group);
    return text;
}

StateMessage rowStateMessage(const Row &row, const QHash<QString, QList<qint64>> *identAlternatives,
                             bool testAccount) {
    const QString sender = row.cells.value(1);
    // This check comes before the state switch, so it wins over every state: the sender has
    // several saved numbers and the row has none chosen.
    if (!sender.isEmpty() && savedIdents(identAlternatives, sender).size() > 1 && row.id() == 0)
        return {QStringLiteral("Lütfen listeden kimlik no seçiniz"), 2};
    switch (row.state()) {
    case RowState::Removed:
        return {row.filtered ? QStringLiteral("FİLTRELENMİŞ") : QStringLiteral("SİLİNMİŞ"), 2};
    case RowState::Invalid:
        return {QStringLiteral("GEÇERSİZ"), 2};
    case RowState::Invoiced:
        return {(testAccount ? QStringLiteral("TEST FATURASI:  ") : QStringLiteral("FATURA:  ")) +
                    QString::fromLatin1(row.invoice->invoiceNumber),
                0};
    case RowState::Draft:
        // A draft whose load got no answer is shown as a warning, naming the step that settles it,
        // instead of as a draft.
        if (isSendUnknown(row))
            return {QStringLiteral("BELİRSİZ: Gönderilip gönderilmediği bilinmiyor, ") +
                        unknownStep(row.invoice->unknownMode),
                    2};
        return {(testAccount ? QStringLiteral("TEST TASLAĞI:  ") : QStringLiteral("TASLAK:  ")) +
                    QString::fromLatin1(row.invoice->invoiceNumber),
                0};
    case RowState::Ready:
        // A common name's number the statement did not print is worth a look.
        if (!row.sourceLine.isEmpty() && !printsNumber(row, row.id()) &&
            savedIdents(identAlternatives, sender).contains(row.id()))
            return {QStringLiteral("HAZIR (Kimlik No ekstrede yok: kayıtlı müşteriden)"), 0};
        return {QStringLiteral("HAZIR"), 0};
    case RowState::Pending:
        break;
    }
    // A pending row lacks something. A missing identity number is reported first. With fewer than
    // two names the sender is missing; otherwise several names make it ambiguous.
    if (row.id() == 0)
        return {QStringLiteral("EKSİK: Kimlik No"), 2};
    if (row.names.size() < 2)
        return {QStringLiteral("EKSİK: Gönderen"), 2};
    return {QStringLiteral("EKSİK: Gönderen (Belirsiz)"), 2};
}
