// A growable array of plain values in large_memory: a large one grows by
// moving its pages, never holding its values twice, and can give back the
// front it no longer reads. Running out of memory throws std::bad_alloc.
#pragma once

#include "large_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace tablelib {

template <typename T> class LargeArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // How many values a reader goes on between calls to forget(): 256 KiB
    // of them, so that memory goes back in steps without a call per page.
    static constexpr size_t kForgetStep = (size_t(256) << 10) / sizeof(T);

    explicit LargeArray(LargePages pages = LargePages::Huge)
        : pages_(pages) {}
    LargeArray(const LargeArray &) = delete;
    LargeArray &operator=(const LargeArray &) = delete;
    // Takes the other's values, which is left empty.
    LargeArray(LargeArray &&other) noexcept
        : data_(other.data_)
        , size_(other.size_)
        , capacity_(other.capacity_)
        , pages_(other.pages_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    ~LargeArray() { large_free(data_); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    T &back() { return data_[size_ - 1]; }
    const T &back() const { return data_[size_ - 1]; }

    void push_back(const T &value) {
        if (size_ == capacity_)
            reserve(std::max<size_t>(
                1024, large_growth(capacity_ * sizeof(T), (size_ + 1) * sizeof(T)) / sizeof(T)));
        data_[size_++] = value;
    }
    void pop_back() { --size_; }
    // Shrinks only.
    void truncate(size_t n) { size_ = n < size_ ? n : size_; }
    void reserve(size_t n) {
        if (n <= capacity_)
            return;
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void *p = large_realloc(data_, n * sizeof(T), pages_);
        if (!p)
            throw std::bad_alloc();
        data_ = static_cast<T *>(p);
        capacity_ = n;
    }
    // Empty again, its memory given back.
    void clear() {
        large_free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }
    // The pages of the memory it takes from now on; a mapped block keeps
    // its own.
    void setPages(LargePages pages) { pages_ = pages; }
    LargePages pages() const { return pages_; }
    // The values before index n are read no more.
    void forget(size_t n) { large_forget(data_, n * sizeof(T)); }

private:
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    LargePages pages_;
};

} // namespace tablelib
