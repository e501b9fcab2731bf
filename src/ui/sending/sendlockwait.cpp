#include "sending/sendlockwait.h"

#include "config/replywait.h"
#include "config/usersettings.h"
#include "rows/sendplan.h"

namespace {

// A wait shorter than this shows no dialog.
constexpr int kShowAfterMs = 250;

} // namespace

QString sendLockWaitLabel() {
    return QStringLiteral("Başka bir pencere gönderim yapıyor…");
}

SendLock waitForSendLock(UserSettings *user, QWidget *parent) {
    SendLock lock;
    if (!user || !user->config)
        return lock;
    const SendJournal journal(user);
    QString problem;
    // Done once the lock is taken, or once it cannot be.
    const auto settled = [&] {
        if (lock.held)
            return true;
        SendJournal::Exclusive attempt = journal.tryExclusive();
        problem = attempt.problem();
        if (attempt.held())
            lock.held.emplace(std::move(attempt));
        return lock.held.has_value() || !problem.isEmpty();
    };
    // No bound: a send of the other process ends, and the clerk may cancel,
    // which sends nothing even if the lock came free meanwhile.
    if (!settled() && !waitUntil(settled, sendLockWaitLabel(), kShowAfterMs, 0, parent)) {
        lock.held.reset();
        problem.clear();
    }
    if (!lock.held)
        lock.refusal = sendLockMessage(problem);
    return lock;
}
