/*
 * Edits one customer in a modal form. setCustomer records loaded and fills the fields; each
 * field's textChanged rebuilds edited from the form and sets modified by comparing it with loaded.
 * A valid identity number typed into its field first pulls the stored customer into the form.
 * Kaydet checks the phone, asks to confirm a new or changed record, stores the answer in confirmed
 * and accepts either way; İptal rejects.
 */
#include "customers/customerdialog.h"

#include "common/ask.h"
#include "config/usersettings.h"
#include "customers/customerentries.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The form's line edits share a 26 px minimum height and a 6 px left text margin.
QLineEdit *lineEdit(QWidget *parent) {
    auto *edit = new QLineEdit(parent);
    edit->setMinimumHeight(26);
    edit->setTextMargins(6, 0, 0, 0);
    return edit;
}

QLabel *formLabel(const QString &text, Qt::Alignment vertical, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setMinimumWidth(80);
    label->setAlignment(Qt::AlignLeft | vertical);
    return label;
}

// toLongLong gives 0 for empty or non-numeric text, so a cleared field makes the ident 0.
qint64 identNumber(const QString &text) {
    return text.toLongLong();
}

} // namespace

CustomerDialog::CustomerDialog(UserSettings *owner, QWidget *parent)
    : QDialog(parent)
    , user(owner)
    , identEdit(lineEdit(this))
    , nameEdit(lineEdit(this))
    , cityEdit(lineEdit(this))
    , districtEdit(lineEdit(this))
    , taxOfficeEdit(lineEdit(this))
    , addressEdit(new QTextEdit(this))
    , phoneEdit(lineEdit(this))
    , saveButton(new QPushButton(QStringLiteral("Kaydet"), this))
    , cancelButton(new QPushButton(QStringLiteral("İptal"), this)) {
    setWindowTitle(QStringLiteral("Müşteri Bilgileri"));
    setModal(true);
    setFixedSize(320, 380);
    identEdit->setObjectName(QStringLiteral("identEdit"));
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    cityEdit->setObjectName(QStringLiteral("cityEdit"));
    districtEdit->setObjectName(QStringLiteral("districtEdit"));
    taxOfficeEdit->setObjectName(QStringLiteral("taxOfficeEdit"));
    addressEdit->setObjectName(QStringLiteral("addressEdit"));
    phoneEdit->setObjectName(QStringLiteral("phoneEdit"));
    saveButton->setObjectName(QStringLiteral("saveButton"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));

    // A fixed 5, then nine optional digits: a mobile number or nothing.
    phoneEdit->setInputMask(QStringLiteral("500 000 00 00;_"));
    phoneEdit->setPlaceholderText(QStringLiteral("5__ ___ __ __"));
    addressEdit->setAcceptRichText(false);
    addressEdit->setMaximumHeight(60);
    addressEdit->setTabChangesFocus(true);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Room between "Vergi Dairesi:", the widest label, and its field.
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(6);
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Kimlik No:"), identEdit},
        {QStringLiteral("Ad Soyad:"), nameEdit},
        {QStringLiteral("Telefon:"), phoneEdit},
        {QStringLiteral("Şehir:"), cityEdit},
        {QStringLiteral("İlçe:"), districtEdit},
        {QStringLiteral("Vergi Dairesi:"), taxOfficeEdit},
        {QStringLiteral("Adres:"), addressEdit}};
    // The address label sits at the top, level with the first line of its multi-line field.
    for (const auto &[text, field] : rows)
        form->addRow(formLabel(text, field == addressEdit ? Qt::AlignTop : Qt::AlignVCenter, this),
                     field);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    // As the default button, Kaydet is clicked by Return pressed in a line edit.
    saveButton->setDefault(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(15, 15, 15, 15);
    outer->setSpacing(15);
    outer->addLayout(form);
    outer->addLayout(buttons);

    const QList<QWidget *> order = {identEdit,   nameEdit,     phoneEdit,
                                    cityEdit,    districtEdit, taxOfficeEdit,
                                    addressEdit, saveButton,   cancelButton};
    // Chains each widget to the next, so Tab walks the list from the identity number to İptal.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // The lookup runs before edited is rebuilt from the filled form.
    connect(identEdit, &QLineEdit::textChanged, this, &CustomerDialog::onIdentTextChanged);
    for (QLineEdit *edit : {identEdit, nameEdit, cityEdit, districtEdit, taxOfficeEdit})
        connect(edit, &QLineEdit::textChanged, this, &CustomerDialog::onTextChanged);
    connect(addressEdit, &QTextEdit::textChanged, this, &CustomerDialog::onTextChanged);
    connect(phoneEdit, &QLineEdit::textChanged, this, &CustomerDialog::onTextChanged);
    connect(saveButton, &QPushButton::clicked, this, &CustomerDialog::onOkClicked);
    connect(cancelButton, &QPushButton::clicked, this, &CustomerDialog::onCancelClicked);
}

