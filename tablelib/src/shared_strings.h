// A workbook's shared strings part, read into a string table as it streams.
#pragma once

#include "string_table.h"
#include "zip_archive.h"

#include <string>

namespace tablelib {

class StringLoader;

// False when the part is damaged, faulty or holds more than a table may;
// a missing part has no strings. With a loader, each string is handed to
// it as it is added, and the reading ends once the loader is stopped.
bool read_shared_strings(ZipArchive &zip, const std::string &path, StringTable &strings,
                         StringLoader *loader = nullptr);

} // namespace tablelib
