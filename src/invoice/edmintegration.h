#pragma once

#include "invoice/checkuserresult.h"
#include "invoice/integration.h"

#include <QHash>

#include <cstdint>
#include <memory>

struct EdmSession;

// The client of the EDM integrator: SOAP 1.1 with a session login. Every
// request carries a REQUEST_HEADER with the session id of the last login.
class EDMIntegration final : public Integration {
public:
    explicit EDMIntegration(UserSettings *user);

    QString buildLoadXml(const SendMode &mode, const QList<Invoice> &invoices) override;
    QString buildActionXml(int action, const QStringList &ettnList) override;
    LoadResult postLoad(int mode, const QString &xml, QWidget *parent) override;
    int sendDrafts(const QList<int> &rowIndexes, QWidget *parent) override;
    bool cancelDrafts(const QList<int> &rowIndexes, QWidget *parent) override;
    StepAnswer stepDraftRows(int action, const QList<int> &rowIndexes, QWidget *parent) override;
    int queryStatus(const QList<int> &rowIndexes, QWidget *parent) override;
    QNetworkReply *post(const char *operation, const QString &envelope, QWidget *parent) override;
    SendMode sendMode(int mode) override;
    bool login(UserSettings *user) override;
    QString operationName(int action, int mode) override;
    QString endpointUrl() override;
    ActionResult executeXml(int action, const QString &xml, int mode) override;
    ActionResult executeAction(int action, const QStringList &ettnList) override;
    std::optional<QString> lookUp(const QString &ettn) override;
    HeldAs heldAs(const QString &ettn) override;
    Maker copyMaker() const override;

    // The text REQUEST_HEADER block with the current session id and today.
    QString requestHeader() const;
    // The session id requests carry now; "0" before any login.
    QString sessionId() const;
    // Takes that id for the session, as a login would.
    void setSessionId(const QString &id);
    QNetworkReply *postRequest(const char *operation, QWidget *parent,
                               const QStringList &bodyParts);
    // The session login; true only when this reply carried a session id.
    // A login refused because the session its header names has expired is
    // made once more without it.
    bool loginRequest(UserSettings *user);
    // Whether the buyer is a registered e-invoice user (asked without a parent).
    CheckUserResult checkUser(const QString &identityNumber);
    // The same, asked once per buyer among the checks kept in checked: the
    // invoices of one load often share their buyers.
    CheckUserResult checkUserOnce(const QString &identityNumber,
                                  QHash<QString, CheckUserResult> *checked);
    // The INVOICE references of the given rows' drafts.
    QStringList invoiceRefs(const QList<int> &rowIndexes);

    // Whether the user sends to the test account (sendsToTestAccount): the
    // test service.
    bool onTestService() const;
    // The user name that selects the test service.
    static constexpr const char *testUserName = "taluvex";

protected:
    ~EDMIntegration() override = default;

private:
    // The name, password and address a session is opened for: another one
    // needs a session of its own.
    QString accountKey(const UserSettings *owner);
    // The session for this account, opened anew when the one held was
    // opened for another: its id and the count of sessions opened so far.
    std::pair<QString, quint64> sessionForAccount();
    // Opens a new session unless another request did so after the one
    // numbered seen (one login at a time); true when one is open for this
    // account.
    bool renewSession(quint64 seen);
    // Shared with the clients copied from this one, so that one login
    // serves them all.
    std::shared_ptr<EdmSession> session;

    // The answer to a draft operation: confirmed when its first RETURN_CODE
    // is "0".
    StepAnswer draftOperation(const char *operation, const QStringList &refs, QWidget *parent);
};
