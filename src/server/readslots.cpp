/*
 * Grants reading slots in arrival order, under a total cap and a per-user cap. enter queues every
 * reading and leaves the choice to startWaiting. release either frees a running slot and refills
 * it, or drops a queued entry.
 */
#include "server/readslots.h"

#include <algorithm>

ReadSlots::ReadSlots(Limits slotLimits)
    : limits(slotLimits) {
    // Limits are forced into range: total at least 1, and perUser between 1 and total. For
    // example, {total 0, perUser 5} becomes {1, 1}.
    limits.total = std::max(1, limits.total);
    limits.perUser = std::clamp(limits.perUser, 1, limits.total);
}

void ReadSlots::enter(int uid, quint64 &ticket, std::function<void()> start) {
    // Tickets only increase, so a ticket never names two readings.
    ticket = ++lastTicket;
    queue.push_back(Waiting{ticket, uid, std::move(start)});
    startWaiting();
}

void ReadSlots::release(quint64 ticket) {
    if (const auto running = runningUsers.constFind(ticket); running != runningUsers.cend()) {
        const int uid = running.value();
        runningUsers.erase(running);
        if (--runningPerUser[uid] == 0)
            runningPerUser.remove(uid);
        startWaiting();
        return;
    }
    // A ticket neither running nor queued matches nothing here, so a second release of the same
    // ticket changes nothing.
    std::erase_if(queue, [ticket](const Waiting &waiting) { return waiting.ticket == ticket; });
}

bool ReadSlots::mayRun(int uid) const {
    return runningPerUser.value(uid) < limits.perUser;
}

// Starts waiting readings, oldest first among those whose users are below
// their share, while slots are free.
void ReadSlots::startWaiting() {
    while (running() < limits.total) {
        const auto next = std::find_if(queue.begin(), queue.end(), [this](const Waiting &waiting) {
            return mayRun(waiting.uid);
        });
        if (next == queue.end())
            return;
        Waiting chosen = std::move(*next);
        queue.erase(next);
        runningUsers.insert(chosen.ticket, chosen.uid);
        ++runningPerUser[chosen.uid];
        chosen.start();
    }
}
