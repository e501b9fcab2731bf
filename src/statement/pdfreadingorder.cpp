#include "statement/pdfreadingorder.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <list>
#include <optional>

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

// A line's words left to right, and its band: the mean top and bottom of
// its words of the text's height, which a taller word beside them (a
// heading, a total, a currency mark) does not widen. A line of tall words
// alone stands beside the lines it spans: it belongs to no table row.
struct Line {
    QList<Placed> words;
    qreal top = 0;
    qreal bottom = 0;
    bool standsAside = false;

    qreal middle() const { return (top + bottom) / 2; }
    qreal height() const { return bottom - top; }
};

// Boxes that share half the shorter one's height stand on one line: a
// superscript or a word set a little higher stays on its line, while the
// line below, spaced as text is, shares less.
bool sameLine(const Line &line, const QRectF &word) {
    const qreal overlap = qMin(line.bottom, word.bottom()) - qMax(line.top, word.top());
    return overlap >= 0 && 2 * overlap >= qMin(line.height(), word.height());
}

// Sorted by their middles, each word is weighed only against the line before
// it: the lines come in one pass. The band follows its words' mean, so that
// a word set between two lines joins one of them without joining the two.
QList<Line> sweptLines(QList<Placed> placed) {
    std::stable_sort(placed.begin(), placed.end(), [](const Placed &a, const Placed &b) {
        return a.box.center().y() < b.box.center().y();
    });
    QList<Line> lines;
    qreal tops = 0;
    qreal bottoms = 0;
    for (const Placed &p : placed) {
        if (lines.isEmpty() || !sameLine(lines.last(), p.box)) {
            lines.append(Line());
            tops = bottoms = 0;
        }
        Line &line = lines.last();
        line.words.append(p);
        tops += p.box.top();
        bottoms += p.box.bottom();
        line.top = tops / qreal(line.words.size());
        line.bottom = bottoms / qreal(line.words.size());
    }
    return lines;
}

qreal median(QList<qreal> values) {
    const auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

qreal medianHeight(const QList<Placed> &placed) {
    QList<qreal> heights;
    heights.reserve(placed.size());
    for (const Placed &p : placed)
        heights.append(p.box.height());
    return median(heights);
}

// A word half as tall again as most of the page's text.
constexpr qreal tallWord = 1.5;

// A drawn copy of a word (fake bold, a shadow) stands where the word does:
// the same text, shifted less than a tenth of its height along the line
// and a fifth across. A line's few words before it are looked at.
bool copiesWordBefore(const QList<Placed> &kept, const Placed &word) {
    const qreal h = word.box.height();
    for (qsizetype i = kept.size() - 1; i >= qMax<qsizetype>(0, kept.size() - 4); --i) {
        const Placed &before = kept.at(i);
        if (before.word->text == word.word->text &&
            qAbs(before.box.left() - word.box.left()) < h / 10 &&
            qAbs(before.box.bottom() - word.box.bottom()) < h / 5)
            return true;
    }
    return false;
}

void sortAlongLine(Line &line) {
    std::stable_sort(line.words.begin(), line.words.end(),
                     [](const Placed &a, const Placed &b) { return a.box.left() < b.box.left(); });
    QList<Placed> kept;
    kept.reserve(line.words.size());
    for (const Placed &word : std::as_const(line.words)) {
        if (!copiesWordBefore(kept, word))
            kept.append(word);
    }
    line.words = kept;
}

// The lines of the text's height first; a tall word then joins the one line
// whose middle it spans, and tall words that span none or several make lines
// of their own, read before the first line they stand beside.
QList<Line> linesOf(const QList<Placed> &placed) {
    if (placed.isEmpty())
        return {};
    const qreal tall = tallWord * medianHeight(placed);
    QList<Placed> ordinary;
    QList<Placed> tallOnes;
    for (const Placed &p : placed)
        (p.box.height() > tall ? tallOnes : ordinary).append(p);
    QList<Line> lines = sweptLines(ordinary);
    QList<qreal> middles;
    for (const Line &line : std::as_const(lines))
        middles.append(line.middle());
    QList<Placed> aside;
    for (const Placed &p : std::as_const(tallOnes)) {
        const auto first = std::lower_bound(middles.begin(), middles.end(), p.box.top());
        const auto end = std::upper_bound(first, middles.end(), p.box.bottom());
        if (end - first == 1)
            lines[first - middles.begin()].words.append(p);
        else
            aside.append(p);
    }
    QList<Line> asideLines = sweptLines(aside);
    for (Line &line : asideLines) {
        line.standsAside = true;
        line.top = line.bottom = std::min_element(line.words.begin(), line.words.end(),
                                                  [](const Placed &a, const Placed &b) {
                                                      return a.box.top() < b.box.top();
                                                  })
                                     ->box.top();
    }
    std::stable_sort(asideLines.begin(), asideLines.end(),
                     [](const Line &a, const Line &b) { return a.top < b.top; });
    QList<Line> merged;
    merged.reserve(lines.size() + asideLines.size());
    std::merge(lines.begin(), lines.end(), asideLines.begin(), asideLines.end(),
               std::back_inserter(merged),
               [](const Line &a, const Line &b) { return a.top < b.top; });
    for (Line &line : merged)
        sortAlongLine(line);
    return merged;
}

// Words run together only where the library saw no space and the next one
// starts where this one ends, as a word printed in two fonts does.
bool spaceBetween(const Placed &before, const Placed &after) {
    const qreal gap = after.box.left() - before.box.right();
    return before.word->spaceAfter || gap > before.box.height() / 10;
}

// Words of one cell stand a space apart; a gap wider than three quarters of
// their height, or than two fifths where no space was drawn in it, is a
// table's column gap, which ends what a label before it reaches.
bool cellGapBetween(const Placed &before, const Placed &after) {
    const qreal gap = after.box.left() - before.box.right();
    const qreal height = qMin(before.box.height(), after.box.height());
    return gap > (before.word->spaceAfter ? 0.75 : 0.4) * height;
}

QString lineText(const QList<Placed> &line) {
    QString text;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (i > 0 && cellGapBetween(line.at(i - 1), line.at(i)))
            text += QLatin1Char('\t');
        else if (i > 0 && spaceBetween(line.at(i - 1), line.at(i)))
            text += QLatin1Char(' ');
        text += line.at(i).word->text;
    }
    return text;
}

