#pragma once

#include "customer.h"

#include <QJsonObject>
#include <QString>

class UserSettings;

// The buyer among the user's saved customers: by identity number when it is
// non-zero, else by a name that exactly one saved customer bears. ident 0 in
// the result means not found; a failing query counts as not found.
Customer findSavedCustomer(const UserSettings *user, qint64 ident, const QString &name);

// The address fields of an API "customer" object ("city", "district",
// "taxoffice", "country", "address", "phone"; texts only), country "Türkiye"
// when empty. ident and name are left alone.
void applyCustomerJson(Customer &customer, const QJsonObject &object);
