/*
 * Turns the counts of one send into one status line and its level. sendMessage checks for special
 * cases in a fixed order. A failed journal comes first, then deletions alone, then outcomes with
 * only one or two kinds of count, and each of these gets a fixed sentence. Any other mix falls to
 * countsMessage, which joins every count that is not zero. Whenever an outcome is unknown, the
 * text ends with unknownStep, which names the key whose send of that mode looks the invoices up.
 */
#include "rows/sendcounts.h"

#include "invoice/integration.h"

#include <QStringList>

namespace {

QString target(const SendMode &mode) {
    return QString::fromUtf8(mode.target);
}

StateMessage sentMessage(const SendMode &mode, int count, const QByteArray &firstNumber) {
    // A send of one row names its invoice number when one came back; otherwise the plain sentence
    // is used.
    if (count == 1 && !firstNumber.isEmpty())
        return {QStringLiteral("Fatura %1 gönderildi:  %2")
                    .arg(target(mode), QString::fromUtf8(firstNumber)),
                1};
    if (count == 1)
        return {QStringLiteral("Fatura %1 gönderildi.").arg(target(mode)), 1};
    return {QStringLiteral("%1 adet fatura %2 gönderildi.").arg(count).arg(target(mode)), 1};
}

// A reply that did not come, or that does not match the rows sent: the
// integrator may hold the invoices, which the next send of the mode looks up.
StateMessage unknownMessage(const SendMode &mode, int issued, int count) {
    // The leading space lets the step follow the sentence's closing "!" directly.
    const QString next = QLatin1Char(' ') + unknownStep(mode.mode);
    // With issued drafts the line tells both counts, issued and unknown; without any, it says only
    // that the outcome is unknown.
    if (issued > 0)
        return {QStringLiteral("%1 adet taslak %2 gönderildi fakat %3 adet faturanın %2 "
                               "gönderilip gönderilmediği bilinmiyor!")
                        .arg(issued)
                        .arg(target(mode))
                        .arg(count) +
                    next,
                3};
    return {
        QStringLiteral("Faturaların %1 gönderilip gönderilmediği bilinmiyor!").arg(target(mode)) +
            next,
        3};
}

StateMessage failedMessage(const SendMode &mode, int issued, int count) {
    if (issued > 0)
        return {
            QStringLiteral("%1 adet taslak %2 gönderildi fakat %3 adet fatura %2 gönderilemedi!")
                .arg(issued)
                .arg(target(mode))
                .arg(count),
            2};
    return {QStringLiteral("Faturalar %1 gönderilirken hata oluştu!").arg(target(mode)), 3};
}

// Every count that is not zero, in the order of what happened.
StateMessage countsMessage(const SendMode &mode, const SendCounts &counts) {
    // Refused rows and drafts that were not issued are folded into one count, as are issued and
    // loaded rows. For example, issued 2 and loaded 1 read as 3 sent.
    const int sent = counts.issued + counts.loaded;
    const int notSent = counts.notSent + counts.failedDrafts;
    QStringList parts;
    if (sent > 0)
        parts.append(QStringLiteral("%1 adet fatura %2 gönderildi").arg(sent).arg(target(mode)));
    if (counts.found > 0)
        parts.append(QStringLiteral("%1 adet fatura daha önce %2 gönderilmiş")
                         .arg(counts.found)
                         .arg(target(mode)));
    if (counts.deleted > 0)
        parts.append(QStringLiteral("%1 adet taslak silindi").arg(counts.deleted));
    if (counts.unknown > 0)
        parts.append(QStringLiteral("%1 adet faturanın gönderilip gönderilmediği bilinmiyor")
                         .arg(counts.unknown));
    // A canceled send says the invoices were not sent rather than that they could not be.
    if (notSent > 0)
        parts.append((counts.canceled ? QStringLiteral("%1 adet fatura gönderilmedi")
                                      : QStringLiteral("%1 adet fatura gönderilemedi"))
                         .arg(notSent));
    QString text = parts.join(QStringLiteral(", "));
    if (counts.canceled)
        text.prepend(QStringLiteral("İşlem iptal edildi: "));
    // Any unknown or unsent row ends the text with "!". The level is 3 when any row is unknown,
    // else 2 when any was not sent, else 1. For example, issued 2 with unknown 1 gives a "sent"
    // part and an "unknown" part, then the step, at level 3.
    text += counts.unknown > 0 || notSent > 0 ? QStringLiteral("!") : QStringLiteral(".");
    if (counts.unknown > 0)
        text += QLatin1Char(' ') + unknownStep(mode.mode);
    return {text, counts.unknown > 0 ? 3 : notSent > 0 ? 2 : 1};
}

} // namespace

