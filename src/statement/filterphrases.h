// Filter phrases as a statement writes them: across a line's cells, with
// their words apart or run together ("GUN SONU", "GUNSONU"), and with a
// Turkish suffix on their last word ("POS SATIS" in "POS SATISLARI").
#pragma once

#include "statement/readingstop.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <vector>

// Whether rest is a suffix the word may carry: plural, possessive and case
// endings in the word's vowel harmony ("LARI", "SI", "NDAN" after "SATIS",
// "KIRA", "ODEMESI"). A word of fewer than four letters carries none, so
// that a short word and an ending never read as another word ("POS" +
// "TA").
bool isSuffixOf(QByteArrayView rest, QByteArrayView word);

// Whether the text begins with the phrase, its last word bare or with a
// suffix, and then ends (whole) or goes on after a space (not whole).
bool startsWithSuffixed(QByteArrayView text, QByteArrayView phrase, bool whole);
// Whether the text ends with the phrase, its last word bare or with a
// suffix, after a space.
bool endsWithSuffixed(QByteArrayView text, QByteArrayView phrase);

class FilterPhrases {
public:
    FilterPhrases() = default;
    // Upper-case phrases, words separated by single spaces.
    explicit FilterPhrases(const QList<QByteArray> &phrases);
    bool isEmpty() const { return keys.isEmpty(); }
    // Whether the line (cells separated by '|', words by spaces, any case)
    // holds one of the phrases in the words of a run of its cells; false
    // once stopped.
    bool inLine(QByteArrayView line, const ReadingStop *stop);

private:
    struct Key {
        QByteArray letters; // the phrase, spaces removed
        qsizetype lastWord; // the size of its last word
    };
    QList<Key> keys;
    // The line's words, kept from line to line.
    std::vector<QByteArrayView> words;
};
