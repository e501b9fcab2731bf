#pragma once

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
};
