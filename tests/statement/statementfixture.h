#pragma once

// Users and carats for the statement tests, built in memory.

#include "config/caratconfig.h"
#include "config/rate.h"
#include "config/usersettings.h"

#include <memory>

namespace fixture {

inline CaratConfig carat(qint8 id, qint32 number, quint8 type, Fraction fineness, Fraction grammage,
                         bool enabled = true) {
    CaratConfig c;
    c.name = QStringLiteral("%1 Ayar%2")
                 .arg(number)
                 .arg(type == 0 ? QStringLiteral(" Adet") : QString());
    c.productName = c.name;
    c.laborName = QStringLiteral("İşçilik");
    c.carat = number;
    c.fineness = fineness;
    c.grammage = grammage;
    c.type = type;
    c.percentBase = percentBase(number, type);
    c.id = id;
    c.enabled = enabled;
    return c;
}

// 22 carat weighed in grams (fineness 916/1000, one gram per unit).
inline CaratConfig gram22(qint8 id = 1) {
    return carat(id, 22, 1, {916, 1000}, {1, 1});
}
// 14 carat weighed in grams.
inline CaratConfig gram14(qint8 id = 2) {
    return carat(id, 14, 1, {585, 1000}, {1, 1});
}
// 22 carat counted in pieces of 1.75 g.
inline CaratConfig piece22(qint8 id = 3) {
    return carat(id, 22, 0, {916, 1000}, {7, 4});
}

// A user without a configuration store: carat list [none, 22 g, 14 g, 22 piece].
inline std::unique_ptr<UserSettings> user() {
    auto settings = std::make_unique<UserSettings>(nullptr, 0);
    CaratConfig none;
    none.name = QStringLiteral("Yok");
    settings->carats = {none, gram22(), gram14(), piece22()};
    return settings;
}

inline PriceBand band(qint64 low = 580000, qint64 high = 590000) {
    return PriceBand{low, high};
}

} // namespace fixture
