#pragma once

// Marks for the thread sanitizer where work passes between threads through
// Qt (a thread pool's queue, a queued call), which is not instrumented: what
// a thread did before handOver(mark) happens before what another thread does
// after takeOver(mark). Nothing in other builds.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
inline void handOver(const void *mark) {
    __tsan_release(const_cast<void *>(mark));
}
inline void takeOver(const void *mark) {
    __tsan_acquire(const_cast<void *>(mark));
}
#else
inline void handOver(const void *) {}
inline void takeOver(const void *) {}
#endif
