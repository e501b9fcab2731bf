// The statement text parser: turns statement text into one Row per payment
// line, finding the sender with the user's word groups and the name dictionary.
#pragma once

#include "config/nameinfo.h"
#include "config/wordgroup.h"
#include "statement/filterphrases.h"
#include "statement/ignorewords.h"
#include "statement/namerules.h"
#include "statement/readingstop.h"
#include "statement/row.h"
#include "statement/wordtable.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVarLengthArray>

#include <array>
#include <cstdint>
#include <deque>
#include <string>

class UserSettings;

// Where a word stands in its segment, or where a phrase stands in its field.
enum WordPosition : int {
    WholePosition = 0,
    FirstPosition = 1,
    LastPosition = 2,
    MiddlePosition = 3
};

// One compiled word group: for each position the single words and the phrases.
struct WordCategory {
    struct Entries {
        QSet<QByteArray> words;
        QList<QByteArray> phrases;
    };
    std::array<Entries, 4> positions;
};

using WordGroupArray = std::array<WordGroup, WordGroupCount>;

// Built per statement text for one user and discarded after parse().
class StatementParser {
public:
    using WordSpans = ::WordSpans;

    explicit StatementParser(UserSettings *settings);
    // Without a Config: the groups and the dictionary given directly. The
    // dictionary must outlive the parser; null means an empty dictionary.
    StatementParser(UserSettings *settings, const WordGroupArray &groups,
                    const QHash<QByteArray, NameInfo> *dictionary);

    // The rows of the text in line order; shorter than 32 bytes gives none,
    // and so does a parse stopped by the stop set with setStop.
    QList<Row> parse(QByteArray text);
    // The rows of a text that goes on from the one parsed before, which was
    // long enough: the two give the rows of the texts joined.
    QList<Row> parseNext(QByteArray text);
    void setStop(const ReadingStop *readingStop) { stop = readingStop; }
    // The texts to come were read from a table: a word that drops the rest
    // of a line drops only the rest of its own cell (see ignorePlace).
    void setTableLines(bool table) { tableLines = table; }
    // The incoming payments of the last text parsed whose rows have neither
    // a sender nor a number (and no filter word).
    qsizetype namelessPayments() const { return nameless; }

    // --- words, markers and names
    void addWordGroup(WordCategory &category, const QList<QByteArray> &words);
    int32_t givenNameWeight(const QByteArray &word) const;
    int32_t surnameWeight(const QByteArray &word) const;
    int32_t nameScore(const QByteArrayList &words) const;
    int32_t fieldNameScore(const QByteArray &field) const;
    // The name the candidate holds (see NameRules) may be admitted.
    bool addNameCandidate(const QByteArray &offered, int level);
    // Code 0 to 5; a matched word is replaced by its marker.
    int classifyWord(QByteArray &word, int position) const;
    QByteArrayList classifyPhrase(const QByteArray &field, const QByteArray &previous);
    QByteArrayList segmentField(const QByteArray &field, const QByteArray &previous);

    // --- cells, numbers and the line end
    void endDateCell(QByteArray &cell);
    void endTextCell(QByteArray &cell, const QByteArray &previous);
    // mayBeIdentity: false for a reference number (a receipt's, a
    // transaction's), which never becomes the row's identity or tax number.
    void endNumberCell(QByteArray &cell, int32_t lastComma, int32_t commaCount, int32_t lastDot,
                       int32_t dotCount, bool mayBeIdentity);
    void addNumberToken(QByteArray token, bool mayBeIdentity);
    void endLine();
    // The row of the next line, and the row of the line just ended added to
    // rows unless it is empty.
    void startRow();
    void finishRow();

