/*
 * Finds a buyer among the current user's saved customers in the user database and fills a
 * Customer's address fields. findSavedCustomer tries byIdent first and turns to byName only when
 * that gives ident 0. Both helpers return a default Customer on empty input, no match or a failing
 * query, and read the stored address text through applyAddress. applyCustomerJson takes the
 * address fields from an API object instead.
 */
#include "buyerlookup.h"

#include "config.h"
#include "usersettings.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// "City=...;District=...;..." into the address fields; unknown keys and
// parts without '=' are skipped.
void applyAddress(Customer &customer, const QString &addr) {
    // Only the first '=' splits a part, so "Address=a=b" gives the value "a=b"; a later duplicate
    // key overwrites an earlier one.
    for (const QString &part : addr.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = part.left(eq);
        const QString value = part.mid(eq + 1);
        if (key == QLatin1String("City"))
            customer.city = value;
        else if (key == QLatin1String("District"))
            customer.district = value;
        else if (key == QLatin1String("TaxOffice"))
            customer.taxOffice = value;
        else if (key == QLatin1String("Country"))
            customer.country = value;
        else if (key == QLatin1String("Address"))
            customer.address = value;
        else if (key == QLatin1String("Phone"))
            customer.phone = value;
    }
}

Customer byIdent(const UserSettings *user, qint64 ident) {
    Customer customer;
    // Idents of zero or below are not looked up: the default Customer's ident 0 is the not-found
    // answer.
    if (ident <= 0)
        return customer;
    QSqlQuery query(user->config->userDb);
    query.prepare(QStringLiteral("SELECT name, addr FROM customers WHERE ident = ? AND uid = ?"));
    query.addBindValue(ident);
    // Binding uid keeps the lookup to this user's rows.
    query.addBindValue(user->uid);
    if (!query.exec()) {
        qWarning() << "Failed to query customers table:" << query.lastError().text();
        return customer;
    }
    // Only the first row is read, and ident is set only when a row came back.
    if (query.next()) {
        customer.ident = ident;
        customer.name = query.value(0).toString();
        applyAddress(customer, query.value(1).toString());
    }
    return customer;
}

// Found only when exactly one saved customer bears the name.
Customer byName(const UserSettings *user, const QString &name) {
    Customer customer;
    if (name.isEmpty())
        return customer;
    QSqlQuery query(user->config->userDb);
    query.prepare(
        QStringLiteral("SELECT ident, name, addr FROM customers WHERE name = ? AND uid = ?"));
    query.addBindValue(name);
    query.addBindValue(user->uid);
    if (!query.exec()) {
        qWarning() << "Failed to query customers table:" << query.lastError().text();
        return customer;
    }
    if (!query.next())
        return customer;
    Customer found;
    found.ident = query.value(0).toLongLong();
    found.name = query.value(1).toString();
    applyAddress(found, query.value(2).toString());
    // A second row makes the name ambiguous, so two customers of the same name give the empty
    // customer rather than either one.
    return query.next() ? customer : found;
}

} // namespace

Customer findSavedCustomer(const UserSettings *user, qint64 ident, const QString &name) {
    if (!user || !user->config)
        return Customer();
    const Customer found = byIdent(user, ident);
    // byName runs whenever byIdent gives ident 0, which includes an ident of 0 or below and a
    // failed query.
    return found.ident != 0 ? found : byName(user, name);
}

void applyCustomerJson(Customer &customer, const QJsonObject &object) {
    const auto text = [&object](const char *key) {
        return object.value(QLatin1String(key)).toString();
    };
    customer.city = text("city");
    customer.district = text("district");
    customer.taxOffice = text("taxoffice");
    customer.country = text("country");
    customer.address = text("address");
    customer.phone = text("phone");
    // A missing or non-text country reads as empty through toString, so it also becomes the
    // default.
    if (customer.country.isEmpty())
        customer.country = QStringLiteral("Türkiye");
}
