#pragma once

#include <Qt>

// Whether exactly these keyboard modifiers are held now, no other (the
// keypad flag is not a held key and does not count).
bool holdsExactly(Qt::KeyboardModifiers modifiers);
