/*
 * Derives a carat entry's percent base.
 */
#include "config/caratconfig.h"

quint8 percentBase(qint32 carat, quint8 type) {
    if (type == CaratConfig::Piece)
        return 100;
    if (carat == 0)
        return 0;
    // Carat 22 by weight: 2221 / 22 = 100, less one gives 99.
    return quint8((carat * 100 + 21) / 22 - 1);
}
