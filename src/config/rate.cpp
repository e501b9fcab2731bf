#include "rate.h"

#include <algorithm>

PriceBand priceBandOf(const Rate &r) {
    PriceBand band;
    // With oldc 150 and no day low or high, the band is 148 to 151, because the integer division
    // rounds each side down.
    if (r.newl == 0)
        band.low = r.oldc * 99 / 100;
    else if (r.oldc == 0)
        band.low = r.newl;
    else
        band.low = std::min(r.oldc, r.newl);
    if (r.newh == 0)
        band.high = r.oldc * 101 / 100;
    else if (r.oldc == 0)
        band.high = r.newh;
    else
        band.high = std::max(r.oldc, r.newh);
    return band;
}
