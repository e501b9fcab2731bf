/*
 * Merges changes made to a carat list read earlier (opened, then edited into shown) into the list
 * stored now, matching carats by content rather than by id. placeCaratChanges writes each changed
 * carat at the place storedPlace finds for its opened form, keeping the stored id. It appends new
 * carats with fresh ids and collects in lost the ones it cannot place.
 */
#include "settings/caratchanges.h"

#include "config/settingsjson.h"

#include <algorithm>

namespace {

// Ids are one byte.
constexpr int largestId = 127;

} // namespace

bool sameCarat(const CaratConfig &a, const CaratConfig &b) {
    return a.name == b.name && a.productName == b.productName && a.laborName == b.laborName &&
           a.carat == b.carat && a.type == b.type && a.grammage == b.grammage &&
           a.required == b.required;
}

int storedPlace(const QList<CaratConfig> &stored, const CaratConfig &opened,
                const QSet<int> &taken) {
    // First a stored carat with the same id and content, then any with a nonzero id and the same
    // content; taken keeps two edits from landing on one place.
    for (int i = 0; i < stored.size(); ++i) {
        if (stored.at(i).id == opened.id && sameCarat(stored.at(i), opened) && !taken.contains(i))
            return i;
    }
    for (int i = 0; i < stored.size(); ++i) {
        if (stored.at(i).id != 0 && sameCarat(stored.at(i), opened) && !taken.contains(i))
            return i;
    }
    return -1;
}

CaratChanges placeCaratChanges(const QList<CaratConfig> &stored, const QList<CaratConfig> &opened,
                               const QList<CaratConfig> &shown) {
    CaratChanges changes{stored, {}};
    QSet<int> taken;
    QList<CaratConfig> added;
    for (const CaratConfig &carat : shown) {
        if (carat.id == 0)
            continue;
        const auto before =
            std::find_if(opened.cbegin(), opened.cend(),
                         [&carat](const CaratConfig &other) { return other.id == carat.id; });
        if (before == opened.cend()) {
            added.append(carat);
            continue;
        }
        // Compared by toJson, so any field it writes counts as a change, not only the ones
        // sameCarat checks.
        if (before->toJson() == carat.toJson())
            continue;
        const int place = storedPlace(stored, *before, taken);
        if (place < 0) {
            changes.lost.append(carat.name);
            continue;
        }
        taken.insert(place);
        const qint8 id = changes.carats.at(place).id;
        changes.carats[place] = carat;
        changes.carats[place].id = id;
    }
    for (CaratConfig carat : std::as_const(added)) {
        // Each added carat takes the next id after the largest so far; past 127 it is lost.
        const int id = maxCaratId(changes.carats) + 1;
        if (id > largestId) {
            changes.lost.append(carat.name);
            continue;
        }
        carat.id = qint8(id);
        changes.carats.append(carat);
    }
    return changes;
}

bool caratsMoved(const QList<CaratConfig> &before, const QList<CaratConfig> &after) {
    // Extra carats at the end of after do not count as a move.
    if (after.size() < before.size())
        return true;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (!sameCarat(before.at(i), after.at(i)))
            return true;
    }
    return false;
}
