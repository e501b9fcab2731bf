#pragma once

#include <QString>

// The EDM integrator's answer on whether a buyer is a registered e-invoice
// user. registered is set only when the reply named both an identifier and an
// alias (the receiver's mailbox label).
struct CheckUserResult {
    QString identifier;
    QString alias;
    bool registered = false;
};
