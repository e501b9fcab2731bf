#include "statement/namerules.h"

#include <QHash>
#include <QSet>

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

namespace {

// A number's label at a label's end ("MUSTERI NO", "SUBE KODU").
bool isNumberLabel(QByteArrayView word) {
    return isOneOf(word, {"NO", "NOSU", "NUMARA", "NUMARASI", "KODU", "KOD"});
}

} // namespace

bool isDetailLabel(QByteArrayView cell) {
    // By its first and last word: a name before such a word ("AYSE YILMAZ
    // IBAN") is still a name.
    const qsizetype space = cell.indexOf(' ');
    const QByteArrayView first = space < 0 ? cell : cell.first(space);
    return isIdentityLabel(first) || isNumberLabel(first) ||
           isOneOf(first,
                   {"IBAN", "HESAP", "HESABI", "HESAPNO", "SUBE", "SUBESI", "BANKA", "BANKASI",
                    "BANKASININ", "ADRES", "ADRESI", "IL", "ILCE", "TEL", "TELEFON"}) ||
           isNumberLabel(cell.sliced(cell.lastIndexOf(' ') + 1));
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

// The names seen under one number that share no word, as many as counted,
// and their words: a name shares a word with one of them when it shares one
// with all their words together, looked up a word at a time.
struct NumberSenders {
    int names = 0;
    QSet<QByteArrayView> words;
};

// The words of a long name are looked at in steps of this many between
// looks at the stop.
constexpr qsizetype wordsBetweenStops = 4096;

// Whether the name shares a word with the senders; stopped, it says yes.
bool sharesAWord(const WordSpans &name, const NumberSenders &senders, const ReadingStop *stop) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (senders.words.contains(name.at(i)) || (i % wordsBetweenStops == 0 && isStopped(stop)))
            return true;
    }
    return false;
}

// The numbers of one kind that rows of different senders carry. The words
// are views into the rows' names, which stay as they are meanwhile.
QSet<qint64> sharedNumbers(const QList<Row> &rows, qint64 Row::*number, const ReadingStop *stop) {
    QHash<qint64, NumberSenders> senders;
    QSet<qint64> shared;
    for (const Row &row : rows) {
        if (isStopped(stop))
            return {};
        if (row.*number == 0 || row.names.isEmpty() || row.names.first().isEmpty() ||
            shared.contains(row.*number))
            continue;
        const QByteArray &name = row.names.first();
        NumberSenders &seen = senders[row.*number];
        const WordSpans words = spacedWords(name);
        if (sharesAWord(words, seen, stop))
            continue;
        for (const QByteArrayView word : words)
            seen.words.insert(word);
        if (++seen.names >= differentSenders) {
            shared.insert(row.*number);
            seen.words = {};
        }
    }
    return shared;
}

// Channel words that are ordinary words too, and so may begin a trade name
// ("FAST KARGO TASIMACILIK LTD STI"); an acronym ("EFT") or an address
// ("SAYIN") never does.
bool mayBeginTradeName(QByteArrayView word) {
    return isOneOf(word, {"FAST", "HAVALE", "GELEN", "ODEME"});
}

// The forms a trade name ends in ("LTD STI", "TIC AS", "SAN VE TIC").
bool isCompanyForm(QByteArrayView word) {
    return isOneOf(word,
                   {"LTD", "STI", "SIRKETI", "LIMITED", "AS", "ANONIM", "TIC", "TICARET", "SAN",
                    "SANAYI", "SANAYII", "KOLL", "KOLLEKTIF", "KOMANDIT", "KOOP", "KOOPERATIFI"});
}

} // namespace

void dropReceiverNumbers(QList<Row> &rows, const ReadingStop *stop) {
    const struct {
        qint64 Row::*number;
        bool Row::*labelled;
    } kinds[] = {{&Row::vkn, &Row::vknLabelled}, {&Row::tckn, &Row::tcknLabelled}};
    for (const auto &kind : kinds) {
        const QSet<qint64> shared = sharedNumbers(rows, kind.number, stop);
        if (shared.isEmpty())
            continue;
        for (Row &row : rows) {
            if (!(row.*kind.labelled) && shared.contains(row.*kind.number))
                row.*kind.number = 0;
        }
    }
}

bool NameRules::allBusiness(QByteArrayView words) const {
    // Word by word, up to the first that is not one: the words may be many.
    for (qsizetype start = 0;;) {
        const qsizetype space = words.sliced(start).indexOf(' ');
        if (!isBusiness(space < 0 ? words.sliced(start) : words.sliced(start, space)))
            return false;
        if (space < 0)
            return true;
        start += space + 1;
    }
}

