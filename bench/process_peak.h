// What the table reader benchmarks share: files read in one piece, the peak
// of the resident set, and measurements run in a fresh process each so that
// peaks do not mix.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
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

// A file mapped for reading, as the program reads a statement file; empty
// when it cannot be mapped.
class MappedFile {
public:
    explicit MappedFile(const std::string &path) {
        const int fd = open(path.c_str(), O_RDONLY);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
            void *p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED)
                bytes_ = std::string_view(static_cast<const char *>(p), size_t(st.st_size));
        }
        if (fd >= 0)
            close(fd);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile() {
        if (!bytes_.empty())
            munmap(const_cast<char *>(bytes_.data()), bytes_.size());
    }
    std::string_view bytes() const { return bytes_; }

private:
    std::string_view bytes_;
};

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
