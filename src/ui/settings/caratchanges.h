#pragma once

#include "config/caratconfig.h"

#include <QList>
#include <QSet>
#include <QStringList>

// A carat's id is its place in the list, and a removal moves the ids above
// it down, in every window's store at once. A list read earlier is matched
// with the stored one by what each carat is, never by its id.

// The same carat: name, product and labour names, carat number, type,
// grams per piece and whether it is required; not its id, tick or share.
bool sameCarat(const CaratConfig &a, const CaratConfig &b);

// The place in stored of the carat read earlier as opened: the one at its id
// when that is still it, else the first that is it and not in taken; -1
// when the store no longer holds it so (removed or edited elsewhere).
int storedPlace(const QList<CaratConfig> &stored, const CaratConfig &opened,
                const QSet<int> &taken = {});

// What a list read as opened and changed into shown changes, placed over the
// carats stored now.
struct CaratChanges {
    // The stored carats with the changes: a changed carat at its stored
    // place, under its stored id; one added after the stored ones.
    QList<CaratConfig> carats;
    // The changed carats, by their shown names, that the store no longer
    // holds as they were opened: their change has no place.
    QStringList lost;
};
CaratChanges placeCaratChanges(const QList<CaratConfig> &stored, const QList<CaratConfig> &opened,
                               const QList<CaratConfig> &shown);

// Whether a carat of before no longer stands at its place in after: rows
// that name carats by place must be read again.
bool caratsMoved(const QList<CaratConfig> &before, const QList<CaratConfig> &after);
