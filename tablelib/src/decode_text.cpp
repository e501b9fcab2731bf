/*
 * Converts file bytes to UTF-8. walkUtf8 without output checks validity, stopping at the first
 * fault; otherwise decode_other_text picks a decoder by the leading bytes: walkUtf8 with output
 * repairing a marked UTF-8 text, a UTF-16 decoder in either byte order, or a byte-to-code-point
 * table. Each decoder appends to the caller's storage, which the returned view then points to.
 */
#include "decode_text.h"

#include "utf8.h"

#include <cstdint>
#include <cstring>

namespace tablelib {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Walks UTF-8 the way the WHATWG decoder does: a maximal ill-formed
// subsequence becomes one U+FFFD. Returns false on the first fault when
// out is null.
bool walkUtf8(std::string_view bytes, std::string *out) {
    // Unsigned bytes make the range comparisons below independent of char's signedness.
    auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Runs of ASCII go eight bytes at a time.
        if (!out) {
            while (i + 8 <= n) {
                uint64_t word;
                std::memcpy(&word, p + i, 8);
                // Any high bit stops the fast skip; the byte-wise path below handles that word.
                if (word & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            if (i >= n)
                break;
        }
        unsigned char b = p[i];
        if (b < 0x80) {
            if (out)
                out->push_back(char(b));
            ++i;
            continue;
        }
        size_t needed;
        unsigned char lower = 0x80, upper = 0xBF;
        uint32_t c;
        // The lead byte sets how many continuation bytes follow; lower and upper narrow the first
        // one to keep out overlong forms, surrogates and values past U+10FFFF, and 0x80 to 0xC1
        // and 0xF5 up fall to the else branch.
        if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            needed = 2;
            c = b & 0x0F;
            if (b == 0xE0)
                lower = 0xA0;
            if (b == 0xED)
                upper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            needed = 3;
            c = b & 0x07;
            if (b == 0xF0)
                lower = 0x90;
            if (b == 0xF4)
                upper = 0x8F;
        } else {
            // Validation stops at the first bad lead byte.
            if (!out)
                return false;
            append_utf8(*out, kReplacement);
            // Each bad lead byte is replaced on its own, one U+FFFD per byte.
            ++i;
            continue;
        }
        ++i;
        size_t seen = 0;
        // Only the first continuation byte uses the narrowed bounds; after it the range returns to
        // 0x80 to 0xBF.
        while (seen < needed && i < n && p[i] >= lower && p[i] <= upper) {
            c = (c << 6) | (p[i] & 0x3F);
            lower = 0x80;
            upper = 0xBF;
            ++seen;
            ++i;
        }
        // A cut-short sequence becomes one U+FFFD, and i stays on the byte that broke it, so that
        // byte is read again as a new start: E2 82 41 gives U+FFFD then "A".
        if (seen < needed) {
            if (!out)
                return false;
            c = kReplacement;
        }
        if (out)
            append_utf8(*out, c);
    }
    return true;
}

void decodeUtf16(std::string_view bytes, bool bigEndian, std::string &out) {
    auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    Utf16ToUtf8 decoder;
    // Bytes go in pairs; an odd last byte is handled after the loop.
    for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
        decoder.unit(
            bigEndian ? (uint32_t(p[k]) << 8) | p[k + 1] : (uint32_t(p[k + 1]) << 8) | p[k], out);
    }
    decoder.finish(out);
    // An odd trailing byte adds one U+FFFD after the decoded units.
    if (bytes.size() % 2)
        append_utf8(out, kReplacement);
}

// windows-1254 from 0x80 up; the rest of the bytes are ASCII.
constexpr uint16_t kWindows1254High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039,
    0x0152, 0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3,
    0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB,
    0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x011E, 0x00D1, 0x00D2, 0x00D3,
    0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0130, 0x015E, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB,
    0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x011F, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0131, 0x015F, 0x00FF};

void decodeWindows1254(std::string_view bytes, std::string &out) {
    // ASCII bytes map to themselves, higher bytes through the table at b - 0x80, so this decoder
    // never fails.
    for (unsigned char b : bytes)
        append_utf8(out, b < 0x80 ? b : kWindows1254High[b - 0x80]);
}

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) {
    return walkUtf8(bytes, nullptr);
}

std::string_view decode_text(std::string_view bytes, std::string &storage) {
    // For valid input storage is left untouched and the view is of bytes itself, which must then
    // outlive it.
    return is_valid_utf8(bytes) ? bytes : decode_other_text(bytes, storage);
}

std::string_view decode_other_text(std::string_view bytes, std::string &storage) {
    storage.clear();
    // Reserves half again the input's size up front; appending can still grow it.
    storage.reserve(bytes.size() + bytes.size() / 2);
    // The mark's bytes are dropped from the output; text with none of the three marks goes to the
    // single-byte table. walkUtf8's result is not needed, as with output it returns true.
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        walkUtf8(bytes.substr(3), &storage);
    else if (startsWith(bytes, "\xFF\xFE"))
        decodeUtf16(bytes.substr(2), false, storage);
    else if (startsWith(bytes, "\xFE\xFF"))
        decodeUtf16(bytes.substr(2), true, storage);
    else
        decodeWindows1254(bytes, storage);
    return storage;
}

} // namespace tablelib
