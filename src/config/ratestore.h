#pragma once

#include "config/rate.h"

class QSqlDatabase;

// Stores a day's rate in the currency table of db, replacing what the day had;
// a lock held on the store is waited for (prepareWaiting), and a failure is
// logged and gives false.
bool writeRate(const QSqlDatabase &db, const Rate &rate);
