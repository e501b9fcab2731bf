#pragma once

#include <array>

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

// The widgets of the settings dialog: five tabs and the OK/Cancel box. Every
// widget carries the object name of its member; the widgets are children of
// the dialog and go with it.
struct SettingsForm {
    // Builds the tree on the dialog and connects the button box to the
    // dialog's accept and reject.
    void setupUi(QDialog *dialog);

    QTabWidget *tabWidget = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    // "Kullanıcı Ayarları"
    QWidget *userTab = nullptr;
    QGroupBox *groupBox = nullptr;
    QComboBox *integratorComboBox = nullptr;
    QLineEdit *userNameLineEdit = nullptr;
    QLineEdit *passwordLineEdit = nullptr;
    QGroupBox *themeGroupBox = nullptr;
    QRadioButton *themeAutoRadio = nullptr;
    QRadioButton *themeSystemRadio = nullptr;
    QRadioButton *themeFusionRadio = nullptr;
    QRadioButton *themeWindowsRadio = nullptr;

    // "Karat Ayarları"
    QWidget *caratTab = nullptr;
    QTableWidget *caratTable = nullptr;
    QPushButton *caratRemoveButton = nullptr;
    QPushButton *caratAddButton = nullptr;
    QPushButton *caratEditButton = nullptr;

    // "Firma Ayarları": one edit per stored company key, in CompanyInfo::keys
    // order (taxNoLineEdit ... lastNameLineEdit).
    QWidget *companyTab = nullptr;
    std::array<QLineEdit *, 12> companyEdits{};

    // "Diğer Ayarlar"
    QWidget *appTab = nullptr;
    QGroupBox *laborGroupBox = nullptr;
    QSpinBox *factorMinSpinBox = nullptr;
    QSpinBox *factorMaxSpinBox = nullptr;
    QSpinBox *rangeSpinBox = nullptr;
    QSpinBox *taxRatioSpinBox = nullptr;
    QGroupBox *combineGroupBox = nullptr;
    QRadioButton *combineNoneRadio = nullptr;
    QRadioButton *combineAllRadio = nullptr;
    QRadioButton *combineSameRadio = nullptr;
    QGroupBox *filterGroupBox = nullptr;
    QCheckBox *filterCheckBox = nullptr;
    QPlainTextEdit *filterTextEdit = nullptr;
    QGroupBox *descriptionGroupBox = nullptr;
    QCheckBox *descriptionCheckBox = nullptr;
    QPlainTextEdit *descriptionEdit = nullptr;

    // "Filtre Ayarları", hidden unless asked for.
    QWidget *parsingTab = nullptr;
    QComboBox *categoryComboBox = nullptr;
    QLabel *descriptionLabel = nullptr;
    QLineEdit *lineEdit = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *resetButton = nullptr;
    QListWidget *listWidget = nullptr;
    QPushButton *clearButton = nullptr;

private:
    void setupUserTab();
    void setupCaratTab();
    void setupCompanyTab();
    void setupAppTab();
    void setupParsingTab();
};
