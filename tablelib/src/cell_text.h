// The one set of rules that turns a spreadsheet cell value into text.
#pragma once

#include <string>
#include <string_view>

namespace tablelib {

// How a cell's number format shows a number.
enum class NumberStyle {
    Plain,    // General or a format without decimal places
    Decimals, // a format that shows decimal places
    Date,     // a date or time format
};

enum class DateSystem { From1900, From1904 };

// Appends the text of a number: a date for a date format, two decimals for
// a fraction or a format with decimal places, the digits otherwise.
void number_text(double value, NumberStyle style, DateSystem system, std::string &out);

// The calendar date "%Y-%m-%d" of a serial; false when it lies outside
// the years 0 to 9999.
bool serial_date_text(double serial, DateSystem system, std::string &out);

std::string_view boolean_text(bool value);

} // namespace tablelib
