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

QString dayAndAmount(const PaymentFace &face) {
    return QString::fromLatin1(face.date) + QLatin1Char('|') + QString::number(face.amount) +
           QLatin1Char('|');
}

// The digits a face shows of its number: all of a known one, those of a
// masked one, none of an unknown one.
QByteArray shownDigits(const PaymentFace &face) {
    return face.ident != 0 ? identText(face.ident).toLatin1() : face.mask;
}

// Two numbers, each known, masked or unknown, that may be one.
bool digitsFit(const QByteArray &a, const QByteArray &b) {
    if (a.isEmpty() || b.isEmpty())
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i) != '*' && b.at(i) != '*' && a.at(i) != b.at(i))
            return false;
    }
    return true;
}

// The number printed, else the one given since; 0 for none.
qint64 givenNumber(const PaymentFace &face) {
    return face.ident != 0 ? face.ident : face.claimed;
}

// The lists a face stands in as a counterpart: its number's, and each of
// its names', apart for printed and unknown numbers.
QStringList listedKeys(const PaymentFace &face) {
    const QString payment = dayAndAmount(face);
    QStringList keys;
    if (givenNumber(face) != 0)
        keys.append(payment + QLatin1Char('#') + QString::number(givenNumber(face)));
    const QChar kind = face.ident != 0 ? QLatin1Char('K') : QLatin1Char('U');
    for (const QString &name : face.names)
        keys.append(payment + kind + name);
    return keys;
}

// The lists where a line looks for its counterparts: a number meets the
// same number; a printed one a name of an unknown one, an unknown one a
// name of either. The digits shown must fit besides (digitsFit).
QStringList searchedKeys(const PaymentFace &face) {
    const QString payment = dayAndAmount(face);
    QStringList keys;
    if (givenNumber(face) != 0)
        keys.append(payment + QLatin1Char('#') + QString::number(givenNumber(face)));
    for (const QString &name : face.names) {
        if (face.ident == 0)
            keys.append(payment + QLatin1Char('K') + name);
        keys.append(payment + QLatin1Char('U') + name);
    }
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

// A line or an invoice that a new line may repeat: its listedKeys, account
// and shownDigits, the payments by which lines are known to be it already,
// and what a line paired with it is held as.
// statement: the statement its line was read from, when known.
struct Counterpart {
    QStringList keys;
    QString account;
    QByteArray digits;
    QString statement;
    QByteArrayList payments;
    HeldPayment held;
};

// The statement a line was read from, by its file and account; empty when
// not known.
QString statementOf(const PaymentFace &face) {
    return face.file.isEmpty() ? QString() : face.file + QLatin1Char('\n') + face.account;
}

Counterpart counterpartOf(const PaymentFace &face, const QByteArrayList &payments,
                          const HeldPayment &held) {
    return {listedKeys(face), face.account, shownDigits(face), statementOf(face), payments, held};
}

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
        return counterpartOf(face, payments,
                             {invoiced ? SamePayment::Invoiced : SamePayment::InTable, where});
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
        apart.append(counterpartOf(
            paymentFace(invoice.sent), invoice.payments,
            {SamePayment::Invoiced, invoiceWhere(invoice.number, invoice.sent.date.toLatin1())}));
    }
    return apart;
}

// The counterparts one kind of line may take from one list: those of an
// account it may share whose digits fit. free: before it every one is
// taken; walked: before it every one was tried by the search since its
// last success, which found the list spent.
struct Bucket {
    QList<int> members;
    qsizetype free = 0;
    qsizetype walked = 0;
    bool spent = false;
    bool touched = false;
};

