// Runs every file given, and damaged copies of it (cut short, bytes
// changed), through the table reader; built with the sanitizers, so a
// memory fault or undefined behaviour ends the run.
#include "check_table.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void run(const std::string &bytes) {
    ParsedTable t = parse_table(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    check_table(t);
    free_table(t);
}

uint64_t nextRandom(uint64_t &state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

size_t runDamaged(const std::string &bytes) {
    size_t runs = 0;
    run(bytes);
    ++runs;
    // Cut short at 48 points spread over the file, and every length up to 64.
    for (size_t i = 1; i <= 48; ++i) {
        run(bytes.substr(0, bytes.size() * i / 49));
        ++runs;
    }
    for (size_t n = 1; n < 64 && n < bytes.size(); ++n, ++runs)
        run(bytes.substr(0, n));
    // Bytes overwritten, one to eight at a time, from a fixed seed.
    uint64_t state = 0x9E3779B97F4A7C15ull ^ bytes.size();
    for (int round = 0; round < 300 && !bytes.empty(); ++round, ++runs) {
        std::string copy = bytes;
        int changes = 1 + int(nextRandom(state) % 8);
        for (int k = 0; k < changes; ++k) {
            size_t at = nextRandom(state) % copy.size();
            uint64_t r = nextRandom(state);
            copy[at] = r % 3 == 0 ? char(0xFF) : r % 3 == 1 ? char(0) : char(r >> 8);
        }
        run(copy);
    }
    return runs;
}

} // namespace

int main(int argc, char **argv) {
    size_t files = 0, runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto &e : std::filesystem::recursive_directory_iterator(argv[i])) {
                if (e.is_regular_file())
                    paths.push_back(e.path());
            }
        } else {
            paths.emplace_back(argv[i]);
        }
        for (const auto &p : paths) {
            if (p.extension() == ".py")
                continue;
            std::ifstream in(p, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            runs += runDamaged(bytes);
            ++files;
        }
    }
    std::printf("%zu files, %zu runs\n", files, runs);
    return files ? 0 : 1;
}
