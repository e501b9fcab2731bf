#include "statement/statementparser.h"

#include "config/config.h"
#include "config/usersettings.h"
#include "statement/ignorewords.h"

#include <QVarLengthArray>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// Plain byte classes of the "C" locale: only ASCII letters count.
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isLetter(char c) {
    return isUpper(c) || isLower(c);
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the next space at or after from is, or -1: memchr, which the hot
// loops need over QByteArray::indexOf's general search.
qsizetype spaceAt(QByteArrayView text, qsizetype from = 0) {
    if (from >= text.size())
        return -1;
    const void *at = std::memchr(text.data() + from, ' ', size_t(text.size() - from));
    return at ? static_cast<const char *>(at) - text.data() : -1;
}

bool hasSpace(QByteArrayView text) {
    return spaceAt(text) >= 0;
}

// The line feeds of the text plus one, found with memchr.
qsizetype lineCount(QByteArrayView text) {
    qsizetype count = 1;
    for (const char *p = text.data(), *end = p + text.size();
         (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p)
        ++count;
    return count;
}

// The currency written after an amount, which a text field drops.
bool isCurrency(QByteArrayView field) {
    // By size first: most fields are neither.
    return (field.size() == 3 && field == "TRY") || (field.size() == 2 && field == "TL");
}

// Drops every c from the text.
void removeAll(QByteArray &text, char c) {
    if (text.contains(c))
        text.truncate(std::remove(text.begin(), text.end(), c) - text.begin());
}

// A nested segmentation looks ahead from every "next field" marker word over
// the words after it; a cell made of many such words would branch
// exponentially. The budget counts the words looked at per cell: real cells
// need a few dozen, it only stops hostile input.
constexpr qsizetype nestedSegmentationBudget = 100000;

// What the phrase searches of one segmentation may look at: every real field
// settles within the base, many times over; a long field made of phrases,
// which each pass would cut only twice more, gets about two searches of its
// whole length beyond it, and its pieces then stay as they are.
constexpr qint64 phraseSearchBase = qint64(1) << 24;
constexpr qint64 phraseSearchesPerField = 2;

// Distinct fields whose segments a parser keeps; a statement of all
// different texts stops adding at this many.
constexpr qsizetype maxRememberedFields = 4096;

// Passes of one segmentation; every real field settles in a few.
constexpr int maxSegmentationPasses = 1024;

// The whole part of an amount in hundredths must stay within int64.
constexpr int maxAmountDigits = 16;

// A token that waits for its pair as the line's amount (see addNumberToken).
bool isAmountText(const QByteArray &token) {
    return !token.isEmpty() && uchar(token.at(0)) < ':' && token.count('.') == 1;
}

QByteArray negated(const QByteArray &amount) {
    return amount.startsWith('-') ? amount : '-' + amount;
}

int cappedLevel(int k) {
    k = qMin(k, 5);
    return k < 2 ? 1 : k;
}

// Whether a word is one of the words, upper case; a view keeps it free of copies.
bool isOneOf(QByteArrayView word, std::initializer_list<QByteArrayView> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Whether the number after the cell is a reference (a receipt's, a
// transaction's, an account's) rather than a sender's identity or tax
// number: the cell labels it so ("DEKONT NO", "REF"), or the number is glued
// to letters that are no identity label ("D8391546439", but "TCKN12345678901").
bool isReferenceLabel(QByteArrayView cell, bool glued) {
    // The cell's last two words, looked for from its end: a cell may be long.
    const qsizetype space = cell.lastIndexOf(' ');
    QByteArrayView label = cell.sliced(space + 1);
    if (space > 0 && isOneOf(label, {"NO", "NOLU", "NUMARA", "NUMARASI"})) {
        const QByteArrayView before = cell.first(space);
        label = before.sliced(before.lastIndexOf(' ') + 1);
        if (isOneOf(label, {"ISLEM", "SIRA", "HESAP", "MUSTERI", "FATURA", "SIPARIS", "TALIMAT"}))
            return true;
    }
    if (isIdentityLabel(label))
        return false;
    return glued || isOneOf(label, {"DEKONT", "DEKONTNO", "REFERANS", "REFERANSI", "REF", "REFNO",
                                    "SORGU", "FIS", "MAKBUZ", "BELGE", "EVRAK"});
}

// A cash deposit at a branch or a machine ("NAKIT YATIRMA", "ATMden Para
// Yatirma"): its other cells (a branch, an account, the machine's place)
// name no depositor.
bool isCashDeposit(QByteArrayView line) {
    for (const char *p = line.data(), *end = p + line.size(); p < end;) {
        const char *word = p;
        while (p < end && *p != '|' && *p != ' ')
            ++p;
        const QByteArrayView w(word, p - word);
        for (QByteArrayView deposit : {"YATIRMA", "YATIRMASI", "YATIRILAN"}) {
            if (w.compare(deposit, Qt::CaseInsensitive) == 0)
                return true;
        }
        ++p;
    }
    return false;
}

// Least score of a depositor's name: a person's or a company's name of
// several words, never a place or a branch.
constexpr int32_t depositorScore = 30;

// Makes the pages of a large block that is about to be filled present in
// one call: faulting them in one by one as the rows are written costs about
// twice as much.
void prefault(void *block, size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr size_t worthIt = size_t(1) << 20;
    if (size < worthIt)
        return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + size) & ~(page - 1);
    if (end <= begin)
        return;
    // Huge pages where whole ones fit: far fewer faults for the same bytes.
    constexpr uintptr_t hugePage = uintptr_t(2) << 20;
    const uintptr_t hugeBegin = (begin + hugePage - 1) & ~(hugePage - 1);
    const uintptr_t hugeEnd = end & ~(hugePage - 1);
    if (hugeEnd > hugeBegin)
        madvise(reinterpret_cast<void *>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    // Only hints: the pages fault in anyway if they fail.
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(block);
    Q_UNUSED(size);
#endif
}

} // namespace

int64_t amountHundredths(const QByteArray &text) {
    const bool negative = text.startsWith('-');
    const QByteArrayView unsignedText = QByteArrayView(text).sliced(negative ? 1 : 0);
    const qsizetype dot = unsignedText.indexOf('.');
    const QByteArrayView whole = dot < 0 ? unsignedText : unsignedText.first(dot);
    const QByteArrayView fraction = dot < 0 ? QByteArrayView() : unsignedText.sliced(dot + 1);
    if (whole.isEmpty() || whole.size() > maxAmountDigits || fraction.size() > 2)
        return 0;
    int64_t value = 0;
    for (char c : whole) {
        if (!isDigit(c))
            return 0;
        value = value * 10 + (c - '0');
    }
    int64_t cents = 0;
    for (int i = 0; i < 2; ++i) {
        const char c = i < fraction.size() ? fraction.at(i) : '0';
        if (!isDigit(c))
            return 0;
        cents = cents * 10 + (c - '0');
    }
    const int64_t result = value * 100 + cents;
    return negative ? -result : result;
}

StatementParser::StatementParser(UserSettings *settings)
    : StatementParser(settings, settings->config->wordGroups, &settings->config->dictionary) {}

StatementParser::StatementParser(UserSettings *settings, const WordGroupArray &groups,
                                 const QHash<QByteArray, NameInfo> *nameDictionary)
    : dictionary(nameDictionary) {
    current.settings = settings;
    current.reset();
    for (const QByteArray &word : groups[CompFields].words)
        companyWords.insert(word);
    for (const QByteArray &word : groups[SuspFields].words)
        suspiciousWords.insert(word);
    for (const WordGroup &group : groups) {
        if (group.id < 0 || group.id >= WordGroupCount || group.id == CompFields ||
            group.id == SuspFields)
            continue;
        addWordGroup(categories[group.id], group.words);
    }
    for (const WordCategory &category : categories)
        innerPhrases += category.positions[MiddlePosition].phrases.size();
    filterPhrases = FilterPhrases(categories[FilterWord].positions[MiddlePosition].phrases);
    buildWordFlags();
    if (settings)
        receiverNumbers.insert(settings->company.taxNo.toLongLong());
}

void StatementParser::buildWordFlags() {
    for (int group = 0; group < WordGroupCount; ++group) {
        for (int position = WholePosition; position <= MiddlePosition; ++position) {
            for (const QByteArray &word : categories[group].positions[position].words)
                wordFlags.add(word, groupBit(group, position));
        }
    }
    for (const WordCategory &category : categories) {
        for (const WordCategory::Entries &entries : category.positions) {
            for (const QByteArray &phrase : entries.phrases)
                wordFlags.add(QByteArrayView(phrase).first(phrase.indexOf(' ')), phraseStartBit);
        }
    }
    for (const QByteArray &word : std::as_const(companyWords))
        wordFlags.add(word, companyBit);
    for (const QByteArray &word : std::as_const(suspiciousWords))
        wordFlags.add(word, suspiciousBit);
}

// ---------------------------------------------------------------------------
// Words, markers and names

void StatementParser::addWordGroup(WordCategory &category, const QList<QByteArray> &words) {
    for (QByteArray entry : words) {
        bool startMark = entry.endsWith('*');
        bool endMark = entry.startsWith('*');
        if (startMark)
            entry.chop(1);
        if (endMark && entry.startsWith('*'))
            entry.remove(0, 1);
        // An empty entry would match every empty piece; it matches nothing.
        if (entry.isEmpty())
            continue;

        if (entry.contains(' ')) {
            category.positions[WholePosition].phrases.append(entry);
            if (!(endMark && !startMark))
                category.positions[FirstPosition].phrases.append(entry);
            if (!(startMark && !endMark))
                category.positions[LastPosition].phrases.append(entry);
            if (startMark == endMark)
                category.positions[MiddlePosition].phrases.append(entry);
            continue;
        }

        if (!startMark && !endMark) {
            const bool company = companyWords.contains(entry);
            startMark = givenNameWeight(entry) == 0 && !company;
            endMark = surnameWeight(entry) == 0 && !company;
        }
        category.positions[WholePosition].words.insert(entry);
        if (startMark)
            category.positions[FirstPosition].words.insert(entry);
        if (endMark)
            category.positions[LastPosition].words.insert(entry);
        if (startMark && endMark)
            category.positions[MiddlePosition].words.insert(entry);
        else
            suspiciousWords.insert(entry);
    }
}

int32_t StatementParser::givenNameWeight(const QByteArray &word) const {
    return dictionary ? dictionary->value(word).givenName : 0;
}

int32_t StatementParser::surnameWeight(const QByteArray &word) const {
    return dictionary ? dictionary->value(word).surname : 0;
}

int32_t StatementParser::nameScore(const QByteArrayList &words) const {
    const WordSpans spans(words.begin(), words.end());
    return spansNameScore(spans);
}

int32_t StatementParser::spansNameScore(const WordSpans &words) const {
    const int32_t n = int32_t(qMin<qsizetype>(words.size(), std::numeric_limits<int32_t>::max()));
    if (n == 0)
        return 0;

    int32_t suspicious = 0;
    int32_t company = 0;
    int32_t nameLike = nameRules.nameInfo(words.back()).surname != 0 ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        const QByteArrayView word = words.at(i);
        const uint32_t flags = wordFlags.flags(word);
        if (flags & suspiciousBit)
            ++suspicious;
        if (i > 0 && (flags & companyBit))
            ++company;
        if (i < n - 1) {
            const bool secondLast = i == n - 2;
            const NameInfo info = nameRules.nameInfo(word);
            if (info.givenName != 0 || (secondLast && n >= 3 && info.surname != 0))
                ++nameLike;
        }
    }
    const int32_t firstCompany = (wordFlags.flags(words.front()) & companyBit) ? 1 : 0;

    if (2 * int64_t(suspicious) > n)
        return 0;
    if (n == 1 || firstCompany + company == n)
        return 10;
    if (nameLike + 1 >= n)
        return 11 * cappedLevel(nameLike - company - n - suspicious + 5);
    if (nameLike > company && company < 2)
        return 11 * cappedLevel(2 * nameLike - company - n - suspicious + 3);
    return 10 * cappedLevel(company + (n >= 5 ? 1 : 0) - suspicious + 2);
}

int32_t StatementParser::fieldNameScore(const QByteArray &field) const {
    if (field.size() < 5)
        return -1;
    return spansNameScore(spacedWords(field));
}

StatementParser::Candidate StatementParser::candidate(const QByteArray &offered) {
    if (const auto known = candidateNames.constFind(offered); known != candidateNames.cend())
        return *known;
    Candidate found;
    found.name = nameRules.nameOf(offered);
    found.score = fieldNameScore(found.name);
    if (candidateNames.size() < maxRememberedFields)
        candidateNames.insert(offered, found);
    return found;
}

bool StatementParser::addNameCandidate(const QByteArray &offered, int level) {
    segmentationUsedContext = true;
    const auto [name, score] = candidate(offered);
    if (current.names.contains(name))
        return true;
    if (score < 10 * level || (depositLine && (score < depositorScore || !hasSpace(name))))
        return false;
    if (!current.names.isEmpty()) {
        const QByteArray &best = current.names.first();
        const int32_t bestScore = current.nameScores.value(0);
        if (score + 20 < bestScore)
            return false;
        if (hasSpace(best) && !hasSpace(name))
            return false;
        if (current.names.size() >= 9)
            return true;
    }
    if (current.names.isEmpty()) {
        addFirstName(name, score);
    } else {
        current.names.append(name);
        current.nameScores.append(score);
    }
    return true;
}

void StatementParser::addFirstName(const QByteArray &name, int32_t score) {
    const auto names = sharedNames.constFind(name);
    if (names != sharedNames.cend())
        current.names = *names;
    else if (sharedNames.size() < maxRememberedFields)
        current.names = *sharedNames.insert(name, QByteArrayList{name});
    else
        current.names = QByteArrayList{name};
    const auto scores = sharedScores.constFind(score);
    if (scores != sharedScores.cend())
        current.nameScores = *scores;
    else
        current.nameScores = *sharedScores.insert(score, QList<int>{score});
}

void StatementParser::setDate(QByteArrayView date) {
    const QByteArray key = QByteArray::fromRawData(date.data(), date.size());
    if (const auto known = sharedDates.constFind(key); known != sharedDates.cend()) {
        current.date = *known;
        return;
    }
    current.date = date.toByteArray();
    if (sharedDates.size() < maxRememberedFields)
        sharedDates.insert(current.date);
}

QByteArrayList StatementParser::sharedTokenList(const QByteArrayList &tokens) {
    if (tokens.isEmpty())
        return QByteArrayList();
    if (const auto known = sharedTokens.constFind(tokens); known != sharedTokens.cend())
        return *known;
    const QByteArrayList copy(tokens.cbegin(), tokens.cend());
    if (sharedTokens.size() < maxRememberedFields)
        sharedTokens.insert(copy);
    return copy;
}

namespace {

// The word a classified word becomes, by its code.
QByteArray markerText(int code) {
    static const QByteArray markers[] = {QByteArray(),           QByteArrayLiteral("@"),
                                         QByteArrayLiteral("?"), QByteArrayLiteral(">"),
                                         QByteArrayLiteral("="), QByteArrayLiteral("<")};
    return markers[code];
}

} // namespace

int StatementParser::wordCode(QByteArrayView word, int position) const {
    if (word.size() == 1) {
        switch (word.at(0)) {
        case '<':
            return 5;
        case '=':
            return 4;
        case '>':
            return 3;
        case '?':
            return 2;
        default:
            return 1;
        }
    }

    struct Marker {
        int group;
        int code;
    };
    static constexpr Marker markers[] = {
        {SelectPrev, 5}, {SelectNext, 4}, {IgnoreNext, 3}, {FilterWord, 2}, {EraseField, 1},
    };
    if (position >= WholePosition && position <= MiddlePosition) {
        const uint32_t flags = wordFlags.flags(word);
        for (const Marker &marker : markers) {
            if (flags & groupBit(marker.group, position))
                return marker.code;
        }
    }

    bool rare = word.size() == 2;
    for (char c : word) {
        if (c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U')
            return 0;
        rare = rare || c == 'Q' || c == 'W' || c == 'X';
    }
    return rare ? 1 : 0;
}

int StatementParser::classifyWord(QByteArray &word, int position) const {
    const int code = wordCode(word, position);
    if (code != 0)
        word = markerText(code);
    return code;
}

StatementParser::PhraseMatch StatementParser::findPhrase(const QByteArray &field) const {
    static constexpr int groupOrder[] = {FilterWord, SelectPrev, SelectNext, IgnoreNext,
                                         EraseField};
    // Wherever a phrase may stand it begins a word of the field, and its
    // first word ends at a space there: that word is one of the field's words.
    if (!holdsPhraseStart(field))
        return {};
    if (phraseBudget >= 0) {
        const qint64 cost = innerPhrases * field.size();
        if (cost > phraseBudget)
            return {};
        phraseBudget -= cost;
    }
    const std::string_view text(field.constData(), size_t(field.size()));
    for (int group : groupOrder) {
        // Each phrase is searched for in the whole field: a long one takes a while.
        if (isStopped(stop))
            return {};
        const WordCategory &category = categories[group];
        for (int position = WholePosition; position <= MiddlePosition; ++position) {
            for (const QByteArray &phrase : category.positions[position].phrases) {
                const qsizetype size = phrase.size();
                // A filter phrase's last word may carry a suffix ("POS SATISLARI").
                if (group == FilterWord && position != MiddlePosition &&
                    (position == LastPosition
                         ? endsWithSuffixed(field, phrase)
                         : startsWithSuffixed(field, phrase, position == WholePosition)))
                    return {group, position, 0, size};
                if (position == WholePosition) {
                    if (field == phrase)
                        return {group, position, 0, size};
                } else if (position == FirstPosition) {
                    if (field.size() > size && field.at(size) == ' ' && field.startsWith(phrase))
                        return {group, position, 0, size};
                } else if (position == LastPosition) {
                    if (field.size() > size && field.at(field.size() - size - 1) == ' ' &&
                        field.endsWith(phrase))
                        return {group, position, field.size() - size, size};
                } else if (field.size() >= size + 2) {
                    // Inside, a space on either side: shorter fields cannot hold it.
                    const qsizetype at =
                        qsizetype(text.find(std::string_view(phrase.constData(), size_t(size))));
                    const qsizetype end = at + size;
                    if (at > 0 && field.at(at - 1) == ' ' && end < field.size() &&
                        field.at(end) == ' ')
                        return {group, position, at, size};
                }
            }
        }
    }
    return {};
}

QByteArrayView StatementParser::lastWordOf(const QByteArray &field) {
    segmentationUsedContext = true;
    return QByteArrayView(field).sliced(field.lastIndexOf(' ') + 1);
}

bool StatementParser::holdsPhraseStart(QByteArrayView field) const {
    qsizetype start = 0;
    for (qsizetype at = spaceAt(field); at >= 0; at = spaceAt(field, start)) {
        if (wordFlags.flags(field.sliced(start, at - start)) & phraseStartBit)
            return true;
        start = at + 1;
    }
    return wordFlags.flags(field.sliced(start)) & phraseStartBit;
}

bool StatementParser::keepsField(const QByteArray &field) const {
    // Every phrase holds a space: a single word is none of them.
    return field.size() > 1 && !isCurrency(field) &&
           (!hasSpace(field) || findPhrase(field).group < 0);
}

QByteArrayList StatementParser::classifyPhrase(const QByteArray &field,
                                               const QByteArray &previous) {
    const PhrasePieces pieces = phrasePieces(field, previous);
    return QByteArrayList(pieces.begin(), pieces.end());
}

StatementParser::PhrasePieces StatementParser::phrasePieces(const QByteArray &field,
                                                            const QByteArray &previous) {
    if (field.size() == 1) {
        const char c = field.at(0);
        if (c == '<' || c == '=' || c == '>' || c == '?')
            return {field};
        return {QByteArrayLiteral("@")};
    }
    if (isCurrency(field))
        return {};
    const PhraseMatch match = hasSpace(field) ? findPhrase(field) : PhraseMatch{};
    if (match.group < 0)
        return {field};

    const int position = match.position;
    QByteArray before;
    QByteArray after;
    if (position == FirstPosition) {
        after = field.mid(match.size + 1);
    } else if (position == LastPosition) {
        before = field.left(match.at - 1);
    } else if (position == MiddlePosition) {
        before = field.left(match.at - 1);
        after = field.mid(match.at + match.size + 1);
    }

    const QByteArray erased = QByteArrayLiteral("@");
    const QByteArray ignore = QByteArrayLiteral(">");
    switch (match.group) {
    case FilterWord:
        return {QByteArrayLiteral("?")};
    case SelectPrev:
        if (position == WholePosition || position == FirstPosition) {
            addNameCandidate(previous, 1);
            return {ignore};
        }
        if (addNameCandidate(before, 5))
            return {ignore};
        if (position == LastPosition)
            return {before, erased};
        return {before, erased, after};
    case SelectNext:
        if (position == WholePosition)
            return {QByteArrayLiteral("=")};
        if (position == LastPosition)
            return {before, QByteArrayLiteral("=")};
        if (position == FirstPosition)
            return addNameCandidate(after, 5) ? PhrasePieces{ignore} : PhrasePieces{erased, after};
        return addNameCandidate(after, 5) ? PhrasePieces{before, ignore}
                                          : PhrasePieces{before, erased, after};
    case IgnoreNext:
        if (position == WholePosition || position == FirstPosition)
            return {ignore};
        return {before, ignore};
    default: // EraseField
        if (position == WholePosition)
            return {erased};
        if (position == FirstPosition)
            return {erased, after};
        if (position == LastPosition)
            return {before, erased};
        return {before, erased, after};
    }
}

void StatementParser::appendPieces(QByteArrayList &result, const QByteArray &field,
                                   const QByteArray &previous) {
    for (QByteArray &piece : phrasePieces(field, previous))
        result.append(std::move(piece));
}

QByteArrayList StatementParser::segmentField(const QByteArray &field, const QByteArray &previous) {
    return segmentedField(field, previous);
}

const QByteArrayList &StatementParser::segmentedField(const QByteArray &field,
                                                      const QByteArray &previous) {
    if (const auto known = segmentedFields.constFind(field); known != segmentedFields.cend())
        return *known;
    nestedBudget = nestedSegmentationBudget;
    phraseBudget = phraseSearchBase + phraseSearchesPerField * innerPhrases * field.size();
    segmentationUsedContext = false;
    const QByteArrayList &result = segmentFieldPasses(field, previous);
    phraseBudget = -1;
    if (!segmentationUsedContext && segmentedFields.size() < maxRememberedFields)
        return *segmentedFields.insert(field, result);
    return result;
}

const QByteArrayList &StatementParser::segmentFieldPasses(const QByteArray &field,
                                                          const QByteArray &previous) {
    // A nested segmentation (see segmentElement) takes the lists of the next
    // depth, so these stay as they are until this one returns.
    if (passLists.size() <= size_t(passDepth))
        passLists.emplace_back();
    auto &[result, lastPass] = passLists[size_t(passDepth)];
    ++passDepth;
    // Passes until one gives back what it was given; most fields come back
    // whole from the first.
    result.clear();
    segmentPiece(result, field, previous);
    if (result.size() != 1 || result.first() != field) {
        for (int pass = 1; pass < maxSegmentationPasses && !isStopped(stop); ++pass) {
            lastPass.swap(result);
            result.clear();
            for (const QByteArray &piece : std::as_const(lastPass))
                segmentPiece(result, piece, previous);
            if (result == lastPass)
                break;
        }
    }
    --passDepth;
    return result;
}

void StatementParser::segmentPiece(QByteArrayList &result, const QByteArray &piece,
                                   const QByteArray &previous) {
    if (keepsField(piece)) {
        segmentElement(result, piece, previous, true);
        return;
    }
    for (const QByteArray &element : phrasePieces(piece, previous))
        segmentElement(result, element, previous, false);
}

void StatementParser::segmentElement(QByteArrayList &result, const QByteArray &element,
                                     const QByteArray &previous, bool kept) {
    // The words as spans of the element (split at each space), and the code
    // each got: a word with a code stands for its marker from then on.
    QVarLengthArray<qsizetype, 32> starts;
    starts.append(0);
    for (qsizetype at = spaceAt(element); at >= 0; at = spaceAt(element, at + 1))
        starts.append(at + 1);
    const qsizetype n = starts.size();
    starts.append(element.size() + 1);
    QVarLengthArray<int, 32> codes(n, 0);
    const auto wordSize = [&](qsizetype i) { return starts[i + 1] - starts[i] - 1; };
    // Words first to last - 1 as written in the element, spaces between.
    const auto span = [&](qsizetype first, qsizetype last) {
        return QByteArrayView(element).sliced(starts[first], starts[last] - starts[first] - 1);
    };
    // The words before last joined, markers for the classified ones.
    const auto joinedBefore = [&](qsizetype last) {
        QByteArray joined;
        for (qsizetype i = 0; i < last; ++i) {
            if (i > 0)
                joined += ' ';
            joined += codes[i] != 0 ? markerText(codes[i]) : span(i, i + 1).toByteArray();
        }
        return joined;
    };

    qsizetype runStart = 0; // the run: consecutive unclassified words
    qsizetype runSize = 0;
    const auto flushRun = [&] {
        if (runSize == n) { // the whole element: no copy
            if (kept || keepsField(element))
                result.append(element);
            else
                appendPieces(result, element, previous);
        } else if (runSize > 0) {
            QByteArray run = span(runStart, runStart + runSize).toByteArray();
            if (keepsField(run))
                result.append(std::move(run));
            else
                appendPieces(result, run, previous);
        }
        runSize = 0;
    };
    qsizetype remaining = n;
    qsizetype beforeLength = 0; // of the words before word i, joined with spaces
    // A stopped parse gives no rows: the element is left half done.
    for (qsizetype i = 0; i < n && !isStopped(stop); ++i) {
        if (i > 0)
            beforeLength += (codes[i - 1] != 0 ? 1 : wordSize(i - 1)) + (i > 1 ? 1 : 0);
        int position = MiddlePosition;
        if (remaining == 1)
            position = WholePosition;
        else if (runSize == 0)
            position = FirstPosition;
        else if (runSize == remaining - 1)
            position = LastPosition;
        int code = wordCode(span(i, i + 1), position);
        if (code == 1 && runSize == 0 && i < n - 1 &&
            nameRules.ownsFirstWord(span(i, n), i > 0 ? span(i - 1, i) : lastWordOf(previous)))
            code = 0;
        codes[i] = code;

        if (code == 0) {
            if (runSize == 0)
                runStart = i;
            ++runSize;
            const qsizetype following = n - i - 1;
            if (runSize >= 2 && following == runSize &&
                span(i + 1, n) == span(runStart, i + 1)) { // a name written twice
                if (addNameCandidate(span(runStart, i + 1).toByteArray(), 5))
                    runSize = 0;
                break;
            }
            continue;
        }

        remaining -= runSize + 1;
        flushRun();

        if (code == 5) {
            segmentationUsedContext = true;
            if (i == 0 && !previous.isEmpty() && isLetter(previous.at(0))) {
                addNameCandidate(previous, 1);
                result.append(markerText(3));
                break;
            }
            if (!result.isEmpty() && result.last().size() >= beforeLength &&
                result.last().endsWith(joinedBefore(i)) && addNameCandidate(result.last(), 5)) {
                result.last() = markerText(3);
                break;
            }
            result.append(markerText(1));
            continue;
        }
        if (code == 4 && i < n - 1) {
            const qsizetype following = n - i - 1;
            if (nestedBudget >= following) {
                nestedBudget -= following;
                const QByteArray rest = span(i + 1, n).toByteArray();
                const QByteArrayList &sub = segmentFieldPasses(rest, previous);
                if (!sub.isEmpty() && rest.startsWith(sub.first()) &&
                    addNameCandidate(sub.first(), 5)) {
                    result.append(markerText(3));
                    break;
                }
            }
            result.append(markerText(1));
            continue;
        }
        if (code == 1) {
            result.append(markerText(1));
            continue;
        }
        result.append(markerText(code)); // "?", ">", or "=" as the element's last word
        break;
    }
    flushRun();
}

// ---------------------------------------------------------------------------
// Cells, numbers and the line end

const QByteArray &StatementParser::lastToken() const {
    return current.tokens.isEmpty() ? noToken : current.tokens.last();
}

void StatementParser::endDateCell(QByteArray &cell) {
    if (cell.size() > 1 && cell.at(1) == '.')
        cell.prepend('0');
    if (cell.size() > 4 && cell.at(4) == '.')
        cell.insert(3, '0');
    // QByteArray::mid's parts, without a copy of each.
    const auto part = [&](qsizetype from, qsizetype length) {
        return from >= cell.size()
                   ? QByteArrayView()
                   : QByteArrayView(cell).sliced(from, qMin(length, cell.size() - from));
    };
    // At most ten bytes, made in place and copied once.
    char date[10];
    qsizetype size = 0;
    const auto add = [&](QByteArrayView text) {
        if (!text.isEmpty())
            std::memcpy(date + size, text.data(), size_t(text.size()));
        size += text.size();
    };
    add(part(6, 4));
    date[size++] = '-';
    add(part(3, 2));
    date[size++] = '-';
    add(part(0, 2));
    setDate(QByteArrayView(date, size));
}

void StatementParser::endTextCell(QByteArray &cell, const QByteArray &previous) {
    receiverNumberNext = isReceiverLabel(cell, receiverNumberNext);
    identityLabelNext = endsWithIdentityLabel(cell);
    columnEndsInIgnore = false;
    if (std::exchange(valueIgnored, false))
        return;
    // "A" (credit) or "B" (debit) right after an amount states its direction
    // and stays out of the way of the amount's pair.
    if ((cell == "A" || cell == "B") && isAmountText(lastToken())) {
        if (cell == "B")
            current.tokens.last() = negated(lastToken());
        return;
    }
    if (std::exchange(cellStartsLine, false) && continuesTradeName(cell)) {
        current.tokens.last() += ' ' + cell;
        return;
    }
    if (lastToken() == "=") {
        // "GONDEREN" then "IBAN": a label of the sender's account, whose
        // name is in a field of its own.
        if (isDetailLabel(cell)) {
            current.tokens.last() = QByteArrayLiteral("@");
        } else if (isLabelWords(cell)) {
            return; // "GONDEREN AD SOYAD|UNVAN|": the name is still to come
        } else {
            addNameCandidate(nameBeforeLabel(cell), 1);
            current.tokens.last() = QByteArrayLiteral(">");
        }
    }
    const QByteArray &last = lastToken();
    if (!last.isEmpty() && cell.size() > 3 && uchar(last.at(0)) < ':')
        current.tokens.removeLast(); // an amount followed by text is no amount
    const qsizetype first = current.tokens.size();
    current.tokens += segmentedField(cell, previous);
    if (tableLines) {
        keepIgnoreInCell(cell, first);
    } else if (std::find(current.tokens.begin() + first, current.tokens.end(),
                         QByteArrayLiteral(">")) != current.tokens.end()) {
        columnEndsInIgnore = ignoreWordPlace(cell) == IgnorePlace::End;
    }
}

bool StatementParser::continuesTradeName(const QByteArray &cell) const {
    const QByteArray &name = lastToken();
    const qsizetype space = name.lastIndexOf(' ');
    if (space < 0 || !isLetter(name.at(0)) ||
        !(wordFlags.flags(QByteArrayView(name).sliced(space + 1)) & companyBit))
        return false;
    const WordSpans words = spacedWords(cell);
    return std::all_of(words.begin(), words.end(),
                       [this](QByteArrayView word) { return wordFlags.flags(word) & companyBit; });
}

QByteArray StatementParser::nameBeforeLabel(const QByteArray &cell) const {
    constexpr uint32_t labelBits =
        groupBit(SelectNext, MiddlePosition) | groupBit(SelectNext, LastPosition);
    const WordSpans words = spacedWords(cell);
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (wordFlags.flags(words.at(i)) & labelBits)
            return cell.first(words.at(i).data() - cell.data()).trimmed();
    }
    return cell;
}

bool StatementParser::isLabelWords(QByteArrayView cell) const {
    const WordSpans words = spacedWords(cell);
    return std::all_of(words.begin(), words.end(), [this](QByteArrayView word) {
        return wordFlags.flags(word) & suspiciousBit;
    });
}

IgnorePlace StatementParser::ignoreWordPlace(const QByteArray &cell) const {
    constexpr uint32_t ignoreBits =
        groupBit(IgnoreNext, WholePosition) | groupBit(IgnoreNext, FirstPosition) |
        groupBit(IgnoreNext, LastPosition) | groupBit(IgnoreNext, MiddlePosition);
    return ignorePlace(cell, wordFlags, ignoreBits,
                       categories[IgnoreNext].positions[WholePosition].phrases);
}

void StatementParser::keepIgnoreInCell(const QByteArray &cell, qsizetype first) {
    QByteArrayList &tokens = current.tokens;
    const auto ignore = std::find(tokens.begin() + first, tokens.end(), QByteArrayLiteral(">"));
    if (ignore == tokens.end())
        return;
    const IgnorePlace place = ignoreWordPlace(cell);
    if (place == IgnorePlace::None)
        return;
    tokens.erase(ignore, tokens.end());
    valueIgnored = place == IgnorePlace::End;
}

void StatementParser::endColumn() {
    QByteArrayList &tokens = current.tokens;
    // The first entry always stays, as at the line's end.
    const qsizetype first = qBound(qMin<qsizetype>(1, tokens.size()), columnStart, tokens.size());
    const auto ignore = std::find(tokens.begin() + first, tokens.end(), QByteArrayLiteral(">"));
    if (ignore != tokens.end()) {
        // An amount waiting for its balance in the next column stays.
        QByteArray amount = isAmountText(tokens.last()) ? tokens.last() : QByteArray();
        tokens.erase(ignore, tokens.end());
        if (!amount.isEmpty())
            tokens.append(std::move(amount));
        valueIgnored = columnEndsInIgnore;
    }
    columnEndsInIgnore = false;
    columnStart = tokens.size();
}

void StatementParser::endNumberCell(QByteArray &cell, int32_t lastComma, int32_t commaCount,
                                    int32_t lastDot, int32_t dotCount, bool mayBeIdentity) {
    valueIgnored = columnEndsInIgnore = cellStartsLine = false;
    if (lastToken() == "=")
        current.tokens.last() = QByteArrayLiteral(">");

    if ((lastComma < lastDot && dotCount >= 2) || (commaCount >= 2 && lastDot < lastComma)) {
        for (const QByteArray &piece : cell.split(','))
            addNumberToken(piece, mayBeIdentity);
    } else {
        removeAll(cell, lastComma < lastDot ? ',' : '.');
        cell.replace(',', '.');
        addNumberToken(cell, mayBeIdentity);
    }
    receiverNumberNext = identityLabelNext = false;
}

void StatementParser::addNumberToken(QByteArray token, bool mayBeIdentity) {
    const qsizetype dots = token.count('.');
    if (dots == 0) {
        if (!mayBeIdentity)
            return;
        // A number between dashes ("-6436322639-") keeps the first one.
        if (token.startsWith('-'))
            token.remove(0, 1);
        // Ten digits may be a tax number that begins with 0; eleven are an
        // identity number, which never does.
        if (token.size() == 10 ||
            (token.size() == 11 && token.at(0) >= '1' && token.at(0) <= '9')) {
            const int64_t value = token.toLongLong(nullptr, 10);
            // The receiver's number, once marked, is no one else's either.
            if (receiverNumberNext)
                receiverNumbers.insert(value);
            if (value != 0 && !receiverNumbers.contains(value)) {
                if (current.tckn == 0 && isValidTckn(uint64_t(value))) {
                    current.tckn = value;
                    current.tcknLabelled = identityLabelNext;
                }
                if (current.vkn == 0 && isValidVkn(uint64_t(value))) {
                    current.vkn = value;
                    current.vknLabelled = identityLabelNext;
                }
            }
        }
        return;
    }
    if (dots != 1 || current.amount != 0)
        return;

    const qsizetype dot = token.indexOf('.');
    if (token.size() - dot - 1 > 2)
        token.truncate(dot + 3);
    if (lastToken().contains('.')) {
        current.amount = amountHundredths(lastToken());
        current.tokens.removeLast();
        return;
    }
    current.tokens.append(token);
}

void StatementParser::startRow() {
    // As Row::reset, without a token list of its own: the tokens grow in one
    // buffer kept from row to row; finishRow gives the row a list of its own
    // for those that stay.
    current = Row(current.settings);
    depositLine = valueIgnored = columnEndsInIgnore = cellStartsLine = false;
    receiverNumberNext = identityLabelNext = false;
    columnStart = 0;
    tokenBuffer.clear();
    tokenBuffer.append(QByteArray());
    current.tokens.swap(tokenBuffer);
}

void StatementParser::finishRow() {
    current.tokens.swap(tokenBuffer);
    current.tokens = sharedTokenList(tokenBuffer);
    if (!current.isEmpty())
        rows.append(std::move(current));
    startRow();
}

void StatementParser::endLine() {
    // A stopped parse gives no rows: the line's words are not worth sorting.
    if (isStopped(stop))
        return;
    Row &row = current;
    if (filterPhrases.inLine(row.sourceLine, stop))
        row.tokens.append(QByteArrayLiteral("?"));
    if (row.checkFilterMarker())
        return;
    depositLine = isCashDeposit(row.sourceLine);
    if (depositLine) {
        // Taken before the line's end showed it a deposit.
        for (qsizetype i = row.names.size() - 1; i >= 0; --i) {
            if (row.nameScores.value(i) < depositorScore || !hasSpace(row.names.at(i))) {
                row.names.removeAt(i);
                row.nameScores.removeAt(i);
            }
        }
    }
    if (!row.names.isEmpty()) {
        row.tokens.clear();
        return;
    }

    QByteArrayList &tokens = row.tokens;
    // The list ends before its first ignore marker; short words and markers
    // go. The first entry always stays. Linear, as a PDF record can be long.
    const auto ignore = std::find(tokens.begin() + qMin<qsizetype>(1, tokens.size()), tokens.end(),
                                  QByteArrayLiteral(">"));
    tokens.erase(ignore, tokens.end());
    if (!tokens.isEmpty()) {
        tokens.erase(std::remove_if(tokens.begin() + 1, tokens.end(),
                                    [](const QByteArray &token) { return token.size() <= 2; }),
                     tokens.end());
    }

    // A text repeated on the line is most likely the sender: every later copy
    // is offered (last copy first) and removed.
    QVarLengthArray<bool, 32> repeated(tokens.size(), false);
    if (tokens.size() <= 32) {
        // A line's few tokens are compared with each other.
        for (qsizetype i = 1; i < tokens.size(); ++i)
            repeated[i] = std::find(tokens.cbegin(), tokens.cbegin() + i, tokens.at(i)) !=
                          tokens.cbegin() + i;
    } else {
        QSet<QByteArray> seen;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (seen.contains(tokens.at(i)))
                repeated[i] = true;
            else
                seen.insert(tokens.at(i));
        }
    }
    for (qsizetype i = tokens.size() - 1; i >= 1; --i) {
        if (repeated.at(i))
            addNameCandidate(tokens.at(i), 5);
    }
    qsizetype kept = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!repeated.at(i))
            tokens[kept++] = std::move(tokens[i]);
    }
    tokens.resize(kept);

    bool severalWords = false;
    const QByteArrayList &spaced = row.names.isEmpty() ? tokens : row.names;
    for (const QByteArray &text : spaced) {
        if (hasSpace(text)) {
            severalWords = true;
            break;
        }
    }

    if (tokens.size() > 13)
        tokens.resize(13);
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        const QByteArray &token = tokens.at(i);
        if ((token.isEmpty() || !hasSpace(token)) && (severalWords || isSuspicious(token)))
            tokens.removeAt(i);
    }

    if (row.names.isEmpty()) {
        for (int level = 5; level >= 1; --level) {
            for (QByteArray &token : tokens) {
                if (!token.isEmpty() && addNameCandidate(token, level))
                    token.clear();
            }
        }
    }
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        if (tokens.at(i).isEmpty() || row.names.contains(tokens.at(i)))
            tokens.removeAt(i);
    }
    row.finishNames();
    if (row.invalid && row.amount >= 1000)
        ++nameless;
}

