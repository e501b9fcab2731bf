// A workbook's shared strings, kept in one buffer.
#pragma once

#include "row_sink.h"

#include <string_view>
#include <vector>

namespace tablelib {

class StringTable {
public:
    void add(std::string_view text);
    size_t size() const { return starts_.size(); }
    size_t bytes() const { return texts_.size(); }
    // The string at index; empty past the end.
    std::string_view at(size_t index) const;

private:
    ByteBuffer texts_;
    std::vector<size_t> starts_;
};

} // namespace tablelib
