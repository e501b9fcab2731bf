#include "statement/namerules.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

bool isOneOf(QByteArrayView word, std::initializer_list<QByteArrayView> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A bank's name ends in one of these ("ONCU BANKASI", "YAKAMOZ KATILIM",
// "AKBANK").
bool isBankWord(QByteArrayView word) {
    return isOneOf(word, {"BANKASI", "BANKA", "BANK", "KATILIM"}) ||
           (word.size() > 4 && (word.endsWith("BANK") || word.endsWith("BANKA")));
}

// A label of two letters without a vowel ("TC", "VN"); no name word is one.
bool isShortLabel(QByteArrayView word) {
    return word.size() <= 2 && std::none_of(word.begin(), word.end(), [](char c) {
               return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
           });
}

} // namespace

WordSpans spacedWords(QByteArrayView text) {
    WordSpans words;
    qsizetype start = 0;
    for (const char *at; (at = static_cast<const char *>(std::memchr(
                              text.data() + start, ' ', size_t(text.size() - start))));) {
        words.append(text.sliced(start, at - text.data() - start));
        start = at - text.data() + 1;
    }
    words.append(text.sliced(start));
    return words;
}

bool isIdentityLabel(QByteArrayView word) {
    return isOneOf(word, {"TC", "TCK", "TCKN", "TCKNO", "TCNO", "VKN", "VKNO", "VN", "KIMLIK",
                          "KIMLIKNO", "VERGI", "VERGINO"});
}

bool endsWithIdentityLabel(QByteArrayView cell) {
    return isIdentityLabel(cell.sliced(cell.lastIndexOf(' ') + 1));
}

bool isReceiverLabel(QByteArrayView cell, bool afterReceiverLabel) {
    // From the cell's end: a cell may be long.
    for (qsizetype end = cell.size(); end > 0;) {
        const qsizetype space = cell.first(end).lastIndexOf(' ');
        const QByteArrayView word = cell.sliced(space + 1, end - space - 1);
        if (!isIdentityLabel(word) && !isOneOf(word, {"NO", "NUMARASI"}))
            return isOneOf(word, {"ALICI", "ALICININ", "LEHDAR", "LEHTAR"});
        end = space;
    }
    return afterReceiverLabel && !cell.isEmpty();
}

namespace {

// Senders apart enough to be different people: two names that share no word.
constexpr int differentSenders = 3;

bool shareAWord(const QByteArray &a, const QByteArray &b) {
    const WordSpans words = spacedWords(b);
    for (QByteArrayView word : spacedWords(a)) {
        if (std::find(words.begin(), words.end(), word) != words.end())
            return true;
    }
    return false;
}

// The numbers of one kind that rows of different senders carry.
QSet<qint64> sharedNumbers(const QList<Row> &rows, qint64 Row::*number) {
    QHash<qint64, QByteArrayList> senders; // a few names that share no word
    QSet<qint64> shared;
    for (const Row &row : rows) {
        const QByteArray &name = row.names.value(0);
        if (row.*number == 0 || name.isEmpty() || shared.contains(row.*number))
            continue;
        QByteArrayList &seen = senders[row.*number];
        if (std::none_of(seen.cbegin(), seen.cend(),
                         [&](const QByteArray &other) { return shareAWord(name, other); }))
            seen.append(name);
        if (seen.size() >= differentSenders)
            shared.insert(row.*number);
    }
    return shared;
}

} // namespace

void dropReceiverNumbers(QList<Row> &rows) {
    const struct {
        qint64 Row::*number;
        bool Row::*labelled;
    } kinds[] = {{&Row::vkn, &Row::vknLabelled}, {&Row::tckn, &Row::tcknLabelled}};
    for (const auto &kind : kinds) {
        const QSet<qint64> shared = sharedNumbers(rows, kind.number);
        if (shared.isEmpty())
            continue;
        for (Row &row : rows) {
            if (!(row.*kind.labelled) && shared.contains(row.*kind.number))
                row.*kind.number = 0;
        }
    }
}

bool NameRules::allBusiness(const QByteArrayView *first, const QByteArrayView *end) const {
    return first < end &&
           std::all_of(first, end, [this](QByteArrayView w) { return isBusiness(w); });
}

bool NameRules::ownsWordBefore(QByteArrayView words) const {
    const WordSpans following = spacedWords(words);
    return allBusiness(following.begin(), following.end());
}

void NameRules::dropNotes(const WordSpans &words, qsizetype &first, qsizetype &end) const {
    // A trade name keeps its own words ("GRAM ALTIN MUCEVHERAT LTD STI").
    if (isBusiness(words.at(end - 1)))
        return;
    const auto note = [this](QByteArrayView word) { return bool(table.flags(word) & bits.note); };
    // A single such word may belong to the name ("... BANKASI"); a run of
    // them is a note ("KALAN ODEME").
    qsizetype from =
        std::find_if_not(words.begin() + first, words.begin() + end, note) - words.begin();
    qsizetype to =
        end - (std::find_if_not(std::make_reverse_iterator(words.begin() + end),
                                std::make_reverse_iterator(words.begin() + first), note) -
               std::make_reverse_iterator(words.begin() + end));
    if (from - first < 2)
        from = first;
    if (end - to < 2)
        to = end;
    if (to - from < 2)
        return;
    first = from;
    end = to;
}

QByteArray NameRules::nameOf(const QByteArray &candidate) const {
    const WordSpans words = spacedWords(candidate);
    qsizetype first = 0;
    qsizetype end = words.size();
    // A bank's name alone names no sender; printed before a name, it is the
    // sender's bank.
    if (isBankWord(words.back()) && !isBusiness(words.back()))
        return {};
    for (qsizetype i = end - 2; i >= 0; --i) {
        if (isBankWord(words.at(i))) {
            first = i + 1;
            break;
        }
    }
    // Labels after the name ("TCKN", "ACIKLAMA", "'DEN"), and the direction
    // and channel before it, unless that is a trade name's own word.
    const auto marker = [&](qsizetype i, uint32_t bit) {
        return (table.flags(words.at(i)) & bit) || isShortLabel(words.at(i));
    };
    while (end - first >= 2 && marker(end - 1, bits.endMarker))
        --end;
    while (end - first >= 2 && marker(first, bits.startMarker) &&
           !allBusiness(words.begin() + first + 1, words.begin() + end))
        ++first;
    dropNotes(words, first, end);
    if (first == 0 && end == words.size())
        return candidate;
    const qsizetype from = words.at(first).data() - candidate.constData();
    const QByteArrayView last = words.at(end - 1);
    return candidate.mid(from, last.data() + last.size() - candidate.constData() - from);
}
