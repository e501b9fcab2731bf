#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;

// Seam between the configuration store and a user interface. The store calls
// these hooks and never uses widgets itself; the desktop installs its own
// implementation, everything else runs with the silent default.

// A busy indicator shown while a request waits.
class BusyIndicator {
public:
    virtual ~BusyIndicator();
    // Whether the user cancelled the wait.
    virtual bool wasCanceled() const = 0;
};

class UiHooks {
public:
    virtual ~UiHooks();

    // Applies the named theme ("Otomatik", "Sistem", "Fusion", "Windows") to
    // the application. initialStyle is the name of the style in use before the
    // first change; an implementation fills it when it is still empty.
    virtual void applyTheme(const QString &theme, QString &initialStyle);

    // Starts a busy indicator with the label, modal over the parent window
    // (null: the active window), shown only after minimumDurationMs; cancel
    // is called when the user cancels. May return null (no indicator).
    virtual std::unique_ptr<BusyIndicator> startBusy(QWidget *parent, const QString &label,
                                                     int minimumDurationMs,
                                                     std::function<void()> cancel);
};

// The installed hooks (a no-op default when none is installed). The caller
// keeps ownership of what it installs and removes it with nullptr.
UiHooks &uiHooks();
void setUiHooks(UiHooks *hooks);
