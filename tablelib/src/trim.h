#pragma once

#include <string_view>

namespace tablelib {

// Drops leading and trailing Unicode White_Space from UTF-8 text.
std::string_view trim_field(std::string_view text);

} // namespace tablelib
