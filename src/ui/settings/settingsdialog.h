#pragma once

#include "config/caratconfig.h"
#include "settings/wordgroupstab.h"

#include <QDialog>
#include <QJsonObject>
#include <QStringList>

#include <memory>

class CaratTab;
class QRadioButton;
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
    // Writes integrator, name and password where changed holds them ("base",
    // "name", "pass"), the stored ones elsewhere, and checks the login when
    // they changed. Emptying the name or the password is confirmed first. A
    // refused login restores the old values (and the server token a name
    // change dropped) and keeps the dialog open.
    bool applySession(const QJsonObject &changed);
    // The seven word groups with the edits of the parsing tab.
    WordGroups wordGroups();
    // Whether a carat no longer stands at the place it had when the dialog
    // opened (a removal here or in another window): rows must be read again.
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
    // The values the dialog shows, by section as the settings JSON has
    // them ("company", "app", "labor"), and "account" (name, pass, base).
    QJsonObject shownSettings() const;
    void saveAll();
    // The labour values the clerk changed, taken over the stored ones; false
    // (and why, shown) when they do not go together.
    bool laborFits(const QJsonObject &changed);
    void warn(const QString &text);
    // In the order of themeNames.
    QList<QRadioButton *> themeRadios() const;
    // Without a name or a password OK would drop the stored password and
    // the server's session: asks first. False keeps the dialog open.
    bool confirmLoginLoss(const QString &name, const QString &pass, int integrator);

    std::unique_ptr<SettingsForm> ui;
    Config *config;
    // What the dialog showed when it opened, or was last saved.
    QJsonObject opened;
    // The window's carats when the dialog opened.
    QList<CaratConfig> caratsAtOpen;
    WordGroupsTab *words = nullptr;
    CaratTab *caratTab = nullptr;
    bool checkingLogin = false;
    QString saveFailure;
};

// The keys of each section of shown whose values differ from opened.
QJsonObject changedSettings(const QJsonObject &opened, const QJsonObject &shown);

// The filter words of a text: one a line, transliterated, trimmed and upper
// case; empty lines and repeats dropped.
QStringList filterWordsFromText(const QString &text);

// The four theme names, in the order of the dialog's radios.
inline const QStringList themeNames = {QStringLiteral("Otomatik"), QStringLiteral("Sistem"),
                                       QStringLiteral("Fusion"), QStringLiteral("Windows")};
