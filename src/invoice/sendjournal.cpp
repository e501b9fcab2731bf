#include "invoice/sendjournal.h"

#include "config/clock.h"
#include "config/config.h"
#include "config/storeerror.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "invoice/invoice.h"
#include "invoice/invoicelog.h"
#include "invoice/ubldocument.h"
#include "statement/row.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamWriter>

#include <map>

namespace {

// The payment an invoice stands for, as text that identical payments share;
// normalised, in the one spelling of its values.
QByteArray paymentText(const Invoice &invoice, bool normalised) {
    QStringList parts{invoice.issueDate, QString::number(invoice.customer.ident),
                      invoice.customer.name, QString::number(invoice.line.paid), invoice.note};
    if (normalised) {
        if (invoice.customer.ident == placeholderTckn)
            parts[1] = QStringLiteral("0");
        parts[2] = normalizedRowId(parts[2]);
        parts[4] = normalizedRowId(parts[4]);
    }
    return parts.join(QChar(0x1f)).toUtf8();
}

QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool failed(const QSqlQuery &query, const char *what) {
    qCWarning(lcInvoice) << what << query.lastError().text();
    return false;
}

// The fields of a line a document shows, in the order SentInvoice's text
// keeps them.
constexpr qint64 InvoiceLine::*sentAmounts[] = {
    &InvoiceLine::paid,         &InvoiceLine::quantity,     &InvoiceLine::productRate,
    &InvoiceLine::unitPaid,     &InvoiceLine::productPrice, &InvoiceLine::laborPerUnit,
    &InvoiceLine::laborPerGram, &InvoiceLine::laborFee,     &InvoiceLine::tax,
    &InvoiceLine::net,          &InvoiceLine::fineRate,
};

} // namespace

