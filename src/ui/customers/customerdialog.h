#pragma once

#include "config/customer.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTextEdit;
class UserSettings;

// "Müşteri Bilgileri": the form of one customer. It reads the user's
// customers to fill itself when a stored identity number is typed, and never
// writes them: the caller saves customer() when the dialog was accepted and
// isConfirmed().
class CustomerDialog : public QDialog {
    Q_OBJECT
public:
    CustomerDialog(UserSettings *user, QWidget *parent);

    // Loads the record into the form; isNew chooses the save question.
    void setCustomer(const Customer &customer, bool isNew);
    // The record as the form shows it, country "Türkiye".
    Customer customer() const { return edited; }
    bool isConfirmed() const { return confirmed; }
    bool isModified() const { return modified; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onIdentTextChanged(const QString &text);
    void onTextChanged();
    void onOkClicked();
    void onCancelClicked();

private:
    void fillForm(const Customer &stored);
    void showPhone(const QString &phone);

    UserSettings *user;
    Customer loaded;
    Customer edited;
    bool modified = false;
    bool confirmed = false;
    bool isNew = false;
    QLineEdit *identEdit;
    QLineEdit *nameEdit;
    QLineEdit *cityEdit;
    QLineEdit *districtEdit;
    QLineEdit *taxOfficeEdit;
    QTextEdit *addressEdit;
    QLineEdit *phoneEdit;
    QPushButton *saveButton;
    QPushButton *cancelButton;
};
