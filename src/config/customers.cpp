// A user's book of customers in user.db.

#include "config/config.h"
#include "config/configlog.h"
#include "config/customeraddress.h"
#include "config/storeerror.h"
#include "config/usersettings.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Callers pass column positions. Every query here selects ident, name, addr in that order, as 0,
// 1, 2.
Customer customerFromRow(const QSqlQuery &query, int identColumn, int nameColumn, int addrColumn) {
    Customer customer;
    customer.ident = query.value(identColumn).toLongLong();
    customer.name = query.value(nameColumn).toString();
    unpackAddress(query.value(addrColumn).toString(), customer);
    return customer;
}

// Runs a query of the user's customers keyed by one value; a failure is
// logged and leaves no row.
bool queryCustomers(QSqlQuery &query, const char *sql, const QVariant &key, qint32 uid) {
    // The key is bound before the uid, so each SQL text must place the key's placeholder first.
    query.prepare(QString::fromLatin1(sql));
    query.addBindValue(key);
    query.addBindValue(uid);
    if (query.exec())
        return true;
    qCDebug(lcConfig) << "Failed to query customers table:" << query.lastError().text();
    return false;
}

} // namespace

qint64 UserSettings::customerIdent(const QString &name) const {
    // An empty name never matches and returns 0, the same answer as "not found".
    if (name.isEmpty())
        return 0;
    QSqlQuery query(config->userDatabase());
    if (!queryCustomers(query, "SELECT ident FROM customers WHERE name = ? AND uid = ?", name,
                        uid) ||
        !query.next())
        return 0;
    const qint64 ident = query.value(0).toLongLong();
    // For example, two customers named "Ali" give 0, so a caller cannot pick either of them by
    // name.
    return query.next() ? 0 : ident; // the name is ambiguous
}

Customer UserSettings::customerByIdent(qint64 ident) const {
    // Zero and negative idents return a Customer with ident 0 without querying.
    if (ident <= 0)
        return {};
    QSqlQuery query(config->userDatabase());
    if (!queryCustomers(query,
                        "SELECT ident, name, addr FROM customers WHERE ident = ? AND uid = ?",
                        ident, uid) ||
        !query.next())
        return {};
    return customerFromRow(query, 0, 1, 2);
}

Customer UserSettings::customerByName(const QString &name) const {
    if (name.isEmpty())
        return {};
    QSqlQuery query(config->userDatabase());
    if (!queryCustomers(query, "SELECT ident, name, addr FROM customers WHERE name = ? AND uid = ?",
                        name, uid) ||
        !query.next())
        return {};
    const Customer customer = customerFromRow(query, 0, 1, 2);
    // A name shared by several rows gives an empty Customer, the same rule as in customerIdent.
    return query.next() ? Customer() : customer;
}

Customer UserSettings::storedBuyer(qint64 ident, const QString &name) const {
    // An ident of 0 or the placeholder number tells buyers apart by nothing, so the name is used
    // to find the stored buyer.
    return carriesOwnNumber(ident) ? customerByIdent(ident) : customerByName(name);
}

bool UserSettings::saveCustomer(const Customer &customer, bool overwrite, QString *error) {
    // Only ident 0 is refused here. Negative idents reach the insert.
    if (customer.ident == 0 || customer.name.isEmpty())
        return failWith(error, QStringLiteral("A customer needs an identity number and a name"));
    if (!overwrite) {
        QSqlQuery exists(config->userDb);
        exists.prepare(QStringLiteral("SELECT ident FROM customers WHERE ident = ? AND uid = ?"));
        exists.addBindValue(customer.ident);
        exists.addBindValue(uid);
        // Without overwrite, an existing row is kept and success is returned unchanged. If the
        // existence check itself fails to run, the insert goes ahead.
        if (exists.exec() && exists.next())
            return true;
    }
    // Writes use config->userDb directly, while the reads above go through userDatabase(), which
    // may answer a per-thread connection.
    QSqlQuery query(config->userDb);
    query.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO customers (uid, ident, name, addr) VALUES (?, ?, ?, ?)"));
    query.addBindValue(uid);
    query.addBindValue(customer.ident);
    query.addBindValue(customer.name);
    // The six address fields are stored together in the single addr column, packed.
    query.addBindValue(packAddress(customer));
    if (!query.exec())
        return failWith(
            error,
            QStringLiteral("Failed to add/update customer: %1").arg(query.lastError().text()));
    return true;
}

bool UserSettings::replaceCustomer(const Customer &customer, QString *error) {
    return saveCustomer(customer, true, error);
}

QList<Customer> UserSettings::customers() const {
    QList<Customer> list;
    QSqlQuery query(config->userDatabase());
    query.prepare(
        QStringLiteral("SELECT ident, name, addr FROM customers WHERE uid = ? ORDER BY name"));
    query.addBindValue(uid);
    // A failed query returns an empty list, the same answer as a user with no customers.
    if (!query.exec()) {
        qCDebug(lcConfig) << "Failed to query all customers:" << query.lastError().text();
        return list;
    }
    while (query.next())
        list.append(customerFromRow(query, 0, 1, 2));
    return list;
}

bool UserSettings::deleteCustomer(qint64 ident, QString *error) {
    // Ident 0 is refused. Negative idents still reach the delete.
    if (ident == 0)
        return failWith(error, QStringLiteral("No customer without an identity number"));
    QSqlQuery query(config->userDb);
    query.prepare(QStringLiteral("DELETE FROM customers WHERE uid = ? AND ident = ?"));
    query.addBindValue(uid);
    query.addBindValue(ident);
    if (!query.exec())
        return failWith(
            error, QStringLiteral("Failed to delete customer: %1").arg(query.lastError().text()));
    // A delete that matched no row of this user is reported as a failure, with the ident in the
    // message.
    if (query.numRowsAffected() == 0)
        return failWith(error, QStringLiteral("No such customer: %1").arg(ident));
    return true;
}
