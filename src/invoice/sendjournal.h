#pragma once

#include "statement/invoiceline.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

struct Invoice;
class UserSettings;

// What is known of an invoice that left for the integrator.
enum class SendOutcome {
    Unknown = 0,   // it left, and no answer said whether it was taken
    Accepted = 1,  // the integrator holds it
    Refused = 2,   // the integrator answered that it did not take it
    Cancelled = 3, // a draft deleted at the integrator: the row may get a new one
    // A draft sent on to be issued (recorded in mode 1) or to be deleted
    // (mode 0), with no answer yet that told what became of it.
    Issuing = 4,
    Deleting = 5,
};

// What the journal keeps of a sent invoice to show it again: the buyer and
// the line as its document carried them.
struct SentInvoice {
    QString name;
    qint64 ident = 0;
    InvoiceLine line;
    // The payment's day ("yyyy-MM-dd"); empty in texts of earlier versions.
    QString date;
    // The account of the statement that printed the payment's line
    // (statementAccount); empty when not known, and in texts of earlier
    // versions.
    QString account;

    // A short text of a few hundred bytes.
    QString toText() const;
    // Nothing for a text that toText did not write (sends recorded without one).
    static std::optional<SentInvoice> fromText(const QString &text);
};

// One invoice of a send as the journal keeps it.
struct SendRecord {
    QString ettn;
    // The row's identity (rowIdentities); a row standing for several
    // payments gives their identities one a line, and is found by each.
    QString rowKey;
    int mode = 0; // 0 draft, 1 final
    QString issueTime;
    SendOutcome outcome = SendOutcome::Unknown;
    QString invoiceNumber;
    // The fingerprint of the document that left (invoiceDigest); empty for
    // sends recorded before fingerprints were kept.
    QString digest;
    // SentInvoice::toText of what left; empty when not kept.
    QString lines;
};

// The identity of each invoice's row: its payment (date, buyer, amount,
// note) and its occurrence among identical payments earlier in the list, so
// that two genuinely identical payments stay two rows. The list must be the
// whole statement or request the rows belong to.
QStringList rowIdentities(const QList<Invoice> &invoices);
// The keys under which earlier versions journaled a row's sends.
struct FormerKeys {
    // Its payment as those versions spelt it: the row's whatever they carried.
    QStringList keys;
    // A number the row carried in "id" with its payment's date and amount,
    // which other payments of that day and amount shared: the row's only for
    // a send of the row's own document (its digest).
    QString numbered;
    QString digest;
};

// The identities of a request's rows. A row that the client names by an id
// of its own (a non-empty text of clientIds, by position) is that id with
// the date and amount of its payment: one payment under one id is the same
// row in every request, whatever else a correction changes, and two
// identical payments under their own ids are two rows. Other rows are told
// by their payment as rowIdentities tells them. Texts and ids are compared
// in one spelling (normalizedRowId), the unnamed consumer's number as no
// number. formerKeys, when given, receives for each row the keys that
// earlier versions gave it (SendJournal::recallFormerKeys), from its values
// and from the number it carried in "id" (numberIds, by position).
QStringList paymentIdentities(const QList<Invoice> &invoices, const QStringList &clientIds,
                              QList<FormerKeys> *formerKeys = nullptr,
                              const QStringList &numberIds = {});
// A client's row id, or a text of a payment, in the form identities compare.
QString normalizedRowId(const QString &text);

// An ETTN in the one form the journal keeps it: a UUID, in any letter case
// and with or without braces and hyphens, as lower-case hex in 8-4-4-4-12
// groups; any other text as given.
QString journalEttn(const QString &ettn);

// A fingerprint of the invoice's document apart from its ETTN and time of
// issue: two sends of a payment with the same fingerprint carry the same
// invoice.
QString invoiceDigest(const Invoice &invoice);