void CustomerDialog::setCustomer(const Customer &customer, bool isNewCustomer) {
    loaded = edited = customer;
    modified = false;
    isNew = isNewCustomer;
    // The fields speak as if typed, so modified ends as the comparison of
    // the form with the loaded record.
    identEdit->setText(customer.ident >= 1 ? identText(customer.ident) : QString());
    nameEdit->setText(customer.name);
    cityEdit->setText(customer.city);
    districtEdit->setText(customer.district);
    taxOfficeEdit->setText(customer.taxOffice);
    addressEdit->setPlainText(customer.address);
    showPhone(customer.phone);
}

void CustomerDialog::showPhone(const QString &phone) {
    // An empty result from mobilePhone clears the field, leaving only the mask's placeholder.
    const QString mobile = mobilePhone(phone);
    if (mobile.isEmpty())
        phoneEdit->clear();
    else
        phoneEdit->setText(groupedPhone(mobile));
}

void CustomerDialog::onIdentTextChanged(const QString &text) {
    const qint64 ident = identNumber(text);
    // Partial or invalid numbers do nothing, so the form is left alone while a number is being
    // typed.
    if (!isValidIdent(ident))
        return;
    const Customer stored = user->customerByIdent(ident);
    // The result counts as found only when its ident is not 0.
    if (stored.ident != 0)
        fillForm(stored);
}

void CustomerDialog::fillForm(const Customer &stored) {
    {
        // The blockers keep onTextChanged from running once per field while the form is half
        // filled.
        const QSignalBlocker name(nameEdit), city(cityEdit), district(districtEdit),
            taxOffice(taxOfficeEdit), address(addressEdit), phone(phoneEdit);
        nameEdit->setText(stored.name);
        cityEdit->setText(stored.city);
        districtEdit->setText(stored.district);
        taxOfficeEdit->setText(stored.taxOffice);
        addressEdit->setPlainText(stored.address);
        showPhone(stored.phone);
    }
    // edited takes the whole stored record, keeping fields the form does not show; onTextChanged,
    // connected after this slot, then runs for the identity field and rebuilds the shown fields
    // from the form.
    edited = stored;
}

void CustomerDialog::onTextChanged() {
    edited.ident = identNumber(identEdit->text());
    // Only the name is trimmed; the other fields keep their spaces.
    edited.name = nameEdit->text().trimmed();
    edited.city = cityEdit->text();
    edited.district = districtEdit->text();
    edited.taxOffice = taxOfficeEdit->text();
    // The country is fixed and left out of the comparison below, so it never sets modified on its
    // own.
    edited.country = QStringLiteral("Türkiye");
    edited.address = addressEdit->toPlainText();
    edited.phone = mobilePhone(phoneEdit->text());
    modified = edited.ident != loaded.ident || edited.name != loaded.name ||
               edited.city != loaded.city || edited.district != loaded.district ||
               edited.taxOffice != loaded.taxOffice || edited.address != loaded.address ||
               edited.phone != loaded.phone;
}

void CustomerDialog::onOkClicked() {
    // Refreshes edited and modified from the form as it stands when Kaydet is clicked.
    onTextChanged();
    // The mask always holds the leading 5: any digit typed after it makes a
    // number that must be complete, or it would be dropped without a word.
    if (digitsOf(phoneEdit->text()).size() > 1 && edited.phone.isEmpty()) {
        ask().question(this,
                       Question{QMessageBox::Warning, QStringLiteral("Hata"),
                                QStringLiteral("Geçersiz telefon numarası."), QMessageBox::Ok});
        phoneEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    // An unchanged existing customer is not asked about.
    if (isNew || modified) {
        const Question question =
            isNew ? Question{QMessageBox::Question, QStringLiteral("Yeni Müşteri"),
                             QStringLiteral("Bu kullanıcıyı kaydetmek istediğinize emin misiniz?"),
                             QMessageBox::Yes | QMessageBox::No}
                  : Question{QMessageBox::Question, QStringLiteral("Değişiklikler"),
                             QStringLiteral("Kullanıcı bilgilerinde değişiklik yaptınız. "
                                            "Kaydetmek ister misiniz?"),
                             QMessageBox::Yes | QMessageBox::No};
        confirmed = ask().question(this, question) == QMessageBox::Yes;
    } else {
        // confirmed is false here, so accepting alone does not mean the record is to be saved.
        confirmed = false;
    }
    // The dialog accepts whatever the answer, so confirmed, not the dialog's result, tells a Yes
    // from a No or from no question.
    accept();
}

void CustomerDialog::onCancelClicked() {
    reject();
}

// Focuses the first empty line edit in form order, else the identity field; the address is not
// checked.
void CustomerDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    for (QLineEdit *edit :
         {identEdit, nameEdit, cityEdit, districtEdit, taxOfficeEdit, phoneEdit}) {
        if (edit->text().isEmpty()) {
            edit->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    identEdit->setFocus(Qt::OtherFocusReason);
}
