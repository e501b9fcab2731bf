/*
 * Keeps trimmed shared strings in one buffer and records each one's offset, so that ref() can turn
 * an index into a TextRef tagged with kSharedText.
 */
#include "string_table.h"

#include "trim.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tablelib {

void StringTable::add(std::string_view text) {
    text = trim_field(text);
    uint32_t start = uint32_t(texts_.size());
    if (text.empty()) {
        start = 0; // shown as the empty text
    } else if (texts_.size() + text.size() + 1 >= kSharedText || !texts_.appendText(text)) {
        throw std::bad_alloc();
    } else if (std::memchr(text.data(), 0, text.size())) {
        start |= kNul;
    }
    starts_.push_back(text.empty() ? UINT32_MAX : start);
}

void StringTable::reserve(uint64_t bytes) {
    texts_.reserve(size_t(std::min<uint64_t>(bytes, kSharedText - 1)));
}

TextRef StringTable::ref(size_t index, bool &hasNul) const {
    hasNul = false;
    // Empty strings are stored as UINT32_MAX, so they give 0, as indexes past the end do.
    if (index >= starts_.size() || starts_[index] == UINT32_MAX)
        return 0;
    hasNul = starts_[index] & kNul;
    return kSharedText | (starts_[index] & ~kNul);
}

} // namespace tablelib
