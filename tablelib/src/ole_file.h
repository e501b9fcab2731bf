// Reads one stream out of an OLE compound file held in memory. Every
// sector chain is followed at most once around, so a cyclic or damaged
// allocation table ends the read instead of looping.
#pragma once

#include <string>
#include <string_view>

namespace tablelib {

// The stream whose directory name equals name (without case, ASCII);
// false when the file is damaged or has no such stream. The stream is a
// view into the file when its sectors lie in a row, else into storage.
bool read_ole_stream(std::string_view file, std::u16string_view name, std::string &storage,
                     std::string_view &stream);

} // namespace tablelib
