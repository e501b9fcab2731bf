/*
 * Compares the current modifiers, keypad flag masked out, for exact equality.
 */
#include "common/modifiers.h"

#include <QGuiApplication>

bool holdsExactly(Qt::KeyboardModifiers modifiers) {
    return (QGuiApplication::keyboardModifiers() & ~Qt::KeypadModifier) == modifiers;
}
