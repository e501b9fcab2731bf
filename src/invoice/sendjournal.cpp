#include "invoice/sendjournal.h"

#include "config/clock.h"
#include "config/config.h"
#include "config/replywait.h"
#include "config/sentday.h"
#include "config/storeerror.h"
#include "config/textnorm.h"
#include "config/usersettings.h"
#include "invoice/integrationfactory.h"
#include "invoice/invoice.h"
#include "invoice/invoicelog.h"
#include "invoice/soaptransport.h"
#include "invoice/ubldocument.h"
#include "statement/row.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QXmlStreamWriter>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The spellings that row keys were made of: as given, in the form earlier
// versions compared (normalizeText), and in the form compared now.
enum class Spelling { AsGiven, Folded, Comparable };

QString spelt(const QString &text, Spelling spelling) {
    QString copy = text;
    switch (spelling) {
    case Spelling::AsGiven:
        return copy;
    case Spelling::Folded:
        return normalizeText(copy);
    case Spelling::Comparable:
        break;
    }
    return comparableText(copy);
}

// The payment an invoice stands for, as text that identical payments share.
QByteArray paymentText(const Invoice &invoice, Spelling spelling) {
    QStringList parts{invoice.issueDate, QString::number(invoice.customer.ident),
                      spelt(invoice.customer.name, spelling), QString::number(invoice.line.paid),
                      spelt(invoice.note, spelling)};
    if (spelling != Spelling::AsGiven && invoice.customer.ident == placeholderTckn)
        parts[1] = QStringLiteral("0");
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
    QJsonObject object{{"n", name}, {"i", ident}, {"l", amounts}};
    if (!date.isEmpty())
        object.insert(QStringLiteral("d"), date);
    if (!account.isEmpty())
        object.insert(QStringLiteral("a"), account);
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
    sent.date = object.value(QStringLiteral("d")).toString();
    sent.account = object.value(QStringLiteral("a")).toString();
    sent.line.caratId = qint8(amounts.at(0).toInteger());
    sent.line.quantityType = qint8(amounts.at(1).toInteger());
    for (qsizetype i = 0; i < qsizetype(std::size(sentAmounts)); ++i)
        sent.line.*sentAmounts[i] = amounts.at(2 + i).toInteger();
    return sent;
}

namespace {

QString sha256Hex(const QString &text) {
    return sha256Hex(text.toUtf8());
}

// A row the client names by an id is that payment as the bank printed it
// (its date and amount) under that id; what the client may correct (the
// buyer, the note) is not part of it. Other rows are their payment and its
// occurrence among identical ones of the list.
QStringList identities(const QList<Invoice> &invoices, const QStringList &clientIds,
                       Spelling spelling) {
    QStringList keys;
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        const Invoice &invoice = invoices.at(i);
        const QString id = spelt(clientIds.value(i), spelling);
        const QString named = id.isEmpty() ? QString() : QLatin1Char('@') + sha256Hex(id);
        if (spelling == Spelling::Comparable && !named.isEmpty()) {
            keys.append(
                sha256Hex(invoice.issueDate + QChar(0x1f) + QString::number(invoice.line.paid)) +
                named);
            continue;
        }
        const QString payment = sha256Hex(paymentText(invoice, spelling));
        keys.append(QStringLiteral("%1#%2%3").arg(payment).arg(seen[payment + named]++).arg(named));
    }
    return keys;
}

} // namespace

QStringList rowIdentities(const QList<Invoice> &invoices) {
    return identities(invoices, {}, Spelling::AsGiven);
}

QStringList paymentIdentities(const QList<Invoice> &invoices, const QStringList &clientIds,
                              QList<FormerKeys> *formerKeys, const QStringList &numberIds) {
    const QStringList keys = identities(invoices, clientIds, Spelling::Comparable);
    if (!formerKeys)
        return keys;
    const QStringList asGiven = identities(invoices, clientIds, Spelling::AsGiven);
    const QStringList folded = identities(invoices, clientIds, Spelling::Folded);
    // The numbers were taken for client ids, as texts are now.
    const QStringList numbered = identities(invoices, numberIds, Spelling::Comparable);
    formerKeys->clear();
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        FormerKeys former{{asGiven.at(i), folded.at(i)}, {}, {}};
        // Of identical payments in the request, the first takes the send.
        if (!numberIds.value(i).isEmpty() && keys.at(i).endsWith(QLatin1String("#0"))) {
            former.numbered = numbered.at(i);
            former.digest = invoiceDigest(invoices.at(i));
        }
        formerKeys->append(former);
    }
    return keys;
}

