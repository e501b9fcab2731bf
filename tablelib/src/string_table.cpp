#include "string_table.h"

#include <new>

namespace tablelib {

void StringTable::add(std::string_view text) {
    starts_.push_back(texts_.size());
    if (!texts_.append(text.data(), text.size()))
        throw std::bad_alloc();
}

std::string_view StringTable::at(size_t index) const {
    if (index >= starts_.size())
        return {};
    const size_t end = index + 1 < starts_.size() ? starts_[index + 1] : texts_.size();
    return std::string_view(texts_.data() + starts_[index], end - starts_[index]);
}

} // namespace tablelib
