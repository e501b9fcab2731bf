#pragma once

#include <QLoggingCategory>

// The log category of everything in src/ui/ ("orvantis.ui").
Q_DECLARE_LOGGING_CATEGORY(lcUi)
