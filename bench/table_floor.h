// The floor of the table reader benchmark: what a reader cannot go below.
#pragma once

#include "file_bytes.h"

#include <zip.h>

#include <cstring>
#include <string>
#include <vector>

// What a reader cannot go below: the file read into memory and, for a
// workbook, every part inflated; each byte is looked at once.
inline size_t referenceScan(const std::string &format, const std::string &path) {
    size_t count = 0;
    auto scan = [&](const uint8_t *bytes, size_t n) {
        const auto *p = reinterpret_cast<const char *>(bytes);
        for (const char *end = p + n; (p = static_cast<const char *>(std::memchr(p, '<', end - p)));
             ++p)
            ++count;
    };
    const FileBytes bytes(path);
    if (format != "xlsx") {
        scan(bytes.data(), bytes.size());
        return count + bytes.size();
    }
    zip_error_t error;
    zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t *z = zip_open_from_source(src, ZIP_RDONLY, &error);
    std::vector<uint8_t> buf(256 * 1024);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_file_t *f = zip_fopen_index(z, uint64_t(i), 0);
        for (zip_int64_t n; (n = zip_fread(f, buf.data(), buf.size())) > 0;)
            scan(buf.data(), size_t(n));
        zip_fclose(f);
    }
    zip_discard(z);
    return count + 1;
}
