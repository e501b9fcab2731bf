/*
 * Sorts a cell's number format into plain, decimals or date: a built-in one by its id, a custom
 * one by scanning its code up to the first ';'. Quoted text, escaped or fill characters and
 * bracketed parts are skipped, so their letters do not count. Any d, m, y, h or s left over, an
 * AM/PM marker or an elapsed-time bracket makes a date. A point before 0, # or ? makes decimals.
 * Date wins, so "hh:mm:ss.00" is a date.
 */
#include "number_format.h"

#include <cctype>

namespace tablelib {

NumberStyle builtin_number_style(unsigned id) {
    switch (id) {
    case 2: // 0.00
    case 4: // #,##0.00
    case 7: // currency with decimals
    case 8:
    case 10: // 0.00%
    case 11: // 0.00E+00
    case 39: // accounting with decimals
    case 40:
    case 43:
    case 44:
    case 48: // ##0.0E+0
        return NumberStyle::Decimals;
    default:
        break;
    }
    // Ids outside the list above and these ranges, including ids with no built-in format at all,
    // show plain.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
        (id >= 50 && id <= 58))
        return NumberStyle::Date;
    return NumberStyle::Plain;
}

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// "[h]", "[mm]", "[ss]": elapsed time.
bool isElapsedTime(std::string_view bracket) {
    if (bracket.empty())
        return false;
    // Every character must be the same one of h, m or s, case aside: "[hh]" and "[MM]" pass, while
    // "[hm]" and "[Red]" do not.
    char first = char(std::tolower(static_cast<unsigned char>(bracket[0])));
    if (first != 'h' && first != 'm' && first != 's')
        return false;
    for (char c : bracket) {
        if (std::tolower(static_cast<unsigned char>(c)) != first)
            return false;
    }
    return true;
}

} // namespace

NumberStyle format_code_style(std::string_view code) {
    bool date = false;
    bool decimals = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        const char lower = char(std::tolower(static_cast<unsigned char>(c)));
        // Only the first section is read, so a code such as "0;0.00" stays plain.
        if (c == ';') {
            break;
        } else if (c == '"') {
            size_t close = code.find('"', i + 1);
            i = close == std::string_view::npos ? code.size() : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i; // the next character is shown as it is, or only fills
        } else if (c == '[') {
            size_t close = code.find(']', i + 1);
            // An unclosed bracket ends the scan with what was found so far.
            if (close == std::string_view::npos)
                break;
            date = date || isElapsedTime(code.substr(i + 1, close - i - 1));
            i = close;
        } else if (startsWithNoCase(code.substr(i), "general")) {
            i += 6;
        } else if (startsWithNoCase(code.substr(i), "am/pm") ||
                   startsWithNoCase(code.substr(i), "a/p")) {
            date = true;
            // Together with the loop's own ++i, this steps past all of "am/pm" or "a/p", so their
            // m is not read again as a month.
            i += lower == 'a' && code.substr(i + 1, 1) == "/" ? 2 : 4;
        } else if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 's') {
            date = true;
        } else if (c == '.' && i + 1 < code.size() &&
                   (code[i + 1] == '0' || code[i + 1] == '#' || code[i + 1] == '?')) {
            decimals = true;
        }
    }
    if (date)
        return NumberStyle::Date;
    return decimals ? NumberStyle::Decimals : NumberStyle::Plain;
}

} // namespace tablelib
