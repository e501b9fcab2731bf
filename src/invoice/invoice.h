#pragma once

#include "config/caratconfig.h"
#include "config/companyinfo.h"
#include "config/customer.h"
#include "config/fraction.h"
#include "statement/invoiceline.h"

#include <QJsonObject>
#include <QLocale>
#include <QString>

class UserSettings;
struct Row;

// Everything one invoice document or preview needs, copied out of the row, the
// user and the customer store so that the writers consult nothing else.
struct Invoice {
    QString issueDate; // "yyyy-MM-dd", written unchanged
    QString note;      // the second note of a document; left out when empty
    QString userName;  // integrator credentials of the issuing user
    QString password;
    QLocale locale = QLocale::c(); // of every amount and quantity text
    CompanyInfo supplier;
    Customer customer;
    CaratConfig carat = defaultCarat();
    InvoiceLine line;
    Fraction taxRatio{1, 5}; // the issuing user's tax on labour, as line.tax was computed
    // The document's ETTN and time of issue when a send fixed them, so that
    // the same document can be sent again; empty: a fresh one when written.
    QString ettn;
    QString issueTime;

    // The invoice of a desktop row. Documents take the C locale, the preview
    // the Turkish one.
    static Invoice fromRow(const UserSettings *user, const Row &row, const QLocale &locale);
    // The invoice of one row object of the API; always the C locale.
    static Invoice fromJson(const QJsonObject &object, const UserSettings *user);

    // "GRM" for a weighed quantity, "NIU" for pieces.
    QString unitCode() const;
    // Grams with two decimals; pieces as a whole number.
    QString quantityText() const;
    QString payableText() const;
    QString goldPriceText() const;
    QString goldAmountText() const;
    QString laborPriceText() const;
    QString laborAmountText() const;
    QString taxText() const;
    QString netTotalText() const;
    // taxRatio in percent (0 for an unusable ratio); as text a whole number
    // where it is one ("20", "12.5").
    double taxPercent() const;
    QString taxPercentText() const;

    // The buyer's number as the documents and the preview carry it: a buyer
    // without one is the unnamed consumer 11111111111.
    qint64 buyerIdent() const;
    // A 10-digit number names a company (VKN), an 11-digit one a person (TCKN).
    bool buyerIsCompany() const;

    // The HTML 4.01 preview page of the invoice.
    QString toHtml() const;

    // Hundredths as a fixed two-decimal text in this invoice's locale.
    QString amountText(qint64 hundredths) const;

private:
    static CaratConfig defaultCarat();
};
