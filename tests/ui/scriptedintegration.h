#pragma once

// An integrator client for desktop tests: it records every call and answers
// from a script, and can run a step while a call "waits", as a real call
// serves the window's events from its nested event loop.

#include "invoice/invoice.h"
#include "offlineintegration.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

class ScriptedIntegration : public OfflineIntegration {
public:
    // postLoad answers: accepted, how many ETTNs and numbers it names, and
    // whether the answer never came.
    struct Load {
        bool ok = true;
        int ettns = -1; // -1: one per invoice of the document
        bool unknown = false;
    };

    QList<Load> loads;
    QList<int> sends;    // sendDrafts answers; 0 when none is left
    QList<bool> cancels; // cancelDrafts answers; false when none is left
    // Whether a failed sendDrafts or cancelDrafts lost its answer rather
    // than being refused.
    bool answersLost = false;
    QList<int> statuses;  // queryStatus answers; -1 when none is left
    QList<HeldAs> states; // heldAs answers; Unknown when none is left
    // What lookUp finds: ETTN -> invoice number. Every ETTN looked up.
    QHash<QString, QString> held;
    QStringList lookedUp;
    // Runs inside the next call, once.
    std::function<void()> duringCall;

    // "postLoad 0", "sendDrafts", "cancelDrafts", "queryStatus", "heldAs
    // <ETTN>", in order.
    QStringList calls;
    QList<QList<int>> callRows;
    // Every document posted, as it was posted.
    QStringList posted;
    // The invoices of every document built, in order.
    QList<QList<Invoice>> documents;
    int issued = 0;

    QString buildLoadXml(const SendMode &mode, const QList<Invoice> &invoices) override {
        if (invoices.isEmpty())
            return {};
        documents.append(invoices);
        return QStringLiteral("<%1 invoices=\"%2\"/>")
            .arg(QLatin1String(mode.operation))
            .arg(invoices.size());
    }
    LoadResult postLoad(int mode, const QString &xml, QWidget *) override {
        record(QStringLiteral("postLoad %1").arg(mode), {});
        posted.append(xml);
        const Load load = loads.isEmpty() ? Load{} : loads.takeFirst();
        LoadResult result;
        result.ok = load.ok && !load.unknown;
        result.outcomeUnknown = load.unknown;
        if (!result.ok)
            return result;
        const int count = load.ettns >= 0 ? load.ettns : int(documentSize(xml));
        for (int i = 0; i < count; ++i) {
            ++issued;
            result.ettnList.append(QStringLiteral("ETTN-%1").arg(issued));
            result.invoiceNumbers.append(
                QStringLiteral("ORV2024%1").arg(issued, 9, 10, QLatin1Char('0')));
        }
        return result;
    }
    int sendDrafts(const QList<int> &rowIndexes, QWidget *) override {
        record(QStringLiteral("sendDrafts"), rowIndexes);
        return sends.isEmpty() ? 0 : sends.takeFirst();
    }
    bool cancelDrafts(const QList<int> &rowIndexes, QWidget *) override {
        record(QStringLiteral("cancelDrafts"), rowIndexes);
        return !cancels.isEmpty() && cancels.takeFirst();
    }
    StepAnswer stepDraftRows(int action, const QList<int> &rowIndexes, QWidget *parent) override {
        const bool done = action == SendDrafts ? sendDrafts(rowIndexes, parent) > 0
                                               : cancelDrafts(rowIndexes, parent);
        if (done)
            return StepAnswer::Confirmed;
        return answersLost ? StepAnswer::Unknown : StepAnswer::Refused;
    }
    int queryStatus(const QList<int> &rowIndexes, QWidget *) override {
        record(QStringLiteral("queryStatus"), rowIndexes);
        return statuses.isEmpty() ? -1 : statuses.takeFirst();
    }
    HeldAs heldAs(const QString &ettn) override {
        record(QStringLiteral("heldAs ") + ettn, {});
        return states.isEmpty() ? HeldAs::Unknown : states.takeFirst();
    }
    std::optional<QString> lookUp(const QString &ettn) override {
        lookedUp.append(ettn);
        if (!held.contains(ettn))
            return std::nullopt;
        return held.value(ettn);
    }
    SendMode sendMode(int mode) override { return sendModeRow(mode, "SaveAsDraft", "SendInvoice"); }

protected:
    ~ScriptedIntegration() override = default;

private:
    void record(const QString &call, const QList<int> &rowIndexes) {
        calls.append(call);
        callRows.append(rowIndexes);
        if (duringCall)
            std::exchange(duringCall, nullptr)();
    }
    static qsizetype documentSize(const QString &xml) {
        const qsizetype at = xml.indexOf(QLatin1String("invoices=\""));
        return at < 0 ? 0 : xml.mid(at + 10).section(QLatin1Char('"'), 0, 0).toInt();
    }
};
