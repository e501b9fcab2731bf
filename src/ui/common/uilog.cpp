/*
 * Defines the logging category that the header declares for the UI.
 */
#include "common/uilog.h"

Q_LOGGING_CATEGORY(lcUi, "orvantis.ui")
