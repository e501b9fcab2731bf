#pragma once

#include "common/busyguard.h"
#include "invoice/integration.h"

#include <memory>

class BusyIndicator;
class QWidget;
class ReplyStopper;

// One busy dialog "İşlem gerçekleştiriliyor ..." with "İptal" over every
// call of one integrator operation, from the first recipient check to the
// last answer; the calls are made without a parent and show none of their
// own. While it lives the window is busy. İptal aborts the call that waits
// and every call the client starts after it.
class SendBusy {
public:
    // No dialog for a null parent (the preview's calls show none).
    SendBusy(Integration &client, BusyGuard &guard, QWidget *parent);
    ~SendBusy();
    SendBusy(const SendBusy &) = delete;
    SendBusy &operator=(const SendBusy &) = delete;

    bool canceled() const;

private:
    Integration::CallScope scope;
    BusyGuard::Hold hold;
    std::unique_ptr<ReplyStopper> stopper;
    std::unique_ptr<BusyIndicator> indicator;
};
