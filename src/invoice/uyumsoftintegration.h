#pragma once

#include "invoice/integration.h"

class QXmlStreamWriter;

// The client of the Uyumsoft integrator's "Integration" service: SOAP 1.1
// without a session; every request carries a WS-Security username token with
// a timestamp valid for 300 seconds.
class UyumsoftIntegration final : public Integration {
public:
    explicit UyumsoftIntegration(UserSettings *user);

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

    // "http://tempuri.org/IIntegration/<operation>" in double quotes.
    static QString soapAction(const QString &operation);
    // The text envelope of the operation; null and no request without a
    // user name or password.
    QNetworkReply *postRequest(const char *operation, const QString &userName,
                               const QString &password, QWidget *parent, const QStringList &ids);
    // One "<string>ETTN</string>" per given row that holds a draft.
    QStringList invoiceIds(const QList<int> &rowIndexes) const;

    // Whether the user sends to the test account (sendsToTestAccount): the
    // test service.
    bool onTestService() const;
    // The user name that selects the test service.
    static constexpr const char *testUserName = "Uyumsoft";

protected:
    ~UyumsoftIntegration() override = default;

private:
    bool hasCredentials() const;
    // The answer to a draft operation: its first result element's success
    // flag tells. Refused without credentials, as nothing leaves.
    StepAnswer draftOperation(const char *operation, const QStringList &ids, QWidget *parent);
};
