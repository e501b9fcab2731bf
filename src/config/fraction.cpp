/*
 * Reduces n/d by its gcd with the sign on num; 0/d becomes 0/1, and a d of 0 stays as given.
 */
#include "config/fraction.h"

#include <numeric>

Fraction::Fraction(qint64 n, qint64 d)
    : num(n)
    , den(d) {
    if (d == 0)
        return;
    const qint64 absN = n < 0 ? -n : n;
    const qint64 absD = d < 0 ? -d : d;
    const qint64 g = n == 0 ? absD : std::gcd(absN, absD);
    num = (d < 0 ? -n : n) / g;
    den = absD / g;
}
