#include "invoice/journaledsend.h"

#include "invoice/invoice.h"
#include "invoice/soapenvelope.h"
#include "invoice/ubldocument.h"

#include <QSet>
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

JournaledSend sendJournaled(Integration &client, SendJournal &journal, int mode,
                            QList<Invoice> invoices, const QStringList &rowKeys, QWidget *parent) {
    const Integration::CallScope scope(&client);
    JournaledSend sent;
    sent.invoices.resize(invoices.size());
    QList<qsizetype> loaded;    // the invoices that go with this load
    QSet<qsizetype> leftBefore; // of those, the ones an earlier send may have delivered
    const auto settle = [&](qsizetype i, SendOutcome outcome, const QString &number,
                            bool alreadyThere) {
        InvoiceSend &invoice = sent.invoices[i];
        invoice.outcome = outcome;
        invoice.invoiceNumber = number;
        invoice.alreadyThere = alreadyThere;
        journal.settle(invoice.ettn, outcome, number);
    };
    // Held by the integrator after all: the row takes that invoice.
    const auto foundThere = [&](qsizetype i) {
        const std::optional<QString> number = client.lookUp(sent.invoices[i].ettn);
        if (number)
            settle(i, SendOutcome::Accepted, *number, true);
        return number.has_value();
    };

    for (qsizetype i = 0; i < invoices.size(); ++i) {
        Invoice &invoice = invoices[i];
        const std::optional<SendRecord> earlier = journal.latest(rowKeys.value(i), mode);
        if (earlier && earlier->outcome == SendOutcome::Accepted) {
            sent.invoices[i] = {earlier->ettn, earlier->invoiceNumber, SendOutcome::Accepted, true};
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
            if (foundThere(i))
                continue;
            leftBefore.insert(i);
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
        records.append(record);
    }
    const QString xml = client.buildLoadXml(client.sendMode(mode), batch);
    if (xml.isEmpty()) {
        sent.documentFailed = true;
        notSent();
        return sent;
    }
    if (!journal.record(records, withoutCredentials(xml))) {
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
        // A refusal of an ETTN sent before may mean the integrator holds it.
        else if (!leftBefore.contains(i))
            settle(i, SendOutcome::Refused, {}, false);
        else if (!foundThere(i))
            sent.invoices[i].outcome = SendOutcome::Unknown;
    }
    return sent;
}
