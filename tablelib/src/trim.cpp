#include "trim.h"

#include <cstdint>

namespace tablelib {
namespace {

bool isWhiteSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the well-formed sequence of n bytes at p; anything else is 0xFFFD.
uint32_t codePoint(const unsigned char *p, size_t n) {
    switch (n) {
    case 1:
        return p[0];
    case 2:
        return (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
        return (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
        return 0xFFFD;
    }
}

size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    return 4;
}

} // namespace

std::string_view trim_field(std::string_view text) {
    auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t begin = 0;
    size_t end = text.size();
    // Most fields start and end with a visible ASCII character.
    auto visible = [](unsigned char c) { return c > 0x20 && c < 0x80; };
    if (end && visible(p[0]) && visible(p[end - 1]))
        return text;
    // Every white-space character is at most three bytes long.
    while (begin < end) {
        size_t n = sequenceLength(p[begin]);
        if (n > 3 || begin + n > end || !isWhiteSpace(codePoint(p + begin, n)))
            break;
        begin += n;
    }
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && end - start < 3 && (p[start] & 0xC0) == 0x80)
            --start;
        size_t n = end - start;
        if (sequenceLength(p[start]) != n || !isWhiteSpace(codePoint(p + start, n)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

} // namespace tablelib