    QList<Row> rows;
    Row current;
    std::array<WordCategory, WordGroupCount> categories;
    QSet<QByteArray> companyWords;
    QSet<QByteArray> suspiciousWords;
    const QHash<QByteArray, NameInfo> *dictionary = nullptr;

private:
    // The flags of wordFlags: a single word of a group at a position, and
    // the business and suspicious words.
    static constexpr uint32_t groupBit(int group, int position) {
        return 1u << (group * 4 + position);
    }
    static constexpr uint32_t companyBit = 1u << (WordGroupCount * 4);
    static constexpr uint32_t suspiciousBit = companyBit << 1;
    // The first word of a phrase of any group.
    static constexpr uint32_t phraseStartBit = suspiciousBit << 1;
    // Fills wordFlags from the compiled groups and word sets.
    void buildWordFlags();
    bool isSuspicious(const QByteArray &word) const {
        return wordFlags.flags(word) & suspiciousBit;
    }
    // A cell of words never in a sender's name ("UNVAN"): after a sender
    // label, more of the label.
    bool isLabelWords(QByteArrayView cell) const;
    // The cell up to a sender label inside it: a name ends where a line of
    // its cell labels the sender's branch or account ("SEYMA OZKAN GONDEREN
    // SUBE").
    QByteArray nameBeforeLabel(const QByteArray &cell) const;

    // The first phrase of the groups that the field holds where its position
    // allows, in the order classifyPhrase tries them; group -1 for none.
    struct PhraseMatch {
        int group = -1;
        int position = WholePosition;
        qsizetype at = 0; // where the phrase starts in the field
        qsizetype size = 0;
    };
    PhraseMatch findPhrase(const QByteArray &field) const;
    // Whether a word of the field is the first word of a phrase.
    bool holdsPhraseStart(QByteArrayView field) const;
    // The field's last word; the segmentation then depends on the field.
    QByteArrayView lastWordOf(const QByteArray &field);
    // Whether classifyPhrase gives the field back as it is, with no effect.
    bool keepsField(const QByteArray &field) const;
    int32_t spansNameScore(const WordSpans &words) const;
    // The name an offered candidate holds (see NameRules) with its
    // fieldNameScore, remembered per candidate: a statement offers the same
    // senders again and again.
    struct Candidate {
        QByteArray name;
        int32_t score = -1;
    };
    Candidate candidate(const QByteArray &offered);
    // classifyWord's code for the word, which stays as it is.
    int wordCode(QByteArrayView word, int position) const;
    // classifyPhrase's pieces, at most three, without a list.
    using PhrasePieces = QVarLengthArray<QByteArray, 3>;
    PhrasePieces phrasePieces(const QByteArray &field, const QByteArray &previous);
    void appendPieces(QByteArrayList &result, const QByteArray &field, const QByteArray &previous);
    // segmentField's result, valid until the next segmentation.
    const QByteArrayList &segmentedField(const QByteArray &field, const QByteArray &previous);
    // The same within a field, on the budget left.
    const QByteArrayList &segmentFieldPasses(const QByteArray &field, const QByteArray &previous);
    // One pass over a piece of a field, its segments appended to result.
    void segmentPiece(QByteArrayList &result, const QByteArray &piece, const QByteArray &previous);
    // kept: keepsField holds for the element.
    void segmentElement(QByteArrayList &result, const QByteArray &element,
                        const QByteArray &previous, bool kept);
    const QByteArray &lastToken() const;

