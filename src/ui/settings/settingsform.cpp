/*
 * Builds the settings dialog's widgets in code. setupUi makes a tab widget and an OK/Cancel button
 * box, then adds the user, carat, company, other and filter tabs in that order. Each setup method
 * fills the pointer fields the dialog later reads and fills. Every widget and layout is given an
 * object name through the named helpers. The spin box ranges and defaults and the default-checked
 * radios set here are what the dialog shows wherever it puts no stored value in their place.
 */
#include "settings/settingsform.h"

#include "config/companyinfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// assigned in one expression. This overload takes a C string.
template <typename T> T *named(T *object, const char *name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

// The QString overload, used for names built at run time, such as those of fieldRow and the
// company edits.
template <typename T> T *named(T *object, const QString &name) {
    object->setObjectName(name);
    return object;
}

// Starts from a default QFont, so only the point size and the weight differ from the application
// font.
QFont sizedFont(int pointSize, bool bold) {
    QFont font;
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// A caption of the user and company tabs.
QLabel *fieldLabel(const QString &name, const QString &text) {
    auto *label = named(new QLabel(text), name);
    label->setFont(sizedFont(11, true));
    // The fixed minimum width lines up the fields of consecutive rows on the user and company
    // tabs.
    label->setMinimumWidth(150);
    return label;
}

QLineEdit *fieldEdit(const QString &name) {
    auto *edit = named(new QLineEdit, name);
    edit->setFont(sizedFont(10, false));
    // A minimum width of 200 and a height of 30 keep the edits from shrinking when the dialog is
    // narrow.
    edit->setMinimumSize(200, 30);
    return edit;
}

// A labelled field in a row of its own: <name>Layout with <name>Label and the field.
QHBoxLayout *fieldRow(const QString &name, const QString &text, QWidget *field) {
    // Example: the name "userName" gives the layout userNameLayout and the label userNameLabel.
    // The field keeps the name it already has.
    auto *row = named(new QHBoxLayout, name + QStringLiteral("Layout"));
    row->addWidget(fieldLabel(name + QStringLiteral("Label"), text));
    row->addWidget(field);
    return row;
}

QSpinBox *limitBox(const char *name, int minimum, int maximum, int step, int value) {
    auto *box = named(new QSpinBox, name);
    // The range is set before the value. A new QSpinBox allows only 0 to 99, so setting 300 first
    // would be clamped to 99.
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setValue(value);
    box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return box;
}

// Names are given by the caller, unlike fieldRow, so existing object names such as factorMinLabel
// stay as they are.
QHBoxLayout *spinRow(const char *layoutName, const char *labelName, const QString &text,
                     QSpinBox *box) {
    auto *row = named(new QHBoxLayout, layoutName);
    row->addWidget(named(new QLabel(text), labelName));
    row->addWidget(box);
    return row;
}

QPushButton *wordButton(const char *name, const QString &text) {
    auto *button = named(new QPushButton(text), name);
    button->setMinimumSize(80, 30);
    return button;
}

QVBoxLayout *spacedTabLayout(QWidget *tab, const char *name) {
    // Keeps the layout's left, right and bottom margins and sets the top to 25, the same as the
    // spacing between groups.
    auto *layout = named(new QVBoxLayout(tab), name);
    layout->setSpacing(25);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), 25, margins.right(), margins.bottom());
    return layout;
}

// The lower-camel-case name of a stored company key: "TaxNo" gives "taxNo".
QString companyName(const char *key) {
    // Only the first character is lowered. For example, "TaxNo" gives taxNo, which names
    // taxNoLineEdit and taxNoLayout.
    QString name = QLatin1String(key);
    name[0] = name[0].toLower();
    return name;
}

// Labels are paired with CompanyInfo::keys by index in setupCompanyTab, so the two must list the
// fields in the same order.
const char *const companyLabels[12] = {
    "Vergi Kimlik No:", "Ticaret Sicil No:", "Mersis Numarası:", "İşletme Adı:",
    "İşletme Adresi:",  "Telefon:",          "E-posta:",         "İşletme İli:",
    "İşletme İlçesi:",  "Vergi Dairesi:",    "Yetkili Adı:",     "Yetkili Soyadı:"};

} // namespace

