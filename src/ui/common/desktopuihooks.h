#pragma once

#include "config/uihooks.h"

// The desktop's side of the store's UiHooks: the theme becomes the
// application style, and waits show a modal busy dialog with "İptal".
class DesktopUiHooks : public UiHooks {
public:
    void applyTheme(const QString &theme, QString &initialStyle) override;
    std::unique_ptr<BusyIndicator> startBusy(QWidget *parent, const QString &label,
                                             int minimumDurationMs,
                                             std::function<void()> cancel) override;
};

// Whether the application palette is dark: its button text is light (HSV
// value above 128). Computed once, from the palette at the first call.
bool isDarkPalette();

// The style a theme asks for: "Otomatik" gives Fusion on a dark palette and
// WindowsVista otherwise, "Sistem" WindowsVista, "Fusion" and "Windows"
// themselves; any other name gives an empty text (keep the style).
QString styleForTheme(const QString &theme, bool darkPalette);
