// Collects the rows a reader finds, compactly: every cell text is appended,
// NUL-terminated, to one buffer, and each row keeps only its cell count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tablelib {

// A malloc'ed byte buffer whose storage can be handed over to the table.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;
    ~ByteBuffer();

    bool append(const char *data, size_t n);
    size_t size() const { return size_; }
    const char *data() const { return data_; }
    void truncate(size_t n) { size_ = n < size_ ? n : size_; }
    void swap(ByteBuffer &other) noexcept;
    // Gives up the storage, shrunk to its size; the caller frees it.
    char *release();

private:
    bool reserve(size_t n);
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

class RowSink {
public:
    // Appends one cell, trimmed, to the current row.
    void addCell(std::string_view text);
    // Ends the current row. It is kept when it has a non-empty cell, or,
    // with keepBlank, when it has any cell.
    void endRow(bool keepBlank = false);
    // Set once a limit is passed, a cell holds a NUL or memory runs out;
    // the table is then refused and further cells are ignored.
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }

    size_t rowCount() const { return rowCells_.size(); }
    uint32_t longestRow() const { return longest_; }
    const std::vector<uint32_t> &rowCells() const { return rowCells_; }
    ByteBuffer &texts() { return texts_; }

private:
    ByteBuffer texts_;
    std::vector<uint32_t> rowCells_;
    size_t rowStart_ = 0; // offset of the current row's first text
    uint32_t cells_ = 0;  // cells in the current row
    bool rowHasText_ = false;
    uint32_t longest_ = 0;
    bool failed_ = false;
};

} // namespace tablelib
