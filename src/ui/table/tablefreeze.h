#pragma once

#include <QWidget>

// While it lives, the widget neither repaints nor emits signals; at its end
// exactly what it changed is restored.
class TableFreeze {
public:
    explicit TableFreeze(QWidget *frozen)
        : widget(frozen)
        , disabledUpdates(frozen->updatesEnabled())
        , blockedSignals(!frozen->signalsBlocked()) {
        if (disabledUpdates)
            widget->setUpdatesEnabled(false);
        if (blockedSignals)
            widget->blockSignals(true);
    }
    ~TableFreeze() {
        if (blockedSignals)
            widget->blockSignals(false);
        if (disabledUpdates)
            widget->setUpdatesEnabled(true);
    }
    TableFreeze(const TableFreeze &) = delete;
    TableFreeze &operator=(const TableFreeze &) = delete;

private:
    QWidget *widget;
    bool disabledUpdates;
    bool blockedSignals;
};
