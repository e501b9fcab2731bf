#pragma once

#include "config/caratconfig.h"

#include <QJsonArray>
#include <QList>

// The carat objects of every carat whose id is above 0, in list order.
QJsonArray caratsJson(const QList<CaratConfig> &carats);

// Applies each object of the array to the carat whose id equals its "id"
// (or, when that is 0, its "index"). Refuses the whole array, changing
// nothing, when a value is refused, an "index" would move a carat off its
// position in the list, or two carats would end with one id.
bool updateCaratsFromJson(QList<CaratConfig> &carats, const QJsonArray &array,
                          QString *refused = nullptr);

// The largest id of the list, never below 0.
int maxCaratId(const QList<CaratConfig> &carats);
