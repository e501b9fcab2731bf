#pragma once

#include <QLoggingCategory>

// The log category of everything in src/config/ ("orvantis.config").
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
