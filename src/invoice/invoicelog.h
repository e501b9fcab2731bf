#pragma once

#include <QLoggingCategory>

// The log category of everything in src/invoice/ ("orvantis.invoice").
Q_DECLARE_LOGGING_CATEGORY(lcInvoice)
