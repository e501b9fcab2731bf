/*
 * Builds the dialog for one carat and reads it back. The constructor lays out a combo for the
 * carat number, one for the type, three name fields and two spin boxes for grams per piece as a
 * fraction. It fills them from the carat being edited, then applies the type. applyType, tied to
 * the type combo, resets and disables the grams for a weighed type; record turns the fields back
 * into a CaratConfig.
 */
#include "settings/caratedit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *gramBox() {
    // Both boxes never go below 1, so a value of 0 set on one shows as 1.
    auto *box = new QSpinBox;
    box->setRange(1, 9999);
    return box;
}

} // namespace

QString caratText(qint32 carat) {
    // 22 gives "22K"; 0 gives an empty text.
    return carat == 0 ? QString() : QString::number(carat) + QLatin1Char('K');
}

CaratEditDialog::CaratEditDialog(const QList<qint32> &caratValues, const CaratConfig *editing,
                                 QWidget *parent)
    : QDialog(parent)
    , caratCombo(new QComboBox)
    , typeCombo(new QComboBox)
    , nameEdit(new QLineEdit)
    , productEdit(new QLineEdit)
    , laborEdit(new QLineEdit)
    , numeratorBox(gramBox())
    , slashLabel(new QLabel(QStringLiteral("/")))
    , denominatorBox(gramBox()) {
    setObjectName(QStringLiteral("caratEditDialog"));
    setWindowTitle(editing ? QStringLiteral("Karat düzenle") : QStringLiteral("Yeni karat ekle"));
    setMinimumWidth(320);
    // Each item's data is the carat number that record reads back.
    for (qint32 value : caratValues)
        caratCombo->addItem(caratText(value), value);
    typeCombo->addItem(QStringLiteral("Adet"), int(CaratConfig::Piece));
    typeCombo->addItem(QStringLiteral("Gram"), int(CaratConfig::Gram));
    caratCombo->setObjectName(QStringLiteral("caratCombo"));
    typeCombo->setObjectName(QStringLiteral("typeCombo"));
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    productEdit->setObjectName(QStringLiteral("productEdit"));
    laborEdit->setObjectName(QStringLiteral("laborEdit"));
    numeratorBox->setObjectName(QStringLiteral("numeratorBox"));
    denominatorBox->setObjectName(QStringLiteral("denominatorBox"));

    auto *grams = new QWidget;
    auto *gramsLayout = new QHBoxLayout(grams);
    gramsLayout->setContentsMargins(0, 0, 0, 0);
    gramsLayout->addWidget(numeratorBox, 1);
    gramsLayout->addWidget(slashLabel, 0);
    gramsLayout->addWidget(denominatorBox, 1);

    auto *grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 90);
    grid->setColumnStretch(1, 1);
    const QList<QPair<QString, QWidget *>> rows = {
        {QStringLiteral("Karat:"), caratCombo},      {QStringLiteral("Tür:"), typeCombo},
        {QStringLiteral("Ayar adı:"), nameEdit},     {QStringLiteral("Ürün adı:"), productEdit},
        {QStringLiteral("İşçilik adı:"), laborEdit}, {QStringLiteral("Gramaj:"), grams}};
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(new QLabel(rows[row].first), row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(buttons);

    // Connected before fill, so setting the type there already runs applyType; the call after it
    // covers a new carat, whose type is never set.
    connect(typeCombo, &QComboBox::currentIndexChanged, this, &CaratEditDialog::applyType);
    if (editing)
        fill(*editing);
    applyType();
}

void CaratEditDialog::fill(const CaratConfig &carat) {
    // A carat number not offered is added at the end, as "—" for 0; a negative one leaves no item
    // current.
    int index = caratCombo->findData(carat.carat);
    if (index < 0 && carat.carat >= 0) {
        caratCombo->addItem(carat.carat == 0 ? QStringLiteral("—") : caratText(carat.carat),
                            carat.carat);
        index = caratCombo->count() - 1;
    }
    caratCombo->setCurrentIndex(index);
    typeCombo->setCurrentIndex(typeCombo->findData(int(carat.type)));
    nameEdit->setText(carat.name);
    productEdit->setText(carat.productName);
    laborEdit->setText(carat.laborName);
    // These run after the type is set, so applyType does not reset the grams of a piece carat.
    numeratorBox->setValue(carat.type == CaratConfig::Gram ? 0 : int(carat.grammage.num));
    denominatorBox->setValue(int(carat.grammage.den));
    // A required carat keeps its type.
    typeCombo->setEnabled(!carat.required);
}

void CaratEditDialog::applyType() {
    // Any type but Piece is weighed: the grams go to 0/1, and the boxes and the slash are
    // disabled.
    const bool weighed = typeCombo->currentData().toInt() != CaratConfig::Piece;
    if (weighed) {
        numeratorBox->setValue(0);
        denominatorBox->setValue(1);
    }
    for (QWidget *widget :
         {static_cast<QWidget *>(numeratorBox), static_cast<QWidget *>(slashLabel),
          static_cast<QWidget *>(denominatorBox)})
        widget->setEnabled(!weighed);
}

CaratConfig CaratEditDialog::record() const {
    CaratConfig carat;
    carat.carat = caratCombo->currentData().toInt();
    carat.type = quint8(typeCombo->currentData().toInt());
    carat.name = nameEdit->text().trimmed();
    carat.productName = productEdit->text().trimmed();
    carat.laborName = laborEdit->text().trimmed();
    // A Gram carat always records 0 over at least 1, whatever the boxes show.
    const qint64 numerator = carat.type == CaratConfig::Gram ? 0 : numeratorBox->value();
    carat.grammage = Fraction(numerator, std::max(1, denominatorBox->value()));
    // For an existing carat, CaratTab::editCarat puts back the stored enabled, share and required
    // values over these fixed ones.
    carat.enabled = 1;
    carat.minPercent = 0;
    carat.required = 0;
    return carat;
}
