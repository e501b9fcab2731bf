#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>

class Config;

// Looks up the rates of many days at once: a few threads, each with a store
// of its own, share the days out, so that a statement spanning many days
// without a stored rate waits for the exchange about as long as for a few.
// The rates land in the Config's cache, where later lookups find them.
// Returns once every day is looked up, or soon after stop is set: the
// lookups begun then end on their own, and no more begin.
void fetchRatesTogether(Config *config, const QList<QByteArray> &days,
                        const std::atomic<bool> *stop);
