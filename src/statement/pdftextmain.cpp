// The PDF reader's helper process: the PDF on standard input, each page's
// text framed on standard output. The caller sets its limits and kills it
// when they run out; whatever it stops on, its output then counts for nothing.
#include "statement/pdfpages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QFile input;
    QFile output;
    if (!openHelperStreams(input, output))
        return 1;
    QByteArray bytes = input.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    for (int page = 0; page < document.pageCount(); ++page) {
        if (output.write(pdfPageFrame(document.getAllText(page).text())) < 0)
            return 1;
    }
    return output.flush() ? 0 : 1;
}
