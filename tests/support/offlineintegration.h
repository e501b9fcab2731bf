/*
 * Implements every Integration operation as an immediate refusal with fixed values, so code under
 * test that takes an integrator client runs without touching the network.
 */
#pragma once

#include "invoice/integration.h"

// A client for tests that sends nothing: every operation fails, a login never
// succeeds and post answers null instead of a reply.
class OfflineIntegration : public Integration {
public:
    QString buildLoadXml(const SendMode &, const QList<Invoice> &) override { return {}; }
    QString buildActionXml(int, const QStringList &) override { return {}; }
    LoadResult postLoad(int, const QString &, QWidget *) override { return {}; }
    int sendDrafts(const QList<int> &, QWidget *) override { return 0; }
    bool cancelDrafts(const QList<int> &, QWidget *) override { return false; }
    // Drafts are never stepped: each call is refused, whatever the rows.
    StepAnswer stepDraftRows(int, const QList<int> &, QWidget *) override {
        return StepAnswer::Refused;
    }
    int queryStatus(const QList<int> &, QWidget *) override { return -1; }
    QNetworkReply *post(const char *, const QString &, QWidget *) override { return nullptr; }
    SendMode sendMode(int mode) override { return sendModeRow(mode, "", ""); }
    bool login(UserSettings *) override { return false; }
    QString operationName(int, int) override { return {}; }
    QString endpointUrl() override { return {}; }
    QString contentType() override { return {}; }
    ActionResult executeXml(int, const QString &, int) override {
        ActionResult result;
        result.message = QStringLiteral("No integrator client available");
        return result;
    }
    // Goes through executeXml, so both entry points carry the same "No integrator client
    // available" message.
    ActionResult executeAction(int, const QStringList &) override { return executeXml(0, {}, 0); }
    std::optional<QString> lookUp(const QString &) override { return std::nullopt; }
    // Each call of the returned maker ignores the settings it is given and builds a fresh
    // OfflineIntegration.
    Maker copyMaker() const override {
        return [](UserSettings *) { return new OfflineIntegration; };
    }

protected:
    // Protected, so code outside the class hierarchy cannot delete an OfflineIntegration through a
    // pointer of its own type.
    ~OfflineIntegration() override = default;
};