QString unknownStep(int mode) {
    return QStringLiteral("%1 ile entegratörde sorgulanır.")
        .arg(mode == 1 ? QStringLiteral("Ctrl+F11") : QStringLiteral("F9"));
}

StateMessage sendMessage(const SendMode &mode, const SendCounts &counts) {
    // Drafts issued before the load could not be recorded are said too.
    if (counts.journalFailed && counts.issued > 0)
        return {QStringLiteral("%1 adet taslak %2 gönderildi fakat gönderim kaydedilemediği için "
                               "%3 adet fatura %2 gönderilmedi!")
                    .arg(counts.issued)
                    .arg(target(mode))
                    .arg(counts.notSent),
                3};
    // This check follows the one above, so it is reached only when no draft was issued before the
    // journal failed.
    if (counts.journalFailed)
        return {QStringLiteral("Gönderim kaydedilemediği için faturalar %1 gönderilmedi!")
                    .arg(target(mode)),
                3};
    // The sentence below applies only when nothing else happened. Deleting one draft gets its own
    // wording.
    const int sent = counts.issued + counts.loaded;
    // Deletions of the clerk's whose answer was lost, found done.
    if (counts.deleted > 0 &&
        sent + counts.found + counts.unknown + counts.notSent + counts.failedDrafts == 0)
        return {counts.deleted == 1
                    ? QStringLiteral("Taslak silindi.")
                    : QStringLiteral("%1 adet fatura taslaktan silindi.").arg(counts.deleted),
                1};
    // plain means nothing was found, deleted or canceled. Each of the next five checks needs it
    // and picks the sentence for the one or two kinds of count that are nonzero.
    const bool plain = counts.found == 0 && counts.deleted == 0 && !counts.canceled;
    // If only sent rows exist, they are named. If every count is zero, the result is an empty
    // message.
    if (plain && counts.unknown == 0 && counts.notSent == 0 && counts.failedDrafts == 0)
        return sent > 0 ? sentMessage(mode, sent, counts.firstNumber) : StateMessage{};
    // Only failed drafts: failedMessage is called with no issued drafts, so it takes its level-3
    // wording.
    if (plain && counts.unknown == 0 && counts.notSent == 0 && sent == 0)
        return failedMessage(mode, 0, counts.failedDrafts);
    if (plain && counts.unknown == 0 && counts.notSent == 0)
        return {QStringLiteral("%1 adet fatura %2 gönderildi fakat %3 adet taslak %2 "
                               "gönderilemedi!")
                    .arg(sent)
                    .arg(target(mode))
                    .arg(counts.failedDrafts),
                2};
    // Only issued drafts and refused rows.
    if (plain && counts.unknown == 0 && counts.loaded == 0 && counts.failedDrafts == 0)
        return failedMessage(mode, counts.issued, counts.notSent);
    // Only issued drafts and unknown rows.
    if (plain && counts.loaded == 0 && counts.notSent == 0 && counts.failedDrafts == 0)
        return unknownMessage(mode, counts.issued, counts.unknown);
    // A cancel with nothing done. Refused rows and failed drafts do not stop this short sentence.
    if (counts.canceled && sent == 0 && counts.found == 0 && counts.unknown == 0 &&
        counts.deleted == 0)
        return {QStringLiteral("İşlem iptal edildi."), 2};
    // A single row found sent before, with its number known, names that number.
    if (counts.found == 1 && sent + counts.unknown + counts.notSent + counts.failedDrafts == 0 &&
        !counts.firstNumber.isEmpty())
        return {QStringLiteral("Fatura daha önce %1 gönderilmiş:  %2")
                    .arg(target(mode), QString::fromUtf8(counts.firstNumber)),
                1};
    return countsMessage(mode, counts);
}
