#pragma once

// Checked integer helpers of the split arithmetic. Amounts are int64
// hundredths; every product that can leave the int64 range is checked so that
// a value the arithmetic cannot carry is refused instead of wrapping.

#include "config/fraction.h"

#include <QtGlobal>
#include <limits>

namespace splitmath {

using Wide = __int128;

inline qint64 saturate(Wide v) {
    if (v > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (v < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

// trunc(a * b / c) exactly; 0 when c is 0; saturated to the int64 range.
inline qint64 mulDiv(qint64 a, qint64 b, qint64 c) {
    if (c == 0)
        return 0;
    qint64 p;
    if (c != -1 && !__builtin_mul_overflow(a, b, &p))
        return p / c;
    return saturate(Wide(a) * b / c);
}

// trunc(x * f) of an exact fraction; 0 when its denominator is 0.
inline qint64 timesFraction(qint64 x, const Fraction &f) {
    return mulDiv(x, f.num, f.den);
}

namespace detail {
constexpr qint64 termBound = qint64(1) << 31;
inline bool fits(qint64 t) {
    return t <= termBound && t >= -termBound;
}
} // namespace detail

// trunc(x * m1 * m2 / (d1 * d2)); terms beyond 2^31 could overflow the wide
// product and give 0 (a search refuses such fractions before it starts).
inline qint64 scaled(qint64 x, qint64 m1, qint64 m2, qint64 d1, qint64 d2) {
    using detail::fits;
    if (d1 == 0 || d2 == 0 || !fits(m1) || !fits(m2) || !fits(d1) || !fits(d2))
        return 0;
    // trunc(trunc(n / c) / d) equals trunc(n / (c * d)) for non-zero c, d.
    qint64 n;
    if (!__builtin_mul_overflow(x, m1, &n) && !__builtin_mul_overflow(n, m2, &n) &&
        n != std::numeric_limits<qint64>::min())
        return n / d1 / d2;
    return saturate(Wide(x) * m1 * m2 / d1 / d2);
}

// trunc(x * a * b) of two exact fractions; 0 when a denominator is 0.
inline qint64 timesFractions(qint64 x, const Fraction &a, const Fraction &b) {
    return scaled(x, a.num, b.num, a.den, b.den);
}

// trunc(x / (a * b)) of two exact fractions; 0 when a term is 0.
inline qint64 overFractions(qint64 x, const Fraction &a, const Fraction &b) {
    if (a.den == 0 || b.den == 0)
        return 0;
    return scaled(x, a.den, b.den, a.num, b.num);
}

// A fraction whose terms the search arithmetic carries.
inline bool usableFraction(const Fraction &f) {
    return f.den != 0 && detail::fits(f.num) && detail::fits(f.den);
}

} // namespace splitmath
