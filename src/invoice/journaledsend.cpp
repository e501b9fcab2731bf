#include "invoice/journaledsend.h"

#include "invoice/draftsteps.h"
#include "invoice/invoice.h"
#include "invoice/ubldocument.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

namespace {

// The number the load's answer gives the ETTN: by the ETTN where the answer
// names it, else by position.
QString numberOf(const LoadResult &load, const QString &ettn, qsizetype position) {
    for (qsizetype i = 0; i < load.ettnList.size(); ++i)
        if (load.ettnList.at(i).compare(ettn, Qt::CaseInsensitive) == 0)
            return load.invoiceNumbers.value(i);
    return load.invoiceNumbers.value(position);
}

// The row's latest send in the mode, an issue or deletion of a draft whose
// answer was lost settled first by the integrator's status.
std::optional<SendRecord> latestSettled(Integration &client, SendJournal &journal,
                                        const QString &rowKey, int mode) {
    const std::optional<SendRecord> latest = journal.latest(rowKey, mode);
    if (!latest)
        return latest;
    const SendRecord settled = settlePending(client, journal, *latest);
    return settled.outcome == latest->outcome ? latest : journal.latest(rowKey, mode);
}

} // namespace

bool JournaledSend::allAccepted() const {
    return std::all_of(invoices.cbegin(), invoices.cend(), [](const InvoiceSend &invoice) {
        return invoice.outcome == SendOutcome::Accepted;
    });
}

bool JournaledSend::anyUnknown() const {
    return std::any_of(invoices.cbegin(), invoices.cend(), [](const InvoiceSend &invoice) {
        return invoice.outcome == SendOutcome::Unknown;
    });
}

bool JournaledSend::anySentBefore() const {
    return std::any_of(invoices.cbegin(), invoices.cend(),
                       [](const InvoiceSend &invoice) { return invoice.sentBefore; });
}

bool JournaledSend::anyDiffers() const {
    return std::any_of(invoices.cbegin(), invoices.cend(),
                       [](const InvoiceSend &invoice) { return invoice.differs; });
}

