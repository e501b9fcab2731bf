#pragma once

#include <QString>
#include <QWidget>

class QPalette;

// The translucent layer shown over the window while F1 is held: a panel with
// the title "Klavye Kısayolları" and two columns of the main shortcuts.
class ShortcutOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutOverlay(QWidget *window);

    // Covers the window and comes to the front; nothing when already shown.
    void showOver();
    // Keeps covering the window after a resize.
    void followWindow();
};

// The HTML page of the overlay in the colours of the palette.
QString shortcutOverlayPage(const QPalette &palette);
