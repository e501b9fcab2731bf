/*
 * Turns cell values into text: a date format's serial becomes a calendar date through a day count
 * from 1970, other numbers become whole digits or two fixed decimals, and booleans become fixed
 * words. serial_date_text writes nothing and returns false when the serial or its year is out of
 * range, so number_text falls back to decimals.
 */
#include "cell_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tablelib {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
// Serials beyond this many days from 1899-12-30 leave the years 0 to 9999.
constexpr double kMaxSerialDays = 3'000'000;

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void civilFromDays(int64_t z, int64_t &y, unsigned &m, unsigned &d) {
    z += 719468;
    // Rounds the era down for negative counts, so days before 1970 still get a day of era in
    // range.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
    // next year, hence the added year when m is at most 2.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = int64_t(yoe) + era * 400 + (m <= 2);
}

void appendPadded(std::string &out, int64_t value, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    // Zeros go in front up to width, e.g. year 987 gives "0987"; a wider value is kept whole.
    for (int n = int(r.ptr - buf); n < width; ++n)
        out.push_back('0');
    out.append(buf, r.ptr);
}

void appendTwoDecimals(double value, std::string &out) {
    if (value == 0)
        value = 0; // no "-0.00"
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    out.append(buf, r.ptr);
}

void appendWhole(double value, std::string &out) {
    char buf[400];
    // Below 9e18 the value fits int64_t, and number_text only calls this for whole values, so the
    // cast loses nothing.
    if (std::fabs(value) < 9e18) {
        auto r = std::to_chars(buf, buf + sizeof buf, int64_t(value));
        out.append(buf, r.ptr);
    } else {
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0);
        out.append(buf, r.ptr);
    }
}

} // namespace

bool serial_date_text(double serial, DateSystem system, std::string &out) {
    if (!std::isfinite(serial) || std::fabs(serial) > kMaxSerialDays)
        return false;
    if (system == DateSystem::From1904)
        serial += 1462;
    else if (serial < 60)
        serial += 1; // the 1900 system counts a 29 February 1900 that never was
    // Rounding to milliseconds first makes a time a hair under midnight count as the next day;
    // e.g. serial 25569 gives days 25569, minus 25569 is 0, so "1970-01-01".
    const int64_t ms = std::llround(serial * double(kMsPerDay));
    // Floor division: C++ truncates toward zero, so -1 ms would give day 0; the correction makes
    // it -1.
    int64_t days = ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
    // 1899-12-30 is 25569 days before 1970-01-01.
    int64_t y;
    unsigned m, d;
    civilFromDays(days - 25569, y, m, d);
    if (y < 0 || y > 9999)
        return false;
    appendPadded(out, y, 4);
    out.push_back('-');
    appendPadded(out, m, 2);
    out.push_back('-');
    appendPadded(out, d, 2);
    return true;
}

void number_text(double value, NumberStyle style, DateSystem system, std::string &out) {
    // NaN and infinities append nothing.
    if (!std::isfinite(value))
        return;
    if (style == NumberStyle::Date && serial_date_text(value, system, out))
        return;
    // Plain whole values print digits, e.g. 42.0 gives "42"; a fraction under Plain, such as 2.5,
    // still gives "2.50".
    if (style == NumberStyle::Plain && value == std::trunc(value))
        appendWhole(value, out);
    else
        appendTwoDecimals(value, out);
}

std::string_view boolean_text(bool value) {
    return value ? "true" : "false";
}

} // namespace tablelib
