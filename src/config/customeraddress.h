#pragma once

#include "config/customer.h"

#include <QString>

// The address parts as one stored text: "City=..;District=..;..", each entry
// only when its value is non-empty. A ';' or '%' inside a value is written as
// "%3B" or "%25", so no part can spill into another.
QString packAddress(const Customer &customer);

// Reads a packed text into the six parts of the customer; parts without an
// entry become empty.
void unpackAddress(const QString &packed, Customer &customer);
