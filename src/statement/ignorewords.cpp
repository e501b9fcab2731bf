/*
 * Classifies a cell by its words' flags and by the phrases. A flagged last word, or a phrase that
 * equals the cell or ends it after a space, gives End at once. A flagged earlier word, or a
 * space-bounded phrase with more of the cell after it, gives only Inside.
 */
#include "statement/ignorewords.h"

#include "statement/namerules.h"

IgnorePlace ignorePlace(QByteArrayView cell, const WordTable &words, uint32_t bits,
                        const QList<QByteArray> &phrases) {
    const WordSpans spans = spacedWords(cell);
    if (words.flags(spans.back()) & bits)
        return IgnorePlace::End;
    bool inside = false;
    for (const QByteArrayView word : spans)
        inside = inside || (words.flags(word) & bits);
    for (const QByteArray &phrase : phrases) {
        if (cell == phrase ||
            (cell.endsWith(phrase) && cell.at(cell.size() - phrase.size() - 1) == ' '))
            return IgnorePlace::End;
        const qsizetype at = cell.indexOf(phrase);
        inside = inside || (at >= 0 && (at == 0 || cell.at(at - 1) == ' ') &&
                            cell.size() > at + phrase.size() && cell.at(at + phrase.size()) == ' ');
    }
    return inside ? IgnorePlace::Inside : IgnorePlace::None;
}
