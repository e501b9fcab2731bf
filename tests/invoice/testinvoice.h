#pragma once

#include "invoice/invoice.h"

// A complete invoice with a gold and a labour line, 2.50 g, in the C locale,
// whose texts are all distinct so that a value in the wrong place shows.
Invoice sampleInvoice();
