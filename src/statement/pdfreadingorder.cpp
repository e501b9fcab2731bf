#include "statement/pdfreadingorder.h"

#include <algorithm>
#include <array>

namespace {

// A word's box turned with the page so that its text runs left to right and
// the next line lies below.
QRectF uprightBox(const PdfWord &word) {
    const QRectF &b = word.box;
    switch (word.quarterTurns & 3) {
    case 1: // downwards: the next line lies to the left
        return {b.top(), -b.right(), b.height(), b.width()};
    case 2:
        return {-b.right(), -b.bottom(), b.width(), b.height()};
    case 3: // upwards: the next line lies to the right
        return {-b.bottom(), b.left(), b.height(), b.width()};
    default:
        return b;
    }
}

struct Placed {
    QRectF box; // upright
    const PdfWord *word;
};

using Line = QList<Placed>;

// Boxes that share half the shorter one's height stand on one line: a
// superscript or a word set a little higher stays on its line, while the
// line below, spaced as text is, shares less.
bool sameLine(const QRectF &line, const QRectF &word) {
    const qreal overlap = qMin(line.bottom(), word.bottom()) - qMax(line.top(), word.top());
    return overlap >= 0 && 2 * overlap >= qMin(line.height(), word.height());
}

// Sorted by their middles, each word is weighed only against the line before
// it: the lines come in one pass.
QList<Line> linesOf(QList<Placed> placed) {
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.box.center().y() < b.box.center().y();
    });
    QList<Line> lines;
    QRectF band;
    for (const Placed &p : placed) {
        if (lines.isEmpty() || !sameLine(band, p.box)) {
            lines.append(Line());
            band = p.box;
        }
        lines.last().append(p);
        band = band.united(p.box);
    }
    for (Line &line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const Placed &a, const Placed &b) {
            return a.box.left() < b.box.left();
        });
    }
    return lines;
}

// Words run together only where the library saw no space and the next one
// starts where this one ends, as a word printed in two fonts does.
bool spaceBetween(const Placed &before, const Placed &after) {
    const qreal gap = after.box.left() - before.box.right();
    return before.word->spaceAfter || gap > before.box.height() / 10;
}

QString lineText(const Line &line) {
    QString text;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (i > 0 && spaceBetween(line.at(i - 1), line.at(i)))
            text += QLatin1Char(' ');
        text += line.at(i).word->text;
    }
    return text;
}

} // namespace

QString pageTextInReadingOrder(const QList<PdfWord> &words) {
    std::array<QList<Placed>, 4> byDirection;
    std::array<qsizetype, 4> letters{};
    for (const PdfWord &word : words) {
        const int turns = word.quarterTurns & 3;
        byDirection[turns].append({uprightBox(word), &word});
        letters[turns] += word.text.size();
    }
    const auto mainDirection = std::max_element(letters.begin(), letters.end()) - letters.begin();
    QStringList lines;
    auto addLines = [&lines](const QList<Placed> &placed) {
        for (const Line &line : linesOf(placed))
            lines.append(lineText(line));
    };
    addLines(byDirection[mainDirection]);
    for (qsizetype turns = 0; turns < 4; ++turns) {
        if (turns != mainDirection)
            addLines(byDirection[turns]);
    }
    return lines.join(QStringLiteral("\r\n"));
}
