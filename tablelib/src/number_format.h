// Reads from a cell's number format how a number in it is shown.
#pragma once

#include "cell_text.h"

#include <string_view>

namespace tablelib {

// The formats built into both workbook formats, by their id.
NumberStyle builtin_number_style(unsigned id);

// A format code such as "#,##0.00 TL" or "dd.mm.yyyy"; its first section
// decides whether decimal places are shown.
NumberStyle format_code_style(std::string_view code);

} // namespace tablelib
