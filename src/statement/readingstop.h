// A reading's stop: set on another thread when the reading's deadline passes
// or its client goes. The parse, merging, the sender filter and the row tasks
// look at it between their steps and give up, so that the thread is free at
// once rather than at the end of work nobody waits for.
#pragma once

#include <atomic>

using ReadingStop = std::atomic<bool>;

inline bool isStopped(const ReadingStop *stop) {
    return stop && stop->load(std::memory_order_relaxed);
}
