// Runs every file given, and damaged copies of it (cut short, bytes
// changed), through the table reader; built with the sanitizers, so a
// memory fault or undefined behaviour ends the run.
#include "check_table.h"
#include "damaged_copies.h"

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

size_t runDamaged(const std::string &bytes) {
    size_t runs = 0;
    damaged::eachCopy(bytes, [&runs](const std::string &copy) {
        run(copy);
        ++runs;
    });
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