bool NameRules::ownsBeforeCompanyForm(QByteArrayView channel, QByteArrayView next,
                                      QByteArrayView last) const {
    // Not before another channel word ("GELEN FAST ...", "FAST ODEME ..."),
    // nor before a person's name that begins the trade name ("HAVALE CICEK
    // DENEME KUYUMCULUK LTD STI").
    const NameInfo info = nameInfo(next);
    return mayBeginTradeName(channel) && isCompanyForm(last) &&
           !(table.flags(next) & bits.startMarker) && !mayBeginTradeName(next) &&
           info.givenName == 0 && info.surname == 0;
}

bool NameRules::isCompleteName(const QByteArrayView *first, const QByteArrayView *end) const {
    if (end - first >= 1 && isCompanyForm(end[-1]))
        return true;
    return end - first >= 2 && nameInfo(*first).givenName != 0 && nameInfo(end[-1]).surname != 0;
}

NameInfo NameRules::nameInfo(QByteArrayView word) const {
    // A view of the word as a key: no copy.
    return dictionary ? dictionary->value(QByteArray::fromRawData(word.data(), word.size()))
                      : NameInfo{};
}

bool NameRules::isChannelPhrase(QByteArrayView first, QByteArrayView second) const {
    return !first.isEmpty() &&
           std::any_of(channelPhrases.begin(), channelPhrases.end(), [&](const QByteArray &p) {
               return p.size() == first.size() + 1 + second.size() && p.startsWith(first) &&
                      p.at(first.size()) == ' ' && p.endsWith(second);
           });
}

bool NameRules::ownsFirstWord(QByteArrayView words, QByteArrayView wordBefore) const {
    // The words after the first, its next and the last, found from the
    // text's ends: the words may be many.
    const qsizetype space = words.indexOf(' ');
    if (space < 0)
        return false;
    const QByteArrayView rest = words.sliced(space + 1);
    const qsizetype nextSpace = rest.indexOf(' ');
    return allBusiness(rest) ||
           (!isChannelPhrase(wordBefore, words.first(space)) &&
            ownsBeforeCompanyForm(words.first(space), nextSpace < 0 ? rest : rest.first(nextSpace),
                                  words.sliced(words.lastIndexOf(' ') + 1)));
}

void NameRules::dropNotes(const WordSpans &words, qsizetype &first, qsizetype &end) const {
    // A trade name keeps its own words ("GRAM ALTIN MUCEVHERAT LTD STI").
    if (isBusiness(words.at(end - 1)))
        return;
    const auto note = [this](QByteArrayView word) { return isNote(word); };
    // A single such word may belong to the name ("... BANKASI", "NURI
    // ALTIN"); a run of them is a note ("KALAN ODEME"), and so is one after
    // a complete name ("ILKER OZDEMIR BILEZIK") that is no surname.
    qsizetype from =
        std::find_if_not(words.begin() + first, words.begin() + end, note) - words.begin();
    qsizetype to =
        end - (std::find_if_not(std::make_reverse_iterator(words.begin() + end),
                                std::make_reverse_iterator(words.begin() + first), note) -
               std::make_reverse_iterator(words.begin() + end));
    if (from - first < 2)
        from = first;
    const bool noteAfterName = end - to == 1 && nameInfo(words.at(to)).surname == 0 &&
                               isCompleteName(words.begin() + from, words.begin() + to);
    if (end - to < 2 && !noteAfterName)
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
    // The account printed after the name ("NAZLI FAIZOGLU IBAN TR41") is not
    // the name.
    for (qsizetype i = 1; i < end; ++i) {
        if (words.at(i) == "IBAN") {
            end = i;
            break;
        }
    }
    // A bank's name alone names no sender; printed before a name, it is the
    // sender's bank.
    if (isBankWord(words.at(end - 1)) && !isBusiness(words.at(end - 1)))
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
    const auto owned = [&](qsizetype channel) {
        const QByteArrayView next = words.at(channel + 1);
        const QByteArrayView last = words.at(end - 1);
        return allBusiness(QByteArrayView(next.data(), last.data() + last.size())) ||
               (!(channel > 0 && isChannelPhrase(words.at(channel - 1), words.at(channel))) &&
                ownsBeforeCompanyForm(words.at(channel), next, last));
    };
    while (end - first >= 2 && marker(first, bits.startMarker) && !owned(first))
        ++first;
    dropNotes(words, first, end);
    if (first == 0 && end == words.size())
        return candidate;
    const qsizetype from = words.at(first).data() - candidate.constData();
    const QByteArrayView last = words.at(end - 1);
    return candidate.mid(from, last.data() + last.size() - candidate.constData() - from);
}
