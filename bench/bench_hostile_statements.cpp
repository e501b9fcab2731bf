// Reads the hostile statement files that the tests generate (a cyclic PDF
// page tree, a PDF content stream and workbook parts that inflate to 200 MB
// of empty elements) through readStatement, each in a fresh process. Prints
// the time, the reader's peak memory above its start and, for PDFs, the peak
// of the helper process that read the pages.
//   bench_hostile_statements [file...]   (default: the generated files)
#include "process_peak.h"
#include "statement/statementreader.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

int measure(const std::string &path) {
    QByteArray bytes = QByteArray::fromStdString(readFile(path));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    resetPeak();
    const long baseKb = statusKb("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const QByteArray text = readStatement(&buffer);
    const double elapsed = seconds(start);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("%-22s %8lld bytes  %6.2f s  reader +%5.1f MB  helper %5.1f MB  text %lld bytes\n",
                path.substr(path.rfind('/') + 1).c_str(), static_cast<long long>(bytes.size()),
                elapsed, double(statusKb("VmHWM") - baseKb) / 1e3, double(children.ru_maxrss) / 1e3,
                static_cast<long long>(text.size()));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::string(argv[1]) == "--measure") {
        QCoreApplication app(argc, argv);
        return measure(argv[3]);
    }
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        for (const char *name : {"cyclic-pages.pdf", "inflating-page.pdf", "nested-forms.pdf",
                                 "styles-bomb.xlsx", "fonts-bomb.xlsx", "row-bomb.xlsx"})
            files.push_back(std::string(ORVANTIS_HOSTILE_DIR "/") + name);
    }
    for (const std::string &file : files)
        measureInChild(argv[0], "statement", file);
    return 0;
}
