// A workbook's shared strings, trimmed, each followed by a NUL in one
// buffer that a table can take over.
#pragma once

#include "large_array.h"
#include "row_sink.h"

#include <cstdint>
#include <string_view>

namespace tablelib {

class StringTable {
public:
    void add(std::string_view text);
    size_t size() const { return starts_.size(); }
    size_t bytes() const { return texts_.size(); }
    // The string at index as a shared text: 0 when it is empty or past the
    // end; hasNul tells whether it holds a NUL.
    TextRef ref(size_t index, bool &hasNul) const;
    ByteBuffer &buffer() { return texts_; }
    // No string is looked up any more: their places are given back, their
    // texts stay.
    void dropLookups() { starts_.clear(); }
    // Room for at most this many bytes.
    void reserve(uint64_t bytes);

private:
    static constexpr uint32_t kNul = uint32_t(1) << 31; // in starts_
    ByteBuffer texts_;
    LargeArray<uint32_t> starts_; // offset, kNul when the string holds one
};

} // namespace tablelib
