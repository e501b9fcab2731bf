// The statement reader's helper process: one statement file on standard
// input, its reading (see encodeReading) on standard output. The caller kills
// it at its deadline; whatever it stops on, its output then counts for nothing.
#include "statement/pdfpages.h"
#include "statement/statementfiles.h"

#include <QCoreApplication>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QFile input;
    QFile output;
    if (!openHelperStreams(input, output))
        return 1;
    const QByteArray answer = encodeReading(readStatementBytes(input.readAll()));
    return output.write(answer) == answer.size() && output.flush() ? 0 : 1;
}