bool isAmount(const QString &word) {
    static const QRegularExpression amount(
        QStringLiteral("^[-+]?[0-9]{1,3}(?:[.,]?[0-9]{3})*[.,][0-9]{2}$"));
    return amount.match(word).hasMatch();
}

bool startsWithDate(const Line &line) {
    return !line.words.isEmpty() && beginsWithDate(line.words.first().word->text);
}

bool holdsAmount(const Line &line) {
    return std::any_of(line.words.begin(), line.words.end(),
                       [](const Placed &p) { return isAmount(p.word->text); });
}

// The gaps from which the rows' gap is learned: between the rows and
// between the lines of one cell.
struct GapSamples {
    QList<qreal> rowsApart;
    QList<qreal> cellLines;
};

// Taken from the lines between two dated lines, where one gap stands out as
// the rows' (a row whose tall cell is centred or set at its foot holds
// lines above its date).
void addGapSamples(const QList<const Line *> &lines, GapSamples &samples) {
    const auto gap = [&](qsizetype i) { return lines.at(i + 1)->top - lines.at(i)->bottom; };
    qsizetype dated = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!startsWithDate(*lines.at(i)))
            continue;
        if (dated >= 0 && i == dated + 1) {
            samples.rowsApart.append(gap(dated));
        } else if (dated >= 0) {
            qsizetype widest = dated;
            for (qsizetype j = dated; j < i; ++j) {
                if (gap(j) > gap(widest))
                    widest = j;
            }
            qreal others = std::numeric_limits<qreal>::lowest();
            for (qsizetype j = dated; j < i; ++j) {
                if (j != widest)
                    others = qMax(others, gap(j));
            }
            if (gap(widest) - others > lines.at(i)->height() / 8) {
                samples.rowsApart.append(gap(widest));
                samples.cellLines.append(others);
            }
        }
        dated = i;
    }
}

// The gap below which two lines stand in one table row: wider than the
// lines of one cell stand apart, narrower than rows do, most stretches
// agreeing: a dated heading far above the table is outvoted. None where no
// such gap shows, or where rows stand closer than one cell's lines.
std::optional<qreal> rowGap(const GapSamples &samples) {
    if (samples.cellLines.isEmpty())
        return std::nullopt;
    const qreal apart = median(samples.rowsApart);
    const qreal within = median(samples.cellLines);
    if (apart <= within)
        return std::nullopt;
    return (apart + within) / 2;
}

// The columns of the rows read anew, over the whole document: the
// stretches across the page their words cover, those that touch or overlap
// joined, each with the number of rows that have words in it.
class Columns {
public:
    void addRow(const QList<const Line *> &row) { rows.append(row); }

