#pragma once

#include "config/fraction.h"

#include <QJsonObject>
#include <QString>

// A user's labour settings. level is chosen in the main window and not stored.
struct LaborSettings {
    Fraction taxRatio{1, 5}; // tax on the labour fee
    qint32 unitMin = 300;    // lowest labour factor per 100,000
    qint32 unitMax = 500;    // highest labour factor per 100,000
    qint32 limit = 100;      // weight limit in grams
    qint32 level = 3;        // labour level 1..5

    // The labour block of the settings JSON. A value that could later
    // divide by zero or overflow (a tax ratio outside 0..100 %, a factor or
    // limit of 0 or below, a minimum above the maximum) is refused: nothing
    // is applied, false is answered and refused names the key. A value equal
    // to the one held is never refused.
    QJsonObject toJson() const;
    bool updateFromJson(const QJsonObject &object, QString *refused = nullptr);
};
