#pragma once

#include <QtGlobal>

// A valid identity number (TCKN) made from its first nine digits, the first
// not zero: the two check digits appended.
inline qint64 identityNumber(qint64 leadingNine) {
    int d[11];
    for (int i = 8; i >= 0; --i, leadingNine /= 10)
        d[i] = int(leadingNine % 10);
    const int odd = d[0] + d[2] + d[4] + d[6] + d[8];
    const int even = d[1] + d[3] + d[5] + d[7];
    d[9] = ((7 * odd - even) % 10 + 10) % 10;
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += d[i];
    d[10] = sum % 10;
    qint64 number = 0;
    for (int digit : d)
        number = number * 10 + digit;
    return number;
}