    void join() {
        QList<Span> all;
        for (const QList<const Line *> &row : std::as_const(rows)) {
            for (const Line *line : row) {
                for (const Placed &p : line->words)
                    all.append({p.box.left(), p.box.right()});
            }
        }
        std::sort(all.begin(), all.end(),
                  [](const Span &a, const Span &b) { return a.left < b.left; });
        for (const Span &span : std::as_const(all)) {
            if (!spans.isEmpty() && span.left <= spans.last().right)
                spans.last().right = qMax(spans.last().right, span.right);
            else
                spans.append(span);
        }
        for (qsizetype r = 0; r < rows.size(); ++r) {
            for (const Line *line : rows.at(r)) {
                for (const Placed &p : line->words) {
                    Span &span = spans[spanAt(p.box.left())];
                    if (span.lastRow != r) {
                        span.lastRow = r;
                        ++span.rows;
                    }
                }
            }
        }
    }

    // Whether words at from and to stand in two columns, each holding
    // words of at least half the rows: a long name's last word, out past
    // the others, starts none.
    bool apart(qreal from, qreal to) const {
        const qsizetype left = spanAt(from);
        const qsizetype right = spanAt(to);
        return left != right && isColumn(left) && isColumn(right);
    }

private:
    struct Span {
        qreal left = 0;
        qreal right = 0;
        qsizetype rows = 0;
        qsizetype lastRow = -1;
    };

    // The span holding x, or the last one before it.
    qsizetype spanAt(qreal x) const {
        const auto after = std::upper_bound(spans.begin(), spans.end(), x,
                                            [](qreal at, const Span &s) { return at < s.left; });
        return qMax<qsizetype>(0, after - spans.begin() - 1);
    }

    bool isColumn(qsizetype span) const {
        return span < spans.size() && 2 * spans.at(span).rows >= rows.size();
    }

    QList<QList<const Line *>> rows;
    QList<Span> spans;
};

// A row's lines as if each cell were set at the row's top: the words are
// gathered into cells by where they stand across the page, and the n-th
// line of each cell makes the row's n-th line, so that the row's date, the
// first line of its description and its amounts come first whatever the
// cells' vertical alignment. A cell ends where its words leave a gap of
// half their height, or where the columns of such rows part: columns may
// stand closer than a cell's words do. Empty when the date would not lead.
QList<QList<Placed>> topAligned(const QList<const Line *> &row, const Placed &date,
                                const Columns &columns) {
    // Each word with its line in the row and, once found, its cell.
    struct Word {
        qsizetype line;
        qsizetype cell = 0;
        Placed placed;
    };
    QList<Word> words;
    for (qsizetype r = 0; r < row.size(); ++r) {
        for (const Placed &p : row.at(r)->words)
            words.append({r, 0, p});
    }
    std::stable_sort(words.begin(), words.end(), [](const Word &a, const Word &b) {
        return a.placed.box.left() < b.placed.box.left();
    });
    // Words of one cell stand closer than half their height across.
    qsizetype cells = 0;
    qreal right = 0;
    for (Word &w : words) {
        const QRectF &box = w.placed.box;
        if (cells == 0 || box.left() > right + box.height() / 2 ||
            columns.apart(right, box.left())) {
            ++cells;
            right = box.right();
        }
        right = qMax(right, box.right());
        w.cell = cells - 1;
    }
    std::stable_sort(words.begin(), words.end(), [](const Word &a, const Word &b) {
        return std::pair(a.cell, a.line) < std::pair(b.cell, b.line);
    });
    QList<QList<Placed>> lines;
    for (qsizetype i = 0, n = 0; i < words.size(); ++i) {
        const bool newCell = i == 0 || words.at(i).cell != words.at(i - 1).cell;
        if (newCell)
            n = 0;
        else if (words.at(i).line != words.at(i - 1).line)
            ++n;
        if (n == lines.size())
            lines.append(QList<Placed>());
        lines[n].append(words.at(i).placed);
    }
    for (QList<Placed> &line : lines) {
        std::stable_sort(line.begin(), line.end(), [](const Placed &a, const Placed &b) {
            return a.box.left() < b.box.left();
        });
    }
    if (lines.isEmpty() || lines.first().first().word != date.word)
        return {};
    return lines;
}