JournaledSend sendJournaled(Integration &client, SendJournal &journal, int mode,
                            QList<Invoice> invoices, const QStringList &rowKeys, QWidget *parent) {
    const Integration::CallScope scope(&client);
    const auto exclusive = journal.exclusive();
    JournaledSend sent;
    sent.invoices.resize(invoices.size());
    if (!exclusive.held()) {
        sent.lockFailure = exclusive.problem();
        for (qsizetype i = 0; i < invoices.size(); ++i)
            sent.invoices[i].outcome = SendOutcome::Refused;
        return sent;
    }
    QList<qsizetype> loaded; // the invoices that go with this load
    // Of those, the ones an earlier send may have delivered, with the digest
    // of what that send carried.
    QHash<qsizetype, QString> leftBefore;
    // Of those, the ones refused before under the same ETTN (a refusal after
    // a repeat may have followed a delivery), with that send's digest.
    QHash<qsizetype, QString> refusedBefore;
    QStringList digests; // of the documents given now
    const auto settle = [&](qsizetype i, SendOutcome outcome, const QString &number,
                            bool alreadyThere, const QString &digest = {}) {
        InvoiceSend &invoice = sent.invoices[i];
        invoice.outcome = outcome;
        invoice.invoiceNumber = number;
        invoice.alreadyThere = alreadyThere;
        journal.settle(invoice.ettn, outcome, number, digest);
    };
    // Held by the integrator after all, as an earlier send (whose document
    // had heldDigest) delivered it: the row takes that invoice.
    const auto foundThere = [&](qsizetype i, const QString &heldDigest) {
        const std::optional<QString> number = client.lookUp(sent.invoices[i].ettn);
        if (!number)
            return false;
        settle(i, SendOutcome::Accepted, *number, true, heldDigest);
        sent.invoices[i].differs = !heldDigest.isEmpty() && heldDigest != digests.at(i);
        return true;
    };

    for (qsizetype i = 0; i < invoices.size(); ++i) {
        Invoice &invoice = invoices[i];
        digests.append(invoiceDigest(invoice));
        const QString &rowKey = rowKeys.value(i);
        // A payment with a final invoice (or one that may be) gets no draft.
        const std::optional<SendRecord> final =
            mode == 0 ? latestSettled(client, journal, rowKey, 1) : std::nullopt;
        const std::optional<SendRecord> earlier =
            final && final->outcome != SendOutcome::Refused
                ? final
                : latestSettled(client, journal, rowKey, mode);
        if (earlier && (isPending(*earlier) || earlier->mode != mode)) {
            InvoiceSend &taken = sent.invoices[i];
            taken = {earlier->ettn, earlier->invoiceNumber,
                     earlier->outcome == SendOutcome::Accepted ? SendOutcome::Accepted
                                                               : SendOutcome::Unknown};
            taken.sentBefore = taken.outcome == SendOutcome::Accepted;
            continue;
        }
        if (earlier && earlier->outcome == SendOutcome::Accepted) {
            InvoiceSend &taken = sent.invoices[i];
            taken = {earlier->ettn, earlier->invoiceNumber, SendOutcome::Accepted, true};
            taken.sentBefore = true;
            taken.differs = !earlier->digest.isEmpty() && earlier->digest != digests.last();
            continue;
        }
        if (earlier && earlier->outcome != SendOutcome::Cancelled) {
            invoice.ettn = earlier->ettn;
            invoice.issueTime = earlier->issueTime;
        } else {
            invoice.ettn = QUuid::createUuid().toString(QUuid::WithoutBraces);
            invoice.issueTime = issueTimeText();
        }
        sent.invoices[i].ettn = invoice.ettn;
        if (earlier && earlier->outcome == SendOutcome::Unknown) {
            if (foundThere(i, earlier->digest))
                continue;
            leftBefore.insert(i, earlier->digest);
        } else if (earlier && earlier->outcome == SendOutcome::Refused) {
            refusedBefore.insert(i, earlier->digest);
        }
        loaded.append(i);
    }
    // Invoices that did not leave now keep what the journal knows of them.
    const auto notSent = [&] {
        for (const qsizetype i : std::as_const(loaded))
            sent.invoices[i].outcome =
                leftBefore.contains(i) ? SendOutcome::Unknown : SendOutcome::Refused;
    };
    if (loaded.isEmpty())
        return sent;

    QList<Invoice> batch;
    QList<SendRecord> records;
    for (const qsizetype i : std::as_const(loaded)) {
        batch.append(invoices.at(i));
        SendRecord record;
        record.ettn = invoices.at(i).ettn;
        record.rowKey = rowKeys.value(i);
        record.mode = mode;
        record.issueTime = invoices.at(i).issueTime;
        record.digest = digests.at(i);
        records.append(record);
    }
    const QString xml = client.buildLoadXml(client.sendMode(mode), batch);
    if (xml.isEmpty()) {
        sent.documentFailed = true;
        notSent();
        return sent;
    }
    if (!journal.record(records)) {
        sent.journalFailed = true;
        notSent();
        return sent;
    }

    sent.load = client.postLoad(mode, xml, parent);
    for (qsizetype k = 0; k < loaded.size(); ++k) {
        const qsizetype i = loaded.at(k);
        if (sent.load.ok)
            settle(i, SendOutcome::Accepted, numberOf(sent.load, sent.invoices[i].ettn, k), false);
        else if (sent.load.outcomeUnknown)
            sent.invoices[i].outcome = SendOutcome::Unknown;
        // A refusal of an ETTN sent before, or of a load that went twice,
        // may mean the integrator holds it ("this ETTN exists").
        else if (leftBefore.contains(i)) {
            if (!foundThere(i, leftBefore.value(i)))
                sent.invoices[i].outcome = SendOutcome::Unknown;
        } else if (!(sent.load.repeated || refusedBefore.contains(i)) ||
                   !foundThere(i, refusedBefore.value(i, digests.at(i))))
            settle(i, SendOutcome::Refused, {}, false);
    }
    return sent;
}
