#pragma once

#include <QByteArray>
#include <QtGlobal>

// The gold rate of one day. Prices are hundredths of a lira per gram of fine
// gold; 0 means the price is not known. An empty date means "no rate".
struct Rate {
    QByteArray date;
    qint64 oldc = 0; // previous close
    qint64 newl = 0; // day low
    qint64 newh = 0; // day high
    qint64 newc = 0; // close (current value for today's provisional rate)

    bool isEmpty() const { return date.isEmpty(); }
};

// The low and high fine-gold price of a day; {0, 0} for a day without a rate.
struct PriceBand {
    qint64 low = 0;
    qint64 high = 0;
};

// The band of a day's rate: it always includes the previous close, a day
// known only by its previous close gets 1 % on either side, and the high is
// never below the low (defined with the other rate helpers in goldrates.cpp).
PriceBand priceBandOf(const Rate &rate);
