#pragma once

#include <functional>

class QThreadPool;

// Runs work on the pool, after everything the caller did before: the thread
// sanitizer sees the hand-over that the pool's queue makes.
void startOn(QThreadPool *pool, std::function<void()> work);