// Pairs each line with at most one counterpart of pool that may be its
// payment, and each counterpart with at most one line, as many pairs as
// there can be; an invoice is offered before a line of the table. Answers
// each line's counterpart, -1 for none. Linear in a large set of identical
// payments: lines of one kind share their lists, a taken counterpart is
// passed over for good and a list a failed search walked is not walked
// again until a search succeeds.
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
    QList<Bucket> buckets;
    QHash<QString, int> bucketIds;
    QList<QList<int>> bucketsOf(lines.size());
    for (int line = 0; line < lines.size(); ++line) {
        const PaymentFace &face = lines.at(line);
        const QByteArray digits = shownDigits(face);
        const QString statement = statementOf(face);
        for (const QString &key : searchedKeys(face)) {
            const auto list = byKey.constFind(key);
            if (list == byKey.cend())
                continue;
            const QString id = key + QLatin1Char('\n') + face.account + QLatin1Char('\n') +
                               QString::fromLatin1(digits) + QLatin1Char('\n') + statement;
            auto bucket = bucketIds.constFind(id);
            if (bucket == bucketIds.cend()) {
                // Lines of one statement are never paired with each other.
                Bucket made;
                for (int c : *list) {
                    const Counterpart &other = *pool.at(c);
                    if (!accountsDiffer(face.account, other.account) &&
                        digitsFit(digits, other.digits) &&
                        (statement.isEmpty() || other.statement != statement))
                        made.members.append(c);
                }
                buckets.append(std::move(made));
                bucket = bucketIds.insert(id, int(buckets.size() - 1));
            }
            bucketsOf[line].append(*bucket);
        }
    }
    QList<int> lineOf(pool.size(), -1);
    QList<int> pairOf(lines.size(), -1);
    const auto take = [&](int line, int c) {
        lineOf[c] = line;
        pairOf[line] = c;
    };
    const auto takeFree = [&](int line) {
        for (int b : bucketsOf.at(line)) {
            Bucket &bucket = buckets[b];
            while (bucket.free < bucket.members.size() &&
                   lineOf.at(bucket.members.at(bucket.free)) >= 0)
                ++bucket.free;
            if (bucket.free < bucket.members.size()) {
                take(line, bucket.members.at(bucket.free));
                return true;
            }
        }
        return false;
    };
    // Else a counterpart whose line can take another, a few steps deep. What
    // a failed search tried stays tried until a search succeeds: the pairs
    // it met have not changed.
    constexpr int deepest = 16;
    QList<bool> seen(pool.size(), false);
    QList<int> seenList;
    QList<int> touched;
    std::function<bool(int, int)> moveOver = [&](int line, int depth) {
        for (int b : bucketsOf.at(line)) {
            Bucket &bucket = buckets[b];
            if (bucket.spent)
                continue;
            if (!bucket.touched) {
                bucket.touched = true;
                touched.append(b);
            }
            while (bucket.walked < bucket.members.size()) {
                const int c = bucket.members.at(bucket.walked++);
                if (seen.at(c))
                    continue;
                seen[c] = true;
                seenList.append(c);
                if (lineOf.at(c) < 0 || (depth < deepest && moveOver(lineOf.at(c), depth + 1))) {
                    take(line, c);
                    return true;
                }
            }
            bucket.spent = true;
        }
        return false;
    };
    for (int line = 0; line < lines.size(); ++line) {
        if (takeFree(line) || !moveOver(line, 0))
            continue;
        for (int c : std::as_const(seenList))
            seen[c] = false;
        for (int b : std::as_const(touched)) {
            buckets[b].walked = 0;
            buckets[b].spent = buckets[b].touched = false;
        }
        seenList.clear();
        touched.clear();
    }
    return pairOf;
}

// Holds the payments of the rows that pair with a counterpart of pool; a
// row's statement is its file's in asRead.
void holdPaired(const QList<const Row *> &rows, const QList<const Counterpart *> &pool,
                HeldPayments &found, const QHash<QByteArray, PaymentFace> &asRead = {}) {
    QList<PaymentFace> lines;
    for (const Row *row : rows) {
        lines.append(paymentFace(*row));
        const QByteArrayList payments = paymentKeys(*row);
        if (const auto face = asRead.constFind(payments.value(0)); face != asRead.cend()) {
            lines.last().file = face->file;
            lines.last().account = face->account;
        }
    }
    const QList<int> pairs = pairByCount(lines, pool);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (pairs.at(r) < 0)
            continue;
        for (const QByteArray &payment : paymentKeys(*rows.at(r)))
            found.insert(payment, pool.at(pairs.at(r))->held);
    }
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

} // namespace

