// The statement reader's helper, except that a file holding "HANG" keeps it
// spinning at one full core until it is killed, one holding "CRASH" makes it
// abort, and one that is "LINE" and a number answers at once with one
// payment line of that many bytes of short words, which takes the parser a
// while.
#include "statement/pdfpages.h"
#include "statement/statementfiles.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

FileReading longLine(qsizetype size) {
    FileReading reading;
    reading.text = "2.11.2026|ODEME ";
    reading.text.reserve(size + 32);
    while (reading.text.size() < size)
        reading.text += "KAR BAL OYA EDA ILK ";
    reading.text += "|1250,00|9000,00\n";
    return reading;
}

FileReading readOrHang(const QByteArray &bytes) {
    if (bytes.startsWith("LINE "))
        return longLine(bytes.mid(5).toLongLong());
    if (bytes.contains("HANG")) {
        volatile unsigned spins = 0;
        for (;;)
            spins = spins + 1;
    }
    if (bytes.contains("CRASH"))
        std::abort();
    return readStatementBytes(bytes);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QFile input;
    QFile output;
    if (argc < 2 || !openHelperStreams(input, output))
        return 1;
    return serveStatementReadings(input, output, QByteArray(argv[1]).toLongLong(), readOrHang) ? 0
                                                                                               : 1;
}
