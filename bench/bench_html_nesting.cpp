// Reads HTML pages of deeply nested tables: the fuzzer's slow pages, a page
// of their shape at ten times their size, and ten of them one after the
// other. Prints time (best of 20, also on the processor alone) and peak
// memory of parse_table against the goal of 50 ms and 32 MB, each page in a
// fresh process.
//   bench_html_nesting [page...]   (default: the fuzzer's pages in the tests)
#include "process_peak.h"
#include "tablelib.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kGoalMs = 50;
constexpr double kGoalMb = 32;
// The machine may be busy: times are the best of this many runs.
constexpr int kRuns = 20;

// Tables left open in each other's last cell, `levels` deep, each after its
// share of the page in statement rows: the shape of the fuzzer's pages.
std::string nestedPage(int levels, size_t bytes) {
    std::string page = "<!DOCTYPE html><html><body>";
    for (int level = 0; level < levels; ++level) {
        page += "<table>";
        const size_t levelEnd = bytes * size_t(level + 1) / size_t(levels);
        for (int row = 0; page.size() < levelEnd; ++row) {
            page += "<tr><td>" + std::to_string(1 + row % 28) + ".03.2024</td><td>EFT " +
                    std::to_string(level) + "/" + std::to_string(row) +
                    "</td><td>1.250,00</td></tr>";
        }
        page += "<tr><td>dış " + std::to_string(level) + "<td>";
    }
    return page;
}

// Processor time of this thread: what a busy machine adds by making the
// reader wait is left out.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int measure(const std::string &name, const std::string &path) {
    const std::string bytes = readFile(path);
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    resetPeak();
    const long baseKb = statusKb("VmRSS");
    ParsedTable t = parse_table(data, bytes.size());
    const double peakMb = double(statusKb("VmHWM") - baseKb) / 1e3;
    const int rows = t.rows, cols = t.cols;
    free_table(t);
    double wall = 1e9, cpu = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        free_table(parse_table(data, bytes.size()));
        cpu = std::min(cpu, cpuSeconds() - cpuStart);
        wall = std::min(wall, seconds(start));
    }
    std::printf("%-50s %6.1f KB %5d x %-3d %6.2f ms (cpu %6.2f ms)  peak +%4.1f MB  %s\n",
                name.c_str(), double(bytes.size()) / 1e3, rows, cols, wall * 1e3, cpu * 1e3, peakMb,
                wall * 1e3 < kGoalMs && peakMb < kGoalMb ? "ok" : "OVER");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--measure")
        return measure(argv[2], argv[3]);
    std::vector<std::string> pages(argv + 1, argv + argc);
    if (pages.empty()) {
        for (const auto &e : std::filesystem::directory_iterator(
                 ORVANTIS_SOURCE_DIR "/tests/support/tables/fuzz-findings"))
            pages.push_back(e.path());
        std::sort(pages.begin(), pages.end());
    }
    size_t largest = 0;
    std::string last;
    for (const std::string &page : pages) {
        last = readFile(page);
        largest = std::max(largest, last.size());
    }
    const std::string dir = std::filesystem::temp_directory_path() / "bench_html_nesting";
    std::filesystem::create_directories(dir);
    const std::pair<std::string, std::string> generated[] = {
        {"95 levels like the fuzzer's, 10x the size", nestedPage(95, 10 * largest)},
        {"the last page 10 times over", [&] {
             std::string ten;
             for (int i = 0; i < 10; ++i)
                 ten += last;
             return ten;
         }()}};
    std::printf("release build goal: under %.0f ms and %.0f MB; peak is the growth of the "
                "resident set during parse_table\n",
                kGoalMs, kGoalMb);
    for (const std::string &page : pages) {
        std::fflush(stdout);
        measureInChild(argv[0], std::filesystem::path(page).filename().c_str(), page);
    }
    for (const auto &[name, bytes] : generated) {
        const std::string path = dir + "/page.html";
        { std::ofstream(path, std::ios::binary) << bytes; }
        std::fflush(stdout);
        measureInChild(argv[0], name.c_str(), path);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
