#pragma once

#include <QJsonObject>
#include <QString>

// The identity number of the unnamed consumer: what an invoice names when
// the buyer's own number is unknown or fails both checks.
inline constexpr qint64 placeholderTckn = 11111111111LL;

// A buyer carries a number of its own: neither none nor the placeholder.
inline bool carriesOwnNumber(qint64 ident) {
    return ident != 0 && ident != placeholderTckn;
}

// An identity or tax number as it is written: a tax number (below
// 10,000,000,000) always with ten digits, so that one beginning with 0 keeps it.
inline QString identText(qint64 ident) {
    if (ident > 0 && ident < 10'000'000'000LL)
        return QStringLiteral("%1").arg(ident, 10, 10, QLatin1Char('0'));
    return QString::number(ident);
}

// A saved customer of a user. ident 0 means "no customer" (what a lookup that
// finds nothing answers).
struct Customer {
    qint64 ident = 0; // VKN (10 digits) or TCKN (11 digits)
    QString name;
    QString city;
    QString district;
    QString taxOffice;
    QString country;
    QString address;
    QString phone;

    // Takes the six address parts of an API object; an empty country becomes
    // "Türkiye". ident and name stay as they are.
    void fromJson(const QJsonObject &object);

    bool operator==(const Customer &) const = default;
};
