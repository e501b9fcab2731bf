#pragma once

#include <QtGlobal>

// An exact ratio of two int64 values, reduced by their greatest common divisor
// with the sign carried by the numerator. A denominator of 0 is kept unreduced
// and marks a value that must not be used.
struct Fraction {
    qint64 num = 0;
    qint64 den = 1;

    Fraction() = default;
    Fraction(qint64 n, qint64 d);

    bool isValid() const { return den != 0; }
    friend bool operator==(const Fraction &, const Fraction &) = default;
};
