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
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

QStringList filterWordsFromText(const QString &text) {
    QStringList words;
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
    QPixmap noIcon(1, 1);
    noIcon.fill(Qt::transparent);
    setWindowIcon(QIcon(noIcon));
    setWindowFlags(
        (windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint)) |
        Qt::CustomizeWindowHint);

    words = new WordGroupsTab(*ui, config->wordGroups, this);
    fillUserPage();
    fillCompanyPage();
    caratTab = new CaratTab(*ui, config, this);
    fillAppPage();
    fillLaborPage();
    coupleLaborBoxes();
    connectThemes();
    fitTabs();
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
    return caratTab->removedAny();
}

void SettingsDialog::fillUserPage() {
    const UserSettings &user = config->defaultUser;
    ui->userNameLineEdit->setText(user.user);
    ui->passwordLineEdit->setText(user.pass);
}

void SettingsDialog::fillCompanyPage() {
    company = config->defaultUser.company;
    for (size_t i = 0; i < ui->companyEdits.size(); ++i) {
        QLineEdit *edit = ui->companyEdits[i];
        edit->setText(company.fieldByKey(CompanyInfo::keys[i]));
        edit->setCursorPosition(0);
    }
}

void SettingsDialog::fillAppPage() {
    const UserSettings &user = config->defaultUser;
    const QList<QRadioButton *> themeRadios = {ui->themeAutoRadio, ui->themeSystemRadio,
                                               ui->themeFusionRadio, ui->themeWindowsRadio};
    themeRadios.value(std::max(0, int(themeNames.indexOf(user.theme))))->setChecked(true);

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
    const int current = ui->integratorComboBox->findData(user.integrator);
    if (current >= 0)
        ui->integratorComboBox->setCurrentIndex(current);
}

void SettingsDialog::fillLaborPage() {
    const LaborSettings &labor = config->defaultUser.labor;
    if (labor.unitMin == 0 || labor.unitMax == 0 || labor.limit == 0 || labor.taxRatio.den == 0)
        return;
    ui->taxRatioSpinBox->setValue(int(100 * labor.taxRatio.num / labor.taxRatio.den));
    ui->factorMinSpinBox->setValue(labor.unitMin);
    ui->factorMaxSpinBox->setValue(labor.unitMax);
    ui->rangeSpinBox->setValue(labor.limit);
}

void SettingsDialog::coupleLaborBoxes() {
    // The two factors keep a gap of at least 100.
    QSpinBox *low = ui->factorMinSpinBox;
    QSpinBox *high = ui->factorMaxSpinBox;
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
    high->setMinimum(low->value() + 100);
    low->setMaximum(high->value() - 100);
}

void SettingsDialog::connectThemes() {
    const QList<QRadioButton *> themeRadios = {ui->themeAutoRadio, ui->themeSystemRadio,
                                               ui->themeFusionRadio, ui->themeWindowsRadio};
    for (int i = 0; i < themeRadios.size(); ++i) {
        connect(themeRadios[i], &QRadioButton::clicked, this,
                [this, name = themeNames[i]] { config->setTheme(name); });
    }
}

