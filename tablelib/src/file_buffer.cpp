/*
 * Hands out and frees whole-file buffers through the large allocator; a length beyond size_t gives
 * nullptr, and zero asks for one byte.
 */
#include "tablelib.h"

#include "large_memory.h"

#include <cstdint>

uint8_t *alloc_file_buffer(uint64_t len) {
    if (len > SIZE_MAX)
        return nullptr;
    return static_cast<uint8_t *>(tablelib::large_alloc(len ? size_t(len) : 1));
}

void free_file_buffer(uint8_t *buffer) {
    tablelib::large_free(buffer);
}
