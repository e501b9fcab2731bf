#include "rows/samepayments.h"

#include "config/textnorm.h"
#include "invoice/sendjournal.h"
#include "statement/paymentkeys.h"
#include "statement/row.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

qint64 buyerNumber(qint64 ident) {
    return ident == placeholderTckn ? 0 : ident;
}

void addName(QStringList &names, const QString &name) {
    const QString comparable = comparableText(name);
    if (!comparable.isEmpty() && !names.contains(comparable))
        names.append(comparable);
}

// The texts under which a payment meets its other lines: its number, or
// else each of its names, beside its day and amount. Two faces share one
// exactly when samePayment holds.
QStringList faceKeys(const PaymentFace &face) {
    const QString payment = QString::fromLatin1(face.date) + QLatin1Char('|') +
                            QString::number(face.amount) + QLatin1Char('|');
    if (face.ident != 0)
        return {payment + QLatin1Char('#') + QString::number(face.ident)};
    QStringList keys;
    for (const QString &name : face.names)
        keys.append(payment + QLatin1Char('@') + name);
    return keys;
}

bool holdsInvoice(const Row &row) {
    return !row.invoice->ettn.isEmpty() || row.invoiced;
}

// A payment of a statement line that a document could be made of.
bool comparable(const Row &row) {
    return !row.invalid && row.amount > 0 && !row.invoice->payments.isEmpty();
}

// The statement of the row's payments just read; -1 for a row that was in
// the table before.
int statementOfRow(const Row &row, const QHash<QByteArray, int> &statementOf) {
    for (const QByteArray &key : paymentKeys(row)) {
        if (const auto found = statementOf.constFind(key); found != statementOf.cend())
            return *found;
    }
    return -1;
}

// The keys of an earlier row's payments: as their lines were read where
// every one of them is known so, else the row's own.
QStringList earlierKeys(const Row &row, const QHash<QByteArray, PaymentFace> &asRead) {
    QStringList keys;
    for (const QByteArray &payment : paymentKeys(row)) {
        const auto found = asRead.constFind(payment);
        if (found == asRead.cend())
            return faceKeys(paymentFace(row));
        keys.append(faceKeys(*found));
    }
    return keys.isEmpty() ? faceKeys(paymentFace(row)) : keys;
}

bool meets(const QStringList &keys, const QSet<QString> &among) {
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&among](const QString &key) { return among.contains(key); });
}

// The rows of list held, counted by reason, in words; empty when none.
QString reasonsText(const QList<Row> &rows, const QList<int> &list,
                    const QHash<QByteArray, SamePayment> &held) {
    int invoiced = 0;
    int inTable = 0;
    for (int index : list) {
        const SamePayment why = heldAsSame(rows.at(index), held);
        invoiced += why == SamePayment::Invoiced ? 1 : 0;
        inTable += why == SamePayment::InTable ? 1 : 0;
    }
    QStringList parts;
    if (invoiced > 0)
        parts.append(QStringLiteral("%1 satır daha önce başka bir ekstreden faturalanmış olabilir")
                         .arg(invoiced));
    if (inTable > 0)
        parts.append(QStringLiteral("%1 satır tabloda başka bir ekstreden de bulunuyor olabilir")
                         .arg(inTable));
    return parts.join(QStringLiteral(", "));
}

} // namespace

PaymentFace paymentFace(const Row &row) {
    PaymentFace face{row.date, row.amount, buyerNumber(row.id()), {}};
    for (const QByteArray &name : row.names)
        addName(face.names, QString::fromUtf8(name));
    return face;
}

PaymentFace paymentFace(const SentInvoice &sent) {
    PaymentFace face{sent.date.toLatin1(), sent.line.paid, buyerNumber(sent.ident), {}};
    addName(face.names, sent.name);
    return face;
}

bool samePayment(const PaymentFace &a, const PaymentFace &b) {
    const QStringList keys = faceKeys(b);
    return meets(faceKeys(a), QSet<QString>(keys.cbegin(), keys.cend()));
}

