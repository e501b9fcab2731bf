#pragma once

#include "fraction.h"

// A user's labour settings. level is chosen in the main window and not stored.
struct LaborSettings {
    Fraction taxRatio{1, 5}; // tax on the labour fee
    qint32 unitMin = 300;    // lowest labour factor per 100,000
    qint32 unitMax = 500;    // highest labour factor per 100,000
    qint32 limit = 100;      // weight limit in grams
    qint32 level = 3;        // labour level 1..5
};
