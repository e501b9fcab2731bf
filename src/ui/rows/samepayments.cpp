#include "rows/samepayments.h"

#include "config/textnorm.h"
#include "invoice/sendjournal.h"
#include "statement/invoiceline.h"
#include "statement/paymentkeys.h"
#include "statement/row.h"
#include "statement/statementaccount.h"

#include <QDate>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <functional>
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

// A row that may be held: a comparable one that holds no invoice yet.
bool mayBeHeld(const Row &row) {
    return comparable(row) && !holdsInvoice(row);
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

QString dayText(const QByteArray &date) {
    return QDate::fromString(QString::fromLatin1(date), Qt::ISODate)
        .toString(QStringLiteral("dd.MM.yyyy"));
}

QString invoiceWhere(const QByteArray &number, const QByteArray &date) {
    if (number.isEmpty())
        return QStringLiteral("%1 tarihli fatura").arg(dayText(date));
    return QStringLiteral("%1 tarihli %2 numaralı fatura")
        .arg(dayText(date), QString::fromUtf8(number));
}

QString fileWhere(const PaymentFace &face) {
    const QString file = face.file.isEmpty() ? QStringLiteral("tablodaki bir satır") : face.file;
    if (face.account.isEmpty())
        return file;
    return QStringLiteral("%1, hesap %2").arg(file, accountText(face.account));
}

// A line or an invoice that a new line may repeat: its faceKeys and
// account, the payments by which lines are known to be it already, and
// what a line paired with it is held as.
struct Counterpart {
    QStringList keys;
    QString account;
    QByteArrayList payments;
    HeldPayment held;
};

// The counterparts of a row of the table: one per payment as its line was
// read where every one is known so, else the row as it stands. file: its
// statement's, when the row was read with this import.
QList<Counterpart> rowCounterparts(const Row &row, const QHash<QByteArray, PaymentFace> &asRead,
                                   const QString &file = {}) {
    const bool invoiced = holdsInvoice(row);
    const auto counterpart = [&](PaymentFace face, const QByteArrayList &payments) {
        if (!file.isEmpty())
            face.file = file;
        const QString where =
            invoiced ? invoiceWhere(row.invoice->invoiceNumber, face.date) : fileWhere(face);
        return Counterpart{faceKeys(face),
                           face.account,
                           payments,
                           {invoiced ? SamePayment::Invoiced : SamePayment::InTable, where}};
    };
    const QByteArrayList payments = paymentKeys(row);
    QList<Counterpart> found;
    for (const QByteArray &payment : payments) {
        const auto face = asRead.constFind(payment);
        if (face == asRead.cend())
            return {counterpart(paymentFace(row), payments)};
        found.append(counterpart(*face, {payment}));
    }
    return found;
}

// The journal's invoices that no row of the table holds: one a row holds
// is met as that row.
QList<Counterpart> invoicesApart(const QList<Row> &rows, const QList<JournalInvoice> &invoiced) {
    QSet<QByteArray> ofRows;
    for (const Row &row : rows) {
        if (!row.invoice->ettn.isEmpty())
            ofRows.insert(row.invoice->ettn);
        for (const QByteArray &payment : paymentKeys(row))
            ofRows.insert(payment);
    }
    QList<Counterpart> apart;
    for (const JournalInvoice &invoice : invoiced) {
        if (ofRows.contains(invoice.ettn) ||
            std::any_of(invoice.payments.cbegin(), invoice.payments.cend(),
                        [&ofRows](const QByteArray &key) { return ofRows.contains(key); }))
            continue;
        apart.append(
            {faceKeys(paymentFace(invoice.sent)),
             invoice.sent.account,
             invoice.payments,
             {SamePayment::Invoiced, invoiceWhere(invoice.number, invoice.sent.date.toLatin1())}});
    }
    return apart;
}

// Pairs each line with at most one counterpart of pool that may be its
// payment, and each counterpart with at most one line, as many pairs as
// there can be; an invoice is offered before a line of the table. Answers
// each line's counterpart, -1 for none. Linear in a large set of identical
// payments: each key's counterparts are passed over once they are taken.
QList<int> pairByCount(const QList<PaymentFace> &lines, const QList<const Counterpart *> &pool) {
    QHash<QString, QList<int>> byKey;
    for (int c = 0; c < pool.size(); ++c) {
        for (const QString &key : pool.at(c)->keys) {
            QList<int> &list = byKey[key];
            if (list.isEmpty() || list.last() != c)
                list.append(c);
        }
    }
    for (QList<int> &list : byKey) {
        std::stable_sort(list.begin(), list.end(), [&pool](int a, int b) {
            return pool.at(a)->held.why > pool.at(b)->held.why;
        });
    }
    QList<QStringList> keysOf;
    for (const PaymentFace &line : lines)
        keysOf.append(faceKeys(line));
    QList<int> lineOf(pool.size(), -1);
    QList<int> pairOf(lines.size(), -1);
    const auto meets = [&](int line, int c) {
        return !accountsDiffer(lines.at(line).account, pool.at(c)->account);
    };
    const auto take = [&](int line, int c) {
        lineOf[c] = line;
        pairOf[line] = c;
    };
    // Where each key's list may still hold a free counterpart: one taken
    // stays taken, though another line may take it over.
    QHash<QString, qsizetype> firstFree;
    const auto takeFree = [&](int line) {
        for (const QString &key : keysOf.at(line)) {
            const QList<int> &list = byKey[key];
            qsizetype &from = firstFree[key];
            while (from < list.size() && lineOf.at(list.at(from)) >= 0)
                ++from;
            for (qsizetype i = from; i < list.size(); ++i) {
                if (lineOf.at(list.at(i)) < 0 && meets(line, list.at(i))) {
                    take(line, list.at(i));
                    return true;
                }
            }
        }
        return false;
    };
    // Else a counterpart whose line can take another, a few steps deep; a
    // key that gave a line of that account none is not searched again in
    // the same search.
    constexpr int deepest = 16;
    QList<bool> seen;
    QSet<QString> spent;
    std::function<bool(int, int)> moveOver = [&](int line, int depth) {
        for (const QString &key : keysOf.at(line)) {
            const QString search = key + QLatin1Char('\n') + lines.at(line).account;
            if (spent.contains(search))
                continue;
            for (int c : byKey.value(key)) {
                if (seen.at(c) || !meets(line, c))
                    continue;
                seen[c] = true;
                if (lineOf.at(c) < 0 || (depth < deepest && moveOver(lineOf.at(c), depth + 1))) {
                    take(line, c);
                    return true;
                }
            }
            spent.insert(search);
        }
        return false;
    };
    for (int line = 0; line < lines.size(); ++line) {
        if (takeFree(line))
            continue;
        seen.fill(false, pool.size());
        spent.clear();
        moveOver(line, 0);
    }
    return pairOf;
}

// Holds the payments of the rows that pair with a counterpart of pool.
void holdPaired(const QList<const Row *> &rows, const QList<const Counterpart *> &pool,
                HeldPayments &found) {
    QList<PaymentFace> lines;
    for (const Row *row : rows)
        lines.append(paymentFace(*row));
    const QList<int> pairs = pairByCount(lines, pool);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (pairs.at(r) < 0)
            continue;
        for (const QByteArray &payment : paymentKeys(*rows.at(r)))
            found.insert(payment, pool.at(pairs.at(r))->held);
    }
}

