// How a worksheet's number cells show: by the number format of their cell
// format, in the workbook's date system.
#pragma once

#include "cell_text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tablelib {

class NumberCells {
public:
    NumberCells(const std::vector<NumberStyle> &styles, DateSystem dates)
        : styles_(styles)
        , dates_(dates) {}
    // The text of a cell that stores value and has cell format style; a
    // value that is no number after all shows as stored. Valid until the
    // next call.
    std::string_view text(std::string_view value, uint32_t style);

private:
    // A plain decimal's text straight from its digits, when they tell it;
    // not for dates.
    bool fromDigits(std::string_view value, NumberStyle style);
    // Read as a double, then shown; a value that is no number as stored.
    std::string_view throughDouble(std::string_view value, NumberStyle style, std::string &out);

    const std::vector<NumberStyle> &styles_;
    DateSystem dates_;
    std::string text_;
    // The last date cell's value and text; "-" is no number, shown as stored.
    std::string dateValue_ = "-", dateText_ = "-";
};

} // namespace tablelib
