/*
 * Decides between ping and close from three timestamps measured against idleMs, floored at 4 so
 * that checkEveryMs is at least 1.
 */
#include "server/relayliveness.h"

#include <algorithm>

RelayLiveness::RelayLiveness(int limitMs)
    : idleMs(std::max(4, limitMs)) {}

int RelayLiveness::checkEveryMs() const {
    return int(idleMs / 4);
}

RelayLiveness::Step RelayLiveness::step(qint64 nowMs, qint64 heardMs, qint64 pingedMs) const {
    // With idleMs 1000, a client with no ping outstanding is pinged once it has been quiet 250 ms.
    if (pingedMs < 0)
        return nowMs - heardMs >= idleMs / 4 ? Step::Ping : Step::Wait;
    if (nowMs - heardMs >= idleMs && nowMs - pingedMs >= idleMs / 2)
        return Step::Close;
    return Step::Wait;
}
