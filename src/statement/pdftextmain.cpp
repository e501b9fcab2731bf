// The PDF reader's helper process: the PDF on standard input, each page's
// text framed on standard output, in reading order. The caller sets its
// limits and kills it when they run out; whatever it stops on, its output
// then counts for nothing.
#include "statement/pdfpages.h"
#include "statement/pdfreadingorder.h"

#include <QFile>

#include <poppler-document.h>
#include <poppler-page.h>

#include <climits>
#include <memory>

namespace {

PdfWord wordOf(const poppler::text_box &box) {
    const poppler::rectf r = box.bbox();
    const poppler::byte_array utf8 = box.text().to_utf8();
    return {QString::fromUtf8(utf8.data(), qsizetype(utf8.size())),
            QRectF(r.x(), r.y(), r.width(), r.height()), box.rotation(), box.has_space_after()};
}

QString pageText(const poppler::document &document, int index) {
    const std::unique_ptr<poppler::page> page(document.create_page(index));
    if (!page)
        return {};
    QList<PdfWord> words;
    for (const poppler::text_box &box : page->text_list())
        words.append(wordOf(box));
    return pageTextInReadingOrder(words);
}

} // namespace

int main() {
    // The library's complaints about a damaged file go nowhere: the file
    // then simply gives less text.
    poppler::set_debug_error_function([](const std::string &, void *) {}, nullptr);
    QFile input;
    QFile output;
    if (!openHelperStreams(input, output))
        return 1;
    const QByteArray bytes = input.readAll();
    if (bytes.size() > INT_MAX)
        return 0;
    // A file that cannot be opened, or only with a password, has no pages.
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!document || document->is_locked())
        return output.flush() ? 0 : 1;
    for (int page = 0; page < document->pages(); ++page) {
        if (output.write(pdfPageFrame(pageText(*document, page))) < 0)
            return 1;
    }
    return output.flush() ? 0 : 1;
}