    // Words that nested segmentations may still look at for the current text
    // cell (see segmentField).
    qsizetype nestedBudget = 0;
    // Bytes the phrase searches of the current segmentation may still look
    // at (see segmentedField); -1 outside one. Each search looks at the
    // whole piece once for every inner phrase.
    mutable qint64 phraseBudget = -1;
    qint64 innerPhrases = 0;
    // Fields whose segmentation did not look at the row or the previous
    // cell, with their segments: a statement repeats most of its texts.
    QHash<QByteArray, QByteArrayList> segmentedFields;
    // The current line is a cash deposit: a candidate must be a depositor's
    // name, not a branch or a machine's place (see endLine).
    bool depositLine = false;
    // The text cells before the number cell to come mark it as the
    // receiver's (see isReceiverLabel).
    bool receiverNumberNext = false;
    // The text cell before the number cell to come labels it as an identity.
    bool identityLabelNext = false;
    bool tableLines = false;
    // A table line's cell ended with a word that drops the value after it.
    bool valueIgnored = false;
    // Keeps a table line's ignore marker to the rest of its cell, the cell's
    // tokens being those from first on.
    void keepIgnoreInCell(const QByteArray &cell, qsizetype first);
    // Where the cell holds a word that drops what follows it.
    IgnorePlace ignoreWordPlace(const QByteArray &cell) const;
    // A PDF line's column cell, which its text shows by a wide gap: where
    // its tokens begin, and whether its last text cell ended with a word that
    // drops the value after it. A column gap ends what such a word drops,
    // as a table's cell does.
    qsizetype columnStart = 0;
    bool columnEndsInIgnore = false;
    void endColumn();
    // The cell to come starts a PDF line after the record's first.
    bool cellStartsLine = false;
    // A trade name wrapped in its cell goes on in the next line, after the
    // amounts in reading order: a line of only business words after a name
    // that ends in one.
    bool continuesTradeName(const QByteArray &cell) const;
    qsizetype nameless = 0;
    // The receiver's numbers: the account holder's own and those a line
    // marks so. None is a sender's.
    QSet<qint64> receiverNumbers;
    // Set by a segmentation that offers a name or reads the previous cell.
    bool segmentationUsedContext = false;
    // candidate's answers.
    QHash<QByteArray, Candidate> candidateNames;
    // Values that many rows hold alike, kept once so that the rows share
    // them rather than each allocating a copy: dates, lists of one name and
    // of its score, token lists.
    QSet<QByteArray> sharedDates;
    QHash<QByteArray, QByteArrayList> sharedNames;
    QHash<int32_t, QList<int>> sharedScores;
    QSet<QByteArrayList> sharedTokens;
    void setDate(QByteArrayView date);
    void addFirstName(const QByteArray &name, int32_t score);
    QByteArrayList sharedTokenList(const QByteArrayList &tokens);
    // Every single word of categories, companyWords and suspiciousWords, and
    // the first words of the phrases, with what it is, found with one
    // look-up; built by the constructor, so the scan does not see words or
    // phrases added later (the sets and lists still hold them).
    WordTable wordFlags;
    static constexpr NameRules::Flags nameRuleFlags() {
        NameRules::Flags flags;
        flags.business = companyBit;
        flags.note = suspiciousBit;
        for (int group : {SelectNext, SelectPrev, IgnoreNext, EraseField}) {
            flags.startMarker |= groupBit(group, FirstPosition);
            flags.endMarker |= groupBit(group, LastPosition);
        }
        return flags;
    }
    const NameRules nameRules{wordFlags, nameRuleFlags(), dictionary,
                              categories[EraseField].positions[WholePosition].phrases};
    // The filter phrases that may stand anywhere, looked for in the words
    // of the whole line.
    FilterPhrases filterPhrases;
    // The buffer the current row's tokens grow in (see startRow).
    QByteArrayList tokenBuffer;
    // lastToken() while there is none.
    const QByteArray noToken;
    // The lists of the segmentation passes, a pair per nesting depth, kept
    // from field to field (a deque: deeper ones are added while the outer
    // ones are in use).
    std::deque<std::array<QByteArrayList, 2>> passLists;
    qsizetype passDepth = 0;
    // The line parse() scans, with room for the look-ahead.
    std::string scanBuffer;
    const ReadingStop *stop = nullptr;
    // parse and parseNext: a text shorter than shortest gives no rows.
    QList<Row> parseLines(QByteArray text, int32_t shortest);
};

// Hundredths of an amount text such as "-1234.5"; 0 for a text that is not an
// amount or whose whole part has too many digits for an int64 of hundredths.
int64_t amountHundredths(const QByteArray &text);