bool meets(const QStringList &keys, const QSet<QString> &among) {
    return std::any_of(keys.cbegin(), keys.cend(),
                       [&among](const QString &key) { return among.contains(key); });
}

// The rows of list held, counted by reason, in words; empty when none.
QString reasonsText(const QList<Row> &rows, const QList<int> &list, const HeldPayments &held) {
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
    PaymentFace face{row.date, row.amount, buyerNumber(row.id()), {}, {}, row.invoice->account};
    for (const QByteArray &name : row.names)
        addName(face.names, QString::fromUtf8(name));
    return face;
}

PaymentFace paymentFace(const SentInvoice &sent) {
    PaymentFace face{sent.date.toLatin1(), sent.line.paid, buyerNumber(sent.ident), {}, {},
                     sent.account};
    addName(face.names, sent.name);
    return face;
}

bool samePayment(const PaymentFace &a, const PaymentFace &b) {
    const QStringList keys = faceKeys(b);
    return !accountsDiffer(a.account, b.account) &&
           meets(faceKeys(a), QSet<QString>(keys.cbegin(), keys.cend()));
}

HeldPayments findSamePayments(const QList<Row> &rows, const ImportedStatements &imported,
                              const QList<JournalInvoice> &invoiced,
                              const QHash<QByteArray, PaymentFace> &asRead) {
    QList<Counterpart> earlier = invoicesApart(rows, invoiced);
    QMap<int, QList<const Row *>> byStatement;
    for (const Row &row : rows) {
        if (!comparable(row))
            continue;
        const int statement = statementOfRow(row, imported.statementOf);
        if (statement >= 0)
            byStatement[statement].append(&row);
        else
            earlier.append(rowCounterparts(row, asRead));
    }
    // Each statement meets the ones before it, never itself.
    HeldPayments found;
    for (auto statement = byStatement.cbegin(); statement != byStatement.cend(); ++statement) {
        const QByteArrayList readAgain = imported.readAgain.value(statement.key());
        QList<const Counterpart *> pool;
        for (const Counterpart &counterpart : std::as_const(earlier)) {
            if (std::none_of(
                    counterpart.payments.cbegin(), counterpart.payments.cend(),
                    [&readAgain](const QByteArray &key) { return readAgain.contains(key); }))
                pool.append(&counterpart);
        }
        QList<const Row *> open = *statement;
        open.removeIf([](const Row *row) { return holdsInvoice(*row); });
        holdPaired(open, pool, found);
        for (const Row *row : *statement)
            earlier.append(rowCounterparts(*row, {}, imported.files.value(statement.key())));
    }
    return found;
}