// A row is read anew where it holds one date, below its first line, and no
// amount above it: its date line, or none.
const Line *dateBelowTop(const QList<const Line *> &row) {
    const auto dated = std::find_if(row.begin(), row.end(),
                                    [](const Line *line) { return startsWithDate(*line); });
    if (dated == row.begin() || dated == row.end() ||
        std::any_of(row.begin(), dated, [](const Line *line) { return holdsAmount(*line); }) ||
        std::any_of(dated + 1, row.end(), [](const Line *line) { return startsWithDate(*line); }))
        return nullptr;
    return *dated;
}

// The lines of one direction of a page, those of tall words aside, and
// the table rows of the others.
struct LineBlock {
    QList<Line> lines;
    QList<const Line *> aside;
    QList<QList<const Line *>> rows;
};

// Lines closer than the rows' gap stand in one row.
void groupRows(LineBlock &block, const std::optional<qreal> &apart) {
    const Line *before = nullptr;
    for (const Line &line : std::as_const(block.lines)) {
        if (line.standsAside)
            continue;
        if (!before || !apart || line.top - before->bottom >= *apart)
            block.rows.append(QList<const Line *>());
        block.rows.last().append(&line);
        before = &line;
    }
}

// The block's lines as text, a table row's lines after its date where its
// cells are not set at its top: a record is then the whole row's.
void addRows(const LineBlock &block, const Columns &columns, QStringList &text) {
    const QList<const Line *> &aside = block.aside;
    // A line of tall words comes before the row it starts beside, never
    // inside it.
    qsizetype nextAside = 0;
    for (const QList<const Line *> &row : block.rows) {
        while (nextAside < aside.size() && aside.at(nextAside)->top < row.last()->bottom)
            text.append(lineText(aside.at(nextAside++)->words));
        const Line *dated = dateBelowTop(row);
        const QList<QList<Placed>> anew =
            dated ? topAligned(row, dated->words.first(), columns) : QList<QList<Placed>>();
        if (anew.isEmpty()) {
            for (const Line *line : row)
                text.append(lineText(line->words));
        } else {
            for (const QList<Placed> &line : anew)
                text.append(lineText(line));
        }
    }
    while (nextAside < aside.size())
        text.append(lineText(aside.at(nextAside++)->words));
}

} // namespace

bool beginsWithDate(const QString &text) {
    static const QRegularExpression date(
        QStringLiteral("^\\s*(?:[0-9]{1,2}([./-])[0-9]{1,2}\\1(?:20[0-9]{2})|"
                       "20[0-9]{2}([./-])[0-9]{1,2}\\2[0-9]{1,2})\\b"));
    return date.match(text).hasMatch();
}

QStringList pagesTextInReadingOrder(const QList<QList<PdfWord>> &pages) {
    // Each page's blocks, the direction most of its text runs first. The
    // lines stay where they are made: rows point at them.
    std::list<QList<LineBlock>> blocks;
    GapSamples samples;
    for (const QList<PdfWord> &words : pages) {
        std::array<QList<Placed>, 4> byDirection;
        std::array<qsizetype, 4> letters{};
        for (const PdfWord &word : words) {
            const int turns = word.quarterTurns & 3;
            byDirection[turns].append({uprightBox(word), &word});
            letters[turns] += word.text.size();
        }
        const auto mainDirection =
            std::max_element(letters.begin(), letters.end()) - letters.begin();
        QList<LineBlock> &page = blocks.emplace_back();
        page.resize(4);
        page[0].lines = linesOf(byDirection[mainDirection]);
        for (qsizetype turns = 0, at = 1; turns < 4; ++turns) {
            if (turns != mainDirection)
                page[at++].lines = linesOf(byDirection[turns]);
        }
        for (LineBlock &block : page) {
            QList<const Line *> inRows;
            for (const Line &line : std::as_const(block.lines))
                (line.standsAside ? block.aside : inRows).append(&line);
            addGapSamples(inRows, samples);
        }
    }
    // One gap and one set of columns for the whole document: a page holding
    // a single row shows neither.
    const std::optional<qreal> apart = rowGap(samples);
    Columns columns;
    for (QList<LineBlock> &page : blocks) {
        for (LineBlock &block : page) {
            groupRows(block, apart);
            for (const QList<const Line *> &row : std::as_const(block.rows)) {
                if (dateBelowTop(row))
                    columns.addRow(row);
            }
        }
    }
    columns.join();
    QStringList texts;
    for (const QList<LineBlock> &page : blocks) {
        QStringList lines;
        for (const LineBlock &block : page)
            addRows(block, columns, lines);
        texts.append(lines.join(QStringLiteral("\r\n")));
    }
    return texts;
}

QString pageTextInReadingOrder(const QList<PdfWord> &words) {
    return pagesTextInReadingOrder({words}).constFirst();
}
