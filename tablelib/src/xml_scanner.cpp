/*
 * Decodes references and line ends in XML text and attribute values, strips namespace prefixes,
 * reads number attributes leniently, and grows XmlTag's attribute slots. decode appends to out, so
 * several values can share one buffer.
 */
#include "xml_scanner.h"

#include "utf8.h"

namespace tablelib {

// Doubles the slots, at least 8; slots are kept across tags.
void XmlTag::grow() {
    attributes_.resize(std::max<size_t>(8, attributes_.size() * 2));
}

namespace xml {
namespace {

// The reference at raw[i] ('&'): appends what it stands for and returns the
// index after it, or copies the '&' alone when it is none.
size_t reference(std::string_view raw, size_t i, std::string &out) {
    const std::string_view rest = raw.substr(i + 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp;", '&'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}};
    for (const auto &[name, c] : kNamed) {
        if (rest.substr(0, name.size()) == name) {
            out.push_back(c);
            return i + 1 + name.size();
        }
    }
    // A numeric reference needs a digit and a ';': "&#65;" and "&#x41;" give 'A', while "&#;"
    // falls through.
    if (rest.size() >= 2 && rest[0] == '#') {
        const bool hex = rest[1] == 'x';
        size_t k = hex ? 2 : 1;
        uint32_t c = 0;
        for (; k < rest.size(); ++k) {
            const unsigned char d = static_cast<unsigned char>(rest[k]);
            if (unsigned(d - '0') < 10u)
                c = c * (hex ? 16 : 10) + (d - '0');
            else if (hex && unsigned((d | 0x20) - 'a') < 6u)
                c = c * 16 + ((d | 0x20) - 'a' + 10);
            else
                break;
        }
        const size_t first = hex ? 2 : 1;
        if (k < rest.size() && rest[k] == ';' && k > first) {
            append_utf8(out, c); // past U+10FFFF only the low bits stay
            return i + 1 + k + 1;
        }
    }
    // Not a reference: only the '&' is consumed, and what follows reads as plain text.
    out.push_back('&');
    return i + 1;
}

} // namespace

std::string_view localName(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void decode(std::string_view raw, bool attribute, std::string &out) {
    // out may already hold other values, so the NUL search starts at this call's text.
    const size_t start = out.size();
    for (size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '&') {
            i = reference(raw, i, out);
        } else if (c == '\r') {
            out.push_back(attribute ? ' ' : '\n');
            i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
        } else {
            out.push_back(attribute && (c == '\n' || c == '\t') ? ' ' : c);
            ++i;
        }
    }
    // A reference to U+0000 ends the text.
    const size_t nul = out.find('\0', start);
    if (nul != std::string::npos && !attribute)
        out.resize(nul);
}

uint32_t attributeUint(std::string_view value) {
    // Most are a few digits alone.
    if (!value.empty() && value.size() <= 9) {
        uint32_t n = 0;
        size_t d = 0;
        for (; d < value.size() && unsigned(value[d] - '0') < 10u; ++d)
            n = n * 10 + uint32_t(value[d] - '0');
        if (d == value.size())
            return n;
    }
    size_t i = 0;
    while (i < value.size() && isSpace(static_cast<unsigned char>(value[i])))
        ++i;
    const bool negative = i < value.size() && value[i] == '-';
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        ++i;
    uint64_t result = 0;
    bool overflow = false;
    if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] | 0x20) == 'x') {
        i += 2;
        while (i < value.size() && value[i] == '0')
            ++i;
        const size_t start = i;
        for (; i < value.size(); ++i) {
            const unsigned char d = static_cast<unsigned char>(value[i]);
            if (unsigned(d - '0') < 10u)
                result = result * 16 + (d - '0');
            else if (unsigned((d | 0x20) - 'a') < 6u)
                result = result * 16 + ((d | 0x20) - 'a' + 10);
            else
                break;
            // Bits above 32 are masked off while reading; overflow is judged by the count of
            // significant digits, over 8 in hex.
            result &= 0xFFFFFFFFu;
        }
        overflow = i - start > 8;
    } else {
        // Leading zeros are skipped, so "0000000001" is not counted as ten digits.
        while (i < value.size() && value[i] == '0')
            ++i;
        const size_t start = i;
        for (; i < value.size() && unsigned(static_cast<unsigned char>(value[i]) - '0') < 10u; ++i)
            result = (result * 10 + uint64_t(value[i] - '0')) & 0xFFFFFFFFu;
        const size_t digits = i - start;
        // Ten digits beginning with 4 overflow exactly when the kept low bits lost their top bit:
        // "4294967295" fits, while "4294967296" wraps to 0 and gives UINT32_MAX.
        overflow =
            digits > 10 ||
            (digits == 10 && (value[start] > '4' || (value[start] == '4' && result >> 31 == 0)));
    }
    // Any negative value gives 0, as does text with no digits.
    if (negative)
        return 0;
    return overflow ? UINT32_MAX : uint32_t(result);
}

} // namespace xml
} // namespace tablelib
