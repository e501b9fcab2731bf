/*
 * Defines the logging category that serverlog.h declares.
 */
#include "server/serverlog.h"

Q_LOGGING_CATEGORY(lcServer, "orvantis.server")
