#pragma once

#include "fraction.h"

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
};

// 100 for a piece carat; for a weighed carat ceil(carat * 100 / 22) - 1
// (0 for carat 0).
quint8 percentBase(qint32 carat, quint8 type);
