// Tests on eight bytes of text at a time, read as one little-endian word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tablelib::words {

static_assert(std::endian::native == std::endian::little, "words are read little-endian");

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighs = kOnes << 7;

inline uint64_t load(const char *p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Non-zero when one of the bytes of word is c: cheaper than bytesEqual,
// whose marks it only adds to, above the first match.
inline uint64_t hasByte(uint64_t word, unsigned char c) {
    const uint64_t v = word ^ (kOnes * c);
    return (v - kOnes) & ~v & kHighs;
}

// The high bit of every byte of word that is c, and of no other byte: no
// carry crosses from one byte into the next.
inline uint64_t bytesEqual(uint64_t word, unsigned char c) {
    const uint64_t v = word ^ (kOnes * c);
    return ~(((v & ~kHighs) + ~kHighs) | v | ~kHighs);
}

// Where the first byte marked in a non-zero mask of high bits lies.
inline unsigned firstMarked(uint64_t mask) {
    return unsigned(std::countr_zero(mask)) / 8;
}

} // namespace tablelib::words
