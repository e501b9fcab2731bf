#pragma once

// What the benchmarks of the window share: the longest stall of its event
// loop, and identity numbers for generated payments.

#include "statement/row.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// The longest gap between the ticks of a 5 ms timer on this thread: the
// longest time the window could not paint or take a key.
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&timer, &QTimer::timeout,
                         [this] { longest = std::max(longest, clock.restart()); });
        timer.start(5);
        clock.start();
    }
    qint64 longest = 0;

private:
    QTimer timer;
    QElapsedTimer clock;
};

// The n-th valid TCKN from a fixed start.
inline quint64 benchTckn(int n) {
    quint64 number = 10000000000ULL + quint64(n) * 1000;
    while (!isValidTckn(number))
        ++number;
    return number;
}
