/*
 * Defines the lcInvoice logging category for the invoice code.
 */
#include "invoice/invoicelog.h"

Q_LOGGING_CATEGORY(lcInvoice, "orvantis.invoice")