PaymentFace paymentFace(const Row &row) {
    const qint64 number = buyerNumber(row.id());
    PaymentFace face{row.date, row.amount, number, {}, 0, {}, {}, row.invoice->account};
    if (!printsNumber(row, number)) {
        face.ident = 0;
        face.claimed = number;
        face.mask = maskedNumber(row.sourceLine);
    }
    for (const QByteArray &name : row.names)
        addName(face.names, QString::fromUtf8(name));
    return face;
}

PaymentFace paymentFace(const SentInvoice &sent) {
    PaymentFace face{sent.date.toLatin1(), sent.line.paid, buyerNumber(sent.ident), {}, 0, {}, {},
                     sent.account};
    addName(face.names, sent.name);
    return face;
}

bool samePayment(const PaymentFace &a, const PaymentFace &b) {
    if (a.date != b.date || a.amount != b.amount || accountsDiffer(a.account, b.account) ||
        !digitsFit(shownDigits(a), shownDigits(b)))
        return false;
    if (givenNumber(a) != 0 && givenNumber(a) == givenNumber(b))
        return true;
    return (a.ident == 0 || b.ident == 0) &&
           std::any_of(a.names.cbegin(), a.names.cend(),
                       [&b](const QString &name) { return b.names.contains(name); });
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
        const QByteArrayList again = imported.readAgain.value(statement.key());
        const QSet<QByteArray> readAgain(again.cbegin(), again.cend());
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
                                  const QList<JournalInvoice> &invoiced,
                                  const QList<int> &renumbered,
                                  const QHash<QByteArray, PaymentFace> &asRead,
                                  const HeldPayments &held) {
    const QList<Counterpart> apart = invoicesApart(rows, invoiced);
    QList<const Counterpart *> pool;
    for (const Counterpart &counterpart : apart)
        pool.append(&counterpart);
    const QSet<int> given(renumbered.cbegin(), renumbered.cend());
    QList<const Row *> open;
    QList<const Row *> renamed;
    QSet<const Row *> lines;
    for (int index : list) {
        const Row &row = rows.at(index);
        if (!mayBeHeld(row))
            continue;
        if (given.contains(index)) {
            renamed.append(&row);
            lines.insert(&row);
        } else {
            open.append(&row);
        }
    }
    HeldPayments found;
    holdPaired(open, pool, found);
    if (renamed.isEmpty())
        return found;
    // A number given since meets the other statements' rows too, each as
    // its lines were read: what the import compared, now with the number.
    QList<Counterpart> table;
    for (const Row &row : rows) {
        if (comparable(row) && !lines.contains(&row) && heldOf(row, held).why == SamePayment::None)
            table.append(rowCounterparts(row, asRead));
    }
    for (const Counterpart &counterpart : std::as_const(table))
        pool.append(&counterpart);
    holdPaired(renamed, pool, found, asRead);
    return found;
}

ComparedPayments::Again ComparedPayments::compareNow(const QList<Row> &rows, const QList<int> &list,
                                                     const QList<JournalInvoice> &invoiced) {
    // Each day's invoices now, the latest place among them.
    QHash<QByteArray, qsizetype> latest;
    for (const JournalInvoice &invoice : invoiced) {
        const QByteArray day = invoice.sent.date.toLatin1();
        QHash<QByteArray, qsizetype> &places = order[day];
        const qsizetype place = places.value(invoice.ettn, places.size());
        places.insert(invoice.ettn, place);
        latest[day] = std::max(latest.value(day), place + 1);
    }
    Again again;
    for (int index : list) {
        const Row &row = rows.at(index);
        const qint64 number = buyerNumber(row.id());
        const auto before = met.constFind(row.invoice->payments);
        if (before == met.cend() || before->day != row.date ||
            before->invoices < latest.value(row.date))
            again.unmet.append(index);
        if (before != met.cend() && before->number != number)
            again.renumbered.append(index);
        met.insert(row.invoice->payments, {row.date, order.value(row.date).size(), number});
    }
    return again;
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
