#pragma once

#include "config/caratconfig.h"
#include "config/companyinfo.h"
#include "config/customer.h"
#include "config/integrationseam.h"
#include "config/laborsettings.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Config;

// The integrator account of a user: what --test replaces with a test account.
struct IntegratorAccount {
    QString user;
    QString pass;
    QString taxNo;
    QString company;
    QString address;
    QString firstName;
    QString lastName;
};

// Everything that belongs to one user (an integrator account): supplier block,
// carat table with the user's enabled carats, labour settings, integrator
// credentials, app options and the integrator client it owns. Runs on the main
// thread on the connection "user" of its Config.
class UserSettings {
public:
    UserSettings(Config *config, qint32 uid);
    ~UserSettings();
    UserSettings(const UserSettings &) = delete;
    UserSettings &operator=(const UserSettings &) = delete;

    // "edm" for 2, "uyumsoft" for 1, empty otherwise.
    QString integratorName() const;
    // Stores the type and replaces the client when the type changes.
    void setIntegrator(qint32 type);
    // Stores the type with a client made for this user elsewhere, one that
    // may already have logged in.
    void adoptIntegration(qint32 type, IntegrationPtr client);
    // "edm" (trimmed, any case) means 2, anything else 1.
    static qint32 integratorType(const QString &name);
    void setIntegratorName(const QString &name);
    bool hasCredentials() const;
    // Asks the integrator whether user and pass are accepted; false without both.
    bool checkLogin();

    // Reads everything of this uid from user.db.
    bool load();
    // What user.db holds now of the account, the company block (unless a
    // test account stands in: storedAccount takes the stored account), the
    // carats, the app options and the labour settings, read over these values; another
    // window may have saved since this one read them. The client is kept
    // unless the stored integrator differs.
    void reloadStored();
    // What statement work reads (carats, labour, merge mode, sender filter,
    // descriptions, supplier), copied for work on another thread that the
    // owner's later changes must not reach; no credentials, no integrator
    // client. Made on the owner's thread.
    std::unique_ptr<UserSettings> statementCopy() const;
    // statementCopy with the integrator password, for integrator work on
    // another thread.
    std::unique_ptr<UserSettings> senderCopy() const;
    // Writes everything in one transaction; nothing is kept on failure, and
    // error (when given) says why.
    bool save(QString *error = nullptr);

    QHash<QString, QString> loadSection(const QString &section) const;
    // The stored value; a null text when there is no row.
    QString readParam(const QString &section, const QString &key) const;
    // Writes the value only when it differs from the stored one.
    bool writeParam(const QString &section, const QString &key, const QString &value);

    // The settings JSON of the API. setSettingsJson applies the sections
    // present; it refuses the whole object (false, nothing applied, refused
    // names the key) when a labour or carat value is refused. An empty
    // "pass" leaves the password as it is.
    QJsonObject settingsJson() const;
    bool setSettingsJson(const QJsonObject &object, QString *refused = nullptr);
    // Settings version: 1..999999 from the stored settings, 0 without the
    // "user" connection; settingsDigest is the text it is computed from.
    quint32 settingsHash() const;
    QString settingsDigest() const;
    void appendSectionLines(const QString &section, QString &digest) const;
    QJsonObject userJson() const;
    bool setUserJson(const QJsonObject &object);
    QJsonObject appJson() const;
    bool setAppJson(const QJsonObject &object);
    QJsonObject webJson() const;
    bool setWebJson(const QJsonObject &object);
    QJsonObject mobileJson() const;
    bool setMobileJson(const QJsonObject &object);

    // The user's customers (table customers of user.db).
    qint64 customerIdent(const QString &name) const;
    Customer customerByIdent(qint64 ident) const;
    Customer customerByName(const QString &name) const;
    // The stored customer a buyer is: the one stored under its number. Only a
    // buyer without a number of its own (none, or the placeholder) is taken
    // for the one customer of exactly its name: names are shared by many
    // people, so a namesake never stands in for a number the buyer carries.
    Customer storedBuyer(qint64 ident, const QString &name) const;
    // The writes answer false on failure and say why in error when given.
    bool saveCustomer(const Customer &customer, bool overwrite, QString *error = nullptr);
    bool replaceCustomer(const Customer &customer, QString *error = nullptr);
    QList<Customer> customers() const;
    bool deleteCustomer(qint64 ident, QString *error = nullptr);

    Config *config;
    qint32 uid;
    CompanyInfo company;
    QList<CaratConfig> carats;
    LaborSettings labor;
    QString user;
    QString pass; // plain text; enciphered only in the database
    QString theme = QStringLiteral("Otomatik");
    qint32 combine = 0;
    bool autoDesc = false;
    bool autoFilter = false;
    QStringList filterWords;
    QString filterList;
    QString description;
    IntegrationPtr integration;
    qint32 integrator = 0; // 1 Uyumsoft, 2 EDM, 0 none chosen yet

    // The account in use, and one put in its place (a test account).
    IntegratorAccount account() const;
    void setAccount(const IntegratorAccount &account);
    // The user's own account while a test account is in use: saving stores
    // it, never the test account.
    std::optional<IntegratorAccount> storedAccount;

private:
    void loadApp();
    void loadLabor();
    bool saveCaratList();
};
