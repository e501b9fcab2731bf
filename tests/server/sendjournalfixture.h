#pragma once

// The program in server mode as its own process, logged in against the SOAP
// stand-in, for tests that count the invoices each payment gets through
// /api/action "send", "send_draft" and "cancel".
#include "serverprocess.h"
#include "soapstandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <memory>

QJsonObject first(const ServerProcess::Reply &reply);
QStringList texts(const QJsonValue &value);
// The load operation of an integrator ("edm", "uyumsoft") in a destination
// ("draft", "final").
QString loadOperation(const QString &integrator, const QString &destination);
// The integrator's operation that issues ("send_draft") or deletes
// ("cancel") drafts by ETTN.
QString draftOperation(const QString &integrator, const QString &action);

// Each test function gets a fresh stand-in and server.
class SendJournalFixture : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

protected:
    // Logs in with that integrator; false when the server refused.
    bool logIn(const QString &integrator);
    ServerProcess::Reply send(const QString &destination, const QJsonArray &rows);
    // "send_draft" or "cancel" of the ETTNs.
    ServerProcess::Reply draftAction(const QString &action, const QStringList &ettns);
    // The draft of one payment, sent; its ETTN.
    QString sendDraft(const QJsonObject &row);
    // The outcome the server's journal holds for the ETTN as "mode/outcome",
    // "-" for none.
    QString journalOutcome(const QString &ettn) const;
    // The next request of the operation is carried out by the stand-in, and
    // the server is killed before the answer leaves.
    void killOnLoad(const QString &operation);
    // The same send made by count clients at once; their answers' first
    // objects.
    QList<QJsonObject> sendTogether(const QString &destination, const QJsonArray &rows, int count);

    std::unique_ptr<SoapStandIn> soap;
    std::unique_ptr<ServerProcess> server;
    QByteArray token;
};