// ---------------------------------------------------------------------------
// The character scan

namespace {

// The state of one scan over a statement text.
struct Scan {
    // The cell so far, grown byte by byte, and the line's cells before it;
    // neither reallocates from line to line.
    std::string cell;
    std::string line;
    // The ended cell and the one before it, their buffers traded from cell
    // to cell: one that no token kept is filled again without an allocation.
    QByteArray cellBytes;
    QByteArray previousCell;
    char last = '\n';
    // The cell began right after a letter, or ends right before one, with
    // nothing between them ("D8391546439").
    bool letterBefore = false;
    bool letterAfter = false;
    int32_t commaCount = 0;
    int32_t lastComma = 0;
    int32_t dotCount = 0;
    int32_t lastDot = 0;
};

// How many bytes from text on the scan takes into the cell as they are, last
// being the byte before: lower-case letters after a letter, digits after a
// digit, capitals after a capital unless a lower-case letter follows. The
// text ends with a line feed.
int32_t wordRun(const char *text, char last) {
    const char *p = text;
    for (;; ++p) {
        const char c = *p;
        if (!((isLower(c) && isLetter(last)) || (isDigit(c) && isDigit(last)) ||
              (isUpper(c) && isUpper(last) && !isLower(p[1]))))
            return int32_t(p - text);
        last = c;
    }
}

// The bytes of text in bytes, in its own buffer when no one shares that.
void refill(QByteArray &bytes, std::string_view text) {
    const qsizetype size = qsizetype(text.size());
    if (bytes.isDetached() && bytes.capacity() >= size)
        bytes.resize(size);
    else
        bytes = QByteArray(size, Qt::Uninitialized);
    if (size > 0)
        std::memcpy(bytes.data(), text.data(), text.size());
}

} // namespace

