// The PDF reader's helper process: the PDF on standard input, each page's
// text framed on standard output, in reading order. The caller sets its
// limits and kills it when they run out; whatever it stops on, its output
// then counts for nothing.
#include "statement/pdfpages.h"
#include "statement/pdfreadingorder.h"

#include <QFile>

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <climits>
#include <memory>

namespace {

// The words in the order the file draws them: Poppler's own layout of the
// page is skipped, as it costs far more than the helper's ordering on a page
// of many small or overlapping words. A space drawn between a word and the
// next one on its baseline shows as a gap in the characters' places in the
// content.
bool spaceDrawnBetween(const TextWord &word, const TextWord &next) {
    return next.getCharPos() > word.getCharPos() + word.getCharLen() &&
           next.getRotation() == word.getRotation() &&
           qAbs(next.getBaseline() - word.getBaseline()) < word.getFontSize() / 2;
}

QList<PdfWord> drawnWords(TextWordList &list) {
    QList<PdfWord> words;
    words.reserve(list.getLength());
    for (int i = 0; i < list.getLength(); ++i) {
        const TextWord *word = list.get(i);
        const TextWord *next = i + 1 < list.getLength() ? list.get(i + 1) : nullptr;
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        word->getBBox(&xMin, &yMin, &xMax, &yMax);
        const std::unique_ptr<GooString> text(word->getText());
        words.append({QString::fromUtf8(text->c_str(), qsizetype(text->getLength())),
                      QRectF(xMin, yMin, xMax - xMin, yMax - yMin), word->getRotation(),
                      next && spaceDrawnBetween(*word, *next)});
    }
    return words;
}

QList<PdfWord> pageWords(PDFDoc &document, int page) {
    TextOutputDev device(nullptr, false, 0, true, false);
    if (!device.isOk())
        return {};
    document.displayPage(&device, page, 72, 72, 0, false, false, false);
    return drawnWords(*device.makeWordList());
}

} // namespace

int main() {
    // The library's complaints about a damaged file go nowhere: the file
    // then simply gives less text.
    setErrorCallback([](ErrorCategory, Goffset, const char *) {});
    globalParams = std::make_unique<GlobalParams>();
    QFile input;
    QFile output;
    if (!openHelperStreams(input, output))
        return 1;
    QByteArray bytes = input.readAll();
    if (bytes.size() > INT_MAX)
        return 0;
    // A file that cannot be opened, or only with a password, has no pages.
    PDFDoc document(new MemStream(bytes.data(), 0, Goffset(bytes.size()), Object(objNull)));
    if (!document.isOk())
        return output.flush() ? 0 : 1;
    // All pages' words first: the rows' spacing is learned from them all.
    QList<QList<PdfWord>> pages;
    for (int page = 1; page <= document.getNumPages(); ++page)
        pages.append(pageWords(document, page));
    for (const QString &text : pagesTextInReadingOrder(pages)) {
        if (output.write(pdfPageFrame(text)) < 0)
            return 1;
    }
    return output.flush() ? 0 : 1;
}
