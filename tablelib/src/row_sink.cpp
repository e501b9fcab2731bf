#include "row_sink.h"

#include "bounds.h"
#include "trim.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tablelib {

ByteBuffer::~ByteBuffer() {
    std::free(data_);
}

bool ByteBuffer::reserve(size_t n) {
    if (n <= capacity_)
        return true;
    size_t grown = capacity_ < 4096 ? 4096 : 2 * capacity_;
    if (grown < n)
        grown = n;
    void *p = std::realloc(data_, grown);
    if (!p)
        return false;
    data_ = static_cast<char *>(p);
    capacity_ = grown;
    return true;
}

bool ByteBuffer::append(const char *data, size_t n) {
    if (!reserve(size_ + n))
        return false;
    if (n)
        std::memcpy(data_ + size_, data, n);
    size_ += n;
    return true;
}

void ByteBuffer::swap(ByteBuffer &other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

char *ByteBuffer::release() {
    char *p = data_;
    if (p && size_ < capacity_) {
        if (void *shrunk = std::realloc(p, size_ ? size_ : 1))
            p = static_cast<char *>(shrunk);
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
}

void RowSink::addCell(std::string_view text) {
    if (failed_)
        return;
    text = trim_field(text);
    if ((!text.empty() && std::memchr(text.data(), 0, text.size())) || ++cells_ > kMaxTableCells ||
        texts_.size() + text.size() + 1 > kMaxTableTextBytes ||
        !texts_.append(text.data(), text.size()) || !texts_.append("", 1)) {
        failed_ = true;
        return;
    }
    rowHasText_ = rowHasText_ || !text.empty();
}

void RowSink::endRow(bool keepBlank) {
    if (failed_)
        return;
    if (cells_ && (rowHasText_ || keepBlank)) {
        uint32_t longest = cells_ > longest_ ? cells_ : longest_;
        if (uint64_t(rowCells_.size() + 1) * longest > kMaxTableCells) {
            failed_ = true;
            return;
        }
        try {
            rowCells_.push_back(cells_);
        } catch (const std::bad_alloc &) {
            failed_ = true;
            return;
        }
        longest_ = longest;
        rowStart_ = texts_.size();
    } else {
        texts_.truncate(rowStart_);
    }
    cells_ = 0;
    rowHasText_ = false;
}

} // namespace tablelib