QString normalizedRowId(const QString &text) {
    return comparableText(text);
}

QString journalEttn(const QString &ettn) {
    QString hex = ettn.trimmed().toLower();
    if (hex.startsWith(QLatin1Char('{')) && hex.endsWith(QLatin1Char('}')))
        hex = hex.mid(1, hex.size() - 2);
    hex.remove(QLatin1Char('-'));
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{32}$"));
    if (!uuid.match(hex).hasMatch())
        return ettn;
    for (const int at : {20, 16, 12, 8})
        hex.insert(at, QLatin1Char('-'));
    return hex;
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
    : user(owner)
    , account(owner && sendsToTestAccount(*owner) ? 1 : 0) {}

// What the holders of one user's lock in this process share: how deep the
// holding thread has taken it, and the lock file while it is held. depth
// and file are touched only with mutex held.
struct SendJournal::Exclusive::Shared {
    std::recursive_timed_mutex mutex;
    int depth = 0;
    QString path; // empty for a store without a file
    int file = -1;

    enum class Take { Held, Busy, Failed };
    Take takeFile(QString *problem);
    void letGoOfFile();
};

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Whether the open file is the one the path names now.
bool stillAt(int file, const QByteArray &path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(file, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

SendJournal::Exclusive::Shared::Take SendJournal::Exclusive::Shared::takeFile(QString *problem) {
    const QByteArray name = QFile::encodeName(path);
    // A holder removes the file as it lets go: one locked after that is
    // opened again, until the lock is on the file the path names.
    for (int attempt = 0; attempt < 16; ++attempt) {
        if (file < 0)
            file = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // In a folder that turned read-only the file left there is locked as
        // it is: a lock does not need writing.
        if (file < 0)
            file = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            *problem = systemError(errno);
            return Take::Failed;
        }
        int locked = 0;
        do
            locked = ::flock(file, LOCK_EX | LOCK_NB);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                return Take::Busy;
            letGoOfFile();
            *problem = systemError(error);
            return Take::Failed;
        }
        if (stillAt(file, name))
            return Take::Held;
        ::close(std::exchange(file, -1));
    }
    return Take::Busy;
}

void SendJournal::Exclusive::Shared::letGoOfFile() {
    if (file < 0)
        return;
    ::close(std::exchange(file, -1));
}

SendJournal::Exclusive::Exclusive(std::unique_lock<std::recursive_timed_mutex> held, Shared *state)
    : local(std::move(held))
    , shared(state) {}

SendJournal::Exclusive::Exclusive(QString why)
    : failure(std::move(why)) {}

SendJournal::Exclusive::Exclusive(Exclusive &&other) noexcept
    : local(std::move(other.local))
    , shared(std::exchange(other.shared, nullptr))
    , failure(std::move(other.failure)) {}

SendJournal::Exclusive::~Exclusive() {
    if (!local.owns_lock() || --shared->depth > 0 || shared->file < 0)
        return;
    // Removed while still locked, so that no file is left behind for an
    // earlier version to wait for; a waiter that opened it opens the next.
    ::unlink(QFile::encodeName(shared->path).constData());
    shared->letGoOfFile();
}

SendJournal::Exclusive::Shared *SendJournal::lockOfUser() const {
    // One lock per user for the life of the process; map nodes stay put.
    static std::mutex guard;
    static std::map<QString, Exclusive::Shared> locks;
    const QString path = user->config->userDatabase().databaseName();
    const QString key = path + QLatin1Char('\n') + QString::number(user->uid);
    const std::lock_guard held(guard);
    Exclusive::Shared *shared = &locks[key];
    const bool onDisk = !path.isEmpty() && path != QLatin1String(":memory:");
    if (onDisk && shared->path.isEmpty())
        shared->path = path + QStringLiteral(".send-%1.lock").arg(user->uid);
    return shared;
}

SendJournal::Exclusive SendJournal::take(Exclusive::Shared *shared,
                                         std::unique_lock<std::recursive_timed_mutex> local,
                                         QDeadlineTimer deadline) const {
    if (!local.owns_lock())
        return Exclusive(QString());
    if (shared->depth > 0 || shared->path.isEmpty()) {
        ++shared->depth;
        return Exclusive(std::move(local), shared);
    }
    // A process giving up its waits starts no send.
    if (replyWaitsAbandoned())
        return Exclusive(QString());
    QString problem;
    for (;;) {
        switch (shared->takeFile(&problem)) {
        case Exclusive::Shared::Take::Held:
            ++shared->depth;
            return Exclusive(std::move(local), shared);
        case Exclusive::Shared::Take::Failed:
            // The path stays in the log: answers name no server path.
            qCWarning(lcInvoice).noquote()
                << "Failed to lock the send journal" << shared->path << ":" << problem;
            return Exclusive(problem);
        case Exclusive::Shared::Take::Busy:
            break;
        }
        if (deadline.hasExpired() || startingSendsStopped()) {
            shared->letGoOfFile();
            return Exclusive(QString());
        }
        QThread::msleep(20);
    }
}

SendJournal::Exclusive SendJournal::exclusive() const {
    Exclusive::Shared *shared = lockOfUser();
    const QDeadlineTimer deadline(integratorLimits(user).idleMs);
    std::unique_lock local(shared->mutex, std::defer_lock);
    // Another thread's send of the user: waited for within the same bound,
    // and no longer once sends may not start.
    if (!local.try_lock()) {
        qCInfo(lcInvoice) << "A send of user" << user->uid << "waits for the one in progress";
        while (!local.try_lock_for(std::chrono::milliseconds(20)))
            if (deadline.hasExpired() || startingSendsStopped())
                return Exclusive(QString());
    }
    return take(shared, std::move(local), deadline);
}

SendJournal::Exclusive SendJournal::tryExclusive() const {
    Exclusive::Shared *shared = lockOfUser();
    std::unique_lock local(shared->mutex, std::try_to_lock);
    return take(shared, std::move(local), QDeadlineTimer(0));
}

namespace {

// The columns readRecord reads, of sends as s.
constexpr const char *recordColumns = "SELECT s.ettn, s.rowkey, s.mode, s.itime, s.outcome, "
                                      "s.number, s.digest, s.lines, s.docid FROM ";

// The send of the query's current row.
SendRecord recordAt(const QSqlQuery &query) {
    SendRecord record;
    record.ettn = query.value(0).toString();
    record.rowKey = query.value(1).toString();
    record.mode = query.value(2).toInt();
    record.issueTime = query.value(3).toString();
    record.outcome = SendOutcome(query.value(4).toInt());
    record.invoiceNumber = query.value(5).toString();
    record.digest = query.value(6).toString();
    record.lines = query.value(7).toString();
    return record;
}

// Runs a query prepared with prepareWaiting; a lock held elsewhere is waited
// for, so that a row is never read as unsent for a busy store.
std::optional<SendRecord> readRecord(QSqlQuery &query) {
    if (!execWaiting(query)) {
        failed(query, "Failed to read the send journal:");
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return recordAt(query);
}

// Runs write in one transaction whose commit reaches the disk before the
// caller goes on; false, with nothing written, when any of it fails.
bool syncedWrite(QSqlDatabase db, const std::function<bool(QSqlQuery &)> &write) {
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous = FULL")))
        return failed(pragma, "Failed to set up the send journal:");
    // The write lock is taken at the start, so that the transaction never
    // meets another writer half-way; a lock held elsewhere is waited for.
    QSqlQuery step(db);
    if (!prepareWaiting(step, QStringLiteral("BEGIN IMMEDIATE")) || !execWaiting(step))
        return failed(step, "Failed to start the send journal's transaction:");
    QSqlQuery query(db);
    if (!write(query)) {
        failed(query, "Failed to write the send journal:");
        db.rollback();
        return false;
    }
    // A commit waits for the readers of the store to finish.
    if (prepareWaiting(step, QStringLiteral("COMMIT")) && execWaiting(step))
        return true;
    failed(step, "Failed to commit the send journal:");
    db.rollback();
    return false;
}

// Lists each payment of the sends that carry several (row keys of more
// than one line) on its own, for the user's sends of the account only.
bool writePayments(QSqlQuery &query, int uid, int account, const QList<SendRecord> &sends) {
    if (!query.prepare(
            QStringLiteral("INSERT OR IGNORE INTO send_payments (ettn, uid, rowkey) SELECT ettn, "
                           "uid, ? FROM sends WHERE ettn = ? AND uid = ? AND account = ?")))
        return false;
    for (const SendRecord &send : sends) {
        const QStringList payments = send.rowKey.split(QLatin1Char('\n'));
        if (payments.size() < 2)
            continue;
        for (const QString &payment : payments) {
            for (const QVariant &value :
                 {QVariant(payment), QVariant(send.ettn), QVariant(uid), QVariant(account)})
                query.addBindValue(value);
            if (!query.exec())
                return false;
        }
    }
    return true;
}

} // namespace

void SendJournal::recallFormerKeys(const QStringList &keys, const QList<FormerKeys> &former) {
    for (qsizetype i = 0; i < keys.size() && i < former.size(); ++i)
        formerKeys.insert(keys.at(i), former.at(i));
}

std::optional<SendRecord> SendJournal::latest(const QString &rowKey, int mode) const {
    QSqlQuery query(user->config->userDatabase());
    // Three searches, each on its index: the row's own sends (under its key
    // of now or of an earlier version), those of its own document under a
    // number it carried, and those that carried its payment with others.
    if (!prepareWaiting(query,
                        QLatin1String(recordColumns) +
                            QStringLiteral("sends s WHERE s.uid = ? AND s.rowkey IN (?, ?, ?) "
                                           "AND s.mode = ? AND s.account = ? UNION ALL ") +
                            QLatin1String(recordColumns) +
                            QStringLiteral("sends s WHERE s.uid = ? AND s.rowkey = ? AND s.mode "
                                           "= ? AND s.digest = ? AND s.account = ? UNION ALL ") +
                            QLatin1String(recordColumns) +
                            QStringLiteral("send_payments p JOIN sends s ON s.ettn = "
                                           "p.ettn WHERE p.uid = ? AND p.rowkey = ? AND "
                                           "s.mode = ? AND s.account = ? ORDER BY 9 DESC "
                                           "LIMIT 1"))) {
        failed(query, "Failed to read the send journal:");
        return std::nullopt;
    }
    const FormerKeys former = formerKeys.value(rowKey);
    // A null key finds nothing.
    const QVariant numbered = former.numbered.isEmpty() ? QVariant() : QVariant(former.numbered);
    for (const QVariant &value :
         {QVariant(user->uid), QVariant(rowKey), QVariant(former.keys.value(0, rowKey)),
          QVariant(former.keys.value(1, rowKey)), QVariant(mode), QVariant(account),
          QVariant(user->uid), numbered, QVariant(mode), QVariant(former.digest), QVariant(account),
          QVariant(user->uid), QVariant(rowKey), QVariant(mode), QVariant(account)})
        query.addBindValue(value);
    return readRecord(query);
}

QList<SendRecord> SendJournal::sentOn(const QString &day) const {
    QList<SendRecord> sends;
    QSqlQuery query(user->config->userDatabase());
    // The expression of the day index, unchanged, so that the index is used.
    if (!prepareWaiting(query,
                        QLatin1String(recordColumns) +
                            QStringLiteral("sends s WHERE s.uid = ? AND %1 = ? AND s.account = ?")
                                .arg(QLatin1String(sentDayExpression)))) {
        failed(query, "Failed to read the send journal:");
        return sends;
    }
    query.addBindValue(user->uid);
    query.addBindValue(day);
    query.addBindValue(account);
    if (!execWaiting(query)) {
        failed(query, "Failed to read the send journal:");
        return sends;
    }
    while (query.next())
        sends.append(recordAt(query));
    return sends;
}

std::optional<SendRecord> SendJournal::ofEttn(const QString &ettn) const {
    QSqlQuery query(user->config->userDatabase());
    if (!prepareWaiting(query, QLatin1String(recordColumns) +
                                   QStringLiteral("sends s WHERE s.uid = ? AND s.account = ? AND "
                                                  "s.ettn IN (?, ?) ORDER BY s.ettn = ? DESC "
                                                  "LIMIT 1"))) {
        failed(query, "Failed to read the send journal:");
        return std::nullopt;
    }
    const QString form = journalEttn(ettn);
    for (const QVariant &value :
         {QVariant(user->uid), QVariant(account), QVariant(form), QVariant(ettn), QVariant(form)})
        query.addBindValue(value);
    return readRecord(query);
}

bool SendJournal::mark(const QList<SendRecord> &sends) {
    const QString now = Clock::now().toString(Qt::ISODate);
    // Another user's ETTN, or one of the other account, is never changed.
    return syncedWrite(user->config->userDatabase(), [&](QSqlQuery &upsert) {
        if (!upsert.prepare(QStringLiteral(
                "INSERT INTO sends (ettn, uid, rowkey, mode, stime, itime, docid, outcome, number, "
                "lines, account) VALUES (?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?) ON CONFLICT(ettn) DO "
                "UPDATE SET mode = excluded.mode, outcome = excluded.outcome, number = "
                "COALESCE(NULLIF(excluded.number, ''), number) WHERE uid = excluded.uid AND "
                "account = excluded.account")))
            return false;
        for (const SendRecord &send : sends) {
            for (const QVariant &value : {QVariant(send.ettn), QVariant(user->uid),
                                          QVariant(send.rowKey), QVariant(send.mode), QVariant(now),
                                          QVariant(send.issueTime.isEmpty() ? now : send.issueTime),
                                          QVariant(int(send.outcome)), QVariant(send.invoiceNumber),
                                          QVariant(send.lines), QVariant(account)})
                upsert.addBindValue(value);
            if (!upsert.exec())
                return false;
        }
        return writePayments(upsert, user->uid, account, sends);
    });
}

bool SendJournal::outcomeUnknown(const QString &rowKey, int mode) const {
    const std::optional<SendRecord> record = latest(rowKey, mode);
    return record && record->outcome == SendOutcome::Unknown;
}

bool SendJournal::record(const QList<SendRecord> &sends) {
    const QString now = Clock::now().toString(Qt::ISODate);
    return syncedWrite(user->config->userDatabase(), [&](QSqlQuery &insert) {
        // The load's number orders the sends; its document is not kept.
        if (!insert.prepare(
                QStringLiteral("INSERT INTO send_documents (uid, document) VALUES (?, '')")))
            return false;
        insert.addBindValue(user->uid);
        if (!insert.exec())
            return false;
        const QVariant docId = insert.lastInsertId();
        if (!insert.prepare(QStringLiteral(
                "INSERT OR REPLACE INTO sends (ettn, uid, rowkey, mode, stime, itime, docid, "
                "outcome, number, digest, lines, account) VALUES (?, ?, ?, ?, ?, ?, ?, 0, NULL, ?, "
                "?, ?)")))
            return false;
        for (const SendRecord &send : sends) {
            for (const QVariant &value :
                 {QVariant(send.ettn), QVariant(user->uid), QVariant(send.rowKey),
                  QVariant(send.mode), QVariant(now), QVariant(send.issueTime), docId,
                  QVariant(send.digest), QVariant(send.lines), QVariant(account)})
                insert.addBindValue(value);
            if (!insert.exec())
                return false;
        }
        return writePayments(insert, user->uid, account, sends);
    });
}

bool SendJournal::settle(const QString &ettn, SendOutcome outcome, const QString &invoiceNumber,
                         const QString &digest) {
    QSqlQuery update(user->config->userDatabase());
    if (!prepareWaiting(update,
                        QStringLiteral("UPDATE sends SET outcome = ?, number = ?, digest = "
                                       "COALESCE(NULLIF(?, ''), digest) WHERE ettn = ? AND uid = ? "
                                       "AND account = ?")))
        return failed(update, "Failed to record a send's outcome:");
    update.addBindValue(int(outcome));
    update.addBindValue(invoiceNumber);
    update.addBindValue(digest);
    update.addBindValue(ettn);
    update.addBindValue(user->uid);
    update.addBindValue(account);
    return execWaiting(update) || failed(update, "Failed to record a send's outcome:");
}
