/*
 * Writes code points as UTF-8 and turns a stream of UTF-16 code units into UTF-8. Utf16ToUtf8
 * keeps a high surrogate in high_ until the next unit shows whether it forms a pair, and finish
 * must follow the last unit so a trailing high surrogate still comes out as U+FFFD.
 */
#include "utf8.h"

namespace tablelib {

constexpr uint32_t kReplacement = 0xFFFD;

void append_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

void Utf16ToUtf8::unit(uint32_t u, std::string &out) {
    // The ASCII shortcut applies only with no high surrogate waiting, since a waiting one must
    // first become U+FFFD.
    if (u < 0x80 && !high_) {
        out.push_back(char(u));
        return;
    }
    if (high_) {
        const uint32_t high = high_;
        high_ = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
            // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
            return;
        }
        // The unpaired high surrogate is replaced, and u is then handled on its own below.
        append_utf8(out, kReplacement);
    }
    if (u >= 0xD800 && u <= 0xDBFF)
        high_ = u;
    else
        append_utf8(out, u >= 0xDC00 && u <= 0xDFFF ? kReplacement : u);
}

void Utf16ToUtf8::finish(std::string &out) {
    if (high_)
        append_utf8(out, kReplacement);
    high_ = 0;
}

} // namespace tablelib
