// Threads for the readers of large files: started the first time a reading
// needs them and kept, waiting, until it ends, since starting a thread costs
// more than waking one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tablelib {

class Workers {
public:
    // At most `most` tasks at once (at least one), the caller's included.
    explicit Workers(size_t most = std::thread::hardware_concurrency());
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;
    ~Workers();

    size_t most() const { return most_; }
    // Calls task(i) for every i below n and returns when all have ended.
    // Tasks 1 to most() - 1 run on threads of their own, the others on the
    // caller's thread, as does a task whose thread cannot start. Tasks must
    // not throw.
    void run(size_t n, const std::function<void(size_t)> &task);

private:
    // Runs task `index` of every round after round `seen`.
    void serve(size_t index, size_t seen);

    const size_t most_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_; // thread i - 1 runs task i
    const std::function<void(size_t)> *task_ = nullptr;
    size_t round_ = 0, tasks_ = 0, pending_ = 0;
    bool stop_ = false;
};

} // namespace tablelib
