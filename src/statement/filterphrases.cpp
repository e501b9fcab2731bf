#include "statement/filterphrases.h"

#include <algorithm>

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool isVowel(char c) {
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

// The vowels an ending may take after a word. I, O and U each stand for a
// back and a front vowel in the statement's letters, so after them both A
// and E may follow; the high vowel is U after O and U, I otherwise.
struct Harmony {
    bool back = true;
    bool front = true;
    char high = 'I';
};

Harmony harmonyOf(QByteArrayView word) {
    Harmony harmony;
    const auto vowel = std::find_if(word.rbegin(), word.rend(), isVowel);
    if (vowel == word.rend())
        return harmony;
    harmony.back = *vowel != 'E';
    harmony.front = *vowel != 'A';
    harmony.high = *vowel == 'O' || *vowel == 'U' ? 'U' : 'I';
    return harmony;
}

// Whether text begins with the pattern and, if so, takes it off: '1' is the
// high vowel, '2' a low vowel the harmony allows, other bytes themselves.
bool take(QByteArrayView &text, const char *pattern, const Harmony &harmony) {
    qsizetype at = 0;
    for (const char *p = pattern; *p; ++p, ++at) {
        if (at >= text.size())
            return false;
        const char c = text.at(at);
        const bool fits = *p == '1'   ? c == harmony.high
                          : *p == '2' ? (c == 'A' && harmony.back) || (c == 'E' && harmony.front)
                                      : c == *p;
        if (!fits)
            return false;
    }
    text = text.sliced(at);
    return true;
}

// Whether the text is one case ending after a possessive, a vowel or a
// consonant.
bool isCaseEnding(QByteArrayView text, const Harmony &harmony, bool possessive, bool afterVowel) {
    static const char *const afterPossessive[] = {"N1", "N2", "ND2", "ND2N", "N1N"};
    static const char *const afterVowels[] = {"Y1", "Y2", "D2", "D2N", "N1N"};
    static const char *const afterConsonant[] = {"1", "2", "D2", "T2", "D2N", "T2N", "1N"};
    const auto fits = [&](const auto &endings) {
        return std::any_of(std::begin(endings), std::end(endings), [&](const char *ending) {
            QByteArrayView rest = text;
            return take(rest, ending, harmony) && rest.isEmpty();
        });
    };
    return possessive   ? fits(afterPossessive)
           : afterVowel ? fits(afterVowels)
                        : fits(afterConsonant);
}

// Where the word that begins at from ends: at a space or the text's end.
qsizetype wordEnd(QByteArrayView text, qsizetype from) {
    const qsizetype space = text.sliced(from).indexOf(' ');
    return space < 0 ? text.size() : from + space;
}

QByteArrayView lastWordOf(QByteArrayView phrase) {
    return phrase.sliced(phrase.lastIndexOf(' ') + 1);
}

} // namespace

bool isSuffixOf(QByteArrayView rest, QByteArrayView word) {
    if (word.size() < 4 || rest.isEmpty())
        return false;
    for (const bool plural : {false, true}) {
        for (const bool possessive : {false, true}) {
            QByteArrayView left = rest;
            Harmony harmony = harmonyOf(word);
            bool afterVowel = isVowel(word.back());
            if (plural) {
                if (!take(left, "L2R", harmony))
                    continue;
                harmony = harmonyOf(rest.first(2));
                afterVowel = false;
            }
            if (possessive) {
                if (!take(left, afterVowel ? "S1" : "1", harmony))
                    continue;
                afterVowel = true;
            }
            if (left.isEmpty() ? plural || possessive
                               : isCaseEnding(left, harmony, possessive, afterVowel))
                return true;
        }
    }
    return false;
}

bool startsWithSuffixed(QByteArrayView text, QByteArrayView phrase, bool whole) {
    if (!text.startsWith(phrase))
        return false;
    const qsizetype end = wordEnd(text, phrase.size());
    if (whole ? end != text.size() : end == text.size())
        return false;
    return end == phrase.size() ||
           isSuffixOf(text.sliced(phrase.size(), end - phrase.size()), lastWordOf(phrase));
}

bool endsWithSuffixed(QByteArrayView text, QByteArrayView phrase) {
    const QByteArrayView last = lastWordOf(phrase);
    const qsizetype lastStart = text.lastIndexOf(' ') + 1;
    const QByteArrayView word = text.sliced(lastStart);
    if (!word.startsWith(last))
        return false;
    const qsizetype start = lastStart - (phrase.size() - last.size());
    return start > 0 && text.at(start - 1) == ' ' &&
           text.sliced(start, phrase.size() - last.size()) ==
               phrase.first(phrase.size() - last.size()) &&
           (word.size() == last.size() || isSuffixOf(word.sliced(last.size()), last));
}

FilterPhrases::FilterPhrases(const QList<QByteArray> &phrases) {
    for (const QByteArray &phrase : phrases) {
        QByteArray letters = phrase;
        letters.replace(' ', QByteArray());
        if (!letters.isEmpty())
            keys.append({letters, lastWordOf(phrase).size()});
    }
}

namespace {

// Whether the words from the first on, upper case and run together, begin
// with the whole key and end where it does, or where a suffix of its last
// word does.
bool wordsSpell(const QByteArrayView *word, const QByteArrayView *end, QByteArrayView key,
                qsizetype lastWord) {
    qsizetype at = 0;
    for (; word < end && at < key.size(); ++word) {
        const qsizetype left = key.size() - at;
        qsizetype i = 0;
        for (; i < word->size() && i < left; ++i) {
            if (upper(word->at(i)) != key.at(at + i))
                return false;
        }
        at += i;
        if (i < word->size()) {
            QByteArray rest = word->sliced(i).toByteArray().toUpper();
            return isSuffixOf(rest, key.last(lastWord));
        }
    }
    return at == key.size();
}

} // namespace

bool FilterPhrases::inLine(QByteArrayView line, const ReadingStop *stop) {
    if (keys.isEmpty())
        return false;
    // The line's words: runs between '|' and ' ' that start with a letter.
    words.clear();
    const char *p = line.data();
    const char *const end = p + line.size();
    while (p < end) {
        const char *word = p;
        while (p < end && *p != '|' && *p != ' ')
            ++p;
        if (p > word && upper(*word) >= 'A' && upper(*word) <= 'Z')
            words.emplace_back(word, p - word);
        ++p;
    }
    const QByteArrayView *const last = words.data() + words.size();
    for (const QByteArrayView *first = words.data(); first < last && !isStopped(stop); ++first) {
        const char lead = upper(first->front());
        for (const Key &key : std::as_const(keys)) {
            if (key.letters.front() == lead && wordsSpell(first, last, key.letters, key.lastWord))
                return true;
        }
    }
    return false;
}
