#pragma once

#include "config/companyinfo.h"
#include "settings/wordgroupstab.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class CaratTab;
class Config;
struct SettingsForm;

// "Ayarlar": the settings of the desktop's user (uid 0) in working copies
// that OK writes and saves. A theme click applies at once; a carat removal is
// written at once.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    SettingsDialog(Config *config, QWidget *parent);
    ~SettingsDialog() override;

    // Shows or hides the "Filtre Ayarları" tab.
    void setParsingTabVisible(bool visible);
    // Writes integrator, name and password, and checks the login when they
    // changed. Emptying the name or the password is confirmed first. A
    // refused login restores the old values (and the server token
    // a name change dropped) and keeps the dialog open.
    bool applySession();
    // The seven word groups with the edits of the parsing tab.
    WordGroups wordGroups();
    // Whether a carat was removed from the store while the dialog was open.
    bool caratsRemoved() const;
    // Why the last OK could not save everything; empty when it saved.
    QString saveError() const { return saveFailure; }
    // True while the integrator login is being checked.
    bool isCheckingLogin() const { return checkingLogin; }
    const SettingsForm &form() const { return *ui; }

public slots:
    void accept() override;
    void reject() override;

private:
    void fillUserPage();
    void fillCompanyPage();
    void fillAppPage();
    void fillLaborPage();
    void coupleLaborBoxes();
    void connectThemes();
    void fitTabs();
    void applyCompanyPage();
    void applyAppPage();
    void applyLaborPage();
    void saveAll();
    // Without a name or a password OK would drop the stored password and
    // the server's session: asks first. False keeps the dialog open.
    bool confirmLoginLoss(const QString &name, const QString &pass);

    std::unique_ptr<SettingsForm> ui;
    Config *config;
    CompanyInfo company;
    WordGroupsTab *words = nullptr;
    CaratTab *caratTab = nullptr;
    bool checkingLogin = false;
    QString saveFailure;
};

// The filter words of a text: one a line, transliterated, trimmed and upper
// case; empty lines and repeats dropped.
QStringList filterWordsFromText(const QString &text);

// The four theme names, in the order of the dialog's radios.
inline const QStringList themeNames = {QStringLiteral("Otomatik"), QStringLiteral("Sistem"),
                                       QStringLiteral("Fusion"), QStringLiteral("Windows")};
