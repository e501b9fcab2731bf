#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The supplier block of a user. The first twelve fields are stored under the
// params keys of section "company"; spare catches any other key and is never
// stored or sent.
struct CompanyInfo {
    QString taxNo;
    QString sicilNo;
    QString mersisNo;
    QString company;
    QString address;
    QString phone;
    QString email;
    QString cityName;
    QString district;
    QString taxOffice;
    QString firstName;
    QString lastName;
    QString spare;

    // The stored keys in their save order ("TaxNo" ... "LastName").
    static const char *const keys[12];

    // The field of a key (exact, case-sensitive); spare for any other key.
    QString &fieldByKey(const QByteArray &key);
    const QString &fieldByKey(const QByteArray &key) const;

    // The company block of the settings JSON: the twelve stored keys.
    QJsonObject toJson() const;
    bool updateFromJson(const QJsonObject &object);
};
