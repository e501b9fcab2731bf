#pragma once

#include <QFont>
#include <QStringList>

// The fonts of the monospace columns and texts, first found first.
QStringList monospaceFamilies();
// The process-wide font of the monospace columns.
const QFont &monospaceFont();