QList<Row> StatementParser::parse(QByteArray text) {
    return parseLines(std::move(text), 32);
}

QList<Row> StatementParser::parseNext(QByteArray text) {
    return parseLines(std::move(text), 0);
}

QList<Row> StatementParser::parseLines(QByteArray text, int32_t shortest) {
    // Positions are int32; two bytes of look-ahead must fit behind the last one.
    const int32_t n =
        int32_t(qMin<qsizetype>(text.size(), std::numeric_limits<int32_t>::max() - 2));
    nameless = 0;
    if (n < shortest || n == 0)
        return {};
    rows.clear();
    // Every row ends a line, and a line that makes a row is seldom shorter
    // than 16 bytes: room for the rows up front spares moving them as the
    // list grows (hostile text of empty lines does not reserve for each).
    const qsizetype lines = lineCount(QByteArrayView(text).first(n));
    rows.reserve(qMin<qsizetype>(lines, n / 16 + 1));
    prefault(rows.data(), size_t(rows.capacity()) * sizeof(Row));
    startRow();

    Scan s;
    auto put = [&](char x) {
        s.cell.push_back(x);
        s.last = x;
    };
    auto endCell = [&](char x) {
        s.line.append(s.cell); // the line: its cells joined with '|'
        QByteArray &cell = s.cellBytes;
        refill(cell, s.cell);
        if (!cell.isEmpty()) {
            if (current.date.isEmpty()) {
                endDateCell(cell);
            } else if (isLetter(cell.at(0))) {
                cell = std::move(cell).toUpper();
                endTextCell(cell, s.previousCell);
            } else {
                const bool mayBeIdentity =
                    !s.letterAfter && !isReferenceLabel(s.previousCell, s.letterBefore);
                endNumberCell(cell, s.lastComma, s.commaCount, s.lastDot, s.dotCount,
                              mayBeIdentity);
            }
        }
        if (x == '\n') {
            current.sourceLine = QByteArray(s.line.data(), qsizetype(s.line.size()));
            s.line.clear();
            endLine();
            finishRow();
        } else {
            s.line.push_back('|');
        }
        s.previousCell.swap(cell);
        s.cell.clear();
        s.letterBefore = s.letterAfter = false;
        s.commaCount = s.lastComma = s.dotCount = s.lastDot = 0;
        s.last = x;
    };

    // The scan writes into the line it looks at, so each line is scanned in a
    // copy with two bytes of look-ahead behind it; the text itself stays
    // shared. A last line without its line feed makes no row: it is skipped.
    const char *const data = text.constData();
    for (int32_t start = 0; start < n;) {
        if (isStopped(stop)) {
            rows.clear();
            return {};
        }
        const char *const feed =
            static_cast<const char *>(std::memchr(data + start, '\n', size_t(n - start)));
        if (!feed)
            break;
        const int32_t size = int32_t(feed - data) + 1 - start;
        scanBuffer.assign(data + start, size_t(size));
        scanBuffer.append("\n\n");
        char *t = scanBuffer.data();
        bool lineBreak = false; // the space scanned is a PDF line's break
        for (int32_t i = 0; i < size; ++i) {
            if (const int32_t run = wordRun(t + i, s.last); run > 0) {
                s.cell.append(t + i, size_t(run));
                s.last = t[i + run - 1];
                i += run - 1;
                continue;
            }
            const char c = t[i];
            const char after = t[i + 2];
            if (isUpper(c) && t[i + 1] == 'i' && !isLower(after) && !isLower(s.last))
                t[i + 1] = 'I';
            const char next = t[i + 1];
            const bool boundary = s.last != '|' && next != '|' && next != '\n';

            switch (c) {
            case '\n':
                if (s.last != '\n')
                    endCell('\n');
                continue;
            case ' ': {
                if (!tableLines && next == ' ') {
                    // In a PDF's text a line break is two spaces, read as
                    // one, and a column gap three, which ends the cell and
                    // the column.
                    if (after != ' ') {
                        lineBreak = true;
                        continue;
                    }
                    while (t[i + 1] == ' ')
                        ++i;
                    if (s.last != '|' && s.last != '\n' && t[i + 1] != '|' && t[i + 1] != '\n')
                        endCell('|');
                    endColumn();
                    continue;
                }
                if (next == ' ')
                    continue;
                const bool breaksLine = std::exchange(lineBreak, false);
                const bool lastUpper = isUpper(s.last);
                const bool firstUpper = !s.cell.empty() && isUpper(s.cell.front());
                // After an initial ("TIC. A.S."), the letter after its dot.
                const char second = after == '.' && isLetter(t[i + 3]) ? t[i + 3] : after;
                // Capital initials ("A.S.") end a capitalised trade name too.
                const bool initials =
                    after == '.' && isUpper(next) && isUpper(t[i + 3]) && !isLetter(t[i + 4]);
                if (isLetter(s.last) && isLetter(next) && !(lastUpper && !isUpper(next)) &&
                    (lastUpper == isUpper(second) || initials) && isUpper(next) == firstUpper) {
                    put(' ');
                    continue;
                }
                // "San. ve Tic.": the conjunction of a trade name's form,
                // in lower case between capitalised words, keeps it whole.
                if (firstUpper && isLetter(s.last) && next == 'v' && after == 'e' &&
                    t[i + 3] == ' ' && isUpper(t[i + 4])) {
                    put(' ');
                    continue;
                }
                if (boundary) {
                    endCell('|');
                    cellStartsLine = breaksLine;
                }
                continue;
            }
            case '|':
                if (boundary)
                    endCell('|');
                continue;
            case ',':
                if (isDigit(s.last) && isDigit(next)) {
                    ++s.commaCount;
                    s.lastComma = start + i;
                    put(',');
                } else if (boundary) {
                    endCell('|');
                }
                continue;
            case '-':
                if (boundary)
                    endCell('|');
                else if (isDigit(next))
                    put('-');
                continue;
            case '.':
                if (isDigit(s.last) && isDigit(next)) {
                    ++s.dotCount;
                    s.lastDot = start + i;
                    put('.');
                } else if (isLetter(s.last) && isLetter(next)) {
                    // Single letters with dots between are one word ("A.S.").
                    if (isLetter(after) || (i >= 2 && isLetter(t[i - 2])))
                        put(' ');
                } else if (isLetter(s.last) && next == ' ' && isLetter(after) &&
                           (s.cell.size() <= 4 ||
                            s.cell.find(' ', s.cell.size() - 5) != std::string::npos)) {
                    // An abbreviation's dot, after a word of four letters at
                    // most ("TIC. LTD. STI."): the space after it decides as
                    // between two words.
                } else if (boundary) {
                    endCell('|');
                }
                continue;
            default:
                break;
            }

            if (isUpper(c) && isLower(s.last) && isLower(next) && i > 0 && t[i - 1] != ' ') {
                // A capital inside a lower-case word starts a new word: look at a
                // space before it (the emitted text is not touched).
                t[i - 1] = ' ';
                i -= 2;
                continue;
            }
            if (s.last != ' ' && s.last != '|' &&
                (isLetter(c) != isLetter(s.last) ||
                 (isUpper(c) && isLower(s.last) != isLower(next)))) {
                if (boundary) {
                    const bool afterLetter = isLetter(s.last);
                    s.letterAfter = isLetter(c);
                    endCell('|');
                    s.letterBefore = afterLetter;
                    --i; // scan c again, now after the boundary
                }
                continue;
            }
            if (c != '\0')
                put(c);
        }
        start += size;
    }
    if (isStopped(stop))
        rows.clear();
    return std::move(rows);
}