HeldPayments findInvoicedPayments(const QList<Row> &rows, const QList<int> &list,
                                  const QList<JournalInvoice> &invoiced) {
    const QList<Counterpart> apart = invoicesApart(rows, invoiced);
    QList<const Counterpart *> pool;
    for (const Counterpart &counterpart : apart)
        pool.append(&counterpart);
    QList<const Row *> open;
    for (int index : list) {
        const Row &row = rows.at(index);
        if (mayBeHeld(row))
            open.append(&row);
    }
    HeldPayments found;
    holdPaired(open, pool, found);
    return found;
}

QList<QByteArray> paymentDays(const QList<Row> &rows, const QHash<QByteArray, int> &statementOf) {
    QList<QByteArray> days;
    for (const Row &row : rows) {
        if (mayBeHeld(row) && statementOfRow(row, statementOf) >= 0 && !days.contains(row.date))
            days.append(row.date);
    }
    return days;
}

QList<QByteArray> paymentDays(const QList<Row> &rows, const QList<int> &list) {
    QList<QByteArray> days;
    for (int index : list) {
        const Row &row = rows.at(index);
        if (mayBeHeld(row) && !days.contains(row.date))
            days.append(row.date);
    }
    return days;
}

namespace {

// The hold of the row's weightiest reason.
HeldPayment heldOf(const Row &row, const HeldPayments &held) {
    HeldPayment found;
    if (held.isEmpty() || holdsInvoice(row))
        return found;
    for (const QByteArray &key : paymentKeys(row)) {
        const auto hold = held.constFind(key);
        if (hold != held.cend() && hold->why > found.why)
            found = *hold;
    }
    return found;
}

// Where the row's own line was read: its file and account, as the other
// line's are named; empty when neither is known.
QString ownWhere(const Row &row, const QHash<QByteArray, PaymentFace> &asRead) {
    PaymentFace face = paymentFace(row);
    for (const QByteArray &payment : paymentKeys(row)) {
        const auto read = asRead.constFind(payment);
        if (read != asRead.cend() && !read->file.isEmpty()) {
            face.file = read->file;
            break;
        }
    }
    if (face.file.isEmpty())
        return face.account.isEmpty() ? QString()
                                      : QStringLiteral("hesap %1").arg(accountText(face.account));
    return fileWhere(face);
}

// One held row of a question: its payment, where its own line and the
// other line are.
QString heldRowText(const Row &row, const QString &where,
                    const QHash<QByteArray, PaymentFace> &asRead) {
    const QString own = ownWhere(row, asRead);
    return QStringLiteral("%1 %2 %3 TL%4; diğeri: %5")
        .arg(dayText(row.date), QString::fromUtf8(row.names.value(0)).trimmed(),
             moneyText(row.amount),
             own.isEmpty() ? QString() : QStringLiteral(" (bu satır: %1)").arg(own), where)
        .simplified();
}

// The rows of a question named one by one, at most this many.
constexpr int namedRows = 10;

} // namespace

