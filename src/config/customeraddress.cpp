/*
 * Converts between a Customer's six address fields and a single packed text, and fills those
 * fields from an API JSON object. One table pairs each packed key with its Customer member, so
 * packing, unpacking and clearing all use the same names and order. Values are escaped on write
 * and unescaped on read, so separators inside a value survive the round trip.
 */
#include "config/customeraddress.h"

#include <QJsonObject>

#include <QStringList>

namespace {

struct AddressPart {
    QLatin1String key;
    QString Customer::*field;
};

// This order is the order of the entries in packed text. The JSON keys read in fromJson are
// lowercase and separate from these.
const AddressPart addressParts[] = {
    {QLatin1String("City"), &Customer::city},
    {QLatin1String("District"), &Customer::district},
    {QLatin1String("TaxOffice"), &Customer::taxOffice},
    {QLatin1String("Country"), &Customer::country},
    {QLatin1String("Address"), &Customer::address},
    {QLatin1String("Phone"), &Customer::phone},
};

QString escapePart(QString value) {
    // '%' is escaped before ';', so the '%' of a fresh "%3B" is not escaped again. For example,
    // "a;b%" becomes "a%3Bb%25".
    value.replace(QLatin1Char('%'), QLatin1String("%25"));
    value.replace(QLatin1Char(';'), QLatin1String("%3B"));
    return value;
}

// Only the two sequences the writer makes are decoded; any other '%' is kept,
// so texts stored before escaping existed read back as they were.
QString unescapePart(const QString &value) {
    if (!value.contains(QLatin1Char('%')))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Near the end, mid returns fewer than three characters, which match neither sequence. So
        // "50%" and "x%3" stay unchanged, while "a%3Bb%25" reads back as "a;b%".
        const QStringView rest = QStringView(value).mid(i, 3);
        if (rest == QLatin1String("%3B")) {
            out += QLatin1Char(';');
            i += 2;
        } else if (rest == QLatin1String("%25")) {
            out += QLatin1Char('%');
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

QString jsonText(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key, null, number or any other non-string value gives an empty text.
    return value.isString() ? value.toString() : QString();
}

} // namespace

void Customer::fromJson(const QJsonObject &object) {
    city = jsonText(object, "city");
    district = jsonText(object, "district");
    taxOffice = jsonText(object, "taxoffice");
    country = jsonText(object, "country");
    address = jsonText(object, "address");
    phone = jsonText(object, "phone");
    // Only the country gets a default. Every other field missing from the object ends up empty.
    if (country.isEmpty())
        country = QStringLiteral("Türkiye");
}

QString packAddress(const Customer &customer) {
    QStringList entries;
    for (const AddressPart &part : addressParts) {
        const QString &value = customer.*part.field;
        // Empty values write no entry, so a customer with no address parts packs to an empty text.
        if (!value.isEmpty())
            entries.append(part.key + QLatin1Char('=') + escapePart(value));
    }
    return entries.join(QLatin1Char(';'));
}

void unpackAddress(const QString &packed, Customer &customer) {
    for (const AddressPart &part : addressParts)
        (customer.*part.field).clear();
    const QStringList pieces = packed.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        // A piece with no '=' or with an empty key is skipped. Unknown keys are ignored, and when
        // a key repeats, the later entry wins.
        if (eq <= 0)
            continue;
        const QStringView key = QStringView(piece).left(eq);
        for (const AddressPart &part : addressParts) {
            if (key == part.key) {
                // Only the first '=' splits the piece, so a value such as "a=b" survives intact.
                customer.*part.field = unescapePart(piece.mid(eq + 1));
                break;
            }
        }
    }
}
