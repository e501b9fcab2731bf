// Memory for a table's large buffers. A buffer of a few MiB or more is
// mapped on its own, 2 MiB aligned and marked for huge pages, so that its
// first touch costs a fault per 2 MiB instead of one per 4 KiB; growing it
// moves its pages instead of copying them. Smaller buffers, and every
// buffer when mapping fails, come from malloc. Each block records how it
// was made, so large_free() returns it the same way.
#pragma once

#include <cstddef>

namespace tablelib {

// nullptr when there is no memory; the contents are undefined.
void *large_alloc(size_t bytes);
// Like realloc: keeps the first min(old, bytes) bytes; on failure the
// block stays as it was and nullptr is returned.
void *large_realloc(void *block, size_t bytes);
// Accepts nullptr.
void large_free(void *block);
// The bytes before `upTo` in the block are no longer read: a mapped block
// gives their pages back to the system (they read as zeros if touched
// again). A malloc'ed block is left as it is.
void large_forget(void *block, size_t upTo);

} // namespace tablelib
