/*
 * Builds the settings dialog's working state from the desktop user's stored settings and, on OK,
 * writes back only what the clerk changed, over what is stored at that moment. The constructor
 * fills each page from the store and then keeps the shown values as JSON in opened. accept reloads
 * the store, places the carat changes over it, compares shownSettings with opened through
 * changedSettings, checks the labour values, applies and verifies the login, and only then writes
 * and saves the rest. checkingLogin blocks accept and reject while the login is checked. A theme
 * click skips all of this and goes to the store at once.
 */
#include "settings/settingsdialog.h"

#include "common/ask.h"
#include "common/modifiers.h"
#include "config/config.h"
#include "config/textnorm.h"
#include "settings/carattab.h"
#include "settings/settingsform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

namespace {

// Whether the labour settings were ever stored; the dialog shows its own
// defaults for ones that were not, and OK stores them.
bool laborStored(const LaborSettings &labor) {
    // A zero in any field, or a zero tax-ratio denominator, counts as never stored. This also
    // keeps fillLaborPage from dividing by zero.
    return labor.unitMin != 0 && labor.unitMax != 0 && labor.limit != 0 && labor.taxRatio.den != 0;
}

} // namespace

QStringList filterWordsFromText(const QString &text) {
    QStringList words;
    // Each non-empty line is normalized on its own. A line that normalizes to nothing is dropped,
    // and so is a repeat, which is only found after normalization. The first occurrence keeps its
    // place.
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString word = QString::fromLatin1(normalizedWord(line));
        if (!word.isEmpty() && !words.contains(word))
            words.append(word);
    }
    return words;
}

SettingsDialog::SettingsDialog(Config *store, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<SettingsForm>())
    , config(store) {
    ui->setupUi(this);
    // A 1×1 fully transparent pixmap stands in for the window icon, so the title bar shows no
    // visible picture.
    QPixmap noIcon(1, 1);
    noIcon.fill(Qt::transparent);
    setWindowIcon(QIcon(noIcon));
    // The maximize and fullscreen buttons are masked out. CustomizeWindowHint makes the remaining
    // hints the ones the window manager uses.
    setWindowFlags(
        (windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint)) |
        Qt::CustomizeWindowHint);

    // The pages are filled before opened is taken, and the labour boxes are coupled only after
    // their values are set. This way the lambdas never run on the initial values.
    words = new WordGroupsTab(*ui, config->wordGroups, this);
    fillUserPage();
    fillCompanyPage();
    caratTab = new CaratTab(*ui, config, this);
    fillAppPage();
    fillLaborPage();
    coupleLaborBoxes();
    connectThemes();
    fitTabs();
    // Taken last, after every page is filled, so that a value the clerk left alone compares equal
    // on OK. This includes the form defaults shown for unstored labour settings, and an integrator
    // the combo box does not list.
    opened = shownSettings();
    // A copy, so caratsRemoved can compare it with whatever the store later holds.
    caratsAtOpen = config->defaultUser.carats;
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setParsingTabVisible(bool visible) {
    ui->tabWidget->tabBar()->setTabVisible(ui->tabWidget->indexOf(ui->parsingTab), visible);
    fitTabs();
}

void SettingsDialog::fitTabs() {
    // Where the font is wider than the form was drawn for, the dialog grows
    // rather than cut the tab captions.
    const QMargins margins = layout()->contentsMargins();
    // Example: a tab bar hint of 430, margins of 9 and 9 and a frame width of 2 give 452, so a
    // 444-wide dialog grows to 452. The height is kept, and the dialog never shrinks.
    const int needed = ui->tabWidget->tabBar()->sizeHint().width() + margins.left() +
                       margins.right() +
                       2 * ui->tabWidget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    if (width() < needed)
        resize(needed, height());
}

WordGroups SettingsDialog::wordGroups() {
    return words->wordGroups();
}

bool SettingsDialog::caratsRemoved() const {
    // Covers a removal made in this dialog, and ids moved by another window between opening and
    // now.
    return caratTab->removedAny() || caratsMoved(caratsAtOpen, config->defaultUser.carats);
}

void SettingsDialog::fillUserPage() {
    const UserSettings &user = config->defaultUser;
    ui->userNameLineEdit->setText(user.user);
    ui->passwordLineEdit->setText(user.pass);
}

