// Damaged copies of a file, always the same ones: cut short at points spread
// over it and at every length up to 64, and with bytes overwritten from a
// fixed seed. Shared by the sanitizer run and the recorded tables.
#pragma once

#include <cstdint>
#include <string>

namespace damaged {

inline uint64_t nextRandom(uint64_t &state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Calls visit with the file itself and then every damaged copy of it.
template <typename Visit> void eachCopy(const std::string &bytes, Visit visit) {
    visit(bytes);
    for (size_t i = 1; i <= 48; ++i)
        visit(bytes.substr(0, bytes.size() * i / 49));
    for (size_t n = 1; n < 64 && n < bytes.size(); ++n)
        visit(bytes.substr(0, n));
    uint64_t state = 0x9E3779B97F4A7C15ull ^ bytes.size();
    for (int round = 0; round < 300 && !bytes.empty(); ++round) {
        std::string copy = bytes;
        int changes = 1 + int(nextRandom(state) % 8);
        for (int k = 0; k < changes; ++k) {
            size_t at = nextRandom(state) % copy.size();
            uint64_t r = nextRandom(state);
            copy[at] = r % 3 == 0 ? char(0xFF) : r % 3 == 1 ? char(0) : char(r >> 8);
        }
        visit(copy);
    }
}

} // namespace damaged