bool SettingsDialog::confirmLoginLoss(const QString &name, const QString &pass) {
    const UserSettings &user = config->defaultUser;
    if (!name.isEmpty() && !pass.isEmpty())
        return true;
    const int integrator = ui->integratorComboBox->currentIndex() >= 0
                               ? ui->integratorComboBox->currentData().toInt()
                               : user.integrator;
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
    lost.append(QStringLiteral("- entegratöre fatura gönderilemeyecek."));
    const Question question{
        QMessageBox::Warning, QStringLiteral("Uyarı"),
        QStringLiteral("Kullanıcı adı veya şifre boş. Kaydederseniz:\n%1\n\nDevam etmek istiyor "
                       "musunuz?")
            .arg(lost.join(QLatin1Char('\n'))),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    if (ask().question(this, question) == QMessageBox::Yes)
        return true;
    ui->userNameLineEdit->setFocus();
    return false;
}

bool SettingsDialog::applySession() {
    UserSettings &user = config->defaultUser;
    if (!confirmLoginLoss(ui->userNameLineEdit->text().trimmed(),
                          ui->passwordLineEdit->text().trimmed()))
        return false;
    const QString oldUser = user.user;
    const QString oldPass = user.pass;
    const QString oldToken = config->token;
    const qint32 oldIntegrator = user.integrator;

    user.user = ui->userNameLineEdit->text().trimmed();
    user.pass = ui->passwordLineEdit->text().trimmed();
    // The server's token belongs to the old account.
    const bool renamed = user.user != oldUser;
    if (renamed)
        config->storeToken(QString());
    if (ui->integratorComboBox->currentIndex() >= 0)
        user.setIntegrator(ui->integratorComboBox->currentData().toInt());

    if (user.user == oldUser && user.pass == oldPass && user.integrator == oldIntegrator)
        return true;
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
    ui->userNameLineEdit->selectAll();
    ui->userNameLineEdit->setFocus();
    user.user = oldUser;
    user.pass = oldPass;
    user.setIntegrator(oldIntegrator);
    if (renamed)
        config->storeToken(oldToken);
    return false;
}

void SettingsDialog::accept() {
    if (checkingLogin)
        return;
    // The login waits for the integrator while events are served: OK and
    // Cancel must not close the dialog (and delete the client) under the call.
    checkingLogin = true;
    ui->buttonBox->setEnabled(false);
    const bool sessionApplied = applySession();
    ui->buttonBox->setEnabled(true);
    checkingLogin = false;
    if (!sessionApplied)
        return;
    words->storeCurrentWords();
    applyCompanyPage();
    config->defaultUser.carats = caratTab->carats();
    applyAppPage();
    applyLaborPage();
    if (holdsExactly(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
        words->updateDefaultWords();
    saveAll();
    QDialog::accept();
}

void SettingsDialog::reject() {
    if (checkingLogin)
        return;
    QDialog::reject();
}

void SettingsDialog::saveAll() {
    WordGroups groups = words->wordGroups();
    for (WordGroup &group : groups)
        std::stable_sort(group.words.begin(), group.words.end());
    config->wordGroups = groups;

    QStringList failures;
    QString error;
    if (!config->saveUserSettings(0, &error))
        failures.append(error);
    // A carat added or edited here gets its fineness and grams from the store.
    config->reloadCarats();
    if (!config->saveWordGroups(&error))
        failures.append(error);
    saveFailure = failures.join(QStringLiteral("; "));
}

void SettingsDialog::applyCompanyPage() {
    for (size_t i = 0; i < ui->companyEdits.size(); ++i)
        company.fieldByKey(CompanyInfo::keys[i]) = ui->companyEdits[i]->text();
    config->defaultUser.company = company;
}

void SettingsDialog::applyAppPage() {
    UserSettings &user = config->defaultUser;
    user.autoFilter = ui->filterCheckBox->isChecked();
    user.filterWords = filterWordsFromText(ui->filterTextEdit->toPlainText());
    user.filterList = user.filterWords.join(QLatin1Char(';'));
    ui->filterTextEdit->setPlainText(user.filterWords.join(QLatin1Char('\n')));
    user.autoDesc = ui->descriptionCheckBox->isChecked();
    user.description = ui->descriptionEdit->toPlainText();
    user.combine = ui->combineNoneRadio->isChecked() ? 0 : ui->combineAllRadio->isChecked() ? 1 : 2;
}

void SettingsDialog::applyLaborPage() {
    LaborSettings &labor = config->defaultUser.labor;
    labor.taxRatio = Fraction(ui->taxRatioSpinBox->value(), 100);
    labor.unitMin = ui->factorMinSpinBox->value();
    labor.unitMax = ui->factorMaxSpinBox->value();
    labor.limit = ui->rangeSpinBox->value();
}
