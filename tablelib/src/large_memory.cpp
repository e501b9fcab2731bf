#include "large_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace tablelib {
namespace {

// Under AddressSanitizer every block comes from malloc, where overruns,
// leaks and double frees are seen.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapBlocks = false;
#else
constexpr bool kMapBlocks = true;
#endif
#else
constexpr bool kMapBlocks = true;
#endif

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
// Below this, malloc's heap is reused from one table to the next, while a
// fresh mapping faults in again every time.
constexpr size_t kMapFrom = kLargeHugeFrom;
static_assert(kLargeHugeFrom >= kHugePage);

// Before every block: how it was made.
struct alignas(16) Header {
    size_t mapped; // bytes mapped from the header on; 0 for malloc
    size_t bytes;  // asked for, after the header
    bool huge;     // 2 MiB aligned and marked for huge pages
    bool small;    // never in huge pages
};

size_t roundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

Header *headerOf(void *block) {
    return static_cast<Header *>(block) - 1;
}

bool hugeFor(size_t bytes, LargePages pages) {
    return bytes >= kLargeHugeFrom && pages == LargePages::Huge;
}

// The bytes mapped for a block of `bytes`.
size_t lengthFor(size_t bytes, bool huge) {
    return roundUp(sizeof(Header) + bytes, huge ? kHugePage : kPage);
}

// length bytes, for huge pages at a 2 MiB boundary and so marked; nullptr
// when mapping fails.
void *mapRegion(size_t length, bool huge) {
    const size_t padded = huge ? length + kHugePage : length;
    void *p = mmap(nullptr, padded, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (!huge)
        return p;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = roundUp(start, kHugePage);
    if (aligned > start)
        munmap(p, aligned - start);
    const uintptr_t tail = aligned + length;
    if (start + padded > tail)
        munmap(reinterpret_cast<void *>(tail), start + padded - tail);
    void *region = reinterpret_cast<void *>(aligned);
    madvise(region, length, MADV_HUGEPAGE); // plain pages when it is refused
    return region;
}

void *mapped(size_t bytes, LargePages pages) {
    const bool huge = hugeFor(bytes, pages);
    const size_t length = lengthFor(bytes, huge);
    void *region = mapRegion(length, huge);
    if (!region)
        return nullptr;
    auto *h = static_cast<Header *>(region);
    *h = Header{length, bytes, huge, pages == LargePages::Small};
    return h + 1;
}

void *allocated(size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(Header))
        return nullptr;
    auto *h = static_cast<Header *>(std::malloc(sizeof(Header) + bytes));
    if (!h)
        return nullptr;
    *h = Header{0, bytes, false, false};
    return h + 1;
}

// A mapped block resized to hold bytes: its pages move, none is copied.
void *remapped(Header *h, size_t bytes) {
    const size_t length = roundUp(sizeof(Header) + bytes, kPage);
    if (length <= h->mapped) {
        if (length < h->mapped)
            munmap(reinterpret_cast<char *>(h) + length, h->mapped - length);
        h->mapped = length;
        h->bytes = bytes;
        return h + 1;
    }
    const bool small = h->small;
    const bool huge = hugeFor(bytes, small ? LargePages::Small : LargePages::Huge);
    const size_t grown = lengthFor(bytes, huge);
    // In place when the addresses after it are free and its kind of pages
    // stays, else to a new region.
    void *p = huge == h->huge ? mremap(h, h->mapped, grown, 0) : MAP_FAILED;
    if (p == MAP_FAILED && huge) {
        void *region = mapRegion(grown, true);
        if (!region)
            return nullptr;
        p = mremap(h, h->mapped, h->mapped, MREMAP_MAYMOVE | MREMAP_FIXED, region);
        if (p == MAP_FAILED) {
            munmap(region, grown);
            return nullptr;
        }
    } else if (p == MAP_FAILED) {
        p = mremap(h, h->mapped, grown, MREMAP_MAYMOVE);
        if (p == MAP_FAILED)
            return nullptr;
    }
    h = static_cast<Header *>(p);
    *h = Header{grown, bytes, h->huge || huge, small};
    return h + 1;
}

} // namespace

size_t large_growth(size_t capacity, size_t needed) {
    const size_t doubled = capacity > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity;
    const size_t grown = doubled > needed ? doubled : needed;
    return needed < kLargeHugeFrom && grown >= kLargeHugeFrom ? kLargeGuessLimit : grown;
}

void *large_alloc(size_t bytes, LargePages pages) {
    if (kMapBlocks && bytes >= kMapFrom) {
        if (void *p = mapped(bytes, pages))
            return p;
    }
    return allocated(bytes);
}

void *large_realloc(void *block, size_t bytes, LargePages pages) {
    if (!block)
        return large_alloc(bytes, pages);
    Header *h = headerOf(block);
    if (h->mapped)
        return remapped(h, bytes);
    if (!kMapBlocks || bytes < kMapFrom) {
        if (bytes > SIZE_MAX - sizeof(Header))
            return nullptr;
        auto *grown = static_cast<Header *>(std::realloc(h, sizeof(Header) + bytes));
        if (!grown)
            return nullptr;
        grown->bytes = bytes;
        return grown + 1;
    }
    void *p = large_alloc(bytes, pages);
    if (!p)
        return nullptr;
    std::memcpy(p, block, h->bytes < bytes ? h->bytes : bytes);
    large_free(block);
    return p;
}

void large_free(void *block) {
    if (!block)
        return;
    Header *h = headerOf(block);
    if (h->mapped)
        munmap(h, h->mapped);
    else
        std::free(h);
}

void large_forget(void *block, size_t upTo) {
    if (!block)
        return;
    Header *h = headerOf(block);
    if (!h->mapped)
        return;
    // Whole pages only, and never the first, which holds the header.
    const size_t page = h->huge ? kHugePage : kPage;
    const auto start = reinterpret_cast<uintptr_t>(h);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + upTo) / page * page;
    if (end > start + page)
        madvise(reinterpret_cast<void *>(start + page), end - start - page, MADV_DONTNEED);
}

} // namespace tablelib