// The user's record of the invoices sent to the integrator, in user.db.
// A send is written before its document leaves, and its outcome when an
// answer tells it. A row whose latest send in a mode was accepted has its
// invoice; one whose latest send has no known outcome is sent again only
// under the same ETTN, which the integrator refuses a second time.
// The production and the test account keep records apart: a journal reads
// and writes only those of the account the user's sends reach now
// (sendsToTestAccount), so an invoice of the test account is never taken
// for a legal one, nor the reverse.
class SendJournal {
public:
    explicit SendJournal(UserSettings *user);

    // Whether this journal's records are those of the test account.
    bool testAccount() const { return account == 1; }

    // Holds off the other sends of the same user while it lives, in this
    // process and in every other one on the same user.db, so that no two of
    // them find a row unsent and both send it. Between processes it is an
    // advisory lock on a file beside user.db, which the system lets go of
    // when its holder ends, however it ends: a lock left by a killed
    // process, another computer or an earlier version never holds a send.
    // It may be taken again on the same thread (a send started from a
    // nested event loop).
    class Exclusive {
    public:
        Exclusive(Exclusive &&other) noexcept;
        Exclusive &operator=(Exclusive &&) = delete;
        ~Exclusive();

        // Nothing may be sent without it.
        bool held() const { return local.owns_lock(); }
        // Why it is not held: empty when another send held it to the end of
        // the wait, else what kept the lock file from being opened or locked.
        const QString &problem() const { return failure; }

    private:
        friend class SendJournal;
        struct Shared;
        Exclusive(std::unique_lock<std::recursive_timed_mutex> held, Shared *shared);
        explicit Exclusive(QString failure);

        std::unique_lock<std::recursive_timed_mutex> local;
        Shared *shared = nullptr;
        QString failure;
    };
    // Waits for the lock at most as long as an integrator call may stay
    // silent (url.timeout), and no longer once the process gives up its
    // waits (abandonReplyWaits).
    [[nodiscard]] Exclusive exclusive() const;
    // Takes the lock only when nothing else holds it now.
    [[nodiscard]] Exclusive tryExclusive() const;

    // Rows journaled under the keys of earlier versions are found under
    // their keys of now too: formerKeys by position of keys.
    void recallFormerKeys(const QStringList &keys, const QList<FormerKeys> &formerKeys);

    // The latest send of the row in that mode, if any, also one that carried
    // the payment with others.
    std::optional<SendRecord> latest(const QString &rowKey, int mode) const;
    // Whether the row's latest send in that mode has no known outcome: the
    // row must not be sent as new.
    bool outcomeUnknown(const QString &rowKey, int mode) const;
    // Writes the sends of one load, with outcome unknown, in one synced
    // transaction. False, with nothing written, when that fails: the
    // document must not leave then.
    bool record(const QList<SendRecord> &sends);
    // The user's sends whose kept invoice is of that payment day
    // (SentInvoice::date), of every mode and outcome.
    QList<SendRecord> sentOn(const QString &day) const;
    // The user's send of that ETTN (compared as journalEttn), if the journal
    // has one.
    std::optional<SendRecord> ofEttn(const QString &ettn) const;
    // Writes each send's mode and outcome (and number, when given) under its
    // ETTN, adding those the journal lacks under their row keys and with
    // their lines, in one synced transaction. False, with nothing written,
    // when that fails.
    bool mark(const QList<SendRecord> &sends);
    // Records what became of a send; false when it could not be written.
    // A digest given is that of the document the integrator holds under the
    // ETTN, when it is not the one recorded last.
    bool settle(const QString &ettn, SendOutcome outcome, const QString &invoiceNumber = {},
                const QString &digest = {});

private:
    Exclusive::Shared *lockOfUser() const;
    Exclusive take(Exclusive::Shared *shared, std::unique_lock<std::recursive_timed_mutex> local,
                   QDeadlineTimer deadline) const;

    UserSettings *user;
    // 0 the production account, 1 the test account (the store's column).
    int account = 0;
    QHash<QString, FormerKeys> formerKeys;
};
