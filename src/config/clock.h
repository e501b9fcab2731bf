#pragma once

#include <QDate>
#include <QDateTime>

// The one source of the current date and time for everything in the program
// that depends on the calendar or the time of day. Tests can pin "now".
namespace Clock {

// The pinned time when one is set, else QDateTime::currentDateTime().
QDateTime now();
QDate today();

// Pins "now" to the given local date and time (any thread may read it).
void setNow(const QDateTime &fixed);
// Returns to the system clock.
void reset();

} // namespace Clock