QHash<QByteArray, SamePayment> findSamePayments(const QList<Row> &rows,
                                                const QHash<QByteArray, int> &statementOf,
                                                const QList<SentInvoice> &invoiced,
                                                const QHash<QByteArray, PaymentFace> &asRead) {
    QSet<QString> sent;
    for (const SentInvoice &invoice : invoiced) {
        for (const QString &key : faceKeys(paymentFace(invoice)))
            sent.insert(key);
    }
    QSet<QString> earlier;
    QMap<int, QList<const Row *>> byStatement;
    for (const Row &row : rows) {
        if (!comparable(row))
            continue;
        const int statement = statementOfRow(row, statementOf);
        if (statement >= 0) {
            byStatement[statement].append(&row);
            continue;
        }
        for (const QString &key : earlierKeys(row, asRead))
            earlier.insert(key);
    }
    // Each statement meets the ones before it, never itself.
    QHash<QByteArray, SamePayment> found;
    for (const QList<const Row *> &statement : std::as_const(byStatement)) {
        for (const Row *row : statement) {
            if (holdsInvoice(*row))
                continue;
            const QStringList keys = faceKeys(paymentFace(*row));
            const SamePayment why = meets(keys, sent)      ? SamePayment::Invoiced
                                    : meets(keys, earlier) ? SamePayment::InTable
                                                           : SamePayment::None;
            if (why == SamePayment::None)
                continue;
            for (const QByteArray &payment : paymentKeys(*row))
                found.insert(payment, why);
        }
        for (const Row *row : statement) {
            for (const QString &key : faceKeys(paymentFace(*row)))
                earlier.insert(key);
        }
    }
    return found;
}

QList<QByteArray> paymentDays(const QList<Row> &rows, const QHash<QByteArray, int> &statementOf) {
    QList<QByteArray> days;
    for (const Row &row : rows) {
        if (comparable(row) && !holdsInvoice(row) && statementOfRow(row, statementOf) >= 0 &&
            !days.contains(row.date))
            days.append(row.date);
    }
    return days;
}

SamePayment heldAsSame(const Row &row, const QHash<QByteArray, SamePayment> &held) {
    if (held.isEmpty() || holdsInvoice(row))
        return SamePayment::None;
    SamePayment why = SamePayment::None;
    for (const QByteArray &key : paymentKeys(row))
        why = std::max(why, held.value(key, SamePayment::None));
    return why;
}

QList<int> rowsHeldAsSame(const QList<Row> &rows, const QList<int> &list,
                          const QHash<QByteArray, SamePayment> &held) {
    QList<int> found;
    for (int index : list) {
        if (heldAsSame(rows.at(index), held) != SamePayment::None)
            found.append(index);
    }
    return found;
}

void confirmSamePayments(const QList<Row> &rows, const QList<int> &list,
                         QHash<QByteArray, SamePayment> &held) {
    for (int index : list) {
        for (const QByteArray &key : paymentKeys(rows.at(index)))
            held.remove(key);
    }
}

StateMessage withSamePayment(const StateMessage &state, const Row &row, SamePayment why) {
    if (why == SamePayment::None || row.removed || row.invalid || holdsInvoice(row))
        return state;
    const QString reason =
        why == SamePayment::Invoiced
            ? QStringLiteral("ödeme daha önce başka bir ekstreden faturalanmış olabilir")
            : QStringLiteral("ödeme tabloda başka bir ekstreden de bulunuyor olabilir");
    if (row.state() != RowState::Ready)
        return {state.text + QStringLiteral("; bu ") + reason, 2};
    return {QStringLiteral("ONAY BEKLİYOR: Bu ") + reason +
                QStringLiteral("; gönderirken sorulur."),
            2};
}

QString samePaymentsFoundMessage(const QList<Row> &rows,
                                 const QHash<QByteArray, SamePayment> &found) {
    QList<int> all(rows.size());
    std::iota(all.begin(), all.end(), 0);
    const QString reasons = reasonsText(rows, all, found);
    return reasons.isEmpty() ? reasons
                             : reasons + QStringLiteral(": gönderirken onayınız sorulur.");
}

QString samePaymentsQuestion(const QList<Row> &rows, const QList<int> &list,
                             const QHash<QByteArray, SamePayment> &held, bool others) {
    QString text =
        reasonsText(rows, list, held) +
        QStringLiteral(".\nAynı ödemeyi iki kez faturalamamak için kontrol ediniz.\n\n") +
        (list.size() == 1 ? QStringLiteral("Bu satır da gönderilsin mi?")
                          : QStringLiteral("Bu satırlar da gönderilsin mi?"));
    if (others)
        text += QStringLiteral("\n(Hayır: yalnızca diğer satırlar gönderilir.)");
    return text;
}

QString samePaymentsHeldMessage(int count) {
    return QStringLiteral("%1 adet satır aynı ödeme olabileceği için gönderilmedi: tekrar "
                          "gönderirken onaylayın ya da silin.")
        .arg(count);
}