QString SentInvoice::toText() const {
    QJsonArray amounts{line.caratId, line.quantityType};
    for (const auto field : sentAmounts)
        amounts.append(line.*field);
    const QJsonObject object{{"n", name}, {"i", ident}, {"l", amounts}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<SentInvoice> SentInvoice::fromText(const QString &text) {
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const QJsonArray amounts = object.value(QStringLiteral("l")).toArray();
    if (amounts.size() != 2 + qsizetype(std::size(sentAmounts)))
        return std::nullopt;
    SentInvoice sent;
    sent.name = object.value(QStringLiteral("n")).toString();
    sent.ident = object.value(QStringLiteral("i")).toInteger();
    sent.line.caratId = qint8(amounts.at(0).toInteger());
    sent.line.quantityType = qint8(amounts.at(1).toInteger());
    for (qsizetype i = 0; i < qsizetype(std::size(sentAmounts)); ++i)
        sent.line.*sentAmounts[i] = amounts.at(2 + i).toInteger();
    return sent;
}

namespace {

QStringList identities(const QList<Invoice> &invoices, const QStringList &clientIds,
                       bool normalised) {
    QStringList keys;
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        const QString payment = sha256Hex(paymentText(invoices.at(i), normalised));
        const QString id = normalised ? normalizedRowId(clientIds.value(i)) : clientIds.value(i);
        const QString named = id.isEmpty() ? QString() : QLatin1Char('@') + sha256Hex(id.toUtf8());
        keys.append(QStringLiteral("%1#%2%3").arg(payment).arg(seen[payment + named]++).arg(named));
    }
    return keys;
}

} // namespace

QStringList rowIdentities(const QList<Invoice> &invoices) {
    return identities(invoices, {}, false);
}

QStringList paymentIdentities(const QList<Invoice> &invoices, const QStringList &clientIds,
                              QStringList *formerKeys) {
    if (formerKeys)
        *formerKeys = identities(invoices, clientIds, false);
    return identities(invoices, clientIds, true);
}

QString normalizedRowId(QString text) {
    return normalizeText(text);
}

QString invoiceDigest(const Invoice &invoice) {
    Invoice fixed = invoice;
    fixed.ettn.clear();
    fixed.issueTime = QStringLiteral("00:00:00");
    QByteArray document;
    QXmlStreamWriter writer(&document);
    writeUyumsoftInvoice(writer, fixed);
    return sha256Hex(document);
}

SendJournal::SendJournal(UserSettings *owner)
    : user(owner) {}

std::unique_lock<std::recursive_mutex> SendJournal::exclusive() const {
    // One lock per user for the life of the process; map nodes stay put.
    static std::mutex guard;
    static std::map<QString, std::recursive_mutex> locks;
    const QString key = user->config->userDatabase().databaseName() + QLatin1Char('\n') +
                        QString::number(user->uid);
    std::recursive_mutex *lock = nullptr;
    {
        const std::lock_guard held(guard);
        lock = &locks[key];
    }
    return std::unique_lock(*lock);
}

void SendJournal::recallFormerKeys(const QStringList &keys, const QStringList &formerKeys) {
    for (qsizetype i = 0; i < keys.size() && i < formerKeys.size(); ++i)
        formerKey.insert(keys.at(i), formerKeys.at(i));
}

std::optional<SendRecord> SendJournal::latest(const QString &rowKey, int mode) const {
    // A row read as unsent is sent: a lock held elsewhere is waited for.
    QSqlQuery query(user->config->userDatabase());
    // Two searches, each on its index: the row's own sends (under its key
    // of now or of an earlier version), and those that carried its payment
    // with others.
    if (!prepareWaiting(
            query,
            QStringLiteral(
                "SELECT ettn, itime, outcome, number, digest, lines, docid FROM sends WHERE uid = "
                "? AND rowkey IN (?, ?) AND mode = ? UNION ALL SELECT s.ettn, s.itime, s.outcome, "
                "s.number, s.digest, s.lines, s.docid FROM send_payments p JOIN sends s ON s.ettn "
                "= p.ettn WHERE p.uid = ? AND p.rowkey = ? AND s.mode = ? ORDER BY 7 DESC LIMIT "
                "1"))) {
        failed(query, "Failed to read the send journal:");
        return std::nullopt;
    }
    for (const QVariant &value :
         {QVariant(user->uid), QVariant(rowKey), QVariant(formerKey.value(rowKey, rowKey)),
          QVariant(mode), QVariant(user->uid), QVariant(rowKey), QVariant(mode)})
        query.addBindValue(value);
    if (!execWaiting(query)) {
        failed(query, "Failed to read the send journal:");
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    SendRecord record;
    record.ettn = query.value(0).toString();
    record.rowKey = rowKey;
    record.mode = mode;
    record.issueTime = query.value(1).toString();
    record.outcome = SendOutcome(query.value(2).toInt());
    record.invoiceNumber = query.value(3).toString();
    record.digest = query.value(4).toString();
    record.lines = query.value(5).toString();
    return record;
}

bool SendJournal::outcomeUnknown(const QString &rowKey, int mode) const {
    const std::optional<SendRecord> record = latest(rowKey, mode);
    return record && record->outcome == SendOutcome::Unknown;
}

bool SendJournal::record(const QList<SendRecord> &sends) {
    QSqlDatabase db = user->config->userDatabase();
    // Each commit reaches the disk before the document leaves.
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous = FULL")))
        return failed(pragma, "Failed to set up the send journal:");
    // The write lock is taken at the start, so that the transaction never
    // meets another writer half-way; a lock held elsewhere is waited for.
    QSqlQuery step(db);
    if (!prepareWaiting(step, QStringLiteral("BEGIN IMMEDIATE")) || !execWaiting(step))
        return failed(step, "Failed to start the send journal's transaction:");
    const auto rollBack = [&db](const QSqlQuery &query) {
        failed(query, "Failed to write the send journal:");
        db.rollback();
        return false;
    };
    // The load's number orders the sends; its document is not kept.
    QSqlQuery insert(db);
    if (!insert.prepare(
            QStringLiteral("INSERT INTO send_documents (uid, document) VALUES (?, '')")))
        return rollBack(insert);
    insert.addBindValue(user->uid);
    if (!insert.exec())
        return rollBack(insert);
    const QVariant docId = insert.lastInsertId();
    const QString now = Clock::now().toString(Qt::ISODate);
    if (!insert.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO sends (ettn, uid, rowkey, mode, stime, itime, docid, outcome, "
            "number, digest, lines) VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL, ?, ?)")))
        return rollBack(insert);
    QSqlQuery part(db);
    if (!part.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO send_payments (ettn, uid, rowkey) VALUES (?, ?, ?)")))
        return rollBack(part);
    for (const SendRecord &send : sends) {
        for (const QVariant &value :
             {QVariant(send.ettn), QVariant(user->uid), QVariant(send.rowKey), QVariant(send.mode),
              QVariant(now), QVariant(send.issueTime), docId, QVariant(send.digest),
              QVariant(send.lines)})
            insert.addBindValue(value);
        if (!insert.exec())
            return rollBack(insert);
        const QStringList payments = send.rowKey.split(QLatin1Char('\n'));
        if (payments.size() < 2)
            continue;
        for (const QString &payment : payments) {
            for (const QVariant &value :
                 {QVariant(send.ettn), QVariant(user->uid), QVariant(payment)})
                part.addBindValue(value);
            if (!part.exec())
                return rollBack(part);
        }
    }
    // A commit waits for the readers of the store to finish.
    if (prepareWaiting(step, QStringLiteral("COMMIT")) && execWaiting(step))
        return true;
    rollBack(step);
    return false;
}

bool SendJournal::settle(const QString &ettn, SendOutcome outcome, const QString &invoiceNumber,
                         const QString &digest) {
    QSqlQuery update(user->config->userDatabase());
    if (!prepareWaiting(
            update, QStringLiteral("UPDATE sends SET outcome = ?, number = ?, digest = "
                                   "COALESCE(NULLIF(?, ''), digest) WHERE ettn = ? AND uid = ?")))
        return failed(update, "Failed to record a send's outcome:");
    update.addBindValue(int(outcome));
    update.addBindValue(invoiceNumber);
    update.addBindValue(digest);
    update.addBindValue(ettn);
    update.addBindValue(user->uid);
    return execWaiting(update) || failed(update, "Failed to record a send's outcome:");
}
