// What the table reader benchmarks share: files read in one piece, the peak
// of the resident set, and measurements run in a fresh process each so that
// peaks do not mix.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Read in one piece, so that the buffer's growth adds nothing to the peak.
inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(size_t(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
inline long statusKb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field) + 1);
    }
    return 0;
}

// Starts the peak over at the present size.
inline void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs this program again as `program --measure what path` and waits for it.
inline void measureInChild(const char *program, const char *what, const std::string &path) {
    pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", program, "--measure", what, path.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
}
