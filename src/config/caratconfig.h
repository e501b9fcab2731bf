#pragma once

#include "config/fraction.h"

#include <QJsonObject>
#include <QString>

// One entry of a carat table. A carat's id is also its position in a carat
// list; the entry of id 0 takes no part (never saved, listed or searched).
struct CaratConfig {
    enum Type : quint8 { Piece = 0, Gram = 1 };

    QString name;        // display name of the carat
    QString productName; // gold item on invoices
    QString laborName;   // labour item on invoices
    qint32 carat = 0;
    Fraction fineness{0, 1}; // share of fine gold
    Fraction grammage{1, 1}; // grams per piece; 1/cfden for a weighed carat
    quint8 percentBase = 0;
    quint8 type = Gram;
    qint8 id = 0;
    quint8 required = 0;
    quint8 enabled = 0;
    quint8 minPercent = 0;

    // The carat object of the settings JSON. Values out of their field's
    // range or that could later divide by zero (an index outside 1..127, a
    // type other than 0 or 1, a share above 100, a fineness or grammage of 0
    // or below) are refused: nothing is applied, false is answered. A value
    // equal to the one held is never refused.
    QJsonObject toJson() const;
    bool updateFromJson(const QJsonObject &object, QString *refused = nullptr);
};

// 100 for a piece carat; for a weighed carat ceil(carat * 100 / 22) - 1
// (0 for carat 0).
quint8 percentBase(qint32 carat, quint8 type);
