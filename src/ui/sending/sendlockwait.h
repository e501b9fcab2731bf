#pragma once

#include "invoice/sendjournal.h"
#include "rows/totals.h"

#include <QString>

#include <optional>

class QWidget;
class UserSettings;

// The busy dialog's text while another window, or the server, sends for the
// same user.
QString sendLockWaitLabel();

// The user's send lock for one send of the window: taken at once when it is
// free; while another process holds it, waited for under the busy dialog
// (sendLockWaitLabel), whose İptal gives the send up. Only a running
// process can hold it: the system lets go of the lock of one that ended.
struct SendLock {
    // None without a store, or when refused.
    std::optional<SendJournal::Exclusive> held;
    // Not empty: nothing may be sent, and this says why.
    StateMessage refusal;

    bool mayGo() const { return refusal.text.isEmpty(); }
};
SendLock waitForSendLock(UserSettings *user, QWidget *parent);
