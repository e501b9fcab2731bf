#pragma once

#include <QJsonObject>
#include <QString>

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
