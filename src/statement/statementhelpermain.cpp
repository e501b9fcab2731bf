// The statement reader's helper process: statement files framed on standard
// input, each one's reading framed on standard output as soon as it is read
// (see serveStatementReadings); its argument is the most text the readings
// may hand back together. The caller kills it at its deadline; whatever it
// stops on, the file it was on then counts for nothing.
#include "statement/pdfpages.h"
#include "statement/statementfiles.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QFile input;
    QFile output;
    bool ok = false;
    const qint64 maxText = argc > 1 ? QByteArray(argv[1]).toLongLong(&ok) : 0;
    if (!ok || maxText < 0 || !openHelperStreams(input, output))
        return 1;
    return serveStatementReadings(input, output, maxText, readStatementBytes) ? 0 : 1;
}
