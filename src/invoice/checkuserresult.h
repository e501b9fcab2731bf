#pragma once

#include <QString>

// The EDM integrator's answer on whether a buyer is a registered e-invoice
// user. registered is set only when the reply named both an identifier and an
// alias (the receiver's mailbox label). A check without a whole answer to go
// by (an error status, a fault, a cut or late answer) tells nothing: failure
// then says why, and the buyer must not be taken for unregistered.
struct CheckUserResult {
    QString identifier;
    QString alias;
    bool registered = false;
    QString failure;
};
