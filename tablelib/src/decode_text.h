#pragma once

#include <string>
#include <string_view>

namespace tablelib {

// Turns the bytes of a text file into UTF-8: valid UTF-8 stays as it is
// (the returned view is then the input itself), otherwise a byte-order mark
// picks UTF-8, UTF-16LE or UTF-16BE and its absence windows-1254. Malformed
// input becomes U+FFFD. A decoded text is kept in storage.
std::string_view decode_text(std::string_view bytes, std::string &storage);
// decode_text for bytes known not to be valid UTF-8.
std::string_view decode_other_text(std::string_view bytes, std::string &storage);

bool is_valid_utf8(std::string_view bytes);

} // namespace tablelib