void SettingsDialog::fillCompanyPage() {
    const CompanyInfo &company = config->defaultUser.company;
    // Edit i pairs with CompanyInfo::keys[i], the same order setupCompanyTab used to name and
    // label the rows.
    for (size_t i = 0; i < ui->companyEdits.size(); ++i) {
        QLineEdit *edit = ui->companyEdits[i];
        edit->setText(company.fieldByKey(CompanyInfo::keys[i]));
        // Moves the cursor to the start, so a long value shows its beginning rather than its end.
        edit->setCursorPosition(0);
    }
}

QList<QRadioButton *> SettingsDialog::themeRadios() const {
    return {ui->themeAutoRadio, ui->themeSystemRadio, ui->themeFusionRadio, ui->themeWindowsRadio};
}

void SettingsDialog::fillAppPage() {
    const UserSettings &user = config->defaultUser;
    const QList<QRadioButton *> radios = themeRadios();
    // indexOf gives -1 for an unknown or empty theme name, and max turns that into 0, the
    // "Otomatik" radio. For example, "Fusion" gives 2.
    radios.value(std::max(0, int(themeNames.indexOf(user.theme))))->setChecked(true);

    // A value other than 0, 1 or 2 checks nothing here, so the form's default, combineNoneRadio,
    // stays checked.
    if (user.combine == 2)
        ui->combineSameRadio->setChecked(true);
    else if (user.combine == 1)
        ui->combineAllRadio->setChecked(true);
    else if (user.combine == 0)
        ui->combineNoneRadio->setChecked(true);

    ui->filterCheckBox->setChecked(user.autoFilter);
    ui->filterTextEdit->setPlainText(user.filterWords.join(QLatin1Char('\n')));
    ui->filterTextEdit->setEnabled(user.autoFilter);
    connect(ui->filterCheckBox, &QCheckBox::toggled, ui->filterTextEdit, &QWidget::setEnabled);

    ui->descriptionCheckBox->setChecked(user.autoDesc);
    ui->descriptionEdit->setPlainText(user.description);
    ui->descriptionEdit->setEnabled(user.autoDesc);
    connect(ui->descriptionCheckBox, &QCheckBox::toggled, ui->descriptionEdit,
            &QWidget::setEnabled);

    ui->integratorComboBox->clear();
    ui->integratorComboBox->addItem(QStringLiteral("Uyumsoft"), 1);
    ui->integratorComboBox->addItem(QStringLiteral("EDM"), 2);
    // The item data (1 or 2) is the integrator id. An id not found leaves the combo box on its
    // first entry, which the combo box takes when the first item is added.
    const int current = ui->integratorComboBox->findData(user.integrator);
    if (current >= 0)
        ui->integratorComboBox->setCurrentIndex(current);
}

void SettingsDialog::fillLaborPage() {
    const LaborSettings &labor = config->defaultUser.labor;
    // Without stored values, the form's defaults stay shown: min 300, max 600, limit 100, tax 20.
    if (!laborStored(labor))
        return;
    // The ratio becomes a whole percent, truncated. For example, 1/5 gives 20 and 1/6 gives 16.
    ui->taxRatioSpinBox->setValue(int(100 * labor.taxRatio.num / labor.taxRatio.den));
    ui->factorMinSpinBox->setValue(labor.unitMin);
    ui->factorMaxSpinBox->setValue(labor.unitMax);
    ui->rangeSpinBox->setValue(labor.limit);
}

void SettingsDialog::coupleLaborBoxes() {
    // The two factors keep a gap of at least 100.
    QSpinBox *low = ui->factorMinSpinBox;
    QSpinBox *high = ui->factorMaxSpinBox;
    // Example: low set to 350 raises high's minimum to 450, and if high shows 420 it is pushed to
    // 450. The second lambda does the mirror case for low.
    connect(low, &QSpinBox::valueChanged, this, [high](int value) {
        high->setMinimum(value + 100);
        if (high->value() < value + 100)
            high->setValue(value + 100);
    });
    connect(high, &QSpinBox::valueChanged, this, [low](int value) {
        low->setMaximum(value - 100);
        if (low->value() > value - 100)
            low->setValue(value - 100);
    });
    // The lambdas only react to later changes, so the limits are set once from the values now
    // shown. With the defaults 300 and 600, high's minimum is 400 and low's maximum is 500.
    high->setMinimum(low->value() + 100);
    low->setMaximum(high->value() - 100);
}

