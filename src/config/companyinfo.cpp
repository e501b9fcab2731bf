/*
 * Maps a stored params key to its company field by a linear search over keys, falling back to
 * spare.
 */
#include "config/companyinfo.h"

const char *const CompanyInfo::keys[12] = {
    "TaxNo", "SicilNo",  "MersisNo", "Company",   "Address",   "Phone",
    "Email", "CityName", "District", "TaxOffice", "FirstName", "LastName",
};

QString &CompanyInfo::fieldByKey(const QByteArray &key) {
    // Must stay in the order of keys, since index i pairs a key with its field.
    QString *const fields[12] = {&taxNo, &sicilNo,  &mersisNo, &company,   &address,   &phone,
                                 &email, &cityName, &district, &taxOffice, &firstName, &lastName};
    for (int i = 0; i < 12; ++i) {
        if (key == keys[i])
            return *fields[i];
    }
    return spare;
}

const QString &CompanyInfo::fieldByKey(const QByteArray &key) const {
    // Reuses the non-const search, which writes nothing.
    return const_cast<CompanyInfo *>(this)->fieldByKey(key);
}
