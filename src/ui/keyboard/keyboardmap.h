#pragma once

#include "keyboard/keymap.h"

#include <QEvent>

class WindowContext;
class QKeyEvent;
class ShortcutOverlay;
class TableWidget;

// The window's keyboard: the event filter on the table and on every cell
// editor (with its inner line edit and popup list), which moves the keys
// between the table and the current cell's editor, and the map of function
// keys and Ctrl shortcuts behind it. Only those widgets are watched, so the
// search and filter fields keep their keys.
class KeyboardMap {
public:
    explicit KeyboardMap(WindowContext &context);

    // The window's event filter; false lets the base class decide.
    bool filter(QObject *watched, QEvent *event);
    // Runs the command of a key; false when the key has none.
    bool handleKey(QKeyEvent *event);

    ShortcutOverlay *shortcutOverlay() const { return overlay; }

    // Posts a plain key event (no modifiers, no text) to the receiver; it is
    // delivered after the current event.
    static bool postKeyEvent(QObject *receiver, QEvent::Type type, int key);

private:
    bool pointerOrKey(QObject *watched, QEvent *event);
    void run(const KeyAction &action);
    void escape();

    WindowContext &window;
    TableWidget *table;
    ShortcutOverlay *overlay;
};
