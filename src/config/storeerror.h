#pragma once

#include <QString>

// Logs why a write to the store failed, hands the reason to the caller when
// it asked for one, and answers false.
bool failWith(QString *error, const QString &reason);
