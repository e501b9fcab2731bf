// The statement reader's helper, except that a file holding "HANG" keeps it
// spinning at one full core until it is killed, and one holding "CRASH"
// makes it abort.
#include "statement/pdfpages.h"
#include "statement/statementfiles.h"

#include <QCoreApplication>

#include <cstdlib>

namespace {

FileReading readOrHang(const QByteArray &bytes) {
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
