/*
 * Counts the live Holds on the guard and adds this thread's pending reply waits to decide
 * busyness.
 */
#include "common/busyguard.h"

#include "config/replywait.h"

bool BusyGuard::isBusy() const {
    return holds > 0 || activeReplyWaits() > 0;
}

BusyGuard::Hold::Hold(BusyGuard &busyGuard)
    : guard(busyGuard) {
    ++guard.holds;
}

BusyGuard::Hold::~Hold() {
    --guard.holds;
}
