/*
 * Supplies the do-nothing defaults of UiHooks and BusyIndicator, and a process-wide atomic pointer
 * to the installed hooks; uiHooks falls back to a static silent instance whenever that pointer is
 * null.
 */
#include "config/uihooks.h"

#include <atomic>

BusyIndicator::~BusyIndicator() = default;

UiHooks::~UiHooks() = default;

void UiHooks::applyTheme(const QString &, QString &) {}

std::unique_ptr<BusyIndicator> UiHooks::startBusy(QWidget *, const QString &, int,
                                                  std::function<void()>) {
    return nullptr;
}

namespace {

UiHooks silentHooks;
std::atomic<UiHooks *> installedHooks{nullptr};

} // namespace

UiHooks &uiHooks() {
    UiHooks *hooks = installedHooks.load();
    return hooks ? *hooks : silentHooks;
}

void setUiHooks(UiHooks *hooks) {
    installedHooks.store(hooks);
}
