// Memory for a table's buffers. A block of 2 MiB or more is mapped on its
// own, 2 MiB aligned and marked for huge pages, so that its first touch
// costs a fault per 2 MiB instead of one per 4 KiB and growing it moves its
// pages instead of copying them. Smaller blocks, and every block when
// mapping fails, come from malloc, whose heap a long-running process reuses
// without faulting again. Each block records how it was made, so
// large_free() returns it the same way.
#pragma once

#include <cstddef>

namespace tablelib {

// Blocks of this size or more are in huge pages.
inline constexpr size_t kLargeHugeFrom = size_t(2) << 20;
// Growing stays below kLargeHugeFrom while the need does: a huge page costs
// in full once touched, and growing into one later costs a single copy. A
// room reserved at once from a bound of what may come is mapped as it is
// asked: only the pages written cost memory, and it never moves.
inline constexpr size_t kLargeGuessLimit = kLargeHugeFrom - 1;

// The bytes a growing block of `capacity` that needs `needed` grows to:
// twice as many, but it stays below kLargeHugeFrom until what it holds
// needs more, so that a block that barely passes it takes no huge page.
size_t large_growth(size_t capacity, size_t needed);

// The pages of a mapped block. Small pages suit a block that is given back
// as it is read while another grows: its memory shrinks in steps of 4 KiB,
// not of 2 MiB.
enum class LargePages { Huge, Small };

// nullptr when there is no memory; the contents are undefined.
void *large_alloc(size_t bytes, LargePages pages = LargePages::Huge);
// Like realloc: keeps the first min(old, bytes) bytes; on failure the
// block stays as it was and nullptr is returned. A mapped block keeps the
// pages it was made with.
void *large_realloc(void *block, size_t bytes, LargePages pages = LargePages::Huge);
// Accepts nullptr.
void large_free(void *block);
// The bytes before `upTo` in the block are no longer read: a mapped block
// gives their whole pages but the first back to the system (they read as
// zeros if touched again). A malloc'ed block is left as it is.
void large_forget(void *block, size_t upTo);

} // namespace tablelib
