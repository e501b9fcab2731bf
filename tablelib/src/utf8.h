// Writing UTF-8, from code points or from UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>

namespace tablelib {

void append_utf8(std::string &out, uint32_t codePoint);

// Joins surrogate pairs; a lone surrogate becomes U+FFFD.
class Utf16ToUtf8 {
public:
    void unit(uint32_t u, std::string &out);
    // After the last unit.
    void finish(std::string &out);

private:
    uint32_t high_ = 0;
};

} // namespace tablelib
