#pragma once

#include <QLoggingCategory>

// The log category of everything in src/server/ ("orvantis.server").
Q_DECLARE_LOGGING_CATEGORY(lcServer)
