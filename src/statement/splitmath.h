#pragma once

// Checked integer helpers of the split arithmetic. Amounts are int64
// hundredths; every product that can leave the int64 range is checked so that
// a value the arithmetic cannot carry is refused instead of wrapping.

#include "fraction.h"

#include <cstdint>
#include <limits>

namespace splitmath {

using Wide = __int128;

inline int64_t saturate(Wide v) {
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// trunc(a * b / c) exactly; 0 when c is 0; saturated to the int64 range.
inline int64_t mulDiv(int64_t a, int64_t b, int64_t c) {
    if (c == 0)
        return 0;
    int64_t p;
    if (c != -1 && !__builtin_mul_overflow(a, b, &p))
        return p / c;
    return saturate(Wide(a) * b / c);
}

// trunc(x * f) of an exact fraction; 0 when its denominator is 0.
inline int64_t timesFraction(int64_t x, const Fraction &f) {
    return mulDiv(x, f.num, f.den);
}

namespace detail {
constexpr int64_t termBound = int64_t(1) << 31;
inline bool fits(int64_t t) {
    return t <= termBound && t >= -termBound;
}
} // namespace detail

// trunc(x * m1 * m2 / (d1 * d2)); terms beyond 2^31 could overflow the wide
// product and give 0 (a search refuses such fractions before it starts).
inline int64_t scaled(int64_t x, int64_t m1, int64_t m2, int64_t d1, int64_t d2) {
    using detail::fits;
    if (d1 == 0 || d2 == 0 || !fits(m1) || !fits(m2) || !fits(d1) || !fits(d2))
        return 0;
    // trunc(trunc(n / c) / d) equals trunc(n / (c * d)) for non-zero c, d.
    int64_t n;
    if (!__builtin_mul_overflow(x, m1, &n) && !__builtin_mul_overflow(n, m2, &n) &&
        n != std::numeric_limits<int64_t>::min())
        return n / d1 / d2;
    return saturate(Wide(x) * m1 * m2 / d1 / d2);
}

// trunc(x * a * b) of two exact fractions; 0 when a denominator is 0.
inline int64_t timesFractions(int64_t x, const Fraction &a, const Fraction &b) {
    return scaled(x, a.num, b.num, a.den, b.den);
}

// trunc(x / (a * b)) of two exact fractions; 0 when a term is 0.
inline int64_t overFractions(int64_t x, const Fraction &a, const Fraction &b) {
    if (a.den == 0 || b.den == 0)
        return 0;
    return scaled(x, a.den, b.den, a.num, b.num);
}

// A fraction whose terms the search arithmetic carries.
inline bool usableFraction(const Fraction &f) {
    return f.den != 0 && detail::fits(f.num) && detail::fits(f.den);
}

} // namespace splitmath