void SettingsForm::setupUi(QDialog *dialog) {
    // A name the caller has already given the dialog is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("SettingsDialog"));
    dialog->resize(444, 634);
    // 16777215 is Qt's unlimited widget size, so only the height is capped, at 723. fitTabs in the
    // dialog can still widen it.
    dialog->setMaximumSize(16777215, 723);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Ayarlar"));

    auto *layout = named(new QVBoxLayout(dialog), "verticalLayout");
    tabWidget = named(new QTabWidget(dialog), "tabWidget");
    tabWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(tabWidget);
    // The order of these calls is the order of the tabs. The dialog finds the parsing tab by
    // widget, not by index.
    setupUserTab();
    setupCaratTab();
    setupCompanyTab();
    setupAppTab();
    setupParsingTab();
    tabWidget->setCurrentIndex(0);

    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                           Qt::Horizontal, dialog),
                      "buttonBox");
    layout->addWidget(buttonBox);
    // Connected through QDialog's virtual slots, so a dialog that overrides accept or reject runs
    // its own version and can refuse to close.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

void SettingsForm::setupUserTab() {
    userTab = named(new QWidget, "userTab");
    QVBoxLayout *tabLayout = spacedTabLayout(userTab, "verticalLayout_7");

    groupBox = named(new QGroupBox(QStringLiteral("Oturum Bilgileri")), "groupBox");
    auto *session = named(new QVBoxLayout(groupBox), "verticalLayout_5");
    // The combo box is left empty here; its entries are added by the dialog.
    integratorComboBox = named(new QComboBox, "integratorComboBox");
    integratorComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    integratorComboBox->setMinimumWidth(200);
    session->addLayout(fieldRow(QStringLiteral("integrator"), QStringLiteral("Entegratör Firma:"),
                                integratorComboBox));
    userNameLineEdit = fieldEdit(QStringLiteral("userNameLineEdit"));
    session->addLayout(
        fieldRow(QStringLiteral("userName"), QStringLiteral("Kullanıcı Adı:"), userNameLineEdit));
    passwordLineEdit = fieldEdit(QStringLiteral("passwordLineEdit"));
    // The password is masked as it is typed.
    passwordLineEdit->setEchoMode(QLineEdit::Password);
    session->addLayout(
        fieldRow(QStringLiteral("password"), QStringLiteral("Parola:"), passwordLineEdit));
    tabLayout->addWidget(groupBox);

    themeGroupBox = named(new QGroupBox(QStringLiteral("Tema Seçimi")), "themeGroupBox");
    auto *themes = named(new QVBoxLayout(themeGroupBox), "themeGroupLayout");
    themeAutoRadio =
        named(new QRadioButton(QStringLiteral("Otomatik (Koyu veya Açık)")), "themeAutoRadio");
    themeSystemRadio =
        named(new QRadioButton(QStringLiteral("Sistem (Sistem Teması)")), "themeSystemRadio");
    themeFusionRadio =
        named(new QRadioButton(QStringLiteral("Fusion (Modern görünüm)")), "themeFusionRadio");
    themeWindowsRadio =
        named(new QRadioButton(QStringLiteral("Windows (Klasik görünüm)")), "themeWindowsRadio");
    // The four radios share one group box, so Qt makes them exclusive. Their order here matches
    // the order of themeNames.
    for (QRadioButton *radio :
         {themeAutoRadio, themeSystemRadio, themeFusionRadio, themeWindowsRadio})
        themes->addWidget(radio);
    // Checked by default, so one theme is always shown as selected until the dialog checks the
    // stored one.
    themeAutoRadio->setChecked(true);
    tabLayout->addWidget(themeGroupBox);
    tabLayout->addSpacerItem(
        new QSpacerItem(20, 131, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tabWidget->addTab(userTab, QStringLiteral("Kullanıcı Ayarları"));
}

void SettingsForm::setupCaratTab() {
    caratTab = named(new QWidget, "caratTab");
    auto *tabLayout = named(new QVBoxLayout(caratTab), "caratTabLayout");
    // Zero rows and four columns. The first column has an empty header, and the rows are filled
    // elsewhere.
    caratTable = named(new QTableWidget(0, 4), "caratTable");
    caratTable->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Ayar"), QStringLiteral("Karat"), QStringLiteral("Min %")});
    caratTable->setAlternatingRowColors(true);
    // One whole row at a time can be selected, so edit and remove act on a single carat.
    caratTable->setSelectionMode(QAbstractItemView::SingleSelection);
    caratTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabLayout->addWidget(caratTable);

    auto *buttons = named(new QHBoxLayout, "caratButtonLayout");
    // The leading spacer pushes the three buttons to the right edge.
    buttons->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    caratRemoveButton = named(new QPushButton(QStringLiteral("Sil")), "caratRemoveButton");
    caratAddButton = named(new QPushButton(QStringLiteral("Ekle")), "caratAddButton");
    caratEditButton = named(new QPushButton(QStringLiteral("Düzenle")), "caratEditButton");
    for (QPushButton *button : {caratRemoveButton, caratAddButton, caratEditButton})
        buttons->addWidget(button);
    tabLayout->addLayout(buttons);
    tabWidget->addTab(caratTab, QStringLiteral("Karat Ayarları"));
}

void SettingsForm::setupCompanyTab() {
    companyTab = named(new QWidget, "companyTab");
    auto *tabLayout = named(new QVBoxLayout(companyTab), "verticalLayout_2");
    // One labelled row per company key, each edit named after the key in lower camel case.
    for (size_t i = 0; i < companyEdits.size(); ++i) {
        const QString name = companyName(CompanyInfo::keys[i]);
        companyEdits[i] = fieldEdit(name + QStringLiteral("LineEdit"));
        // The labels are UTF-8 C strings, which is why they are converted with fromUtf8.
        tabLayout->addLayout(fieldRow(name, QString::fromUtf8(companyLabels[i]), companyEdits[i]));
    }
    tabLayout->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tabWidget->addTab(companyTab, QStringLiteral("Firma Ayarları"));
}

void SettingsForm::setupAppTab() {
    appTab = named(new QWidget, "appTab");
    QVBoxLayout *tabLayout = spacedTabLayout(appTab, "verticalLayout_4");

    laborGroupBox = named(new QGroupBox(QStringLiteral("İşçilik Ayarları")), "laborGroupBox");
    auto *labor = named(new QGridLayout(laborGroupBox), "laborGroupLayout");
    // These ranges and defaults are what the dialog shows when no labour settings are stored. The
    // dialog then narrows min and max further, keeping them 100 apart.
    factorMinSpinBox = limitBox("factorMinSpinBox", 100, 1000, 5, 300);
    factorMaxSpinBox = limitBox("factorMaxSpinBox", 200, 2000, 5, 600);
    rangeSpinBox = limitBox("rangeSpinBox", 10, 1000, 10, 100);
    taxRatioSpinBox = limitBox("taxRatioSpinBox", 0, 100, 1, 20);
    // The four labour boxes sit in a two-by-two grid: min and max on the first row, limit and tax
    // on the second.
    labor->addLayout(spinRow("factorMinLayout", "factorMinLabel", QStringLiteral("Min / 100.000:"),
                             factorMinSpinBox),
                     0, 0);
    labor->addLayout(spinRow("factorMaxLayout", "factorMaxLabel", QStringLiteral("Max / 100.000:"),
                             factorMaxSpinBox),
                     0, 1);
    labor->addLayout(
        spinRow("rangeLayout", "rangeLabel", QStringLiteral("Limit (gram):"), rangeSpinBox), 1, 0);
    labor->addLayout(spinRow("taxRatioLayout", "taxRatioLabel", QStringLiteral("Vergi Oranı (%):"),
                             taxRatioSpinBox),
                     1, 1);
    tabLayout->addWidget(laborGroupBox);

    combineGroupBox =
        named(new QGroupBox(QStringLiteral("Birleştirme Ayarları")), "combineGroupBox");
    auto *combine = named(new QVBoxLayout(combineGroupBox), "themeGroupLayout_2");
    combineNoneRadio =
        named(new QRadioButton(QStringLiteral("Birleştirme kapalı")), "combineNoneRadio");
    combineAllRadio =
        named(new QRadioButton(QStringLiteral("Aynı kişiden gelen bütün ödemeleri birleştir")),
              "combineAllRadio");
    combineSameRadio = named(
        new QRadioButton(QStringLiteral("Yalnızca aynı gün içinde gelen ödemeleri birleştir")),
        "combineSameRadio");
    for (QRadioButton *radio : {combineNoneRadio, combineAllRadio, combineSameRadio})
        combine->addWidget(radio);
    // Checked by default, so a stored combine value outside 0 to 2 shows as none.
    combineNoneRadio->setChecked(true);
    tabLayout->addWidget(combineGroupBox);

    filterGroupBox = named(new QGroupBox(QStringLiteral("Filtre Ayarları")), "filterGroupBox");
    // The maximum height keeps the filter text from taking the space of the groups below it.
    filterGroupBox->setMaximumHeight(200);
    auto *filter = named(new QVBoxLayout(filterGroupBox), "verticalLayout_3");
    filterCheckBox =
        named(new QCheckBox(QStringLiteral("İçerik filtrelemeyi etkinleştir")), "filterCheckBox");
    filterCheckBox->setToolTip(QStringLiteral("Bu seçenek aktif olduğunda, listview'daki metinler "
                                              "otomatik olarak filtre alanına eklenir"));
    filterTextEdit = named(new QPlainTextEdit, "filterTextEdit");
    filterTextEdit->setPlaceholderText(QStringLiteral("Her satıra bir filtre metni yazın..."));
    filter->addWidget(filterCheckBox);
    filter->addWidget(filterTextEdit);
    tabLayout->addWidget(filterGroupBox);

    descriptionGroupBox =
        named(new QGroupBox(QStringLiteral("Fatura Açıklaması")), "descriptionGroupBox");
    // Capped at 120 for the same reason as the filter group, leaving the rest to the trailing
    // spacer.
    descriptionGroupBox->setMaximumHeight(120);
    auto *description = named(new QVBoxLayout(descriptionGroupBox), "verticalLayout_8");
    descriptionCheckBox =
        named(new QCheckBox(QStringLiteral("Otomatik fatura açıklaması eklemeyi etkinleştir")),
              "descriptionCheckBox");
    descriptionCheckBox->setToolTip(QStringLiteral(
        "Bu seçenek aktif olduğunda, ilgili metin otomatik olarak fatura açıklamasına eklenir"));
    descriptionEdit = named(new QPlainTextEdit, "descriptionEdit");
    descriptionEdit->setPlaceholderText(
        QStringLiteral("Faturada gözükmesini istediğiniz ek metni yazın..."));
    description->addWidget(descriptionCheckBox);
    description->addWidget(descriptionEdit);
    tabLayout->addWidget(descriptionGroupBox);
    // The expanding spacer takes up the spare height, so the groups stay at the top of the tab.
    tabLayout->addSpacerItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    tabWidget->addTab(appTab, QStringLiteral("Diğer Ayarlar"));
}

void SettingsForm::setupParsingTab() {
    parsingTab = named(new QWidget, "parsingTab");
    auto *tabLayout = named(new QVBoxLayout(parsingTab), "parsingTabLayout");

    auto *category = named(new QHBoxLayout, "categoryLayout");
    auto *categoryLabel = named(new QLabel(QStringLiteral("Kategori:")), "categoryLabel");
    categoryLabel->setFont(sizedFont(11, true));
    categoryComboBox = named(new QComboBox, "categoryComboBox");
    // The combo box gets the same fonts as the user and company fields, but is left empty here.
    categoryComboBox->setMinimumSize(250, 30);
    categoryComboBox->setFont(sizedFont(10, false));
    category->addWidget(categoryLabel);
    category->addWidget(categoryComboBox);
    category->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    tabLayout->addLayout(category);

    descriptionLabel =
        named(new QLabel(QStringLiteral("Silinecek kelimeler ve alanlar:")), "descriptionLabel");
    descriptionLabel->setFont(sizedFont(10, true));
    descriptionLabel->setWordWrap(true);
    tabLayout->addWidget(descriptionLabel);

    auto *buttons = named(new QHBoxLayout, "buttonLayout");
    lineEdit = named(new QLineEdit, "lineEdit");
    lineEdit->setMinimumWidth(100);
    // Typing and clearing are done here, and the add, remove and reset buttons sit beside the line
    // edit.
    lineEdit->setClearButtonEnabled(true);
    addButton = wordButton("addButton", QStringLiteral("Ekle"));
    removeButton = wordButton("removeButton", QStringLiteral("Sil"));
    resetButton = wordButton("resetButton", QStringLiteral("Geri Al"));
    buttons->addWidget(lineEdit);
    for (QPushButton *button : {addButton, removeButton, resetButton})
        buttons->addWidget(button);
    tabLayout->addLayout(buttons);

    listWidget = named(new QListWidget, "listWidget");
    listWidget->setAlternatingRowColors(true);
    // Several words can be selected at once and the list keeps itself sorted. Rows are therefore
    // placed by their text, not by the order they are added in.
    listWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listWidget->setSortingEnabled(true);
    tabLayout->addWidget(listWidget);

    auto *clearRow = named(new QHBoxLayout, "horizontalLayout_2");
    clearButton = named(new QPushButton(QStringLiteral("Temizle")), "clearButton");
    clearRow->addWidget(clearButton);
    // The spacer keeps the clear button at the left edge of its row.
    clearRow->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    tabLayout->addLayout(clearRow);
    tabWidget->addTab(parsingTab, QStringLiteral("Filtre Ayarları"));
}