void SettingsDialog::connectThemes() {
    const QList<QRadioButton *> radios = themeRadios();
    for (int i = 0; i < radios.size(); ++i) {
        // The name is captured by value. A click sets the theme in the store at once, without
        // waiting for OK or being undone by Cancel.
        connect(radios[i], &QRadioButton::clicked, this,
                [this, name = themeNames[i]] { config->setTheme(name); });
    }
}

bool SettingsDialog::confirmLoginLoss(const QString &name, const QString &pass, int integrator) {
    const UserSettings &user = config->defaultUser;
    // Only an empty name or an empty password can lose anything. With both filled, no question is
    // asked.
    if (!name.isEmpty() && !pass.isEmpty())
        return true;
    // The stored password is only lost when the account values change at all. The session is only
    // lost when the name changes while a server token is held.
    const bool changed = name != user.user || pass != user.pass || integrator != user.integrator;
    const bool losesPassword = changed && !user.pass.isEmpty();
    const bool losesSession = name != user.user && !config->token.isEmpty();
    if (!losesPassword && !losesSession)
        return true;
    QStringList lost;
    if (losesPassword)
        lost.append(QStringLiteral("- kayıtlı şifre silinecek,"));
    if (losesSession)
        lost.append(QStringLiteral("- sunucu ile kurulan oturum kapanacak,"));
    // Always listed, since without a name or password nothing can be sent to the integrator.
    lost.append(QStringLiteral("- entegratöre fatura gönderilemeyecek."));
    const Question question{
        QMessageBox::Warning, QStringLiteral("Uyarı"),
        QStringLiteral("Kullanıcı adı veya şifre boş. Kaydederseniz:\n%1\n\nDevam etmek istiyor "
                       "musunuz?")
            .arg(lost.join(QLatin1Char('\n'))),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    // No keeps the dialog open with focus on the name field, and No is also the default button.
    if (ask().question(this, question) == QMessageBox::Yes)
        return true;
    ui->userNameLineEdit->setFocus();
    return false;
}

QJsonObject SettingsDialog::shownSettings() const {
    CompanyInfo shownCompany;
    for (size_t i = 0; i < ui->companyEdits.size(); ++i)
        shownCompany.fieldByKey(CompanyInfo::keys[i]) = ui->companyEdits[i]->text();
    const QJsonObject labor{
        {QStringLiteral("taxratio"), QString::number(ui->taxRatioSpinBox->value())},
        {QStringLiteral("unitmin"), QString::number(ui->factorMinSpinBox->value())},
        {QStringLiteral("unitmax"), QString::number(ui->factorMaxSpinBox->value())},
        {QStringLiteral("limit"), QString::number(ui->rangeSpinBox->value())},
    };
    const QList<QRadioButton *> radios = themeRadios();
    QString theme;
    // The radios sit in one group box, so at most one is checked. The name stays empty if none is.
    for (int i = 0; i < radios.size(); ++i) {
        if (radios[i]->isChecked())
            theme = themeNames[i];
    }
    // The numbers match fillAppPage: none is 0, all is 1, anything else is 2.
    const int combine = ui->combineNoneRadio->isChecked()  ? 0
                        : ui->combineAllRadio->isChecked() ? 1
                                                           : 2;
    const QStringList filter = filterWordsFromText(ui->filterTextEdit->toPlainText());
    const QJsonObject app{
        {QStringLiteral("theme"), theme},
        {QStringLiteral("combine"), QString::number(combine)},
        {QStringLiteral("autofilter"),
         ui->filterCheckBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("filterlist"), QJsonArray::fromStringList(filter)},
        {QStringLiteral("autodesc"),
         ui->descriptionCheckBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
        {QStringLiteral("description"), ui->descriptionEdit->toPlainText()},
    };
    // Name and password are trimmed, so spaces alone count as empty. When the combo box has no
    // current item, the stored integrator is reported, which makes that an unchanged value.
    const QJsonObject account{
        {QStringLiteral("name"), ui->userNameLineEdit->text().trimmed()},
        {QStringLiteral("pass"), ui->passwordLineEdit->text().trimmed()},
        {QStringLiteral("base"), ui->integratorComboBox->currentIndex() >= 0
                                     ? ui->integratorComboBox->currentData().toInt()
                                     : config->defaultUser.integrator},
    };
    // Numbers are kept as strings in company, app and labour, so the comparison in changedSettings
    // is of like with like.
    return {{QStringLiteral("company"), shownCompany.toJson()},
            {QStringLiteral("app"), app},
            {QStringLiteral("labor"), labor},
            {QStringLiteral("account"), account}};
}

// Example: if opened has app.combine "0" and shown has "2", the result is {"app":{"combine":"2"}}.
// A section with no differing key is left out.
QJsonObject changedSettings(const QJsonObject &opened, const QJsonObject &shown) {
    QJsonObject changed;
    // Only the sections and keys of shown are walked. A key missing from opened compares as
    // different and so counts as changed, while a key found only in opened is ignored.
    for (auto section = shown.begin(); section != shown.end(); ++section) {
        const QJsonObject before = opened.value(section.key()).toObject();
        const QJsonObject now = section.value().toObject();
        QJsonObject keys;
        for (auto key = now.begin(); key != now.end(); ++key) {
            if (before.value(key.key()) != key.value())
                keys.insert(key.key(), key.value());
        }
        if (!keys.isEmpty())
            changed.insert(section.key(), keys);
    }
    return changed;
}

bool SettingsDialog::applySession(const QJsonObject &changed) {
    UserSettings &user = config->defaultUser;
    // A value the clerk left as it was shown is the one stored now.
    const QString name = changed.value(QStringLiteral("name")).toString(user.user);
    const QString pass = changed.value(QStringLiteral("pass")).toString(user.pass);
    const qint32 integrator = changed.value(QStringLiteral("base")).toInt(user.integrator);
    // Asked before anything is written, so a No leaves the store untouched.
    if (!confirmLoginLoss(name, pass, integrator))
        return false;
    const QString oldUser = user.user;
    const QString oldPass = user.pass;
    const QString oldToken = config->token;
    const qint32 oldIntegrator = user.integrator;

    user.user = name;
    user.pass = pass;
    // The server's token belongs to the old account.
    const bool renamed = user.user != oldUser;
    // The old token is kept in oldToken so that a failed check can put it back.
    if (renamed)
        config->storeToken(QString());
    user.setIntegrator(integrator);

    // Compared after setIntegrator, so the integrator as the store keeps it is what counts. With
    // nothing changed, no login is checked.
    if (user.user == oldUser && user.pass == oldPass && user.integrator == oldIntegrator)
        return true;
    // Without credentials the password is cleared and the login is not checked. confirmLoginLoss
    // has already warned about this.
    if (!user.hasCredentials()) {
        user.pass.clear();
        return true;
    }
    if (user.checkLogin())
        return true;

    ask().question(this, {QMessageBox::Critical, QStringLiteral("Hata"),
                          QStringLiteral("Sunucu ile bağlantı doğrulanamadı.\nLütfen kullanıcı "
                                         "adı ve şifrenizi kontrol ediniz."),
                          QMessageBox::Ok, QMessageBox::NoButton});
    // A failed check puts back name, password, integrator and, after a rename, the token, so the
    // store is as it was before the call.
    ui->userNameLineEdit->selectAll();
    ui->userNameLineEdit->setFocus();
    user.user = oldUser;
    user.pass = oldPass;
    user.setIntegrator(oldIntegrator);
    if (renamed)
        config->storeToken(oldToken);
    return false;
}

void SettingsDialog::warn(const QString &text) {
    ask().question(this, {QMessageBox::Warning, QStringLiteral("Uyarı"), text, QMessageBox::Ok,
                          QMessageBox::NoButton});
}

bool SettingsDialog::laborFits(const QJsonObject &changed) {
    const QJsonObject labor = changed.value(QStringLiteral("labor")).toObject();
    LaborSettings merged = config->defaultUser.labor;
    QString key;
    // The labour values are merged into a copy, so a refusal leaves the stored labour settings
    // untouched. On refusal, key names the value that did not fit.
    if (labor.isEmpty() || merged.updateFromJson(labor, &key))
        return true;
    const LaborSettings &stored = config->defaultUser.labor;
    const QHash<QString, QString> names = {
        {QStringLiteral("unitmin"), QStringLiteral("Min")},
        {QStringLiteral("unitmax"), QStringLiteral("Max")},
        {QStringLiteral("limit"), QStringLiteral("Limit")},
        {QStringLiteral("taxratio"), QStringLiteral("Vergi Oranı")}};
    // The same guard against a zero denominator as laborStored. Example: 1/5 shows as 20.
    const qint64 taxPercent =
        stored.taxRatio.den == 0 ? 0 : 100 * stored.taxRatio.num / stored.taxRatio.den;
    warn(QStringLiteral("İşçilik ayarları başka bir pencerede değiştirilmiş (kayıtlı: Min %1, "
                        "Max %2, Limit %3, Vergi Oranı %%4); burada değiştirdiğiniz %5 "
                        "bunlarla birlikte geçersiz. Hiçbir ayar kaydedilmedi.\n\nGösterilen "
                        "değerleri kaydetmek için yeniden Tamam'a basınız.")
             .arg(stored.unitMin)
             .arg(stored.unitMax)
             .arg(stored.limit)
             .arg(taxPercent)
             .arg(names.value(key, key)));
    // The next OK takes the labour values shown, all of them.
    opened.insert(QStringLiteral("labor"), stored.toJson());
    // Because opened now holds the stored labour values, every shown value that differs from them
    // is sent on the next OK.
    return false;
}

void SettingsDialog::accept() {
    // OK is ignored while applySession waits for the login check.
    if (checkingLogin)
        return;
    // Another window may have saved since this dialog opened: only what the
    // clerk changed here is written, over what is stored now.
    UserSettings &user = config->defaultUser;
    // The store is read again first, so the carats, the labour check and the final write all work
    // on what another window may have saved.
    user.reloadStored();
    // A carat is found by what it is: another window's removal moved the ids.
    const CaratChanges carats = caratTab->changesOver(user.carats);
    // A carat change with no place in the reloaded list stops the whole save. The tab is first
    // rebased on the reloaded list so the clerk can check it.
    if (!carats.lost.isEmpty()) {
        caratTab->rebase(user.carats);
        warn(lostCaratsText(carats.lost) +
             QStringLiteral("\n\nHiçbir ayar kaydedilmedi: listeyi kontrol edip yeniden Tamam'a "
                            "basınız."));
        return;
    }
    const QJsonObject shown = shownSettings();
    QJsonObject changed = changedSettings(opened, shown);
    // Unstored labour settings are written whole, even when the clerk left the defaults alone,
    // because a default that was never touched would not be in changed.
    if (!laborStored(user.labor))
        changed.insert(QStringLiteral("labor"), shown.value(QStringLiteral("labor")));
    // Refused before the login is checked: nothing the clerk set is taken
    // while a part of it is refused.
    if (!laborFits(changed))
        return;
    // The login waits for the integrator while events are served: OK and
    // Cancel must not close the dialog (and delete the client) under the call.
    checkingLogin = true;
    ui->buttonBox->setEnabled(false);
    // take removes "account", so setSettingsJson only receives company, app and labour.
    const bool sessionApplied = applySession(changed.take(QStringLiteral("account")).toObject());
    ui->buttonBox->setEnabled(true);
    checkingLogin = false;
    if (!sessionApplied)
        return;
    // The word edits are stored only after the login has been accepted.
    words->storeCurrentWords();
    QString refused;
    // If the JSON is refused, the dialog stays open and refused names the value.
    if (!user.setSettingsJson(changed, &refused)) {
        warn(QStringLiteral("Ayarlar kaydedilmedi: %1 değeri geçersiz.").arg(refused));
        return;
    }
    // The carats are written only after the other settings are accepted.
    user.carats = carats.carats;
    // Only with Ctrl, Shift and Alt held, and no other modifier, does OK also update the default
    // words.
    if (holdsExactly(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
        words->updateDefaultWords();
    saveAll();
    // Shows the filter words as they were stored, which are normalized and without repeats.
    ui->filterTextEdit->setPlainText(user.filterWords.join(QLatin1Char('\n')));
    // Taken again so that later changes are measured against what was just saved.
    opened = shownSettings();
    caratTab->showStored(user.carats);
    QDialog::accept();
}

void SettingsDialog::reject() {
    // Cancel, Escape and the close button are ignored during the login check.
    if (checkingLogin)
        return;
    QDialog::reject();
}

void SettingsDialog::saveAll() {
    WordGroups groups = words->wordGroups();
    // Each group's words are sorted before saving. stable_sort keeps equal entries in their
    // present order.
    for (WordGroup &group : groups)
        std::stable_sort(group.words.begin(), group.words.end());
    config->wordGroups = groups;

    QStringList failures;
    QString error;
    // The user settings and the word groups are saved independently, so one failure does not stop
    // the other, and each error message is collected.
    if (!config->saveUserSettings(0, &error))
        failures.append(error);
    // A carat added or edited here gets its fineness and grams from the store.
    config->reloadCarats();
    if (!config->saveWordGroups(&error))
        failures.append(error);
    // Empty when both saves succeeded; otherwise the messages are joined with "; ".
    saveFailure = failures.join(QStringLiteral("; "));
}
