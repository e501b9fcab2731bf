#pragma once

#include "config/caratconfig.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// "Yeni karat ekle" / "Karat düzenle": one carat's number, type, names and
// grams per piece. A weighed carat has no grams per piece to enter.
class CaratEditDialog : public QDialog {
    Q_OBJECT
public:
    // caratValues are the carat numbers offered; editing is null for a new
    // carat.
    CaratEditDialog(const QList<qint32> &caratValues, const CaratConfig *editing, QWidget *parent);

    // What the dialog holds: carat, type, the three names trimmed and the
    // grams per piece (0/1 for a weighed carat); enabled, share 0, not
    // required, fineness and percentage base left for the store to fill.
    CaratConfig record() const;

private:
    void fill(const CaratConfig &carat);
    void applyType();

    QComboBox *caratCombo;
    QComboBox *typeCombo;
    QLineEdit *nameEdit;
    QLineEdit *productEdit;
    QLineEdit *laborEdit;
    QSpinBox *numeratorBox;
    QLabel *slashLabel;
    QSpinBox *denominatorBox;
};

// The text of a carat number: "22K", or "—" for carat 0 in the combo and an
// empty text in the table.
QString caratText(qint32 carat);
