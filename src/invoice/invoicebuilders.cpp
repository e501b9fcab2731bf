// The two ways an invoice is made: from a desktop row and from an API row object.

#include "invoice/invoice.h"

#include "config/usersettings.h"
#include "statement/row.h"

#include <QJsonValue>

namespace {

// The country given to buyers missing from the store and to stored buyers without one.
const QString defaultCountry = QStringLiteral("Türkiye");

// Integral JSON numbers only; a text or a fraction reads as 0.
qint64 jsonInteger(const QJsonValue &value) {
    // A missing key or a text is not a double. A fraction such as 12.5 fails the round trip, so 0
    // also means no usable number, which lets fromJson fall back from tn to nn.
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    const qint64 i = value.toInteger();
    return double(i) == d ? i : 0;
}

// Fills only empty names, so the names from a carat or from pn and ln take precedence.
void fillItemNames(CaratConfig &carat) {
    if (carat.productName.isEmpty())
        carat.productName = QStringLiteral("Altın");
    if (carat.laborName.isEmpty())
        carat.laborName = QStringLiteral("İşçilik");
}

// A buyer not in the customer store takes the supplier's place.
void fillUnknownBuyer(Customer &customer, const CompanyInfo &supplier) {
    customer.city = supplier.cityName;
    customer.district = supplier.district;
    // Only the address parts come from the supplier. The tax office and phone are emptied and the
    // country is set, whatever the Customer held before.
    customer.taxOffice.clear();
    customer.country = defaultCountry;
    customer.address = supplier.address;
    customer.phone.clear();
}

void copyUser(Invoice &invoice, const UserSettings *user) {
    // Without a user, the credentials and supplier stay empty and taxRatio stays 1/5.
    if (!user)
        return;
    invoice.userName = user->user;
    invoice.password = user->pass;
    invoice.supplier = user->company;
    invoice.taxRatio = user->labor.taxRatio;
}

} // namespace

Invoice Invoice::fromRow(const UserSettings *user, const Row &row, const QLocale &locale) {
    Invoice invoice;
    invoice.locale = locale;
    // A row without a computed split, or a split of a carat the user no
    // longer has, keeps the default line or carat rather than reading past
    // the lists.
    if (const InvoiceLine *selected = row.selected())
        invoice.line = *selected;
    invoice.issueDate = QString::fromUtf8(row.date);
    copyUser(invoice, user);
    if (user && invoice.line.caratId >= 0 && invoice.line.caratId < user->carats.size())
        invoice.carat = user->carats.at(invoice.line.caratId);
    fillItemNames(invoice.carat);

    const qint64 ident = row.id();
    const QString name = row.names.isEmpty() ? QString() : QString::fromUtf8(row.names.first());
    const Customer stored = user ? user->storedBuyer(ident, name) : Customer{};
    // A nonzero identifier marks a buyer found in the store. The row's first name replaces the
    // stored name.
    if (stored.ident != 0) {
        invoice.customer = stored;
        invoice.customer.name = name;
        if (invoice.customer.country.isEmpty())
            invoice.customer.country = defaultCountry;
    } else {
        // An unknown buyer keeps the row's identifier, which may be 0 and then shows as the
        // placeholder consumer.
        invoice.customer.ident = ident;
        invoice.customer.name = name;
        fillUnknownBuyer(invoice.customer, invoice.supplier);
    }
    invoice.note = row.invoice->description;
    return invoice;
}

Invoice Invoice::fromJson(const QJsonObject &object, const UserSettings *user) {
    Invoice invoice;
    invoice.locale = QLocale::c();
    invoice.issueDate = object.value(QStringLiteral("dt")).toString();
    invoice.note = object.value(QStringLiteral("description")).toString();
    const qint64 tn = jsonInteger(object.value(QStringLiteral("tn")));
    // tn takes precedence. nn is used when tn is missing, zero or not integral.
    invoice.customer.ident = tn != 0 ? tn : jsonInteger(object.value(QStringLiteral("nn")));
    invoice.customer.name = object.value(QStringLiteral("name")).toString();
    invoice.line.fromJson(object);
    // The carat keeps its default fractions. Only the item names come from the object.
    invoice.carat.productName = object.value(QStringLiteral("pn")).toString();
    invoice.carat.laborName = object.value(QStringLiteral("ln")).toString();
    fillItemNames(invoice.carat);
    copyUser(invoice, user);

    // An embedded customer object is read over the identifier and name set above, and it skips
    // both the store and the supplier fallback.
    const QJsonObject buyer = object.value(QStringLiteral("customer")).toObject();
    if (!buyer.isEmpty()) {
        invoice.customer.fromJson(buyer);
        return invoice;
    }
    const Customer stored =
        user ? user->storedBuyer(invoice.customer.ident, invoice.customer.name) : Customer{};
    // Unlike fromRow, a stored buyer keeps the stored name and country unchanged.
    if (stored.ident != 0)
        invoice.customer = stored;
    else
        fillUnknownBuyer(invoice.customer, invoice.supplier);
    return invoice;
}
