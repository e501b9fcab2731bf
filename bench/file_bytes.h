// A file's bytes read as the program reads a statement file: into the
// table reader's file buffer.
#pragma once

#include "tablelib.h"

#include <fstream>
#include <string>

class FileBytes {
public:
    explicit FileBytes(const std::string &path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff length = in.tellg();
        if (length <= 0)
            return;
        m_data = alloc_file_buffer(uint64_t(length));
        in.seekg(0);
        if (m_data && in.read(reinterpret_cast<char *>(m_data), length))
            m_size = uint64_t(length);
    }
    ~FileBytes() { free_file_buffer(m_data); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    const uint8_t *data() const { return m_data; }
    uint64_t size() const { return m_size; }

private:
    uint8_t *m_data = nullptr;
    uint64_t m_size = 0;
};