SamePayment heldAsSame(const Row &row, const HeldPayments &held) {
    return heldOf(row, held).why;
}

QString heldWhere(const Row &row, const HeldPayments &held) {
    return heldOf(row, held).where;
}

QList<int> rowsHeldAsSame(const QList<Row> &rows, const QList<int> &list,
                          const HeldPayments &held) {
    QList<int> found;
    for (int index : list) {
        if (heldAsSame(rows.at(index), held) != SamePayment::None)
            found.append(index);
    }
    return found;
}

void confirmSamePayments(const QList<Row> &rows, const QList<int> &list, HeldPayments &held) {
    for (int index : list) {
        for (const QByteArray &key : paymentKeys(rows.at(index)))
            held.remove(key);
    }
}

StateMessage withSamePayment(const StateMessage &state, const Row &row, SamePayment why,
                             const QString &where) {
    if (why == SamePayment::None || row.removed || row.invalid || holdsInvoice(row))
        return state;
    QString reason =
        why == SamePayment::Invoiced
            ? QStringLiteral("ödeme daha önce başka bir ekstreden faturalanmış olabilir")
            : QStringLiteral("ödeme tabloda başka bir ekstreden de bulunuyor olabilir");
    if (!where.isEmpty())
        reason += QStringLiteral(" (%1)").arg(where);
    if (row.state() != RowState::Ready)
        return {state.text + QStringLiteral("; bu ") + reason, 2};
    return {QStringLiteral("ONAY BEKLİYOR: Bu ") + reason +
                QStringLiteral("; gönderirken sorulur."),
            2};
}

QString samePaymentsFoundMessage(const QList<Row> &rows, const HeldPayments &found) {
    QList<int> all(rows.size());
    std::iota(all.begin(), all.end(), 0);
    const QString reasons = reasonsText(rows, all, found);
    return reasons.isEmpty() ? reasons
                             : reasons + QStringLiteral(": gönderirken onayınız sorulur.");
}

QString samePaymentsQuestion(const QList<Row> &rows, const QList<int> &list,
                             const HeldPayments &held, bool others,
                             const QHash<QByteArray, PaymentFace> &asRead) {
    QStringList named;
    for (int index : list.first(std::min<qsizetype>(list.size(), namedRows))) {
        const Row &row = rows.at(index);
        named.append(heldRowText(row, heldWhere(row, held), asRead));
    }
    if (list.size() > namedRows)
        named.append(QStringLiteral("… ve %1 satır daha").arg(list.size() - namedRows));
    QString text = reasonsText(rows, list, held) + QStringLiteral(":\n") +
                   named.join(QLatin1Char('\n')) +
                   QStringLiteral("\nAynı ödemeyi iki kez faturalamamak için kontrol ediniz.\n\n") +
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
